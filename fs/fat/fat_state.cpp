#include "fs/fat/fat_state.h"

#include <algorithm>
#include <cstring>

namespace tvo {

namespace {

constexpr uint32_t kProbeWindowBytes = 512 * 1024;

std::shared_ptr<const FatGeometry> GeometryOfScan(const VolumeScan& scan) {
  if (!scan.volume) return nullptr;
  return std::dynamic_pointer_cast<const FatGeometry>(scan.volume->geometry);
}

}  // namespace

FatScanState::FatScanState(VolumeScan& scan)
    : scan_(scan), volume_(scan.source, GeometryOfScan(scan)), table_(scan.Entries()) {}

FatScanState& FatState(VolumeScan& scan) { return EngineStateOf<FatScanState>(scan); }

bool FatScanState::LoadTable() {
  ResetProbeWindow();
  return volume_.LoadTable(Geometry().activeFat);
}

void FatScanState::ResetProbeWindow() {
  FatProbeWindow& w = probeWindow_;
  std::lock_guard lock(w.mutex);
  w.owner.reset();
  w.raw = nullptr;
  w.count = 0;
  std::vector<uint8_t>().swap(w.data);
}

int FatScanState::ReadProbeSectors(uint64_t sector, uint32_t count, uint8_t* buf, size_t bufSize) {
  const FatGeometry& g = Geometry();
  const std::shared_ptr<SectorSource>& hv = volume_.SharedSource();
  const uint32_t bps = g.bytesPerSector;
  const uint64_t bytes = static_cast<uint64_t>(count) * bps;
  if (!hv || !buf || bps == 0 || bytes > bufSize || g.clusterLimit < 3) return -1;
  FatProbeWindow& w = probeWindow_;
  std::lock_guard lock(w.mutex);
  if (w.raw != hv.get() || w.owner.expired() || w.bytesPerSector != bps) {
    w.owner = hv;
    w.raw = hv.get();
    w.bytesPerSector = bps;
    w.count = 0;
  }
  if (sector >= w.first && sector - w.first + count <= w.count) {
    std::memcpy(buf, w.data.data() + (sector - w.first) * bps, static_cast<size_t>(bytes));
    return 0;
  }
  // Read ahead from this sector, never past the last cluster of the volume.
  const uint64_t end = ClusterFirstSector(g.clusterLimit - 1, g) + g.sectorsPerCluster;
  uint64_t n = std::max<uint64_t>(1, kProbeWindowBytes / bps);
  if (sector < end) n = std::min(n, end - sector);
  ClusterReadStats& stats = secondScanReads;
  if (n >= count) {
    w.data.resize(static_cast<size_t>(n) * bps);
    ++stats.requests;
    stats.bytesRead += n * bps;
    if (volume_.ReadSectors(sector, static_cast<uint32_t>(n), w.data.data(), w.data.size()) == 0) {
      w.first = sector;
      w.count = n;
      std::memcpy(buf, w.data.data(), static_cast<size_t>(bytes));
      return 0;
    }
    w.count = 0;
  }
  ++stats.requests;
  stats.bytesRead += bytes;
  return volume_.ReadSectors(sector, count, buf, bufSize);
}

}  // namespace tvo
