/*
 * Finds out which file system a volume holds and reports its name, label and serial number. The
 * facts come from the udev database or from libblkid reading the volume itself, and both ways end
 * in MakeFsProbe, so the reports have the same form. A result with an empty type means that
 * nothing was recognised or the volume could not be read.
 */
#include "platform/volume_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/codepage.h"

namespace tvo {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values past the Unicode range. The bytes C0 80 decode
    // to 0, below the 0x80 that two bytes must reach.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string LookupValue(blkid_probe pr, const char* name) {
  const char* v = nullptr;
  // The text belongs to the probe, so it is copied before blkid_free_probe releases it.
  if (blkid_probe_lookup_value(pr, name, &v, nullptr) == 0 && v) return v;
  return {};
}

}  // namespace

std::string SystemFsName(const std::string& type, const std::string& version) {
  if (type == "vfat") return version == "FAT32" ? "FAT32" : "FAT";
  if (type == "ntfs") return "NTFS";
  return type;
}

// Skips whatever is not a hex digit and keeps the last eight digits: "1234-ABCD" gives 0x1234ABCD,
// and of a 16-digit NTFS serial the low half remains.
uint32_t SerialFromUuid(const std::string& uuid) {
  uint64_t v = 0;
  for (char c : uuid) {
    int d = HexDigit(c);
    if (d >= 0) v = (v << 4) | static_cast<unsigned>(d);
  }
  return static_cast<uint32_t>(v);
}

std::string DecodeUdevString(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "MY\x20DISK" becomes "MY DISK". An escape that is cut short or has bad digits is copied as
    // it stands.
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

std::string LabelText(const std::string& raw) {
  std::string s = raw;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return IsValidUtf8(s) ? s : OemToUtf8(s);
}

bool CarriesFileSystem(const FsProbe& p) {
  if (p.type.empty()) return false;
  if (!p.usage.empty() && p.usage != "filesystem") return false;
  // Tested by type because usage may be empty, and because squashfs is refused even when its usage
  // is "filesystem".
  if (p.type == "swap" || p.type == "squashfs") return false;
  // Parts of a RAID or LVM set, such as "linux_raid_member". The size test keeps the subtraction
  // from wrapping on short names.
  if (p.type.size() > 7 && p.type.compare(p.type.size() - 7, 7, "_member") == 0) return false;
  return true;
}

FsProbe MakeFsProbe(const std::string& type, const std::string& version, const std::string& label,
                    const std::string& uuid, const std::string& usage) {
  FsProbe p;
  p.type = type;
  p.usage = usage;
  if (type.empty()) return p;
  p.report.ok = true;
  p.report.fsName = SystemFsName(type, version);
  p.report.label = LabelText(label);
  if (!uuid.empty()) p.report.serial = SerialFromUuid(uuid);
  p.report.maxComponentLength = 255;
  p.report.fsFlags = 0;
  return p;
}

// The descriptor stays the caller's to close. A length of 0 means up to the end of the device.
FsProbe ProbeFsWithBlkid(int fd, uint64_t offset, uint64_t length) {
  FsProbe result;
  blkid_probe pr = blkid_new_probe();
  if (!pr) return result;
  if (blkid_probe_set_device(pr, fd, static_cast<blkid_loff_t>(offset),
                             static_cast<blkid_loff_t>(length)) == 0) {
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                              BLKID_SUBLKS_LABEL |
                                              BLKID_SUBLKS_UUID | BLKID_SUBLKS_USAGE);
    blkid_probe_enable_partitions(pr, 0);
    // Only 0 is a clear answer; when signatures of several file systems conflict, the call returns
    // another value and the result stays empty.
    if (blkid_do_safeprobe(pr) == 0) {
      result = MakeFsProbe(LookupValue(pr, "TYPE"), LookupValue(pr, "VERSION"),
                           LookupValue(pr, "LABEL"),
                           LookupValue(pr, "UUID"), LookupValue(pr, "USAGE"));
    }
  }
  blkid_free_probe(pr);
  return result;
}

FsProbe ProbeFsAt(const std::string& node, uint64_t offset, uint64_t length) {
  // O_NONBLOCK keeps the open from waiting, as it would on a FIFO without a writer.
  int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  FsProbe p = ProbeFsWithBlkid(fd, offset, length);
  ::close(fd);
  return p;
}

bool ProbeFsWithUdev(unsigned major, unsigned minor, FsProbe* out) {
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
      std::string label = prop("ID_FS_LABEL_ENC");
      // The encoded label is preferred because udev replaces some characters in the plain one;
      // only the encoded one needs its escapes undone.
      label = label.empty() ? prop("ID_FS_LABEL") : DecodeUdevString(label);
      *out = MakeFsProbe(type, prop("ID_FS_VERSION"), label, prop("ID_FS_UUID"),
                         prop("ID_FS_USAGE"));
      found = true;
    }
    udev_device_unref(dev);
  }
  udev_unref(u);
  return found;
}

// Asking udev first avoids opening the device, which may need rights the process lacks. The direct
// probe covers devices for which udev knows no file system.
FsProbe ProbeBlockDevice(const std::string& node, unsigned major, unsigned minor) {
  FsProbe p;
  if (ProbeFsWithUdev(major, minor, &p)) return p;
  return ProbeFsAt(node, 0, 0);
}

}  // namespace tvo
