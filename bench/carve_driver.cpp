// Carves a raw image (or a partition of it) as if every cluster were free and
// writes each find into a folder: the carving bench's side of the comparison.
//
//   tvo_carve_driver IMAGE OUTDIR [--offset BYTES] [--cluster BYTES] [--split-tries N]
//
// --offset is where the clusters start in the image (a FAT volume's data area),
// --cluster their size (512 when not given). Prints one line per find and totals.
// The image is opened read-only; files are created new in OUTDIR (never through a
// symlink, never over an existing file).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/carved_reader.h"
#include "carve/source_volume.h"
#include "io/sector_source.h"

using namespace tvo;
using namespace tvo::carve;

namespace {

bool WriteFind(CarveVolume& v, const CarvedFind& f, int dir) {
  // The name is the pass's own ("f0012345.jpg", "20230714_092653.jpg"): no path
  // separators; opened relative to the folder, new, never through a symlink.
  if (f.nameHint.find('/') != std::string::npos || f.nameHint.empty() || f.nameHint[0] == '.')
    return false;
  const int fd =
      openat(dir, f.nameHint.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  CarvedReader r(v, f);
  std::vector<uint8_t> buf(1 << 20);
  bool ok = true;
  for (uint64_t off = 0; off < r.Size() && ok;) {
    const int64_t n = r.ReadAt(off, buf.data(), buf.size());
    if (n <= 0) {
      ok = false;
      break;
    }
    for (int64_t done = 0; done < n;) {
      const ssize_t w = write(fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    off += static_cast<uint64_t>(n);
  }
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IMAGE OUTDIR [--offset BYTES] [--cluster BYTES]\n", argv[0]);
    return 2;
  }
  uint64_t offset = 0;
  uint32_t cluster = 512;
  CarveLimits limits;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--offset"))
      offset = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--cluster"))
      cluster = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--split-tries"))
      limits.searchTries = std::strtoull(argv[i + 1], nullptr, 10);
  }
  int err = 0;
  auto src = OpenFileSource(argv[1], offset, 0, &err);
  if (!src) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], std::strerror(err));
    return 1;
  }
  const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    std::fprintf(stderr, "cannot open folder %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  SourceVolume v(*src, cluster);
  const auto t0 = std::chrono::steady_clock::now();
  const CarveResult r = RunCarvePass(v, {}, limits);
  const auto t1 = std::chrono::steady_clock::now();
  int good = 0, fair = 0, pieces = 0, failed = 0;
  for (const CarvedFind& f : r.finds) {
    (f.condition == CarveCondition::kGood ? good : fair) += 1;
    if (f.fragments > 1) ++pieces;
    if (!WriteFind(v, f, dir)) ++failed;
    std::printf("%s %llu %s %d\n", f.nameHint.c_str(), static_cast<unsigned long long>(f.length),
                f.condition == CarveCondition::kGood ? "good" : "fair", f.fragments);
  }
  const auto t2 = std::chrono::steady_clock::now();
  close(dir);
  std::printf(
      "finds %zu good %d fair %d in-pieces %d write-failed %d heads %llu split-files %llu tries "
      "%llu "
      "bytes %llu carve %.3fs write %.3fs\n",
      r.finds.size(), good, fair, pieces, failed, static_cast<unsigned long long>(r.headsRead),
      static_cast<unsigned long long>(r.splitFiles), static_cast<unsigned long long>(r.splitTries),
      static_cast<unsigned long long>(r.splitBytes), std::chrono::duration<double>(t1 - t0).count(),
      std::chrono::duration<double>(t2 - t1).count());
  return failed ? 1 : 0;
}
