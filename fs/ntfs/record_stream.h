// The records of the table in order, as the scan reads them: in large requests of
// consecutive records, each request read and parsed ahead of the scan on threads of
// their own (the reads one at a time, the parsing side by side), so that the scan
// itself only takes what each record gave.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "fs/ntfs/mft.h"
#include "io/sector_source.h"

namespace tvo::ntfs {

// A source whose reads are made one at a time, whichever thread makes them: the
// stream's threads and the scan's (extension records) share the scan's source, and
// not every source may be read by two threads at once.
class OneReadAtATime final : public SectorSource {
 public:
  explicit OneReadAtATime(std::shared_ptr<SectorSource> inner) : inner_(std::move(inner)) {}
  uint32_t SectorSize() const override { return inner_->SectorSize(); }
  uint64_t Size() const override { return inner_->Size(); }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    std::lock_guard lock(mutex_);
    return inner_->ReadAt(off, buf, len);
  }
  void WillRead(uint64_t off, uint64_t len) override {
    std::lock_guard lock(mutex_);
    inner_->WillRead(off, len);
  }
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    std::lock_guard lock(mutex_);
    inner_->DataAfter(off, begin, end);
  }
  bool CheapBytes() const override { return inner_->CheapBytes(); }
  bool DecodesAhead() const override { return inner_->DecodesAhead(); }
  bool ReadsInParallel() const override { return true; }

 private:
  std::shared_ptr<SectorSource> inner_;
  std::mutex mutex_;
};

// Each record comes from the same bytes as ReadMftRecord reads it: a request holds
// consecutive records of one run of $MFT. A request that fails is read again sector
// by sector: a sector that cannot be read loses only the records it holds (those of
// the table's first records come from $MFTMirr then), and is counted.
class RecordStream {
 public:
  // Bytes of one request.
  static constexpr size_t kRequestBytes = 256 * 1024;

  // What the parse made of the records of one request, the caller's own kind.
  struct Parsed {
    virtual ~Parsed() = default;
    virtual void Clear() = 0;
  };
  // Parses record n (its bytes, which it may change, and the sector where it starts)
  // into the request's parsed: on the stream's threads, the records of one request
  // in order. It must read nothing of the volume and change nothing outside parsed.
  using ParseRecord =
      std::function<void(uint64_t n, std::span<uint8_t> record, uint64_t sector, Parsed& parsed)>;

  // Records 0 to records - 1 of the volume (its map open), read through its source
  // on up to `threads` threads (none: by the caller, when it reaches them). The
  // volume must outlive the stream; newParsed makes the room for one request.
  RecordStream(const NtfsVolume& volume, uint64_t records,
               std::function<std::unique_ptr<Parsed>()> newParsed, ParseRecord parse,
               unsigned threads);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // Record n, asked for in ascending order: its bytes (empty when it cannot be read),
  // the sector (of bytesPerSector) where it starts, and what the parse made of its
  // request (null when no request holds it); all valid until a record of another
  // request is asked for.
  struct View {
    std::span<uint8_t> record;
    uint64_t sector = 0;
    Parsed* parsed = nullptr;
    size_t request = 0;
  };
  // Throws std::bad_alloc where the parse of the request ran out of memory.
  View Read(uint64_t n);

  // Sectors of the table read so far that could not be read (those that the mirror
  // gave are not counted).
  uint64_t UnreadableSectors();

 private:
  // One request: records [first, first + count) from byte `byte` of the volume.
  struct Request {
    uint64_t first = 0;
    uint64_t count = 0;
    uint64_t byte = 0;
  };
  struct Slot {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> bad;  // the sectors of the request that could not be read
    std::unique_ptr<Parsed> parsed;
    size_t done = SIZE_MAX;  // the request read and parsed into it
    bool failed = false;     // its parse ran out of memory
  };

  void PlanRequests(uint64_t records);
  void ReadAndParse(size_t request, Slot& slot);
  void Work();
  bool HoldsBadSector(const Slot& slot, uint64_t byte) const;

  const NtfsVolume& volume_;
  ParseRecord parse_;
  uint32_t recordSize_ = 0;
  uint32_t sectorSize_ = 512;
  std::vector<Request> requests_;
  std::vector<Slot> slots_;  // request i lies in slot i % slots_.size()
  size_t current_ = 0;       // the request the scan reads
  bool currentReady_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;      // the next request a thread takes
  size_t released_ = 0;  // requests the scan is done with
  bool stop_ = false;
  uint64_t unreadable_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace tvo::ntfs
