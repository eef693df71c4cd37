#include "cli/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/json.h"
#include "control/result_texts.h"
#include "io/containers/image_containers.h"
#include "os/codepage.h"
#include "os/drives.h"

namespace tvo::cli {

namespace {

// The value of "--name V" or "--name=V" at args[i]; kNo when args[i] is another argument.
OptionTaken TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                      std::string* value, std::string* error) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) {
      *error = name + " needs a value";
      return OptionTaken::kBad;
    }
    *value = args[++i];
    return OptionTaken::kYes;
  }
  if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
    *value = a.substr(name.size() + 1);
    return OptionTaken::kYes;
  }
  return OptionTaken::kNo;
}

// A decimal number in [min, max], nothing else in the text.
bool ParseNumber(const std::string& text, unsigned long min, unsigned long max,
                 unsigned long* out) {
  unsigned long v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end || v < min || v > max) return false;
  *out = v;
  return true;
}

bool SameDevice(const std::string& a, dev_t rdev) {
  struct stat st {};
  return ::stat(a.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == rdev;
}

}  // namespace

OptionTaken TakeOemCodePageOption(const std::vector<std::string>& args, size_t& i,
                                  unsigned* codePage, std::string* error) {
  std::string value;
  const OptionTaken t = TakeValue(args, i, "--oem-codepage", &value, error);
  if (t != OptionTaken::kYes) return t;
  unsigned long cp = 0;
  if (!ParseNumber(value, 1, 65535, &cp) ||
      !CodePageSet().SetOemCodePage(static_cast<unsigned>(cp))) {
    *error = "unknown OEM code page '" + TerminalText(value) + "'";
    return OptionTaken::kBad;
  }
  *codePage = static_cast<unsigned>(cp);
  return OptionTaken::kYes;
}

OptionTaken TakePartitionOption(const std::vector<std::string>& args, size_t& i, int* partition,
                                std::string* error) {
  std::string value;
  const OptionTaken t = TakeValue(args, i, "--partition", &value, error);
  if (t != OptionTaken::kYes) return t;
  unsigned long n = 0;
  if (!ParseNumber(value, 1, 256, &n)) {
    *error = "--partition takes a number from 1, not '" + TerminalText(value) + "'";
    return OptionTaken::kBad;
  }
  *partition = static_cast<int>(n);
  return OptionTaken::kYes;
}

char ResolveSource(DriveRegistry& drives, const std::string& path, int partition,
                   std::string* error) {
  const std::string shown = TerminalText(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *error = shown + ": " + std::strerror(errno);
    return '\0';
  }
  if (S_ISDIR(st.st_mode)) {
    *error = shown + ": " + std::strerror(EISDIR);
    return '\0';
  }
  // Opening a FIFO would wait for a writer; a character device has no sectors.
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    *error = shown + ": neither an image file nor a block device";
    return '\0';
  }
  // The devices take their letters first, so an image gets the one the window gives it.
  drives.RefreshDrives();
  if (S_ISBLK(st.st_mode) && partition == 0) {
    // A volume that discovery lists is the drive the window shows, with its type.
    for (const DriveRecord& d : drives.AllDrives())
      if (!d.isImage && SameDevice(d.node, st.st_rdev)) return d.letter;
  }
  int err = 0;
  ImageError why;
  const std::vector<char> letters = drives.RegisterImage(path, &err, &why);
  if (letters.empty() && (err == EACCES || err == EPERM)) {
    // The file is there but this user may not read it: it is a drive all the same,
    // one whose opening fails, as a device without rights is.
    DriveRecord r;
    r.node = path;
    const size_t slash = path.find_last_of('/');
    r.name = slash == std::string::npos ? path : path.substr(slash + 1);
    r.isImage = true;
    r.driveType = kDriveFixed;
    const char letter = drives.RegisterTestDrive(std::move(r));
    if (letter != '?') return letter;
    err = ENOSPC;
  }
  if (letters.empty() && why.ContainerAtFault()) {
    // A container that cannot be read: which of its files, and what is wrong.
    *error = TerminalText(ImageErrorText(why, texts::Language::kEnglish));
    return '\0';
  }
  if (letters.empty()) {
    *error = shown + ": " +
             (err == EINVAL   ? std::string("shorter than one sector")
              : err == ENOSPC ? std::string("no drive letter is left")
              : err != 0      ? std::string(std::strerror(err))
                              : std::string("no volume found"));
    return '\0';
  }
  const size_t index = partition > 0 ? static_cast<size_t>(partition - 1) : 0;
  if (index >= letters.size()) {
    *error = shown + ": no volume " + std::to_string(partition) + " (it holds " +
             std::to_string(letters.size()) + ")";
    return '\0';
  }
  return letters[index];
}

}  // namespace tvo::cli
