// A raw image cut into pieces (name.001, name.002... or name.aa, name.ab...), read as
// the one disk they make when put one after the other.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <string>

#include "io/split_raw_source.h"

namespace tvo {

namespace {

// More pieces than this are not taken for one image (9999 is the largest
// four-digit suffix; two letters give 676).
constexpr size_t kMaxPieces = 10000;
// Pieces kept open at once; the others are opened again when read.
constexpr size_t kMaxOpenPieces = 32;

struct PieceName {
  std::string stem;  // everything up to and including the dot
  size_t width = 0;
  bool numeric = false;
};

// "disk.img.003" -> {"disk.img.", 3, numeric}, index 3; "disk.ab" -> {"disk.", 2, alpha}, 1.
bool ParsePieceName(const std::string& path, PieceName* name, size_t* index) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string suffix = path.substr(dot + 1);
  if (suffix.size() < 2 || suffix.size() > 4 || dot == 0 ||
      (slash != std::string::npos && dot == slash + 1))
    return false;
  const bool digits =
      std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool letters =
      std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (!digits && !letters) return false;
  name->stem = path.substr(0, dot + 1);
  name->width = suffix.size();
  name->numeric = digits;
  size_t v = 0;
  for (char c : suffix)
    v = v * (digits ? 10 : 26) + static_cast<size_t>(digits ? c - '0' : c - 'a');
  *index = v;
  return true;
}

// The name of piece index, or "" when index does not fit the suffix's width.
std::string PieceNameAt(const PieceName& name, size_t index) {
  std::string suffix(name.width, name.numeric ? '0' : 'a');
  const size_t base = name.numeric ? 10 : 26;
  for (size_t i = name.width; i-- > 0;) {
    suffix[i] = static_cast<char>((name.numeric ? '0' : 'a') + index % base);
    index /= base;
  }
  if (index != 0) return {};
  return name.stem + suffix;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class ConcatenatedSource final : public SectorSource {
 public:
  struct Piece {
    std::string path;
    uint64_t start = 0;
    uint64_t size = 0;
  };

  explicit ConcatenatedSource(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    total_ = pieces_.empty() ? 0 : pieces_.back().start + pieces_.back().size;
  }
  ~ConcatenatedSource() override {
    for (const OpenPiece& o : open_) ::close(o.fd);
  }

  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return total_; }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > total_ || len > total_ - off) return false;
    auto* p = static_cast<uint8_t*>(buf);
    // The last piece that starts at or before off.
    size_t i = static_cast<size_t>(
        std::upper_bound(pieces_.begin(), pieces_.end(), off,
                         [](uint64_t o, const Piece& piece) { return o < piece.start; }) -
        pieces_.begin());
    if (i == 0) return len == 0;
    --i;
    while (len > 0) {
      if (i >= pieces_.size()) return false;
      const Piece& piece = pieces_[i];
      const uint64_t inside = off - piece.start;
      if (inside >= piece.size) {  // an empty piece
        ++i;
        continue;
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(len, piece.size - inside));
      if (!ReadPiece(i, inside, p, n)) return false;
      p += n;
      off += n;
      len -= n;
      ++i;
    }
    return true;
  }

  // The holes of the pieces, as their file system tells them: a piece cut from a
  // sparse image keeps its holes when it is copied sparsely, and they read as zeros.
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    *begin = off;
    *end = total_;
    if (off >= total_) return;
    for (size_t i = PieceAt(off); i < pieces_.size(); ++i) {
      const Piece& piece = pieces_[i];
      if (piece.size == 0) continue;
      const uint64_t inside = std::max(off, piece.start) - piece.start;
      const int fd = FdOf(i);
      if (fd < 0) return;  // cannot tell: everything from here may be data
      const off_t data = ::lseek(fd, static_cast<off_t>(inside), SEEK_DATA);
      if (data < 0) {
        struct stat st {};
        // Nothing but a hole to the end of the piece; a piece that became shorter is
        // left to the read, which fails there.
        if (errno == ENXIO && ::fstat(fd, &st) == 0 &&
            static_cast<uint64_t>(st.st_size) >= piece.size)
          continue;
        *begin = piece.start + inside;
        return;
      }
      if (static_cast<uint64_t>(data) >= piece.size) continue;  // data only past its end
      *begin = piece.start + static_cast<uint64_t>(data);
      const off_t hole = ::lseek(fd, data, SEEK_HOLE);
      // Data up to the piece's end may go on in the next piece: the caller asks again.
      if (hole > data) *end = piece.start + std::min(piece.size, static_cast<uint64_t>(hole));
      return;
    }
    *begin = total_;  // only holes follow
  }

 private:
  // The last piece that starts at or before off (pieces_.size() when none does).
  size_t PieceAt(uint64_t off) const {
    const size_t i = static_cast<size_t>(
        std::upper_bound(pieces_.begin(), pieces_.end(), off,
                         [](uint64_t o, const Piece& piece) { return o < piece.start; }) -
        pieces_.begin());
    return i == 0 ? pieces_.size() : i - 1;
  }

  struct OpenPiece {
    size_t index;
    int fd;
  };

  int FdOf(size_t index) {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->index != index) continue;
      open_.splice(open_.begin(), open_, it);
      return it->fd;
    }
    int fd = ::open(pieces_[index].path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (open_.size() >= kMaxOpenPieces) {
      ::close(open_.back().fd);
      open_.pop_back();
    }
    open_.push_front({index, fd});
    return fd;
  }

  bool ReadPiece(size_t index, uint64_t off, uint8_t* p, size_t len) {
    const int fd = FdOf(index);
    // False on an I/O error, or when the piece became shorter.
    return fd >= 0 && ReadExactlyAt(fd, p, len, off);
  }

  std::vector<Piece> pieces_;
  uint64_t total_ = 0;
  std::list<OpenPiece> open_;  // most recently used first
};

}  // namespace

std::vector<std::string> SplitRawPieces(const std::string& path) {
  PieceName name;
  size_t index = 0;
  if (!ParsePieceName(path, &name, &index)) return {};
  // The set starts at .000/.aa, or at .001 when there is no .000.
  size_t first = 0;
  if (!IsRegularFile(PieceNameAt(name, 0))) {
    if (!name.numeric || !IsRegularFile(PieceNameAt(name, 1))) return {};
    first = 1;
  }
  if (index < first) return {};
  std::vector<std::string> pieces;
  for (size_t i = first; pieces.size() < kMaxPieces; ++i) {
    const std::string piece = PieceNameAt(name, i);
    if (piece.empty() || !IsRegularFile(piece)) break;
    pieces.push_back(piece);
  }
  // One piece alone is a raw image; a named piece past the last is no part of the set.
  if (pieces.size() < 2 || index - first >= pieces.size()) return {};
  return pieces;
}

namespace {

// Names looked at past a gap for a later piece.
constexpr size_t kPiecesLookedPastAGap = 16;

// The index of the first piece of the set that name belongs to; false when no first
// piece is there.
bool FirstPieceIndex(const PieceName& name, size_t* first) {
  *first = 0;
  if (IsRegularFile(PieceNameAt(name, 0))) return true;
  *first = 1;
  return name.numeric && IsRegularFile(PieceNameAt(name, 1));
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string MissingSplitRawPiece(const std::string& path) {
  PieceName name;
  size_t index = 0, first = 0;
  if (!ParsePieceName(path, &name, &index) || !FirstPieceIndex(name, &first) || index < first)
    return {};
  size_t gap = first;
  while (gap - first < kMaxPieces && IsRegularFile(PieceNameAt(name, gap))) ++gap;
  const std::string missing = PieceNameAt(name, gap);
  if (missing.empty()) return {};
  if (index > gap) return missing;
  for (size_t i = gap + 1; i <= gap + kPiecesLookedPastAGap; ++i) {
    const std::string later = PieceNameAt(name, i);
    if (later.empty()) break;
    if (IsRegularFile(later)) return missing;
  }
  return {};
}

bool CheckSplitRawPieces(const std::vector<std::string>& pieces, ImageError* error) {
  ImageError scratch;
  if (!error) error = &scratch;
  if (pieces.empty()) return true;
  if (const std::string missing = MissingSplitRawPiece(pieces.back()); !missing.empty()) {
    *error = {ImageProblem::kMissingFile, missing, "a piece of " + BaseNameOf(pieces[0]), ENOENT};
    return false;
  }
  std::vector<uint64_t> sizes;
  for (const std::string& p : pieces) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      *error = {
          errno == ENOENT ? ImageProblem::kMissingFile : ImageProblem::kCannotOpen, p, {}, errno};
      return false;
    }
    sizes.push_back(static_cast<uint64_t>(st.st_size));
  }
  // The size every piece but the last has: the first's, unless the first alone differs
  // from the two after it (then the first is the piece at fault).
  uint64_t want = sizes[0];
  if (sizes.size() >= 4 && sizes[1] == sizes[2] && sizes[0] != sizes[1]) want = sizes[1];
  for (size_t i = 0; i < sizes.size(); ++i) {
    const bool last = i + 1 == sizes.size();
    if (last ? sizes[i] <= want : sizes[i] == want) continue;
    *error = {ImageProblem::kDamaged, pieces[i],
              std::to_string(sizes[i]) + " bytes, where each piece but the last has " +
                  std::to_string(want),
              0};
    return false;
  }
  return true;
}

std::unique_ptr<SectorSource> OpenConcatenatedSource(const std::vector<std::string>& paths,
                                                     ImageError* error) {
  std::vector<ConcatenatedSource::Piece> pieces;
  uint64_t start = 0;
  for (const std::string& path : paths) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int e = fd < 0 ? errno : ok ? 0 : EINVAL;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      if (error)
        *error = {
            e == ENOENT ? ImageProblem::kMissingFile : ImageProblem::kCannotOpen, path, {}, e};
      return nullptr;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > UINT64_MAX - start) {
      if (error) *error = {ImageProblem::kDamaged, path, "the pieces are too large together", 0};
      return nullptr;
    }
    pieces.push_back({path, start, size});
    start += size;
  }
  return std::make_unique<ConcatenatedSource>(std::move(pieces));
}

}  // namespace tvo
