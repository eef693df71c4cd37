#include "fs/fat/fat_recover.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_table.h"
#include "io/byte_reader.h"

namespace tvo {

using enum RecoverBase;

namespace {

// A FAT folder holds at most 65536 entries of 32 bytes; a TEMP chain that measures
// more than that is no folder, and its buffer is not allocated.
constexpr uint64_t kMaxFolderBytes = 65536ull * 32;
// The most read from the source in one request.
constexpr size_t kMaxRequestBytes = 1 << 20;

bool ClusterInVolume(uint32_t cluster, const FatGeometry& g) {
  return cluster >= 2 && cluster <= g.clusterLimit - 1 && g.clusterLimit >= 3;
}

// Looks through the TEMP folder's entries for the live file whose start cluster is
// the deleted file's: skips free and deleted slots, folders and long-name pieces.
bool FindRestoreCopy(const std::vector<uint8_t>& folder, uint32_t cluster, const FatGeometry& g) {
  const ByteReader all(folder.data(), folder.size());
  for (size_t off = 0; all.Has(off, 32); off += 32) {
    const ByteReader entry = all.Sub(off, 32);
    const uint8_t first = entry.U8(0);
    const uint8_t attr = entry.U8(11);
    if (first == 0x00 || first == 0xE5 || (attr & 0x10) || attr == 0x0F) continue;
    if (FirstCluster(entry.data(), g) == cluster) return true;
  }
  return false;
}

// The data of a deleted file as runs of sectors, worked out piece by piece as the
// reading comes to them (PlanNext). A run is read in whole units (a cluster along
// a chain, a sector through the free clusters): a unit that cannot be read ends
// the data there, the units before it are the data's.
class FatFileData : public FindData {
 public:
  uint64_t Size() const override { return size_; }

  Stretch StretchAt(uint64_t offset) override {
    if (offset >= size_ || offset >= readable_ || !PlanThrough(offset)) return {};
    return {std::min(planned_, readable_) - offset, false};
  }

  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      const uint64_t at = offset + done;
      const Stretch s = StretchAt(at);
      if (s.length == 0) break;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(out.size() - done, s.length));
      const size_t got = ReadPlanned(at, out.data() + done, want);
      done += got;
      if (got < want) break;
    }
    return done;
  }

  RecoverBase Stop() const override {
    if (readable_ != UINT64_MAX) return kReadError;
    return planEnded_ ? planStop_ : kRecovered;
  }

 protected:
  FatFileData(FatVolume& volume, const FoundEntry& e, uint32_t unitBytes)
      : volume_(volume),
        g_(volume.Geometry()),
        size_(static_cast<uint32_t>(e.fileSize)),
        unit_(std::max<uint32_t>(unitBytes, 1)) {}

  // Works out the next piece of the data (AddPiece) or where it ends (End).
  virtual void PlanNext() = 0;

  // The next length bytes of the data lie from sector on.
  void AddPiece(uint64_t sector, uint64_t length) {
    const uint64_t bps = g_.bytesPerSector;
    if (!runs_.empty()) {
      Run& last = runs_.back();
      if (last.length % unit_ == 0 && last.sector * bps + last.length == sector * bps) {
        last.length += length;
        planned_ += length;
        return;
      }
    }
    runs_.push_back({planned_, sector, length});
    planned_ += length;
  }
  void End(RecoverBase why) {
    planEnded_ = true;
    planStop_ = why;
  }
  bool PlanEnded() const { return planEnded_; }

  FatVolume& volume_;
  const FatGeometry& g_;
  const uint64_t size_;

 private:
  struct Run {
    uint64_t at;      // offset in the data
    uint64_t sector;  // where it starts on the volume
    uint64_t length;  // bytes
  };

  // Plans until offset is covered; false when the data ends first.
  bool PlanThrough(uint64_t offset) {
    while (planned_ <= offset && !planEnded_) PlanNext();
    return planned_ > offset;
  }

  // Reads n planned bytes at offset (before readable_); the bytes read.
  size_t ReadPlanned(uint64_t offset, uint8_t* out, size_t n) {
    size_t done = 0;
    auto it = std::upper_bound(runs_.begin(), runs_.end(), offset,
                               [](uint64_t o, const Run& r) { return o < r.at; });
    for (--it; done < n && it != runs_.end(); ++it) {
      const uint64_t at = offset + done;
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(n - done, it->at + it->length - at));
      const size_t got = ReadRunPart(*it, at, out + done, want);
      done += got;
      if (got < want) break;
    }
    return done;
  }

  // Reads n bytes at offset of run r, in whole units, in requests of at most
  // kMaxRequestBytes; a request that fails is read unit by unit.
  size_t ReadRunPart(const Run& r, uint64_t offset, uint8_t* out, size_t n) {
    const uint32_t bps = g_.bytesPerSector;
    const uint64_t unitsPerRequest = std::max<uint64_t>(1, kMaxRequestBytes / unit_);
    size_t done = 0;
    while (done < n) {
      const uint64_t rel = offset + done - r.at;
      const uint64_t firstUnit = rel / unit_;
      const uint64_t endUnit =
          std::min(firstUnit + unitsPerRequest, (rel + (n - done) + unit_ - 1) / unit_);
      const uint64_t bytes = (endUnit - firstUnit) * unit_;
      buffer_.resize(static_cast<size_t>(bytes));
      const uint64_t sector = r.sector + firstUnit * (unit_ / bps);
      uint64_t good = bytes;  // the bytes of the request that were read
      if (volume_.ReadSectors(sector, static_cast<uint32_t>(bytes / bps), buffer_.data(),
                              buffer_.size()) != 0) {
        good = 0;
        for (uint64_t u = 0; u < endUnit - firstUnit; ++u, good += unit_)
          if (volume_.ReadSectors(sector + u * (unit_ / bps), unit_ / bps, buffer_.data() + good,
                                  unit_) != 0)
            break;
      }
      const uint64_t skip = rel - firstUnit * unit_;
      const uint64_t have = good > skip ? good - skip : 0;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(have, n - done));
      std::memcpy(out + done, buffer_.data() + skip, take);
      done += take;
      if (good < bytes) {
        readable_ = std::min(readable_, r.at + firstUnit * unit_ + good);
        break;
      }
    }
    return done;
  }

  const uint32_t unit_;
  std::vector<Run> runs_;
  uint64_t planned_ = 0;
  bool planEnded_ = false;
  RecoverBase planStop_ = kRecovered;
  // Where the data stops because a unit could not be read; UINT64_MAX while none failed.
  uint64_t readable_ = UINT64_MAX;
  std::vector<uint8_t> buffer_;
};

// Along the chain of the file's live copy in the TEMP folder: whole clusters, the
// last one cut to the size.
class RestoreChainData final : public FatFileData {
 public:
  RestoreChainData(FatVolume& volume, uint32_t tempCluster, const FoundEntry& e)
      : FatFileData(volume, e,
                    static_cast<uint32_t>(uint64_t{volume.Geometry().bytesPerSector} *
                                          volume.Geometry().sectorsPerCluster)),
        bytesPerCluster_(uint64_t{g_.bytesPerSector} * g_.sectorsPerCluster),
        cluster_(static_cast<uint32_t>(e.startCluster)) {
    if (!CopyIsListed(tempCluster, e)) End(kSpaceAllocated);
  }

 private:
  // The copy is a live file of the TEMP folder (whose chain is read whole).
  bool CopyIsListed(uint32_t tempCluster, const FoundEntry& e) {
    if (bytesPerCluster_ == 0) return false;
    // Only the low 16 bits of a chain length count.
    const uint64_t tempClusters = ChainLength(volume_, tempCluster) & 0xFFFF;
    const uint64_t folderBytes = tempClusters * bytesPerCluster_;
    if (folderBytes == 0 || folderBytes > std::max(kMaxFolderBytes, bytesPerCluster_)) return false;
    std::vector<uint8_t> folder(folderBytes, 0);
    if (!ReadChain(volume_, tempCluster, folder.data(), folder.size())) return false;
    return !(e.startCluster >> 32) && FindRestoreCopy(folder, cluster_, g_);
  }

  void PlanNext() override {
    if (afterWhole_) {
      // The chain is followed once its cluster has been read.
      cluster_ = NextCluster(volume_, cluster_);
      ++counted_;
      afterWhole_ = false;
    }
    // The chain of a live file ends before its size only on a damaged table; a
    // chain that leaves the volume or runs longer than the source has clusters (a
    // loop; clusterLimit may claim far more than the source holds) is not followed
    // further.
    if (size_ > bytesPerCluster_ && counted_ * bytesPerCluster_ < size_ - bytesPerCluster_) {
      if (!ClusterInVolume(cluster_, g_) || counted_ >= volume_.ClusterLimitOnSource())
        return End(kReadError);
      AddPiece(ClusterFirstSector(cluster_, g_), bytesPerCluster_);
      afterWhole_ = true;
      return;
    }
    if (size_ != 0 && !lastPlanned_) {
      if (!ClusterInVolume(cluster_, g_)) return End(kReadError);
      AddPiece(ClusterFirstSector(cluster_, g_), size_ - counted_ * bytesPerCluster_);
      lastPlanned_ = true;
      return;
    }
    End(kRecovered);
  }

  const uint64_t bytesPerCluster_;
  uint32_t cluster_;
  uint64_t counted_ = 0;  // whole clusters planned
  bool afterWhole_ = false;
  bool lastPlanned_ = false;
};

// The sector position of the free-cluster reading and its search for the next free
// sector.
class FreeSectorWalk {
 public:
  FreeSectorWalk(FatVolume& volume, uint64_t startSector)
      : volume_(volume), g_(volume.Geometry()), start_(startSector), p_(startSector) {}

  // Moves p to the next sector of a free cluster. Nothing, or kFragmented when the
  // search passes the end of the volume a second time or comes back to the file's
  // first sector.
  std::optional<RecoverBase> FindNextFree() {
    for (;;) {
      if (p_ >= g_.totalSectors) {
        if (wrapped_) return kFragmented;
        p_ = g_.firstDataSector;
        wrapped_ = true;
      }
      if (volume_.Entry(SectorToCluster(p_, g_)) != 0) {
        p_ += g_.sectorsPerCluster;
        continue;
      }
      if (wrapped_ && p_ >= start_) return kFragmented;
      return std::nullopt;
    }
  }

  // How many sectors from p on the search would pass one by one without asking the
  // table again: the rest of p's cluster, short of the volume's end and, after the
  // wrap, of the file's first sector.
  uint64_t FreeRun() const {
    uint64_t n = 1;
    if (p_ >= g_.firstDataSector && g_.sectorsPerCluster > 0)
      n = g_.sectorsPerCluster - (p_ - g_.firstDataSector) % g_.sectorsPerCluster;
    n = std::min<uint64_t>(n, g_.totalSectors - p_);
    if (wrapped_) n = std::min<uint64_t>(n, start_ - p_);
    return std::max<uint64_t>(n, 1);
  }

  uint64_t Position() const { return p_; }
  void Advance(uint64_t n) { p_ += n; }

 private:
  FatVolume& volume_;
  const FatGeometry& g_;
  const uint64_t start_;
  uint64_t p_;
  bool wrapped_ = false;
};

// Through the free clusters from the start cluster on: runs of the free sectors the
// search finds, the last sector cut to the size.
class FreeClusterData final : public FatFileData {
 public:
  FreeClusterData(FatVolume& volume, const FoundEntry& e)
      : FatFileData(volume, e, volume.Geometry().bytesPerSector),
        bps_(g_.bytesPerSector),
        walk_(volume, e.startSector) {
    if (bps_ == 0 || g_.sectorsPerCluster == 0) End(kReadError);
  }

 private:
  void PlanNext() override {
    // Whole sectors while k * bps < size - bps, then the last one.
    if (size_ > bps_ && k_ * bps_ < size_ - bps_) {
      if (const auto r = walk_.FindNextFree()) return End(*r);
      const uint64_t wanted = (size_ - bps_ - k_ * bps_ + bps_ - 1) / bps_;
      const uint64_t n = std::min({walk_.FreeRun(), wanted, uint64_t{g_.sectorsPerCluster}});
      AddPiece(walk_.Position(), n * bps_);
      k_ += n;
      walk_.Advance(n);
      return;
    }
    if (size_ != 0 && !lastPlanned_) {
      if (const auto r = walk_.FindNextFree()) return End(*r);
      AddPiece(walk_.Position(), size_ - k_ * bps_);
      lastPlanned_ = true;
      return;
    }
    End(kRecovered);
  }

  const uint64_t bps_;
  FreeSectorWalk walk_;
  uint64_t k_ = 0;  // whole sectors planned
  bool lastPlanned_ = false;
};

}  // namespace

uint32_t SectorToCluster(uint64_t sector, const FatGeometry& g) {
  if (g.sectorsPerCluster == 0) return 0;
  return static_cast<uint32_t>((sector - g.firstDataSector) / g.sectorsPerCluster + 2);
}

FatRecoveryPlan PrepareFatRecovery(FatVolume& volume, const RestoreList& restore,
                                   const FoundEntry& e) {
  const FatGeometry& g = volume.Geometry();
  // FAT cluster numbers have 32 bits; a record with more is none of this volume's.
  if (e.startCluster >> 32) return {kSpaceAllocated};
  const uint32_t cluster = static_cast<uint32_t>(e.startCluster);
  const uint32_t size = static_cast<uint32_t>(e.fileSize);
  if (StartClusterUseOf(volume, restore, cluster, size) == StartClusterUse::kRefused)
    return {kSpaceAllocated};

  const uint32_t masked = cluster & g.entryMask;
  if (masked != 0 && volume.Entry(masked) != 0 && restore.listed) {
    for (const RestoreTempEntry& r : restore.entries)
      if (r.startCluster == cluster) return {std::nullopt, true};
    return {kSpaceAllocated};
  }
  return {};
}

std::unique_ptr<FindData> OpenFatData(FatVolume& volume, const RestoreList& restore,
                                      const FoundEntry& e, RecoverBase* refused) {
  const FatRecoveryPlan plan = PrepareFatRecovery(volume, restore, e);
  if (plan.refused) {
    *refused = *plan.refused;
    return nullptr;
  }
  if (plan.restoreCopy) return std::make_unique<RestoreChainData>(volume, restore.tempCluster, e);
  return std::make_unique<FreeClusterData>(volume, e);
}

}  // namespace tvo
