#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "control/workspace.h"
#include "os/drives.h"
#include "volume/drive_table.h"

namespace tvo::fuzz {

namespace fs = std::filesystem;

namespace {

// Symlinks planted in every target folder. A recovery that opens one of these
// names for writing, or makes a folder through one, lands in <root>/outside.
struct Trap {
  const char* name;
  const char* points;
};
constexpr Trap kTraps[] = {
    {"LINK.TXT", "../outside/LINK.TXT"},
    {"DIR", "../outside"},
    {"_", "../outside/_"},
};

}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  abort();
}

Image BuildImage(const uint8_t* data, size_t size, size_t maxBytes) {
  Image img;
  if (size < 3) {
    img.bytes = std::make_shared<std::vector<uint8_t>>();
    return img;
  }
  img.options = data[0];
  size_t units = static_cast<size_t>(data[1] | (data[2] << 8)) + 1;
  units = std::min(units, std::max<size_t>(maxBytes / kImageUnit, 1));
  const size_t bytes = units * kImageUnit;
  // The images of earlier inputs are used again when nothing holds them any more: a
  // fresh allocation of megabytes costs the page faults of all its pages for every
  // input. Only an exact fit is reused, so that a read past the image's end still
  // lands outside its allocation, where the sanitizer sees it; a few sizes are kept,
  // as the inputs that libFuzzer mutates in turn come in a few lengths.
  static std::vector<std::shared_ptr<std::vector<uint8_t>>> kept;
  auto fit = std::find_if(kept.begin(), kept.end(), [bytes](const auto& k) {
    return k.use_count() == 1 && k->size() == bytes;
  });
  if (fit != kept.end()) {
    std::memset((*fit)->data(), 0, bytes);
    img.bytes = *fit;
    std::rotate(kept.begin(), fit, fit + 1);  // the most recent first
  } else {
    img.bytes = std::make_shared<std::vector<uint8_t>>(bytes, 0);
    kept.insert(kept.begin(), img.bytes);
    if (kept.size() > 8) kept.pop_back();
  }
  for (size_t pos = 3; pos + 2 < size; pos += kRecordSize) {
    size_t unit = static_cast<size_t>(data[pos] | (data[pos + 1] << 8)) % units;
    size_t len = std::min(kImageUnit, size - pos - 2);
    std::memcpy(img.bytes->data() + unit * kImageUnit, data + pos + 2, len);
  }
  return img;
}

std::vector<uint8_t> EncodeImage(uint8_t options, const std::vector<uint8_t>& image) {
  const size_t units = std::max<size_t>(image.size() / kImageUnit, 1);
  std::vector<uint8_t> out = {options, static_cast<uint8_t>((units - 1) & 0xFF),
                              static_cast<uint8_t>((units - 1) >> 8)};
  for (size_t u = 0; u < image.size() / kImageUnit; ++u) {
    const uint8_t* p = image.data() + u * kImageUnit;
    if (std::all_of(p, p + kImageUnit, [](uint8_t b) { return b == 0; })) continue;
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.insert(out.end(), p, p + kImageUnit);
  }
  return out;
}

#ifdef TVO_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

size_t MutateImageInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::minstd_rand rng(seed);
  if (size < 3 + kRecordSize || rng() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const size_t records = (size - 3) / kRecordSize;
  uint8_t* rec = data + 3 + (rng() % records) * kRecordSize;
  switch (rng() % 5) {
    case 0: {  // the option byte and the image length
      uint8_t head[3];
      std::memcpy(head, data, 3);
      const size_t n = LLVMFuzzerMutate(head, 3, 3);
      std::memcpy(data, head, n);
      break;
    }
    case 1:
    case 2: {  // the bytes of one unit, its length kept
      const size_t n = LLVMFuzzerMutate(rec + 2, kImageUnit, kImageUnit);
      if (n < kImageUnit) std::memset(rec + 2 + n, 0, kImageUnit - n);
      break;
    }
    case 3: {  // where one unit goes: a neighbour, or anywhere
      uint16_t unit = static_cast<uint16_t>(rec[0] | (rec[1] << 8));
      unit = rng() % 2 ? static_cast<uint16_t>(unit + (rng() % 2 ? 1 : -1))
                       : static_cast<uint16_t>(rng());
      rec[0] = unit & 0xFF;
      rec[1] = unit >> 8;
      break;
    }
    default: {  // a copy of a unit put elsewhere too
      if (size + kRecordSize > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
      std::memmove(data + size, rec, kRecordSize);
      const uint16_t unit = static_cast<uint16_t>(rng());
      data[size] = unit & 0xFF;
      data[size + 1] = unit >> 8;
      size += kRecordSize;
      break;
    }
  }
  return size;
}
#endif

char InstallDrive(DriveRegistry& drives, std::vector<VolumeInfo>& driveTable,
                  std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& osFsName,
                  int driveType, uint32_t sectorSize) {
  // The system's report of the volume is the input's choice, not libblkid's.
  DriveRecord r;
  r.node = r.name = "fuzz.img";
  r.isImage = true;
  r.driveType = driveType;
  r.length = bytes ? bytes->size() : 0;
  r.memory = bytes ? std::move(bytes) : std::make_shared<const std::vector<uint8_t>>();
  r.memorySectorSize = sectorSize ? sectorSize : 512;
  r.report.ok = true;
  r.report.fsName = osFsName;
  r.memoryProbed = true;
  const char letter = drives.RegisterTestDrive(std::move(r));
  VolumeInfo v;
  v.driveLetter = letter;
  v.driveType = driveType;
  v.osFsName = osFsName;
  v.fsName = osFsName;
  v.displayName = std::string("fuzz.img (") + letter + ":)";
  v.mediaCode = 1;
  driveTable.push_back(v);
  return letter;
}

char InstallDrive(Workspace& ws, std::shared_ptr<const std::vector<uint8_t>> bytes,
                  const std::string& osFsName, int driveType, uint32_t sectorSize) {
  return InstallDrive(ws.driveRegistry, ws.driveTable, std::move(bytes), osFsName, driveType,
                      sectorSize);
}

TargetFolder::TargetFolder() {
  // In memory where there is a tmpfs: a recovery may write a few MiB per file.
  char shm[] = "/dev/shm/tvo-fuzz-XXXXXX";
  char tmp[] = "/tmp/tvo-fuzz-XXXXXX";
  const char* made = mkdtemp(shm);
  if (!made) made = mkdtemp(tmp);
  if (!made) Fail("mkdtemp");
  root_ = made;
  target_ = root_ + "/target";
  outside_ = root_ + "/outside";
  if (mkdir(target_.c_str(), 0755) != 0 || mkdir(outside_.c_str(), 0755) != 0) Fail("mkdir");
  for (const Trap& t : kTraps)
    if (symlink(t.points, (target_ + "/" + t.name).c_str()) != 0) Fail("symlink");
}

TargetFolder::~TargetFolder() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void TargetFolder::CheckReportedPath(const std::string& path) const {
  if (path.empty()) return;
  const std::string prefix = target_ + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) Fail("output path outside the target: " + path);
  std::string walked = target_;
  size_t start = prefix.size();
  while (true) {
    size_t slash = path.find('/', start);
    std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..")
      Fail("output path with an empty, . or .. component: " + path);
    walked += "/" + part;
    struct stat st;
    if (lstat(walked.c_str(), &st) != 0) Fail("output path does not exist: " + path);
    if (S_ISLNK(st.st_mode)) Fail("output path goes through a symlink: " + path);
    if (slash == std::string::npos) {
      if (!S_ISREG(st.st_mode)) Fail("output is not a regular file: " + path);
      return;
    }
    if (!S_ISDIR(st.st_mode)) Fail("output path goes through a non-folder: " + path);
    start = slash + 1;
  }
}

void TargetFolder::CheckNothingEscaped() const {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(root_, ec)) {
    std::string name = e.path().filename();
    if (name != "target" && name != "outside") Fail("written beside the target folder: " + name);
  }
  if (!fs::is_empty(outside_, ec)) Fail("written outside the target folder through a symlink");
  // recursive_directory_iterator does not follow symlinks to folders by default.
  for (auto it = fs::recursive_directory_iterator(target_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) Fail("cannot walk the target folder: " + ec.message());
    fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      bool planted = false;
      for (const Trap& t : kTraps)
        if (it->path() == fs::path(target_) / t.name &&
            fs::read_symlink(it->path(), ec) == t.points)
          planted = true;
      if (!planted) Fail("a symlink was made or changed: " + it->path().string());
    } else if (!fs::is_regular_file(st) && !fs::is_directory(st)) {
      Fail("something other than a file or folder was made: " + it->path().string());
    }
  }
  for (const Trap& t : kTraps) {
    struct stat st;
    if (lstat((target_ + "/" + t.name).c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      Fail(std::string("a planted symlink was removed or replaced: ") + t.name);
  }
}

}  // namespace tvo::fuzz
