#include "fs/ntfs/record_stream.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace tvo::ntfs {

RecordStream::RecordStream(const NtfsVolume& volume, uint64_t records,
                           std::function<std::unique_ptr<Parsed>()> newParsed, ParseRecord parse,
                           unsigned threads)
    : volume_(volume), parse_(std::move(parse)) {
  recordSize_ = volume.map.recordSize;
  const uint32_t ss = volume.source ? volume.source->SectorSize() : 0;
  sectorSize_ = ss ? ss : 512;
  if (recordSize_ == 0 || records == 0) return;
  PlanRequests(records);
  if (requests_.size() < 2) threads = 0;  // nothing to do side by side
  // Each thread works on one request while the scan reads another, and one more
  // waits read for the scan.
  const size_t slots = threads == 0 ? 1 : std::min<size_t>(requests_.size(), threads + 2);
  slots_.resize(std::max<size_t>(slots, 1));
  const size_t perRequest = std::max<size_t>(kRequestBytes / recordSize_, 1);
  for (Slot& s : slots_) {
    s.bytes.resize(perRequest * recordSize_);
    s.parsed = newParsed();
  }
  for (unsigned t = 0; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the scan reads what is left itself
    }
  }
}

RecordStream::~RecordStream() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// The records that start in each run of $MFT, as LocateRecord places them: a run's
// records lie one after the other from where the run starts on the disk.
void RecordStream::PlanRequests(uint64_t records) {
  const uint64_t bpc = volume_.map.bytesPerCluster;
  const uint64_t perRequest = std::max<uint64_t>(kRequestBytes / recordSize_, 1);
  uint64_t next = 0;
  for (const MftExtent& e : MapMftExtents(volume_.map)) {
    if (next >= records) break;
    uint64_t start = 0, end = 0, disk = 0;
    if (__builtin_mul_overflow(e.vcn, bpc, &start) ||
        __builtin_mul_overflow(e.vcn + e.length, bpc, &end) ||
        __builtin_mul_overflow(e.lcn, bpc, &disk))
      break;
    // The records whose first byte lies in [start, end) of the table.
    const uint64_t from = std::max(next, start / recordSize_ + (start % recordSize_ != 0));
    const uint64_t to = std::min(records, end / recordSize_ + (end % recordSize_ != 0));
    for (uint64_t n = from; n < to; n += perRequest) {
      uint64_t byte = 0;
      if (__builtin_add_overflow(disk, n * recordSize_ - start, &byte)) break;
      requests_.push_back({n, std::min(perRequest, to - n), byte});
    }
    next = std::max(next, to);
  }
}

void RecordStream::ReadAndParse(size_t request, Slot& slot) {
  const Request& r = requests_[request];
  const size_t len = static_cast<size_t>(r.count * recordSize_);
  slot.bad.clear();
  slot.parsed->Clear();
  if (ReadVolumeBytesAround(volume_, r.byte, slot.bytes.data(), len, &slot.bad) != 0) {
    // The table's first records have their copy in $MFTMirr.
    std::erase_if(slot.bad, [&](uint64_t sector) {
      const uint64_t from = std::max(sector, r.byte);
      const uint64_t to = std::min(sector + sectorSize_, r.byte + len);
      const uint64_t tableByte = r.first * recordSize_ + (from - r.byte);
      return ReadMirroredBytes(volume_, tableByte, slot.bytes.data() + (from - r.byte), to - from);
    });
    std::lock_guard lock(mutex_);
    unreadable_ += slot.bad.size();
  }
  if (!parse_) return;
  for (uint64_t i = 0; i < r.count; ++i) {
    const uint64_t byte = r.byte + i * recordSize_;
    if (!slot.bad.empty() && HoldsBadSector(slot, byte)) continue;
    parse_(r.first + i, std::span<uint8_t>(slot.bytes.data() + i * recordSize_, recordSize_),
           byte / volume_.map.bytesPerSector, *slot.parsed);
  }
}

void RecordStream::Work() {
  for (;;) {
    size_t i;
    {
      std::unique_lock lock(mutex_);
      if (stop_ || next_ >= requests_.size()) return;
      i = next_++;
      // Its slot is free once the scan is done with the request before in it.
      changed_.wait(lock, [&] { return stop_ || i < released_ + slots_.size(); });
      if (stop_) return;
    }
    Slot& slot = slots_[i % slots_.size()];
    bool failed = false;
    try {
      ReadAndParse(i, slot);
    } catch (const std::bad_alloc&) {
      failed = true;  // the scan meets it when it reaches the request
    }
    {
      std::lock_guard lock(mutex_);
      slot.done = i;
      slot.failed = failed;
    }
    changed_.notify_all();
  }
}

bool RecordStream::HoldsBadSector(const Slot& slot, uint64_t byte) const {
  for (uint64_t sector : slot.bad)
    if (sector < byte + recordSize_ && sector + sectorSize_ > byte) return true;
  return false;
}

RecordStream::View RecordStream::Read(uint64_t n) {
  // Past the requests that end before n: their slots go back to the threads.
  if (current_ < requests_.size() && requests_[current_].first + requests_[current_].count <= n) {
    while (current_ < requests_.size() &&
           requests_[current_].first + requests_[current_].count <= n)
      ++current_;
    currentReady_ = false;
    {
      std::lock_guard lock(mutex_);
      released_ = current_;
    }
    changed_.notify_all();
  }
  if (current_ >= requests_.size() || requests_[current_].first > n) return {};
  Slot& slot = slots_[current_ % slots_.size()];
  if (!currentReady_) {
    std::unique_lock lock(mutex_);
    if (workers_.empty() && slot.done != current_) {
      // No thread to do it: read and parse it here.
      lock.unlock();
      ReadAndParse(current_, slot);
      lock.lock();
      slot.done = current_;
      slot.failed = false;
    }
    changed_.wait(lock, [&] { return slot.done == current_; });
    if (slot.failed) throw std::bad_alloc();
    currentReady_ = true;
  }
  const Request& r = requests_[current_];
  const uint64_t i = n - r.first;
  const uint64_t byte = r.byte + i * recordSize_;
  View v;
  v.parsed = slot.parsed.get();
  v.request = current_;
  v.sector = byte / volume_.map.bytesPerSector;
  if (slot.bad.empty() || !HoldsBadSector(slot, byte))
    v.record = std::span<uint8_t>(slot.bytes.data() + i * recordSize_, recordSize_);
  return v;
}

uint64_t RecordStream::UnreadableSectors() {
  std::lock_guard lock(mutex_);
  return unreadable_;
}

}  // namespace tvo::ntfs
