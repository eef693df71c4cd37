// The FAT name decoding over one folder buffer: for every slot the short name,
// the live-folder name by sequence, the deleted-entry name with its restored
// first character, the name of a live file inside a deleted folder, and the long
// name by the slot's own checksum. Every name must be valid UTF-8.
//
// Input: byte 0, bit 0: the long-name option is off; bits 1-2: the OEM code page
// of the short names (936, 437, 932, 65001); the rest is the folder buffer (a
// whole number of 32-byte slots; a last partial slot is dropped).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/fat/fat_names.h"
#include "fuzz/fuzz_support.h"
#include "os/codepage.h"

namespace {

void Check(const std::string& name, const char* what) {
  if (!tvo::fuzz::ValidUtf8(name)) tvo::fuzz::Fail(std::string(what) + " is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvo;
  if (size < 1) return 0;
  const bool longNames = (data[0] & 1) == 0;
  static const unsigned kCodePages[] = {936, 437, 932, 65001};
  static CodePageSet pages;  // kept across inputs: opening converters is not what is tested
  pages.SetOemCodePage(kCodePages[(data[0] >> 1) & 3]);
  // A copy of exactly the slots, so that any read past the buffer is caught.
  const std::vector<uint8_t> folder(data + 1, data + 1 + (size - 1) / 32 * 32);
  const uint8_t* f = folder.data();
  for (size_t off = 0; off < folder.size(); off += 32) {
    Check(ShortNameToText(pages, f + off), "short name");
    Check(LiveFolderName(pages, f, folder.size(), off), "live folder name");
    Check(DeletedEntryName(pages, f, folder.size(), off, longNames), "deleted entry name");
    Check(LiveEntryInDeletedFolderName(pages, f, folder.size(), off, longNames), "live entry name");
    std::string out;
    if (AssembleLongName(f, folder.size(), off, ShortNameChecksum(f + off), &out))
      Check(out, "long name");
    if (off >= 32 && AssembleLongName(f, folder.size(), off, f[off - 32 + 13], &out))
      Check(out, "long name by the piece's checksum");
  }
  return 0;
}
