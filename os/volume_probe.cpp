/*
 * Finds out which file system a volume carries, with its label and serial. Block devices are
 * looked up in the udev database first and read through libblkid only when udev names no type; a
 * window of an open descriptor can go straight to libblkid, or be recognised as NTFS from its boot
 * sector. These routes build their result in MakeFsProbe and clean labels in LabelText, so callers
 * see the same form whichever one answered. Nothing is kept between calls.
 */
#include "os/volume_probe.h"

#include <blkid/blkid.h>
#include <errno.h>
#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "io/byte_reader.h"
#include "os/codepage.h"

namespace tvo {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict check: besides malformed sequences it refuses overlong forms, surrogates and values above
// 0x10FFFF, so that text in an OEM code page is less often mistaken for UTF-8.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the sequence length: 0xC3 starts with 110, so n is 2. A
    // stray continuation byte gives 0 and is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs n bytes. C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Returns a copy, because the value belongs to the probe and goes away with it. A missing value
// becomes an empty string.
std::string LookupValue(blkid_probe pr, const char* name) {
  const char* v = nullptr;
  if (blkid_probe_lookup_value(pr, name, &v, nullptr) == 0 && v) return v;
  return {};
}

}  // namespace

std::string SystemFsName(const std::string& type, const std::string& version) {
  if (type == "vfat") return version == "FAT32" ? "FAT32" : "FAT";
  if (type == "ntfs") return "NTFS";
  return type;
}

uint32_t SerialFromUuid(const std::string& uuid) {
  uint64_t v = 0;
  for (char c : uuid) {
    int d = HexDigit(c);
    // Separators are skipped, and digits beyond the last sixteen fall off the top of v.
    if (d >= 0) v = (v << 4) | static_cast<unsigned>(d);
  }
  return static_cast<uint32_t>(v);
}

std::string DecodeUdevString(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present, else the backslash is copied like any other character. "\x20"
    // becomes one space: i moves on by 3 here and by 1 in the loop.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
        HexDigit(s[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string LabelText(const std::string& raw, const CodePageSet& codePages) {
  // FAT pads labels with spaces, so the padding goes before the text is judged. Plain ASCII passes
  // as UTF-8; a lone 0x81 does not and is decoded from the code page.
  std::string s = raw;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return IsValidUtf8(s) ? s : codePages.OemToUtf8(s);
}

bool CarriesFileSystem(const FsProbe& p) {
  if (p.type.empty()) return false;
  // An empty usage is let through, since a source may not report one; the type tests below then
  // decide alone.
  if (!p.usage.empty() && p.usage != "filesystem") return false;
  if (p.type == "swap" || p.type == "squashfs") return false;
  if (p.type.size() > 7 && p.type.compare(p.type.size() - 7, 7, "_member") == 0) return false;
  return true;
}

FsProbe MakeFsProbe(const std::string& type, const std::string& version, const std::string& label,
                    const std::string& uuid, const std::string& usage) {
  FsProbe p;
  p.type = type;
  p.usage = usage;
  // Without a type, report keeps its initial values, and p.type stays empty for CarriesFileSystem
  // to refuse.
  if (type.empty()) return p;
  p.report.ok = true;
  p.report.fsName = SystemFsName(type, version);
  p.report.label = label;
  if (!uuid.empty()) p.report.serial = SerialFromUuid(uuid);
  p.report.maxComponentLength = 255;
  p.report.fsFlags = 0;
  return p;
}

// Writes *out only after every check has passed, so false leaves it untouched.
bool ProbeNtfsBootSector(const uint8_t* b, size_t size, FsProbe* out) {
  constexpr size_t kOem = 3, kBytesPerSector = 11, kSectorsPerCluster = 13, kSerial = 72;
  if (!b || size < 512 || std::memcmp(b + kOem, "NTFS    ", 8) != 0 || b[510] != 0x55 ||
      b[511] != 0xAA)
    return false;
  const unsigned bps = b[kBytesPerSector] | (b[kBytesPerSector + 1] << 8);
  const uint8_t spc = b[kSectorsPerCluster];
  // A power of two shares no bit with the number below it: 512 & 511 is 0, while 513 & 512 is not.
  const bool bpsOk = bps >= 256 && bps <= 4096 && (bps & (bps - 1)) == 0;
  // 1..128 as they stand, 0xF4..0xFF a negative power of two (up to 2^12).
  const bool spcOk = spc != 0 && (spc <= 0x80 ? (spc & (spc - 1)) == 0 : spc >= 0xF4);
  if (!bpsOk || !spcOk) return false;
  uint32_t serial = 0;
  // Goes from the highest byte down, so 78 56 34 12 on disk gives 0x12345678. These are the low
  // four bytes of the serial, the part SerialFromUuid keeps too.
  for (int i = 3; i >= 0; --i) serial = (serial << 8) | b[kSerial + i];
  *out = MakeFsProbe("ntfs", "", "", "", "filesystem");
  out->report.serial = serial;
  return true;
}

// Takes the record by value because the repair below changes it in place.
std::string NtfsVolumeLabel(std::vector<uint8_t> rec) {
  // Record header: u16 update-sequence offset at 4 and count at 6, u16 first
  // attribute at 20. Attribute: u32 type at 0, u32 length at 4, u8 non-resident at
  // 8, u32 value length at 16, u16 value offset at 20. The volume name (0x60) is
  // UTF-16, at most 128 units.
  const ByteReader r(rec.data(), rec.size());
  if (rec.size() < 4 || std::memcmp(rec.data(), "FILE", 4) != 0) return {};
  const uint16_t usaOffset = r.U16(4), usaCount = r.U16(6);
  if (usaCount == 0 || !r.Has(usaOffset, 2u * usaCount)) return {};
  // NTFS overwrites the last two bytes of each 512-byte sector and keeps the originals in the
  // update sequence. Entry 0 is the check number, so sector i takes entry i: for i = 1, bytes 510
  // and 511 are restored. This must precede the attribute walk, which may cross those bytes.
  for (size_t i = 1; i < usaCount && 512 * i <= rec.size(); ++i) {
    rec[512 * i - 2] = rec[usaOffset + 2 * i];
    rec[512 * i - 1] = rec[usaOffset + 2 * i + 1];
  }
  size_t at = r.U16(20);
  while (r.Has(at, 24)) {
    const uint32_t type = r.U32(at), length = r.U32(at + 4);
    // A length below 24 ends the walk; a length of 0 would otherwise keep it on the same attribute
    // forever.
    if (type == 0xFFFFFFFF || length < 24 || !r.Has(at, length)) break;
    if (type == 0x60 && r.U8(at + 8) == 0) {
      const uint32_t len = r.U32(at + 16);
      const size_t value = at + r.U16(at + 20);
      // 256 bytes are the 128 units that the array below holds.
      if (len > 256 || !r.Has(value, len)) return {};
      uint16_t units[128];
      for (size_t i = 0; i < len / 2; ++i) units[i] = r.U16(value + 2 * i);
      std::string label;
      AppendUtf16(&label, units, len / 2);
      return label;
    }
    at += length;
  }
  return {};
}

bool ProbeNtfsBootSectorAt(int fd, uint64_t offset, const CodePageSet& codePages, FsProbe* out) {
  auto readAt = [fd](uint64_t at, void* buf, size_t len) {
    ssize_t n = 0;
    do {
      n = ::pread(fd, buf, len, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    // A short read counts as failure, so callers never use a partly filled buffer.
    return n == static_cast<ssize_t>(len);
  };
  uint8_t sector[512];
  if (!readAt(offset, sector, sizeof sector) || !ProbeNtfsBootSector(sector, sizeof sector, out))
    return false;
  // Record 3 of the table: bytes per sector 11, sectors per cluster 13, the table's
  // first cluster 48, the record size 64 (> 0 clusters, else 2^-n bytes).
  const ByteReader b(sector, sizeof sector);
  const uint64_t bps = b.U16(11);
  const uint8_t code = b.U8(13);
  // Code 8 with 512-byte sectors gives 4096 bytes. Code 0xF4 means 2^(256 - 244) = 4096 sectors;
  // the boot sector check has already limited this shift to 1..12.
  const uint64_t bpc = bps * (code <= 0x80 ? code : uint64_t{1} << (256 - code));
  const auto recordCode = static_cast<int8_t>(b.U8(64));
  // 0xF6 is -10 as a signed byte, so the record has 2^10 = 1024 bytes. The cap of 17 keeps the
  // shift in range and still yields a size that the limit below refuses.
  const uint64_t recordSize =
      recordCode > 0 ? recordCode * bpc : uint64_t{1} << std::min(-recordCode, 17);
  const uint64_t mft = b.U64(48);
  uint64_t at = 0;
  // With the table at cluster 4, 4096-byte clusters and 1024-byte records, record 3 lies at 16384
  // + 3072 = 19456 from the volume's start. An unusable position still returns true: the type and
  // serial are already in *out, only the label is missing.
  if (recordSize < 512 || recordSize > 65536 || __builtin_mul_overflow(mft, bpc, &at) ||
      __builtin_add_overflow(at, 3 * recordSize + offset, &at))
    return true;
  std::vector<uint8_t> rec(recordSize);
  if (readAt(at, rec.data(), rec.size()))
    out->report.label = LabelText(NtfsVolumeLabel(std::move(rec)), codePages);
  return true;
}

FsProbe ProbeFsWithBlkid(int fd, uint64_t offset, uint64_t length, const CodePageSet& codePages) {
  FsProbe result;
  blkid_probe pr = blkid_new_probe();
  if (!pr) return result;
  if (blkid_probe_set_device(pr, fd, static_cast<blkid_loff_t>(offset),
                             static_cast<blkid_loff_t>(length)) == 0) {
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                              BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID |
                                              BLKID_SUBLKS_USAGE);
    blkid_probe_enable_partitions(pr, 0);
    // Returns 0 only for one clear match; nothing found, conflicting signatures and errors all
    // leave result empty.
    if (blkid_do_safeprobe(pr) == 0) {
      result = MakeFsProbe(LookupValue(pr, "TYPE"), LookupValue(pr, "VERSION"),
                           LabelText(LookupValue(pr, "LABEL"), codePages), LookupValue(pr, "UUID"),
                           LookupValue(pr, "USAGE"));
    }
  }
  // Frees the probe but leaves fd open, which still belongs to the caller.
  blkid_free_probe(pr);
  return result;
}

FsProbe ProbeFsAt(const std::string& node, uint64_t offset, uint64_t length,
                  const CodePageSet& codePages) {
  // O_NONBLOCK keeps the open from waiting, for example on a drive without a medium.
  int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  FsProbe p = ProbeFsWithBlkid(fd, offset, length, codePages);
  ::close(fd);
  return p;
}

bool ProbeFsWithUdev(unsigned major, unsigned minor, const CodePageSet& codePages, FsProbe* out) {
  struct udev* u = udev_new();
  if (!u) return false;
  bool found = false;
  if (struct udev_device* dev = udev_device_new_from_devnum(u, 'b', makedev(major, minor))) {
    auto prop = [dev](const char* key) {
      const char* v = udev_device_get_property_value(dev, key);
      return v ? std::string(v) : std::string();
    };
    std::string type = prop("ID_FS_TYPE");
    if (!type.empty()) {
      // The encoded form is preferred because udev replaces unusual characters in ID_FS_LABEL,
      // while the escapes can be undone exactly.
      std::string label = prop("ID_FS_LABEL_ENC");
      label = label.empty() ? prop("ID_FS_LABEL") : DecodeUdevString(label);
      *out = MakeFsProbe(type, prop("ID_FS_VERSION"), LabelText(label, codePages),
                         prop("ID_FS_UUID"), prop("ID_FS_USAGE"));
      found = true;
    }
    udev_device_unref(dev);
  }
  udev_unref(u);
  return found;
}

FsProbe ProbeBlockDevice(const std::string& node, unsigned major, unsigned minor,
                         const CodePageSet& codePages) {
  FsProbe p;
  if (ProbeFsWithUdev(major, minor, codePages, &p)) return p;
  // Offset and length 0 cover the whole node.
  return ProbeFsAt(node, 0, 0, codePages);
}

}  // namespace tvo
