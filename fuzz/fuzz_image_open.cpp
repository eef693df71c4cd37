// The opening of a disk image that is not a plain raw file, as far as it is this
// program's own code: the volumes found on the disk a container holds (the probe
// mirror with its walk of extended boot records, GPT entry arrays and file-system
// heads, then libblkid over it), the split raw source, whose pieces must read back
// exactly as the disk they were cut from, and the chunk tables of an EWF segment, read
// from the disk's bytes as if they were one, and the tables of a qcow2 image that our
// own reader of its clusters walks, and those of a sparse VMDK that our own reader of
// its grains walks. The container libraries' parsers are fuzzed by their own projects.
//
// Input: the sector-record image of fuzz/fuzz_support.h, at most 4 MiB. Option bits:
// bit 0 also reads the disk as a split raw image; bits 1-4 the number of pieces
// minus 2; bits 5-7 a seed for where the pieces are cut (bit 5 set: cut evenly, as
// split does). Bits 3-6 also give the number
// of chunks the EWF tables must add up to (a power of two).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "io/containers/ewf_chunk_table.h"
#include "io/containers/image_containers.h"
#include "io/containers/qcow_cluster_source.h"
#include "io/containers/vmdk_sparse_source.h"
#include "os/codepage.h"
#include "os/container_drives.h"
#include "os/drives.h"

namespace {

constexpr size_t kMaxImage = size_t(4) << 20;

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tvo-fuzz-image-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) tvo::fuzz::Fail("mkdtemp");
    return std::string(d);
  }();
  return dir;
}

void WriteAll(const std::string& path, const uint8_t* p, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (n && std::fwrite(p, 1, n, f) != n) || std::fclose(f) != 0)
    tvo::fuzz::Fail("write " + path);
}

// Whatever the tables say, a chunk placed must lie inside the file and its stored
// bytes must be what was placed.
void CheckEwfTables(const std::vector<uint8_t>& bytes, uint8_t options) {
  const std::string segment = ScratchDir() + "/seg.E01";
  WriteAll(segment, bytes.data(), bytes.size());
  const uint64_t chunks = uint64_t(1) << ((options >> 3) & 15);
  tvo::EwfChunkTable table({segment}, chunks);
  std::vector<uint8_t> stored;
  for (uint64_t c = 0; c < std::min<uint64_t>(chunks, 4096); ++c) {
    tvo::EwfChunkTable::Stored place;
    const bool placed = table.Locate(c, &place);
    if (placed && (place.size == 0 || place.size > bytes.size()))
      tvo::fuzz::Fail("a chunk placed outside the file");
    if (table.StoredBytes(c, 1024, &stored) &&
        (!placed || stored.size() != place.size || stored.size() > 1024))
      tvo::fuzz::Fail("stored bytes that are not the chunk's");
  }
  ::unlink(segment.c_str());
}

void CheckVolumes(tvo::SectorSource& src) {
  tvo::DriveRecord disk;
  disk.name = "disk";
  disk.isImage = true;
  static const tvo::CodePageSet
      codePages;  // kept across inputs: opening iconv is not what is tested
  for (const tvo::DriveRecord& r : tvo::ExpandSourceVolumes(src, disk, codePages)) {
    if (r.offset > src.Size() || r.length > src.Size() - r.offset)
      tvo::fuzz::Fail("a volume beyond the disk");
  }
}

// The library's reading, as our qcow2 reader sees it: zeros over the size the header
// gives (the reader falls back to it for what it does not read itself).
class ZerosSource final : public tvo::SectorSource {
 public:
  explicit ZerosSource(uint64_t size) : size_(size) {}
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    std::memset(buf, 0, len);
    return true;
  }

 private:
  uint64_t size_;
};

// Whatever a qcow2 header and its tables say, the reader of its clusters reads only
// inside the disk, and the stretches it reports lie inside it, in order.
void CheckQcowClusters(const std::vector<uint8_t>& bytes, uint8_t options) {
  if (bytes.size() < 32 || std::memcmp(bytes.data(), "QFI\xfb", 4) != 0) return;
  uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size = (size << 8) | bytes[24 + i];
  const std::string path = ScratchDir() + "/disk.qcow2";
  WriteAll(path, bytes.data(), bytes.size());
  auto src = tvo::WithOwnQcowClusters(std::make_unique<ZerosSource>(size), path);
  if (!src || src->Size() != size) tvo::fuzz::Fail("qcow2 reader of another size");
  uint32_t x = 0x2545F491u * (1 + options);
  std::vector<uint8_t> buf(1 << 16);
  for (int k = 0; k < 24 && size > 0; ++k) {
    x = x * 1103515245u + 12345u;
    const uint64_t off = (uint64_t{x} << 20 ^ x * 0x9E37u) % size;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size - off, (x >> 5) % buf.size()));
    src->ReadAt(off, buf.data(), n);
    uint64_t begin = 0, end = 0;
    src->DataAfter(off, &begin, &end);
    if (begin < off || begin > end || end > size) tvo::fuzz::Fail("qcow2 stretch out of order");
  }
  uint8_t byte;
  if (src->ReadAt(size, &byte, 1)) tvo::fuzz::Fail("qcow2 reads past its end");
  ::unlink(path.c_str());
}

// Whatever a sparse VMDK's header, descriptor and tables say, the reader of its grains
// reads only inside the disk, and the stretches it reports lie inside it, in order.
void CheckVmdkSparse(const std::vector<uint8_t>& bytes, uint8_t options) {
  if (bytes.size() < 512 || std::memcmp(bytes.data(), "KDMV", 4) != 0) return;
  const std::string path = ScratchDir() + "/disk.vmdk";
  WriteAll(path, bytes.data(), bytes.size());
  bool compressed = false;
  auto src = tvo::OpenVmdkSparse(path, &compressed);
  if (!src) {
    ::unlink(path.c_str());
    return;
  }
  const uint64_t size = src->Size();
  uint32_t x = 0x68E31DA4u * (1 + options);
  std::vector<uint8_t> buf(1 << 16);
  for (int k = 0; k < 24 && size > 0; ++k) {
    x = x * 1103515245u + 12345u;
    const uint64_t off = (uint64_t{x} << 20 ^ x * 0x9E37u) % size;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size - off, (x >> 5) % buf.size()));
    src->ReadAt(off, buf.data(), n);
    uint64_t begin = 0, end = 0;
    src->DataAfter(off, &begin, &end);
    if (begin < off || begin > end || end > size) tvo::fuzz::Fail("vmdk stretch out of order");
  }
  uint8_t byte;
  if (src->ReadAt(size, &byte, 1)) tvo::fuzz::Fail("vmdk reads past its end");
  ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvo;
  fuzz::Image image = fuzz::BuildImage(data, size, kMaxImage);
  if (!image.bytes || image.bytes->empty()) return 0;
  const std::vector<uint8_t>& bytes = *image.bytes;
  auto memory = MakeMemorySource(image.bytes);
  CheckVolumes(*memory);
  CheckEwfTables(bytes, image.options);
  CheckQcowClusters(bytes, image.options);
  CheckVmdkSparse(bytes, image.options);
  if (!(image.options & 1)) return 0;

  // Cut the disk into pieces, name them as split does, open any one. Half the seeds cut
  // as split does (pieces of one size, the last no larger), the others anywhere (some
  // pieces empty), which the opening must refuse, naming a piece.
  const size_t count = 2 + ((image.options >> 1) & 15);
  uint32_t x = 0x9E3779B9u * (1 + (image.options >> 5));
  const bool evenly = (image.options >> 5) & 1;
  const size_t piece = (bytes.size() + count - 1) / count;
  std::vector<std::string> paths;
  std::vector<size_t> sizes;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    const size_t left = bytes.size() - at;
    const size_t n =
        i + 1 == count ? left
        : evenly       ? std::min(left, piece)
                 : std::min(left, static_cast<size_t>(x >> 8) % (2 * bytes.size() / count + 1));
    sizes.push_back(n);
    const std::string number = std::to_string(i + 1);  // at most 17 pieces
    paths.push_back(ScratchDir() + "/d." + std::string(3 - number.size(), '0') + number);
    WriteAll(paths.back(), bytes.data() + at, n);
    at += n;
  }
  ImageKind kind = ImageKind::kRaw;
  ImageError error;
  const std::string opened = paths[x % count];
  if (!DetectImageKind(opened, &kind, &error) || kind != ImageKind::kSplitRaw) {
    // Only a first piece whose own content is a container's keeps the set from being
    // split raw.
    const std::string solo = ScratchDir() + "/solo";
    std::vector<uint8_t> first;
    ImageKind soloKind = ImageKind::kRaw;
    ImageError soloError;
    {
      FILE* f = std::fopen(paths[0].c_str(), "rb");
      if (!f) fuzz::Fail("reopen the first piece");
      uint8_t chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        first.insert(first.end(), chunk, chunk + n);
      std::fclose(f);
    }
    WriteAll(solo, first.data(), first.size());
    if (DetectImageKind(solo, &soloKind, &soloError) && soloKind == ImageKind::kRaw)
      fuzz::Fail("not taken as split raw");
    for (const std::string& p : paths) ::unlink(p.c_str());
    ::unlink(solo.c_str());
    return 0;
  }
  // Cut as split cuts: every piece but the last of the first one's size, the last no
  // larger, and (as names go) no empty piece before a later one.
  bool asSplitCuts = true;
  for (size_t i = 1; i < count; ++i)
    if (i + 1 < count ? sizes[i] != sizes[0] : sizes[i] > sizes[0]) asSplitCuts = false;
  std::vector<std::string> files;
  auto split = OpenImageSource(opened, kind, &files, &error);
  if (!asSplitCuts) {
    if (split || error.problem != ImageProblem::kDamaged ||
        std::find(paths.begin(), paths.end(), error.file) == paths.end())
      fuzz::Fail("a set of uneven pieces not refused with a piece named");
    for (const std::string& p : paths) ::unlink(p.c_str());
    return 0;
  }
  if (!split || files != paths || split->Size() != bytes.size()) fuzz::Fail("split raw opening");
  std::vector<uint8_t> back(bytes.size());
  if (!split->ReadAt(0, back.data(), back.size()) || back != bytes)
    fuzz::Fail("split raw reads other bytes");
  for (int k = 0; k < 16; ++k) {
    x = x * 1103515245u + 12345u;
    const size_t off = x % bytes.size();
    const size_t n = std::min<size_t>(bytes.size() - off, (x >> 4) % 5000);
    std::vector<uint8_t> part(n);
    if (!split->ReadAt(off, part.data(), n) ||
        !std::equal(part.begin(), part.end(), bytes.begin() + off))
      fuzz::Fail("split raw reads other bytes at an offset");
  }
  uint8_t byte;
  if (split->ReadAt(bytes.size(), &byte, 1)) fuzz::Fail("split raw reads past its end");
  CheckVolumes(*split);
  for (const std::string& p : paths) ::unlink(p.c_str());
  return 0;
}
