/*
 * Recovers a deleted exFAT file in two steps that share the volume kept by the scan. The first
 * step judges only the file's first cluster; the second works out where the written bytes lie,
 * copies them in order to the descriptor and sets the final length.
 */
#include "fs/exfat/exfat_recover.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/exfat/exfat_volume.h"
#include "os/output_files.h"

namespace tvo {

using enum RecoverBase;

namespace {

// Clusters copied per read.
constexpr uint64_t kCopyBytes = 1 << 20;

}  // namespace

std::optional<RecoverBase> PrepareExfatRecovery(VolumeScan& scan, const FoundEntry& e,
                                                const VolumeInfo& v) {
  (void)v;
  std::shared_ptr<ExfatVolume> vol = KeptExfatVolume(scan);
  if (!vol) return kReadError;
  // An empty file needs no clusters, so it passes before its start cluster is looked at.
  if (e.fileSize == 0) return std::nullopt;
  if (!vol->IsCluster(e.startCluster) || !vol->IsFree(static_cast<uint32_t>(e.startCluster)))
    return kSpaceAllocated;
  return std::nullopt;
}

RecoverBase CopyExfatFile(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd) {
  (void)v;
  std::shared_ptr<ExfatVolume> vol = KeptExfatVolume(scan);
  if (!vol) return kReadError;
  const uint64_t size = e.fileSize;
  // Clamped so that a valid length larger than the file cannot copy bytes past its end.
  const uint64_t valid = std::min(e.exfatValidLength, size);
  if (valid > 0) {
    const uint64_t clusters = vol->ClusterCountFor(valid);
    ExfatAllocation a;
    a.firstCluster = static_cast<uint32_t>(e.startCluster);
    a.dataLength = size;
    a.noFatChain = e.exfatNoFatChain != 0;
    a.deleted = true;
    ClusterExtents where;
    if (a.noFatChain) {
      if (!vol->ContiguousRun(a.firstCluster, clusters, &where)) return kReadError;
    } else if (!vol->FatChain(a.firstCluster, clusters, true, &where) &&
               !vol->FreeClustersFrom(a.firstCluster, clusters, true, &where)) {
      return kFragmented;
    }
    const uint64_t bpc = vol->BytesPerCluster();
    // At least one cluster per read: 32 KiB clusters give 32, while 4 MiB clusters would otherwise
    // give 0.
    const uint64_t perRead = std::max<uint64_t>(1, kCopyBytes / bpc);
    std::vector<uint8_t> buf(static_cast<size_t>(perRead * bpc));
    uint64_t written = 0;
    for (const ClusterExtent& x : where) {
      for (uint64_t done = 0; done < x.count && written < valid;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(perRead, x.count - done));
        if (!vol->ReadClusters(static_cast<uint32_t>(x.first + done), n, buf.data()))
          return kReadError;
        // The last read is cut to the valid length: with 32 KiB clusters and 70000 valid bytes,
        // three clusters are read but 70000 bytes written.
        const uint64_t take = std::min<uint64_t>(uint64_t{n} * bpc, valid - written);
        if (!WriteAll(fd, buf.data(), static_cast<size_t>(take))) return kShortWrite;
        written += take;
        done += n;
      }
    }
  }
  // Past the valid data length the file reads as zeros: extend it without writing them.
  if (size > valid) {
    if (size > static_cast<uint64_t>(INT64_MAX) || ftruncate(fd, static_cast<off_t>(size)) != 0)
      return kShortWrite;
  }
  return kRecovered;
}

}  // namespace tvo
