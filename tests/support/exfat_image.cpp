/*
 * Builds exFAT volumes for tests, with entry sets made apart from the image that holds them.
 * ExfatSet turns fields into 32-byte directory entries, which Put copies into a cluster. Build
 * lays out boot regions, FAT and system clusters; the setters then change single parts, and
 * Register or Save hands the result on. With a piece size of zero the whole volume lies in bytes;
 * otherwise bytes ends where the cluster heap begins, and each touched cluster gets its own short
 * buffer.
 */
#include "tests/support/exfat_image.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "os/drives.h"
#include "fs/exfat/exfat_analyze.h"

namespace tvo::test {

namespace {

void PutLe(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rotates the 16-bit sum right by one before adding each byte: a sum of 1 becomes 0x8000 plus the
// byte. Bytes 2 and 3 of the first entry are skipped because the result is stored there.
uint16_t SetChecksum(const std::vector<ExfatEntry>& set) {
  uint16_t sum = 0;
  for (size_t e = 0; e < set.size(); ++e)
    for (size_t i = 0; i < 32; ++i) {
      if (e == 0 && (i == 2 || i == 3)) continue;
      sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[e][i]);
    }
  return sum;
}

}  // namespace

ExfatSetFields ExfatFile(std::u16string name, uint32_t first, uint64_t length, bool deleted) {
  ExfatSetFields s;
  s.name = std::move(name);
  s.firstCluster = first;
  s.dataLength = length;
  s.deleted = deleted;
  return s;
}

std::vector<ExfatEntry> ExfatSet(const ExfatSetFields& s) {
  // Each name entry holds 15 UTF-16 units, rounded up: 15 units take one entry, 16 take two.
  const size_t nameEntries = (s.name.size() + 14) / 15;
  std::vector<ExfatEntry> set(2 + nameEntries);
  ExfatEntry& file = set[0];
  file.fill(0);
  file[0] = 0x85;
  file[1] = static_cast<uint8_t>(1 + nameEntries);
  PutLe(&file[4], s.attributes, 2);
  PutLe(&file[8], s.modified, 4);
  PutLe(&file[12], s.modified, 4);
  PutLe(&file[16], s.accessed, 4);
  file[21] = s.modified10ms;
  file[22] = s.modifiedUtcOffset;
  file[23] = s.modifiedUtcOffset;
  file[24] = s.accessedUtcOffset;
  ExfatEntry& stream = set[1];
  stream.fill(0);
  stream[0] = 0xC0;
  stream[1] = static_cast<uint8_t>(0x01 | (s.noFatChain ? 0x02 : 0));
  stream[3] = static_cast<uint8_t>(s.name.size());
  // UINT64_MAX stands for "not set" and makes the valid length equal the data length.
  PutLe(&stream[8], s.validLength == UINT64_MAX ? s.dataLength : s.validLength, 8);
  PutLe(&stream[20], s.firstCluster, 4);
  PutLe(&stream[24], s.dataLength, 8);
  for (size_t k = 0; k < nameEntries; ++k) {
    ExfatEntry& n = set[2 + k];
    n.fill(0);
    n[0] = 0xC1;
    for (size_t u = 0; u < 15 && k * 15 + u < s.name.size(); ++u)
      PutLe(&n[2 + 2 * u], s.name[k * 15 + u], 2);
  }
  // The checksum is taken while the in-use bits are still set. Deletion then clears only bit 7 of
  // each type byte (0x85 becomes 0x05), so a deleted set keeps the checksum of its live form.
  PutLe(&file[2], SetChecksum(set), 2);
  if (s.deleted)
    for (ExfatEntry& e : set) e[0] &= 0x7F;
  return set;
}

ExfatImage::ExfatImage(uint32_t clusterCount, uint8_t sectorShift, uint8_t clusterShift)
    : sectorShift_(sectorShift), clusterShift_(clusterShift), clusterCount_(clusterCount) {
  Build();
}

ExfatImage::ExfatImage(uint32_t clusterCount, uint8_t sectorShift, uint8_t clusterShift,
                       size_t pieceBytes)
    : pieceBytes_(pieceBytes),
      sectorShift_(sectorShift),
      clusterShift_(clusterShift),
      clusterCount_(clusterCount) {
  Build();
}

void ExfatImage::Build() {
  const uint32_t clusterCount = clusterCount_;
  const uint8_t sectorShift = sectorShift_, clusterShift = clusterShift_;
  const uint32_t sector = SectorBytes();
  fatOffset_ = 24;
  // Four bytes per cluster plus two reserved entries, rounded up to sectors: 1000 clusters need
  // 4008 bytes, or 8 sectors of 512.
  const uint32_t fatLength =
      static_cast<uint32_t>(((uint64_t{clusterCount} + 2) * 4 + sector - 1) / sector);
  heapOffset_ = fatOffset_ + fatLength;
  const uint64_t volumeLength = heapOffset_ + (uint64_t{clusterCount} << clusterShift);
  volumeBytes_ = volumeLength * sector;
  // Sparse: the boot regions and the table in memory, the heap in pieces.
  bytes.assign(static_cast<size_t>(pieceBytes_ ? uint64_t{heapOffset_} * sector : volumeBytes_), 0);
  uint8_t* b = bytes.data();
  b[0] = 0xEB;
  b[1] = 0x76;
  b[2] = 0x90;
  std::memcpy(b + 3, "EXFAT   ", 8);
  PutLe(b + 72, volumeLength, 8);
  PutLe(b + 80, fatOffset_, 4);
  PutLe(b + 84, fatLength, 4);
  PutLe(b + 88, heapOffset_, 4);
  PutLe(b + 92, clusterCount, 4);
  PutLe(b + 96, kRootCluster, 4);
  PutLe(b + 100, 0x1234ABCD, 4);
  PutLe(b + 104, 0x0100, 2);
  b[108] = sectorShift;
  b[109] = clusterShift;
  b[110] = 1;
  b[111] = 0x80;
  b[510] = 0x55;
  b[511] = 0xAA;
  WriteChecksum();

  // Needs bytes and fatOffset_ to be set already. Entries 0 and 1 belong to no cluster, since
  // numbering starts at 2.
  SetFat(0, 0xFFFFFFF8);
  SetFat(1, 0xFFFFFFFF);
  for (uint32_t c : {kBitmapCluster, kUpcaseCluster, kRootCluster}) {
    SetFat(c, 0xFFFFFFFF);
    SetUsed(c, true);
  }
  // The root folder's own entries: the bitmap, the up-case table.
  ExfatEntry bitmap{};
  bitmap[0] = 0x81;
  PutLe(&bitmap[20], kBitmapCluster, 4);
  PutLe(&bitmap[24], (clusterCount + 7) / 8, 8);
  ExfatEntry upcase{};
  upcase[0] = 0x82;
  PutLe(&upcase[20], kUpcaseCluster, 4);
  PutLe(&upcase[24], 128, 8);
  ExfatEntry label{};
  label[0] = 0x83;
  // Takes root slots 0 to 2; entries added later belong from slot 3 on.
  Put(kRootCluster, 0, {label, bitmap, upcase});
}

// The cluster number must be at least 2. With the heap at sector 32, 8 sectors per cluster and
// 512-byte sectors, cluster 3 starts at sector 40, byte 20480.
uint64_t ExfatImage::ClusterOffset(uint32_t c) const {
  return (heapOffset_ + (uint64_t{c - 2} << clusterShift_)) << sectorShift_;
}

// In a sparse image the first call for a cluster creates its zeroed piece, and only pieceBytes_
// bytes may be written through the pointer.
uint8_t* ExfatImage::Cluster(uint32_t c) {
  if (pieceBytes_ == 0) return bytes.data() + ClusterOffset(c);
  std::vector<uint8_t>& piece = pieces_[c];
  piece.resize(pieceBytes_, 0);
  return piece.data();
}

void ExfatImage::SetFat(uint32_t c, uint32_t value) {
  PutLe(bytes.data() + (uint64_t{fatOffset_} << sectorShift_) + uint64_t{c} * 4, value, 4);
}

// Links {5, 9, 6} as 5 to 9, 9 to 6, and 6 to the end mark. The allocation bitmap is not touched;
// that takes SetUsed.
void ExfatImage::SetChain(const std::vector<uint32_t>& clusters) {
  for (size_t i = 0; i < clusters.size(); ++i)
    SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
}

void ExfatImage::SetUsed(uint32_t c, bool used) {
  uint8_t* bitmap = Cluster(kBitmapCluster);
  // Cluster 2 is bit 0, so cluster 10 is bit 8: byte 1, lowest bit.
  const uint32_t bit = c - 2;
  if (used)
    bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  else
    bitmap[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
}

void ExfatImage::SetUsedRun(uint32_t first, uint32_t count, bool used) {
  for (uint32_t c = first; c < first + count; ++c) SetUsed(c, used);
}

// Nothing checks the end of the cluster, so the slot and entries must fit in it, or in its piece.
void ExfatImage::Put(uint32_t cluster, size_t slot, const std::vector<ExfatEntry>& entries) {
  uint8_t* at = Cluster(cluster) + slot * 32;
  for (const ExfatEntry& e : entries) {
    std::memcpy(at, e.data(), 32);
    at += 32;
  }
}

// Renews the checksum, so the altered field sits in a boot region that still adds up. The image's
// own layout members keep their values.
void ExfatImage::SetBoot32(size_t offset, uint32_t value) {
  PutLe(bytes.data() + offset, value, 4);
  WriteChecksum();
}

void ExfatImage::SetBoot8(size_t offset, uint8_t value) {
  bytes[offset] = value;
  WriteChecksum();
}

void ExfatImage::WriteChecksum() {
  const uint32_t sector = SectorBytes();
  const uint32_t sum = ExfatBootChecksum(bytes.data(), sector);
  for (uint32_t off = 0; off < sector; off += 4) PutLe(bytes.data() + 11 * sector + off, sum, 4);
  // Copied last, so the backup region carries the new checksum sector too.
  std::memcpy(bytes.data() + 12 * sector, bytes.data(), 12 * sector);
}

char ExfatImage::Register(DriveRegistry& drives) const {
  drives.Clear();
  // The drive gets a copy of bytes: later changes to the image do not reach it, and pieces are not
  // included.
  return drives.RegisterMemoryDrive(std::make_shared<const std::vector<uint8_t>>(bytes),
                                    "exfat-test.img");
}

void ExfatImage::Save(const std::string& path) const {
  {
    // The inner scope closes the stream, flushing it before truncate sets the final size.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Pieces at their clusters; what lies between them stays a hole.
    for (const auto& [c, piece] : pieces_) {
      out.seekp(static_cast<std::streamoff>(ClusterOffset(c)));
      out.write(reinterpret_cast<const char*>(piece.data()),
                static_cast<std::streamsize>(piece.size()));
    }
  }
  // Extends a sparse file to the full volume length, even when no piece lies near its end.
  EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(volumeBytes_)), 0) << path;
}

}  // namespace tvo::test
