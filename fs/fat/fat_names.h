// Names of FAT folder entries as UTF-8 text: the 8.3 short name in the OEM code
// page, long names from their UTF-16 pieces (by sequence for live folders, by
// checksum for deleted entries) and the first character of a deleted short name
// restored from the long name that still belongs to it. Short names are read in the
// OEM code page of pages (and, for a lost first byte, in others it holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/codepage.h"

namespace tvo {

// The short name of a 32-byte entry: the base up to its first space, then "." and
// the extension up to its first space when the extension does not begin with one;
// base and extension in lower case when the case bits of byte 12 say so.
std::string ShortNameToText(const CodePageSet& pages, const uint8_t* entry);
// The long-name checksum of the 11 name bytes.
uint8_t ShortNameChecksum(const uint8_t* name11);
// The long name of the entry at offset of the folder buffer, from up to 10 pieces
// right before it that carry checksum. False when the result is empty.
bool AssembleLongName(const uint8_t* folder, size_t folderSize, size_t offset, uint8_t checksum,
                      std::string* out);
// A live folder's name: the long name by sequence numbers, else the short name.
std::string LiveFolderName(const CodePageSet& pages, const uint8_t* folder, size_t folderSize,
                           size_t offset);
// A deleted file's or folder's name: the short name with its first character
// restored from a long name whose checksum matches (else '?'), then that long name
// when longNames is set. The lost first byte is tried as the long name's first
// character and as what short-name generators make of it (leading dots and spaces
// skipped, upper case, '_' for what the code page cannot hold or short names
// forbid), in the configured code page and in 437 and 850.
std::string DeletedEntryName(const CodePageSet& pages, const uint8_t* folder, size_t folderSize,
                             size_t offset, bool longNames);
// A live file inside a deleted folder: the short name as it stands, or the long
// name whose checksum matches the unchanged short name when longNames is set.
std::string LiveEntryInDeletedFolderName(const CodePageSet& pages, const uint8_t* folder,
                                         size_t folderSize, size_t offset, bool longNames);

}  // namespace tvo
