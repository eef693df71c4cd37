// What a volume carries, as the udev database or a libblkid probe tells it. Used by
// the drive discovery and by the volume-information query of a drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/codepage.h"
#include "os/drives.h"

namespace tvo {

struct FsProbe {
  VolumeReport report;  // report.ok: a file-system type was found
  std::string type;     // "vfat", "ntfs", "swap", "LVM2_member" ...
  std::string usage;    // "filesystem", "raid", "crypto", "other"; may be empty
};

// vfat with version FAT32 -> "FAT32"; vfat otherwise -> "FAT"; ntfs -> "NTFS"; any
// other type keeps its name.
std::string SystemFsName(const std::string& type, const std::string& version);

// The volume id from a file-system UUID: the low 32 bits of its hex digits (FAT
// "ABCD-1234" -> 0xABCD1234, NTFS "0123456789ABCDEF" -> 0x89ABCDEF).
uint32_t SerialFromUuid(const std::string& uuid);

// Undoes udev's \xNN escapes (ID_FS_LABEL_ENC).
std::string DecodeUdevString(const std::string& encoded);

// A label as the program shows it: valid UTF-8 as it stands, else decoded from the
// OEM code page of codePages (FAT labels are stored in it).
std::string LabelText(const std::string& raw, const CodePageSet& codePages);

// True for a volume that the drive list takes: a file system, not swap, squashfs,
// or a member of an LVM group, a RAID set or an encrypted container.
bool CarriesFileSystem(const FsProbe& p);

// Builds a probe result from the values that udev or libblkid report, the label as
// LabelText makes it.
FsProbe MakeFsProbe(const std::string& type, const std::string& version, const std::string& label,
                    const std::string& uuid, const std::string& usage);

// An NTFS boot sector in bytes (sector 0 of a volume): the type and the volume id
// that libblkid reports for it, read from the boot sector alone. False when the
// bytes are no NTFS boot sector whose geometry a volume can have.
bool ProbeNtfsBootSector(const uint8_t* sector, size_t size, FsProbe* out);
// The label of an NTFS volume from the record of $Volume (record 3 of the master
// file table, in bytes, not yet repaired): its volume-name attribute, "" when
// there is none.
std::string NtfsVolumeLabel(std::vector<uint8_t> record);
// The boot sector of the window at offset of fd, and the label from record 3
// (which lies in the table's first cluster run on every formatted volume).
bool ProbeNtfsBootSectorAt(int fd, uint64_t offset, const CodePageSet& codePages, FsProbe* out);

// libblkid over an open descriptor: the window [offset, offset + length) of it
// (length 0: to the end).
FsProbe ProbeFsWithBlkid(int fd, uint64_t offset, uint64_t length, const CodePageSet& codePages);
// Opens node read-only and probes it with libblkid.
FsProbe ProbeFsAt(const std::string& node, uint64_t offset, uint64_t length,
                  const CodePageSet& codePages);
// The udev database's entry for a block device; false when it has no file-system type.
bool ProbeFsWithUdev(unsigned major, unsigned minor, const CodePageSet& codePages, FsProbe* out);
// udev first, libblkid on the node where udev has no entry.
FsProbe ProbeBlockDevice(const std::string& node, unsigned major, unsigned minor,
                         const CodePageSet& codePages);

}  // namespace tvo
