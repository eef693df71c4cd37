// Disk-image containers end to end: the test images converted by qemu-img, ewfacquire
// and split at test time scan and recover exactly as the raw images do; damaged ones
// give one message that names the file at fault.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::HaveTool;
using test::ImagePath;
using test::ReadFileBytes;
using test::RunCli;
using test::TempDir;

// Runs a shell line inside dir with RAW set to the raw image and DATA to tests/data;
// true when it succeeded.
bool Shell(const std::string& dir, const std::string& raw, const std::string& line) {
  const std::string cmd = "cd '" + dir + "' && RAW='" + raw +
                          "' && DATA='" TVO_TEST_DATA_DIR "' && { " + line + "; } >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct Container {
  const char* name;
  const char* tool;
  const char* make;    // shell line that turns $RAW into the container, in its folder
  const char* opened;  // the file the user opens
  const char* shown;   // the file the drives are named after
};

const Container kContainers[] = {
    {"vhd_dynamic", "qemu-img", "qemu-img convert -f raw -O vpc -o force_size=on \"$RAW\" disk.vhd",
     "disk.vhd", "disk.vhd"},
    {"vhd_fixed", "qemu-img",
     "qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on \"$RAW\" disk.vhd",
     "disk.vhd", "disk.vhd"},
    // The child holds 64 KiB of its own over the middle of the disk, the rest is its parent's.
    {"vhd_differencing", "qemu-img",
     "qemu-img convert -f raw -O vpc -o force_size=on \"$RAW\" base.vhd && m=$(( $(stat -c %s "
     "\"$RAW\") / 2 / 65536 )) "
     "&& python3 \"$DATA/make-differencing-vhd.py\" base.vhd disk.vhd $((m * 65536)) "
     "&& cp \"$RAW\" ref.raw && head -c 65536 /dev/zero | tr '\\0' Z | dd of=ref.raw bs=64k "
     "seek=$m conv=notrunc",
     "disk.vhd", "disk.vhd"},
    {"vhdx", "qemu-img", "qemu-img convert -f raw -O vhdx \"$RAW\" disk.vhdx", "disk.vhdx",
     "disk.vhdx"},
    {"vmdk_sparse", "qemu-img", "qemu-img convert -f raw -O vmdk \"$RAW\" disk.vmdk", "disk.vmdk",
     "disk.vmdk"},
    {"vmdk_split_sparse", "qemu-img",
     "qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse \"$RAW\" disk.vmdk",
     "disk.vmdk", "disk.vmdk"},
    {"vmdk_flat", "qemu-img",
     "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat \"$RAW\" disk.vmdk", "disk.vmdk",
     "disk.vmdk"},
    {"vmdk_stream", "qemu-img",
     "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized \"$RAW\" disk.vmdk", "disk.vmdk",
     "disk.vmdk"},
    {"qcow2", "qemu-img", "qemu-img convert -f raw -O qcow2 \"$RAW\" disk.qcow2", "disk.qcow2",
     "disk.qcow2"},
    {"qcow2_compressed", "qemu-img", "qemu-img convert -c -f raw -O qcow2 \"$RAW\" disk.qcow2",
     "disk.qcow2", "disk.qcow2"},
    // The base holds the disk, the overlay 64 KiB written over its middle (ref.raw is
    // the disk with the same bytes written).
    {"qcow2_backing_file", "qemu-io",
     "qemu-img convert -f raw -O qcow2 \"$RAW\" base.qcow2 && qemu-img create -f qcow2 -b "
     "base.qcow2 -F qcow2 disk.qcow2 "
     "&& m=$(( $(stat -c %s \"$RAW\") / 2 / 65536 )) && qemu-io -f qcow2 -c \"write -P 0x5a $((m * "
     "65536)) 64k\" disk.qcow2 "
     "&& cp \"$RAW\" ref.raw && head -c 65536 /dev/zero | tr '\\0' Z | dd of=ref.raw bs=64k "
     "seek=$m conv=notrunc",
     "disk.qcow2", "disk.qcow2"},
    {"qcow_version_1", "qemu-img", "qemu-img convert -f raw -O qcow \"$RAW\" disk.qcow",
     "disk.qcow", "disk.qcow"},
    {"vmdk_snapshot", "qemu-io",
     "qemu-img convert -f raw -O vmdk \"$RAW\" base.vmdk && qemu-img create -f vmdk -b base.vmdk "
     "-F vmdk disk.vmdk "
     "&& m=$(( $(stat -c %s \"$RAW\") / 2 / 65536 )) && qemu-io -f vmdk -c \"write -P 0x5a $((m * "
     "65536)) 64k\" disk.vmdk "
     "&& cp \"$RAW\" ref.raw && head -c 65536 /dev/zero | tr '\\0' Z | dd of=ref.raw bs=64k "
     "seek=$m conv=notrunc",
     "disk.vmdk", "disk.vmdk"},
    // Read by our own code, whatever the file is called now.
    {"vmdk_renamed", "qemu-img",
     "qemu-img convert -f raw -O vmdk \"$RAW\" made.vmdk && mv made.vmdk renamed.vmdk",
     "renamed.vmdk", "renamed.vmdk"},
    {"vmdk_stream_renamed", "qemu-img",
     "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized \"$RAW\" made.vmdk && mv "
     "made.vmdk renamed.vmdk",
     "renamed.vmdk", "renamed.vmdk"},
    {"e01_compressed", "ewfacquire", "ewfacquire -u -q -c best -t disk \"$RAW\"", "disk.E01",
     "disk.E01"},
    {"e01_segments", "ewfacquire",
     "ewfacquire -u -q -c none -S 1MiB -t disk \"$RAW\" && test -f disk.E03", "disk.E02",
     "disk.E01"},
    {"split_letters", "split", "split -b 3M \"$RAW\" disk.img. && test -f disk.img.ac",
     "disk.img.aa", "disk.img.aa"},
    {"split_digits", "split",
     "split -d -a 3 --numeric-suffixes=1 -b 3M \"$RAW\" disk. && test -f disk.003", "disk.002",
     "disk.001"},
};

// Names and bytes of the files in dir.
std::map<std::string, std::string> FolderContents(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out[name] = ReadFileBytes(dir + "/" + name);
    }
    closedir(d);
  }
  return out;
}

// What scan prints and recover --all writes for one volume of source.
struct VolumeResult {
  int scanExit = -1;
  std::string listing;
  int recoverExit = -1;
  std::string recoverLines;  // the file written, with the folder of each run left out
  std::map<std::string, std::string> files;
};

VolumeResult ScanAndRecover(const std::string& source, int partition, const std::string& to) {
  std::vector<std::string> scan = {"scan", source};
  std::vector<std::string> recover = {"recover", source, "--to", to, "--all"};
  if (partition) {
    scan.push_back("--partition=" + std::to_string(partition));
    recover.push_back("--partition=" + std::to_string(partition));
  }
  VolumeResult v;
  test::CliResult s = RunCli(scan);
  v.scanExit = s.exitCode;
  v.listing = s.out;
  test::CliResult r = RunCli(recover);
  v.recoverExit = r.exitCode;
  for (size_t p; (p = r.out.find(to)) != std::string::npos;) r.out.erase(p, to.size());
  v.recoverLines = r.out;
  v.files = FolderContents(to);
  return v;
}

class ContainerCli : public ::testing::TestWithParam<Container> {};

// partitioned.img: a FAT16 and an NTFS partition; recover-fat16.img and ntfs-deleted.img:
// volumes (no partition table) with deleted files.
TEST_P(ContainerCli, ScansAndRecoversAsTheRawImage) {
  const Container& c = GetParam();
  if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  struct Case {
    const char* image;
    std::vector<int> partitions;
    bool recovers;  // recover --all writes files
  };
  for (const Case& k :
       {Case{"partitioned.img", {1, 2}, false}, Case{"recover-fat16.img", {0}, true},
        Case{"ntfs-deleted.img", {0}, true}}) {
    SCOPED_TRACE(k.image);
    const std::string raw = ImagePath(k.image);
    TempDir dir;
    ASSERT_TRUE(Shell(dir.path(), raw, c.make)) << c.make;
    const std::string opened = dir / c.opened;
    const std::map<std::string, std::string> before = FolderContents(dir.path());
    // A container made with changes of its own has the raw image of them beside it.
    const std::string reference = ReadFileBytes(dir / "ref.raw").empty() ? raw : dir / "ref.raw";

    test::CliResult drives = RunCli({"drives", opened});
    ASSERT_EQ(drives.exitCode, 0) << drives.err;
    for (int p : k.partitions) {
      const std::string name = std::string(c.shown) + (p ? "#" + std::to_string(p) : "") + " (";
      EXPECT_NE(drives.out.find("\t" + dir / c.shown + "\t"), std::string::npos) << drives.out;
      EXPECT_NE(drives.out.find("\t" + name), std::string::npos) << name << "\n" << drives.out;
    }
    for (int p : k.partitions) {
      SCOPED_TRACE("partition " + std::to_string(p));
      TempDir outRaw, outContainer;
      const VolumeResult want = ScanAndRecover(reference, p, outRaw / "out");
      const VolumeResult got = ScanAndRecover(opened, p, outContainer / "out");
      ASSERT_EQ(want.scanExit, 0);
      EXPECT_EQ(got.scanExit, 0);
      EXPECT_EQ(got.listing, want.listing);
      EXPECT_EQ(got.recoverExit, want.recoverExit);
      EXPECT_EQ(got.recoverLines, want.recoverLines);
      EXPECT_EQ(want.files.empty(), !k.recovers);
      EXPECT_TRUE(got.files == want.files)
          << got.files.size() << " files against " << want.files.size();
    }
    // Nothing was written next to the container, nor changed in its files.
    EXPECT_TRUE(FolderContents(dir.path()) == before);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContainerCli, ::testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

struct Damaged {
  const char* name;
  const char* tool;
  const char* make;
  const char* opened;
  const char* message;  // what stderr says, after "trovanto-cli: <folder>/"
};

const Damaged kDamaged[] = {
    {"e01_cut_short", "ewfacquire",
     "ewfacquire -u -q -c none -t disk \"$RAW\" && truncate -s $(( $(stat -c %s disk.E01) / 2 )) "
     "disk.E01",
     "disk.E01", "disk.E01: damaged or cut short"},
    {"e01_middle_segment_cut_short", "ewfacquire",
     "ewfacquire -u -q -c none -S 1MiB -t disk \"$RAW\" && test -f disk.E04 && truncate -s "
     "500000 disk.E02",
     "disk.E01", "disk.E02: damaged or cut short"},
    {"e01_segment_missing", "ewfacquire",
     "ewfacquire -u -q -c none -S 1MiB -t disk \"$RAW\" && rm disk.E03", "disk.E01",
     "disk.E03: missing (a segment of disk.E01)"},
    {"vhd_broken_footer", "qemu-img",
     "qemu-img convert -f raw -O vpc \"$RAW\" disk.vhd && s=$(stat -c %s disk.vhd) && "
     "for o in 60 $((s - 452)); do printf '\\0\\0\\0\\11' | dd of=disk.vhd bs=1 seek=$o "
     "conv=notrunc; done",
     "disk.vhd", "disk.vhd: damaged or cut short: file footer: unsupported disk type"},
    {"vhd_without_footer", "qemu-img",
     "qemu-img convert -f raw -O vpc \"$RAW\" disk.vhd && truncate -s -512 disk.vhd", "disk.vhd",
     "disk.vhd: damaged or cut short: file footer: unsupported signature"},
    {"vhd_parent_missing", "qemu-img",
     "qemu-img convert -f raw -O vpc \"$RAW\" base.vhd && python3 "
     "\"$DATA/make-differencing-vhd.py\" base.vhd disk.vhd 0 "
     "&& rm base.vhd",
     "disk.vhd", "base.vhd: missing (the parent of disk.vhd)"},
    {"vhd_wrong_parent", "qemu-img",
     "qemu-img convert -f raw -O vpc \"$RAW\" base.vhd && "
     "python3 \"$DATA/make-differencing-vhd.py\" base.vhd disk.vhd 0 --wrong-parent",
     "disk.vhd", "base.vhd: not the parent image: disk.vhd was not made from it"},
    {"vhdx_broken_headers", "qemu-img",
     "qemu-img convert -f raw -O vhdx \"$RAW\" disk.vhdx && dd if=/dev/zero of=disk.vhdx bs=64K "
     "seek=1 count=4 conv=notrunc",
     "disk.vhdx", "disk.vhdx: damaged or cut short: image header"},
    {"qcow2_backing_file_missing", "qemu-img",
     "qemu-img convert -f raw -O qcow2 \"$RAW\" base.qcow2 && qemu-img create -f qcow2 -b "
     "base.qcow2 -F qcow2 disk.qcow2 "
     "&& rm base.qcow2",
     "disk.qcow2", "base.qcow2: missing (the backing file of disk.qcow2)"},
    // qemu-img times its key derivation by the processor time it used, and on a busy
    // machine that can read as nothing ("Unable to get accurate CPU usage"): asked again.
    {"qcow2_encrypted", "qemu-img",
     "for try in 1 2 3 4 5; do qemu-img create -f qcow2 --object secret,id=k,data=secret -o "
     "encrypt.format=luks,encrypt.key-secret=k,encrypt.iter-time=10 "
     "disk.qcow2 8M && break; done",
     "disk.qcow2", "disk.qcow2: encrypted (LUKS)"},
    {"vmdk_parent_missing", "qemu-img",
     "qemu-img convert -f raw -O vmdk \"$RAW\" base.vmdk && qemu-img create -f vmdk -b base.vmdk "
     "-F vmdk disk.vmdk "
     "&& rm base.vmdk",
     "disk.vmdk", "base.vmdk: missing (the parent of disk.vmdk)"},
    {"vmdk_flat_extent_missing", "qemu-img",
     "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat \"$RAW\" disk.vmdk && rm "
     "disk-flat.vmdk",
     "disk.vmdk", "disk-flat.vmdk: missing (an extent of disk.vmdk)"},
    {"split_piece_cut_short", "split",
     "split -b 2M \"$RAW\" disk.img. && test -f disk.img.ae && truncate -s 1M disk.img.ab",
     "disk.img.ad",
     "disk.img.ab: damaged or cut short: 1048576 bytes, where each piece but the last has "
     "2097152"},
    {"split_piece_missing", "split",
     "split -b 2M \"$RAW\" disk.img. && test -f disk.img.ae && rm disk.img.ac", "disk.img.aa",
     "disk.img.ac: missing (a piece of disk.img.aa)"},
    {"vmdk_sparse_extent_missing", "qemu-img",
     "qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse \"$RAW\" disk.vmdk && rm "
     "disk-s001.vmdk",
     "disk.vmdk", "disk-s001.vmdk: missing (an extent of disk.vmdk)"},
};

class DamagedContainerCli : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedContainerCli, OneMessageNamingTheFile) {
  const Damaged& c = GetParam();
  if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  TempDir dir;
  ASSERT_TRUE(Shell(dir.path(), ImagePath("partitioned.img"), c.make)) << c.make;
  const std::string want = "trovanto-cli: " + dir / c.message;
  for (const char* command : {"scan", "analyze", "drives"}) {
    SCOPED_TRACE(command);
    test::CliResult r = RunCli({command, dir / c.opened});
    EXPECT_EQ(r.exitCode, 1);
    if (std::string(command) == "drives") {  // the machine's own drives may warn too
      EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedContainerCli, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvo
