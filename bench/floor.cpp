// The floor of a scan: reads exactly the byte ranges of a list from an image, in the
// order listed, with one descriptor and plain pread into one buffer, and nothing
// else. A scan that must read those bytes cannot be faster than this; its time is
// divided by this program's.
//
// The list holds one range a line, "OFFSET LENGTH" in bytes (decimal); blank lines
// and lines starting with '#' are skipped. A range longer than the buffer is read
// in pieces of the buffer's size, one after the other.
//
// Usage: bench_floor IMAGE RANGES [--chunk BYTES] [--sum]
//   --chunk BYTES  the buffer, and so the longest single read (default 1 MiB)
//   --sum          also print an FNV-1a hash of the bytes read, in the order read
// Prints "ranges N bytes B" (and "fnv1a64 H"). Exit status: 0 read, 1 a read
// failed or ended early, 2 bad arguments or a bad line in the list.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t kDefaultChunk = 1 << 20;
// Far above any read a scan makes at once; bounds the one allocation.
constexpr uint64_t kLargestChunk = uint64_t{1} << 30;

constexpr const char* kUsage = "usage: bench_floor IMAGE RANGES [--chunk BYTES] [--sum]\n";

struct Range {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Options {
  const char* image = nullptr;
  const char* ranges = nullptr;
  uint64_t chunk = kDefaultChunk;
  bool sum = false;
};

bool ParseNumber(std::string_view text, uint64_t* out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// One line of the list: false when it is neither a range nor blank nor a comment.
bool ParseLine(std::string_view line, std::vector<Range>* out) {
  line = Trim(line);
  if (line.empty() || line.front() == '#') return true;
  const size_t gap = line.find_first_of(" \t");
  if (gap == std::string_view::npos) return false;
  Range r;
  if (!ParseNumber(line.substr(0, gap), &r.offset)) return false;
  if (!ParseNumber(Trim(line.substr(gap)), &r.length)) return false;
  if (r.length > UINT64_MAX - r.offset) return false;
  out->push_back(r);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--sum") {
      o->sum = true;
    } else if (a == "--chunk" && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &o->chunk) || o->chunk == 0 || o->chunk > kLargestChunk)
        return false;
    } else if (!a.empty() && a.front() == '-') {
      return false;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) return false;
  o->image = positional[0];
  o->ranges = positional[1];
  return true;
}

uint64_t Fnv1a(uint64_t h, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

// Reads [offset, offset + length) in pieces of the buffer's size; false at an error
// or at the end of the image before the range's end.
bool ReadRange(int fd, const Range& r, unsigned char* buf, uint64_t chunk, bool sum,
               uint64_t* hash) {
  uint64_t done = 0;
  while (done < r.length) {
    const size_t want = static_cast<size_t>(std::min(chunk, r.length - done));
    const ssize_t got = pread(fd, buf, want, static_cast<off_t>(r.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (sum) *hash = Fnv1a(*hash, buf, static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::ifstream list(o.ranges);
  if (!list) {
    std::fprintf(stderr, "bench_floor: cannot read %s\n", o.ranges);
    return 2;
  }
  std::vector<Range> ranges;
  std::string line;
  for (uint64_t number = 1; std::getline(list, line); ++number) {
    if (!ParseLine(line, &ranges)) {
      std::fprintf(stderr, "bench_floor: %s:%" PRIu64 ": not \"OFFSET LENGTH\": %s\n", o.ranges,
                   number, line.c_str());
      return 2;
    }
  }

  const int fd = open(o.image, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "bench_floor: cannot open %s: %s\n", o.image, std::strerror(errno));
    return 2;
  }
  uint64_t longest = 0;
  for (const Range& r : ranges) longest = std::max(longest, r.length);
  const uint64_t bufferSize = std::max<uint64_t>(1, std::min(o.chunk, longest));
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[bufferSize]);
  if (!buf) {
    std::fprintf(stderr, "bench_floor: no memory for a %" PRIu64 "-byte buffer\n", bufferSize);
    close(fd);
    return 1;
  }

  uint64_t total = 0;
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const Range& r = ranges[i];
    if (!ReadRange(fd, r, buf.get(), bufferSize, o.sum, &hash)) {
      std::fprintf(stderr,
                   "bench_floor: range %zu (%" PRIu64 " bytes at %" PRIu64
                   ") cannot be read whole from %s\n",
                   i + 1, r.length, r.offset, o.image);
      close(fd);
      return 1;
    }
    total += r.length;
  }
  close(fd);
  std::printf("ranges %zu bytes %" PRIu64 "\n", ranges.size(), total);
  if (o.sum) std::printf("fnv1a64 %016" PRIx64 "\n", hash);
  return 0;
}
