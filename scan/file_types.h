// What kind of file a find is, for the list's type column, its icon and the type
// filter: a group (pictures, videos, ...) and a type name, told by the name's
// extension or, where the content has been recognised (carving), by the content.
//
//   FileType t = FileTypeOf("?MG_0770.JPG");        // {kPictures, "JPEG 图像"}
//   FileType c = FileTypeOf("f0001234", "png");     // by content: {kPictures, "PNG 图像"}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvo {

enum class TypeGroup : uint8_t { kPictures, kVideos, kAudio, kDocuments, kArchives, kOther };
inline constexpr int kTypeGroupCount = 6;

// A set of groups, one bit per group (bit 0 pictures ... bit 5 other).
using TypeGroupSet = uint8_t;
inline constexpr TypeGroupSet kAllTypeGroups = (1u << kTypeGroupCount) - 1;
constexpr TypeGroupSet GroupBit(TypeGroup g) {
  return static_cast<TypeGroupSet>(1u << static_cast<int>(g));
}

struct FileType {
  TypeGroup group = TypeGroup::kOther;
  std::string
      name;  // "JPEG 图像"; "XYZ 文件" for an extension not in the table; "文件" without one
};

// The extension of a name: what follows its last '.', when that dot is not the
// name's first character and what follows is 1 to 16 bytes without spaces; empty
// otherwise.
std::string_view ExtensionOf(std::string_view name);

// The type of a file named `name`. contentKind names the format its content was
// recognised as, by the extension files of that format usually carry ("jpg", "png",
// "sqlite"; any case); it wins over the name's extension when the table knows it.
FileType FileTypeOf(std::string_view name, std::string_view contentKind = {});

// The group's name as the type filter shows it ("图片" ...).
const char* TypeGroupName(TypeGroup g);

}  // namespace tvo
