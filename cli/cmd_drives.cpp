// trovanto-cli drives [--json] [IMAGE...]: the drive table as the tree shows it.
#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "control/result_texts.h"
#include "io/containers/image_containers.h"
#include "os/drives.h"
#include "volume/drive_table.h"

namespace tvo::cli {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  // The lead byte's top bits give the length: 0xE2 >> 4 is 0xE, so 3 bytes. A stray continuation
  // byte (0x80 to 0xBF) fits no case and gives 0. The caller keeps i below s.size().
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // Tested before the loop reads s[i + k], so a sequence cut off at the end of s is refused and
  // not read past.
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // kMin is indexed by length and refuses overlong forms: C0 AF decodes to 0x2F, below the 0x80
  // that two bytes must reach. ED A0 80 decodes to 0xD800, a surrogate, and is refused as well.
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// s as a JSON string: control bytes escaped, a byte outside UTF-8 as U+FFFD.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = Utf8SequenceAt(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

// s made safe for a terminal line: control bytes (a label may hold escape
// sequences) and bytes outside UTF-8 are shown as \xNN.
std::string TerminalText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = Utf8SequenceAt(s, i);
    // Both cases cover a single byte, hence the plain ++i. A tab becomes \x09, which keeps a label
    // from adding a column to RunDrives' tab-separated lines.
    if (n == 0 || c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string DriveJson(const VolumeInfo& v, const std::string& node) {
  std::string o = "{";
  // o starts as "{", so a length above 1 means that a field is already there and a comma is due.
  auto key = [&o](const char* k) {
    if (o.size() > 1) o += ",";
    o += JsonString(k) + ":";
  };
  // The comma operator runs key() to its end before the right side appends the value, so the name
  // always lands first.
  key("driveLetter"), o += JsonString(std::string(1, v.driveLetter));
  key("iconIndex"), o += std::to_string(v.iconIndex);
  key("fsName"), o += JsonString(v.fsName);
  key("displayName"), o += JsonString(v.displayName);
  key("serialNumber"), o += std::to_string(v.serialNumber);
  key("maxComponentLength"), o += std::to_string(v.maxComponentLength);
  key("fsFlags"), o += std::to_string(v.fsFlags);
  key("osFsName"), o += JsonString(v.osFsName);
  key("driveType"), o += std::to_string(v.driveType);
  key("mediaCode"), o += std::to_string(v.mediaCode);
  key("node"), o += JsonString(node);
  return o + "}";
}

// Declared ahead because kDrives holds its address and the body passes kDrives to UsageError.
int RunDrives(const std::vector<std::string>& args);

const Command kDrives{"drives", "[--json] [IMAGE...]",
                      "lists the drives (and the images named) as the drive tree shows them",
                      RunDrives};
RegisterCommand g_register(kDrives);

int RunDrives(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> images;
  bool optionsDone = false;
  for (const std::string& a : args) {
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a == "--json") {
      // A lone "-" is too short for this test and is taken as an image path.
      json = true;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      return UsageError(kDrives, "unknown option '" + a + "'");
    } else {
      images.push_back(a);
    }
  }

  DriveRegistry drives;
  drives.RefreshDrives();
  int exitCode = kExitOk;
  // An image that fails sets the exit code but doesn't end the loop: the images after it are still
  // registered and the whole table is still printed.
  for (const std::string& path : images) {
    int err = 0;
    ImageError why;
    std::vector<char> letters = drives.RegisterImage(path, &err, &why);
    // A fault in the container has its own text. Other errors are errno values, where ENOSPC means
    // that the letters have run out; strerror would speak of a full device.
    if (err != 0 && why.ContainerAtFault()) {
      std::fprintf(stderr, "trovanto-cli: %s\n",
                   TerminalText(ImageErrorText(why, texts::Language::kEnglish)).c_str());
      exitCode = kExitFailed;
    } else if (err != 0) {
      std::fprintf(stderr, "trovanto-cli: %s: %s\n", TerminalText(path).c_str(),
                   err == ENOSPC ? "no drive letter is left" : std::strerror(err));
      exitCode = kExitFailed;
    }
  }
  for (const VolumeInfo& v : BuildDriveTable(drives, StderrVolumeNotifier())) {
    std::optional<DriveRecord> d = drives.FindDrive(v.driveLetter);
    // A row whose letter has no record in the registry gets an empty node and is still printed.
    const std::string node = d ? d->node : std::string();
    if (json) {
      std::printf("%s\n", DriveJson(v, node).c_str());
    } else {
      // Columns: letter, node, drive type, media code, icon index, file system name from the
      // system, display name.
      std::printf("%c:\t%s\t%d\t%d\t%d\t%s\t%s\n", v.driveLetter, TerminalText(node).c_str(),
                  v.driveType, v.mediaCode, v.iconIndex, TerminalText(v.osFsName).c_str(),
                  TerminalText(v.displayName).c_str());
    }
  }
  return exitCode;
}

}  // namespace

}  // namespace tvo::cli
