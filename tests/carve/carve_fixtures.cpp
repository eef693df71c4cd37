/*
 * Unpacks an archive of sample files into a temporary directory on first use, hands out their
 * bytes, and runs byte buffers through format matching and measuring. The noise generator and
 * integer writers build inputs without touching that archive.
 */
#include "tests/carve/carve_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "tests/support/images.h"

namespace tvo::carve::test {
namespace {

std::string UnpackedDir() {
  static std::once_flag once;
  static std::string dir;
  // A failed mkdtemp or tar still returns normally, which marks the flag as done: dir stays empty,
  // nothing is retried, and every later Fixture call reports a failure.
  std::call_once(once, [] {
    char tmpl[] = "/tmp/tvo-carve-fixtures-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    const std::string tarball = std::string(TVO_TEST_DATA_DIR) + "/carve/fixtures.tar.xz";
    const auto r = tvo::test::RunProgram({"tar", "-xJf", tarball, "-C", dir});
    if (r.exitCode != 0) dir.clear();
    // Removed when the test program ends.
    static struct Cleanup {
      // dir was constructed before this object, so it is destroyed after it and can still be read
      // here.
      ~Cleanup() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
      }
    } cleanup;
  });
  return dir;
}

}  // namespace

Bytes Fixture(const std::string& name) {
  const std::string dir = UnpackedDir();
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (dir.empty() || !in) {
    ADD_FAILURE() << "missing carving fixture " << name;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Format* FormatFor(const Bytes& bytes) {
  const Format* matches[8];
  const size_t n =
      MatchHead(ByteReader(bytes.data(), std::min<size_t>(bytes.size(), kHeadSize)), matches);
  return n ? matches[0] : nullptr;
}

Measurement MeasureBytes(const Bytes& bytes, uint64_t limit) {
  const Format* f = FormatFor(bytes);
  if (!f) return Measurement{};
  SpanBytes src(bytes);
  Candidate c(src, limit);
  return f->measure(c);
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes b(size);
  // Seed 0 gives x = 1; a zero state would stay zero through the shifts and xors below.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // No 0xFF: a JPEG scan running into it stops at the first marker-like pair.
    v = static_cast<uint8_t>(x % 255);
  }
  return b;
}

// The writers overwrite in place and never grow b, so it must already reach past the last byte
// written.
void PutLe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  PutLe16(b, at, v & 0xFFFF);
  PutLe16(b, at + 2, v >> 16);
}
void PutBe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = v >> 8;
  b[at + 1] = v & 0xFF;
}
// High half first: 0x01020304 is stored as 01 02 03 04, where PutLe32 stores 04 03 02 01.
void PutBe32(Bytes& b, size_t at, uint32_t v) {
  PutBe16(b, at, v >> 16);
  PutBe16(b, at + 2, v & 0xFFFF);
}

}  // namespace tvo::carve::test
