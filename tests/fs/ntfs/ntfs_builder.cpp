/*
 * Builds NTFS records and whole volume images in memory for tests. RecordBuilder appends
 * attributes to one buffer and remembers where each starts, so calls that patch or name an
 * attribute act on the one added last. NtfsVolumeBuilder maps record numbers to image bytes
 * through the table's runs. Mount writes record 0 unless told to keep it, fills the volume's
 * geometry and hands out a copy of the image, so records and runs have to be set before it.
 */
#include "tests/fs/ntfs/ntfs_builder.h"

#include <algorithm>
#include <stdexcept>

#include "fs/ntfs/ntfs_geometry.h"

namespace tvo::test {

// Little-endian: 0x3412 is stored as 12 34. The at() call throws when the field leaves the buffer.
void Put16(Bytes& b, size_t off, uint16_t v) {
  for (int i = 0; i < 2; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
}
void Put32(Bytes& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(Bytes& b, size_t off, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
}

namespace {
// Bytes needed for v as an unsigned (signedField false) or signed field.
unsigned FieldSize(int64_t v, bool signedField) {
  // A signed field keeps its top bit for the sign: 200 takes one byte as a length but two as an
  // offset. Eight bytes are left out of the loop because shifting by 64 would be undefined.
  for (unsigned n = 1; n < 8; ++n) {
    const int64_t lo = signedField ? -(int64_t{1} << (8 * n - 1)) : 0;
    const int64_t hi = signedField ? (int64_t{1} << (8 * n - 1)) - 1 : (int64_t{1} << (8 * n)) - 1;
    if (v >= lo && v <= hi) return n;
  }
  return 8;
}
}  // namespace

// Each offset is relative to the previous run's start. Lengths 1, 1, 2 at clusters 40, 20, 300
// give 11 01 28, 11 01 EC (-20), 21 02 18 01 (+280), then the 00 terminator.
Bytes EncodeRuns(const std::vector<Run>& runs) {
  Bytes out;
  int64_t prev = 0;
  for (const Run& r : runs) {
    const unsigned l = FieldSize(static_cast<int64_t>(r.length), false);
    // A negative lcn marks a sparse run: it has no offset field and leaves prev alone, so the next
    // delta counts from the last run that has clusters.
    const bool sparse = r.lcn < 0;
    const int64_t delta = sparse ? 0 : r.lcn - prev;
    const unsigned o = sparse ? 0 : FieldSize(delta, true);
    out.push_back(static_cast<uint8_t>(l | (o << 4)));
    for (unsigned i = 0; i < l; ++i) out.push_back(static_cast<uint8_t>(r.length >> (8 * i)));
    for (unsigned i = 0; i < o; ++i)
      out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(delta) >> (8 * i)));
    if (!sparse) prev = r.lcn;
  }
  out.push_back(0);
  return out;
}

RecordBuilder::RecordBuilder(uint32_t size, uint16_t flags) : size_(size), rec_(size, 0) {
  rec_[0] = 'F';
  rec_[1] = 'I';
  rec_[2] = 'L';
  rec_[3] = 'E';
  // For 1024 bytes the array has three entries, bytes 48 to 53, which end before the first
  // attribute at 56.
  Put16(rec_, 4, 48);                                     // update-sequence array offset
  Put16(rec_, 6, static_cast<uint16_t>(size / 512 + 1));  // its entries
  Put16(rec_, 16, 1);
  Put16(rec_, 18, 1);
  Put16(rec_, 20, 56);  // first attribute
  Put16(rec_, 22, flags);
  Put32(rec_, 28, size);
  end_ = 56;
  Put32(rec_, end_, 0xFFFFFFFF);
}

RecordBuilder& RecordBuilder::Flags(uint16_t f) {
  Put16(rec_, 22, f);
  return *this;
}

RecordBuilder& RecordBuilder::Sequence(uint16_t seq) {
  Put16(rec_, 16, seq);
  return *this;
}

RecordBuilder& RecordBuilder::BaseRecord(uint64_t ref) {
  Put64(rec_, 32, ref);
  return *this;
}

RecordBuilder& RecordBuilder::PatchLast64(size_t offset, uint64_t v) {
  Put64(rec_, offsets_.back() + offset, v);
  return *this;
}

RecordBuilder& RecordBuilder::Attribute(uint32_t type, const Bytes& body, uint8_t nonResident) {
  // Attributes are padded to 8 bytes: a 49-byte body makes 24 + 49 = 73, rounded up to 80.
  const size_t len = (24 + body.size() + 7) & ~size_t{7};
  // The 8 extra bytes are for the end marker and the zero field after it.
  if (end_ + len + 8 > size_) throw std::runtime_error("record full");
  const size_t at = end_;
  Put32(rec_, at, type);
  Put32(rec_, at + 4, static_cast<uint32_t>(len));
  rec_[at + 8] = nonResident;
  Put16(rec_, at + 14, static_cast<uint16_t>(offsets_.size()));
  if (!nonResident) {
    Put32(rec_, at + 16, static_cast<uint32_t>(body.size()));
    Put16(rec_, at + 20, 24);
  }
  for (size_t i = 0; i < body.size(); ++i) rec_[at + 24 + i] = body[i];
  offsets_.push_back(at);
  end_ = at + len;
  Put32(rec_, end_, 0xFFFFFFFF);
  Put32(rec_, end_ + 4, 0);
  Put32(rec_, 24, static_cast<uint32_t>(end_ + 8));
  return *this;
}

// The name goes behind the attribute's existing bytes, so its value or run-list offset stays
// valid. Only the last attribute can grow this way, since nothing after it is moved.
RecordBuilder& RecordBuilder::Named(const std::u16string& name) {
  const size_t at = offsets_.back();
  const size_t old = end_ - at;
  const size_t len = (old + 2 * name.size() + 7) & ~size_t{7};
  if (at + len + 8 > size_) throw std::runtime_error("record full");
  // Clears the old end marker, which lies where the name will start, and the padding.
  std::fill(rec_.begin() + static_cast<ptrdiff_t>(at + old),
            rec_.begin() + static_cast<ptrdiff_t>(at + len + 8), 0);
  for (size_t i = 0; i < name.size(); ++i) Put16(rec_, at + old + 2 * i, name[i]);
  rec_[at + 9] = static_cast<uint8_t>(name.size());
  Put16(rec_, at + 10, static_cast<uint16_t>(old));
  Put32(rec_, at + 4, static_cast<uint32_t>(len));
  end_ = at + len;
  Put32(rec_, end_, 0xFFFFFFFF);
  Put32(rec_, end_ + 4, 0);
  Put32(rec_, 24, static_cast<uint32_t>(end_ + 8));
  return *this;
}

RecordBuilder& RecordBuilder::StandardInfo(uint64_t creationTime) {
  Bytes v(48, 0);
  Put64(v, 0, creationTime);
  Put64(v, 8, creationTime);
  Put64(v, 16, creationTime);
  Put64(v, 24, creationTime);
  return Attribute(0x10, v);
}

RecordBuilder& RecordBuilder::FileName(uint64_t parent, const std::u16string& name,
                                       uint8_t nameSpace, uint64_t accessTime, uint32_t flags) {
  Bytes v(66 + 2 * name.size(), 0);
  // The top 16 bits hold sequence number 1, the one a new record gets: parent 5 becomes
  // 0x0001000000000005.
  Put64(v, 0, parent | (uint64_t{1} << 48));
  Put64(v, 32, accessTime);
  Put32(v, 56, flags);
  v[64] = static_cast<uint8_t>(name.size());
  v[65] = nameSpace;
  for (size_t i = 0; i < name.size(); ++i) Put16(v, 66 + 2 * i, name[i]);
  return Attribute(0x30, v);
}

RecordBuilder& RecordBuilder::ResidentData(const Bytes& value, uint16_t flags) {
  Attribute(0x80, value);
  // Set after Attribute, which leaves the flags at zero.
  Put16(rec_, offsets_.back() + 12, flags);
  return *this;
}

RecordBuilder& RecordBuilder::NonResidentData(const std::vector<Run>& runs, uint64_t allocated,
                                              uint64_t dataSize, uint64_t initialized,
                                              uint16_t flags) {
  const Bytes list = EncodeRuns(runs);
  Bytes body(40 + list.size(), 0);  // header bytes 24..63, then the run list
  uint64_t last = 0;
  for (const Run& r : runs) last += r.length;
  // Sparse runs count too: runs of 2 and 2 clusters give 3.
  Put64(body, 0, last ? last - 1 : 0);  // highest cluster (byte 24)
  Put16(body, 8, 64);                   // run-list offset (byte 32)
  Put64(body, 16, allocated);           // byte 40
  Put64(body, 24, dataSize);            // byte 48
  Put64(body, 32, initialized);         // byte 56
  for (size_t i = 0; i < list.size(); ++i) body[40 + i] = list[i];
  Attribute(0x80, body, 1);
  Put16(rec_, offsets_.back() + 12, flags);
  return *this;
}

Bytes RecordBuilder::Plain() const { return rec_; }

// Works on a copy, so the builder can still be extended afterwards.
Bytes RecordBuilder::Disk() const {
  Bytes d = rec_;
  const size_t usa = 48;
  const uint16_t usn = 0x0A0B;
  Put16(d, usa, usn);
  for (size_t i = 0; i < size_ / 512; ++i) {
    // The true block end has to be saved before the sequence number overwrites it; for 1024 bytes,
    // the ends at 510 and 1022 move to 50 and 52.
    d[usa + 2 + 2 * i] = d[512 * i + 510];
    d[usa + 3 + 2 * i] = d[512 * i + 511];
    Put16(d, 512 * i + 510, usn);
  }
  return d;
}

NtfsVolumeBuilder::NtfsVolumeBuilder(uint64_t clusters, uint32_t records)
    : image_(clusters * kCluster, 0), records_(records) {
  const uint64_t mftClusters = (uint64_t{records} * kRecord + kCluster - 1) / kCluster;
  mftRuns_ = {{mftClusters, 16}};
}

// Bytes already in the image do not move, so this comes before PutRecord.
void NtfsVolumeBuilder::SetMftRuns(const std::vector<Run>& runs) { mftRuns_ = runs; }

// With runs of 1 and 1 clusters at 40 and 20, record 7 is table byte 7168, past the first run's
// 4096, so it lands 3072 bytes into cluster 20.
uint64_t NtfsVolumeBuilder::RecordByte(uint64_t n) const {
  uint64_t tableByte = n * kRecord, vcn = 0;
  for (const Run& r : mftRuns_) {
    if (tableByte < (vcn + r.length) * kCluster)
      return static_cast<uint64_t>(r.lcn) * kCluster + tableByte - vcn * kCluster;
    vcn += r.length;
  }
  throw std::runtime_error("record outside the table");
}

void NtfsVolumeBuilder::PutBytes(uint64_t off, const Bytes& b) {
  for (size_t i = 0; i < b.size(); ++i) image_.at(off + i) = b[i];
}

void NtfsVolumeBuilder::PutRecord(uint64_t n, const Bytes& r) { PutBytes(RecordByte(n), r); }

std::shared_ptr<SectorSource> NtfsVolumeBuilder::Mount(VolumeInfo* v, bool keepRecord0) {
  if (!keepRecord0) {
    uint64_t clusters = 0;
    for (const Run& r : mftRuns_) clusters += r.length;
    RecordBuilder r0(kRecord, 1);
    r0.StandardInfo(1)
        .FileName(5, u"$MFT")
        .NonResidentData(mftRuns_, clusters * kCluster, uint64_t{records_} * kRecord,
                         uint64_t{records_} * kRecord);
    PutRecord(0, r0.Disk());
  }
  // Runs after record 0 is written so that the mirror matches it. The four records are copied as
  // one block, so the first run must hold them all.
  if (mirror_ != 0 && !keepRecord0) {
    const Bytes first(image_.begin() + static_cast<ptrdiff_t>(RecordByte(0)),
                      image_.begin() + static_cast<ptrdiff_t>(RecordByte(0) + 4 * kRecord));
    PutBytes(mirror_ * kCluster, first);
  }
  v->driveLetter = 'N';
  v->fsName = "NTFS";
  v->bytesPerSector = kSector;
  v->sectorsPerCluster = kSpc;
  v->bytesPerCluster = kCluster;
  v->sectorCount = image_.size() / kSector;
  v->clusterCount = image_.size() / kCluster;
  ntfs::NtfsGeometry g;
  g.mftStartCluster = static_cast<uint64_t>(mftRuns_.at(0).lcn);
  g.mftMirrorCluster = mirror_;
  g.mftRecordSize = kRecord;
  g.totalSectors = image_.size() / kSector;
  ntfs::SetNtfsGeometry(*v, g);
  return MakeMemorySource(std::make_shared<const Bytes>(image_));
}

ntfs::NtfsVolume NtfsVolumeBuilder::Open(VolumeInfo* v, bool* opened, bool keepRecord0) {
  // The volume is returned even when opening fails; the caller has to check opened.
  ntfs::NtfsVolume volume = ntfs::MakeNtfsVolume(Mount(v, keepRecord0), *v);
  *opened = ntfs::OpenMft(volume);
  return volume;
}

}  // namespace tvo::test
