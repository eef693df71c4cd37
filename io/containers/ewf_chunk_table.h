// Where each chunk of an EWF image is stored, read from the segment files' own tables,
// so that the stored size of a chunk is known without reading the chunk, and the small
// stored chunks can be read many at once. It only ever answers from tables whose
// checksums hold and whose offsets rise inside their segment; a chunk it cannot place
// is left to the caller (who reads it through the library as before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct libdeflate_decompressor;

namespace tvo {

uint32_t Adler32(const uint8_t* data, size_t n, uint32_t adler = 1);

class EwfChunkTable {
 public:
  // Indexes the table sections of the segments (in order); chunks: the chunks that the
  // image holds. Usable() is false when the tables do not add up to them.
  EwfChunkTable(const std::vector<std::string>& segments, uint64_t chunks);
  ~EwfChunkTable();
  EwfChunkTable(const EwfChunkTable&) = delete;
  EwfChunkTable& operator=(const EwfChunkTable&) = delete;

  bool Usable() const { return usable_; }

  struct Stored {
    uint64_t size = 0;
    bool compressed = false;
  };
  // Where chunk c is stored; false when that cannot be told.
  bool Locate(uint64_t c, Stored* out);
  // True when the library cannot read chunk c either, so that a chunk our own reader
  // could not read is lost and is not to be asked of the library (which leaks the
  // buffer of every chunk it fails on): the tables place it outside its segment file
  // (a file cut short, a damaged entry), or its table's checksum fails in both copies
  // (the library then refuses every chunk of it; ours checks each chunk's own).
  bool LibraryCannotRead(uint64_t c);
  // The stored bytes of chunk c (at most maxBytes of them); false when they cannot be
  // read or are larger. Neighbouring small chunks are read together.
  bool StoredBytes(uint64_t c, size_t maxBytes, std::vector<uint8_t>* out);
  // Chunk c as the disk holds it, n bytes (the chunk's length) into out: inflated when it
  // is stored deflated (the zlib stream's own checksum checked), else checked against the
  // Adler-32 stored after it. False on any fault, which the caller then meets through
  // the library (a damaged chunk is recorded there as before).
  bool ReadChunk(uint64_t c, uint8_t* out, size_t n);

 private:
  struct Table {
    size_t segment = 0;
    uint64_t section = 0;  // file offset of its descriptor
    uint64_t firstChunk = 0;
    uint32_t count = 0;
    uint64_t base = 0;
    uint64_t dataEnd = 0;  // the last chunk ends here at the latest (the section's start)
    uint64_t copy = 0;     // file offset of the descriptor of its "table2" copy, 0 none
    bool broken = false;   // its entries did not check out
    bool damaged = false;  // its checksum fails in every copy: its entries are taken as they are
  };
  struct Place {
    uint64_t offset = 0;
    uint64_t size = 0;  // 0: unknown
    bool compressed = false;
    bool outside = false;  // the entry places the chunk outside the file
  };
  void IndexSegment(size_t segment);
  bool Load(size_t table);
  // The entries of the table whose descriptor lies at section, checksum checked.
  bool ReadEntries(const Table& t, uint64_t section, bool checked, std::vector<uint32_t>* entries,
                   uint64_t* base);
  const Place* PlaceOf(uint64_t c);

  int Fd(size_t segment);  // one segment file is held open at a time

  std::vector<std::string> names_;
  std::vector<uint64_t> fileSizes_;
  size_t openSegment_ = SIZE_MAX;
  int fd_ = -1;
  std::vector<Table> tables_;
  uint64_t chunks_ = 0;
  bool usable_ = false;
  size_t loaded_ = SIZE_MAX;  // the table whose places are held
  std::vector<Place> places_;
  // A window of stored bytes, for runs of small chunks.
  size_t windowSegment_ = SIZE_MAX;
  uint64_t windowOffset_ = 0;
  std::vector<uint8_t> window_;
  std::vector<uint8_t> stored_;                  // a deflated chunk being read
  libdeflate_decompressor* inflater_ = nullptr;  // made with the first deflated chunk
};

}  // namespace tvo
