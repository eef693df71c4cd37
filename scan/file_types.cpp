/*
 * Turns a file name, or a kind recognised from the file's content, into a type group and a
 * readable type name. FileTypeOf tries the content kind first and then the extension that
 * ExtensionOf cuts from the name. Both go through Lookup, a binary search in a constant table, and
 * KnownFileType builds the text from the row it finds. When neither is in the table, the name is
 * made from the extension alone. There is no changing state: the table is fixed at compile time
 * and the functions work on their arguments, so calls need no order or lock.
 */
#include "scan/file_types.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tvo {

namespace {

// --- texts
// The groups, as the type filter names them.
constexpr const char* kGroupPictures = "图片";      // Pictures
// The same word also stands in NounText for a single video, as the archive word does for a single
// archive. The two uses are separate literals, so rewording a group here leaves the type names as
// they are.
constexpr const char* kGroupVideos = "视频";        // Videos
constexpr const char* kGroupAudio = "音频";         // Audio
constexpr const char* kGroupDocuments = "文档";     // Documents
constexpr const char* kGroupArchives = "压缩文件";  // Archives
constexpr const char* kGroupOther = "其他";         // Other

// The second word of a type name ("JPEG 图像").
enum class Noun : uint8_t {
  // The order of the enumerators carries no meaning, as the table and NounText refer to them by
  // name. A new one needs its own case in NounText, or its type names would end in a bare space.
  kImage,
  kRawImage,
  kVideo,
  kAudio,
  kPlaylist,
  kDocument,
  kText,
  kSpreadsheet,
  kPresentation,
  kEbook,
  kWebPage,
  kMail,
  kArchive,
  kDiskImage,
  kPackage,
  kProgram,
  kLibrary,
  kScript,
  kSourceCode,
  kFont,
  kDatabase,
  kShortcut,
  kBackup,
  kTemporary,
  kConfig,
  kSubtitle,
  kData,
};

// Gives the word for a noun as a string literal, which the caller neither frees nor changes.
const char* NounText(Noun n) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a noun added without a text.
  switch (n) {
    case Noun::kImage: return "图像";             // image
    case Noun::kRawImage: return "相机原始图像";  // camera raw image
    case Noun::kVideo: return "视频";             // video
    case Noun::kAudio: return "音频";             // audio
    case Noun::kPlaylist: return "播放列表";      // playlist
    case Noun::kDocument: return "文档";          // document
    case Noun::kText: return "文本文件";          // text file
    case Noun::kSpreadsheet: return "电子表格";   // spreadsheet
    case Noun::kPresentation: return "演示文稿";  // presentation
    case Noun::kEbook: return "电子书";           // e-book
    case Noun::kWebPage: return "网页";           // web page
    case Noun::kMail: return "邮件";              // e-mail message
    case Noun::kArchive: return "压缩文件";       // archive
    case Noun::kDiskImage: return "磁盘映像";     // disk image
    case Noun::kPackage: return "安装包";         // installation package
    case Noun::kProgram: return "程序";           // program
    case Noun::kLibrary: return "程序库";         // library
    case Noun::kScript: return "脚本";            // script
    case Noun::kSourceCode: return "源代码";      // source code
    case Noun::kFont: return "字体";              // font
    case Noun::kDatabase: return "数据库";        // database
    case Noun::kShortcut: return "快捷方式";      // shortcut
    case Noun::kBackup: return "备份文件";        // backup file
    case Noun::kTemporary: return "临时文件";     // temporary file
    case Noun::kConfig: return "配置文件";        // configuration file
    case Noun::kSubtitle: return "字幕";          // subtitles
    case Noun::kData: return "数据文件";          // data file
  }
  // Reached only by a value outside the cases above. It keeps the function from running off its
  // end and gives KnownFileType a valid string to append.
  return "";
}

constexpr const char* kFileNoun =
    "文件";  // file: "XYZ 文件", and alone for a name without extension

// --- the table of extensions, in byte order of the lower-case extension

struct KnownType {
  // Lower case, without the dot, and at most kMaxExtensionBytes long. Lookup lowers what it is
  // asked for and refuses longer input, so a row that breaks this could not be found.
  std::string_view ext;
  // Chosen apart from the noun, so neither follows from the other: "apk" and "msi" are both
  // packages, yet the first is filed under archives and the second under other. Likewise "srt" is
  // a subtitle among the videos and "m3u" a playlist among the audio files.
  TypeGroup group;
  Noun noun;
  std::string_view label;  // the first word; empty: the extension in capitals
};

using G = TypeGroup;
using N = Noun;

// One row per extension, with spellings of one format sharing a label: "jpe", "jpeg", "jpg" and
// "jfif" all become "JPEG 图像". An extension with several uses gets a single reading here, as "ts"
// is taken for MPEG-TS video. A new row goes in at its sorted place: digits come before letters,
// and a prefix before the longer word, as "htm" before "html".
constexpr KnownType kTypes[] = {
    {"3fr", G::kPictures, N::kRawImage, "Hasselblad"},
    {"3g2", G::kVideos, N::kVideo, "3GPP2"},
    {"3gp", G::kVideos, N::kVideo, "3GPP"},
    {"7z", G::kArchives, N::kArchive, ""},
    {"aac", G::kAudio, N::kAudio, ""},
    {"ac3", G::kAudio, N::kAudio, ""},
    {"accdb", G::kOther, N::kDatabase, "Access"},
    {"ai", G::kPictures, N::kImage, "Illustrator"},
    {"aif", G::kAudio, N::kAudio, "AIFF"},
    {"aifc", G::kAudio, N::kAudio, "AIFF"},
    {"aiff", G::kAudio, N::kAudio, ""},
    {"amr", G::kAudio, N::kAudio, ""},
    {"ape", G::kAudio, N::kAudio, ""},
    {"apk", G::kArchives, N::kPackage, "Android"},
    {"arj", G::kArchives, N::kArchive, ""},
    {"arw", G::kPictures, N::kRawImage, "Sony"},
    {"asf", G::kVideos, N::kVideo, ""},
    {"au", G::kAudio, N::kAudio, ""},
    {"avi", G::kVideos, N::kVideo, ""},
    {"avif", G::kPictures, N::kImage, ""},
    {"azw", G::kDocuments, N::kEbook, "Kindle"},
    {"azw3", G::kDocuments, N::kEbook, "Kindle"},
    {"bak", G::kOther, N::kBackup, ""},
    {"bat", G::kOther, N::kScript, ""},
    {"bin", G::kOther, N::kData, ""},
    {"bmp", G::kPictures, N::kImage, ""},
    {"bz2", G::kArchives, N::kArchive, "BZIP2"},
    {"c", G::kOther, N::kSourceCode, "C"},
    {"cab", G::kArchives, N::kArchive, ""},
    {"caf", G::kAudio, N::kAudio, ""},
    {"cda", G::kAudio, N::kAudio, ""},
    {"cfg", G::kOther, N::kConfig, ""},
    {"chm", G::kDocuments, N::kDocument, ""},
    {"cmd", G::kOther, N::kScript, ""},
    {"conf", G::kOther, N::kConfig, ""},
    {"cpio", G::kArchives, N::kArchive, ""},
    {"cpp", G::kOther, N::kSourceCode, "C++"},
    {"cr2", G::kPictures, N::kRawImage, "Canon"},
    {"cr3", G::kPictures, N::kRawImage, "Canon"},
    {"crw", G::kPictures, N::kRawImage, "Canon"},
    {"cs", G::kOther, N::kSourceCode, "C#"},
    {"csv", G::kDocuments, N::kSpreadsheet, ""},
    {"cur", G::kPictures, N::kImage, ""},
    {"dat", G::kOther, N::kData, ""},
    {"db", G::kOther, N::kDatabase, ""},
    {"dcr", G::kPictures, N::kRawImage, "Kodak"},
    {"deb", G::kArchives, N::kPackage, ""},
    {"dib", G::kPictures, N::kImage, "BMP"},
    {"divx", G::kVideos, N::kVideo, ""},
    {"djvu", G::kDocuments, N::kDocument, ""},
    {"dll", G::kOther, N::kLibrary, ""},
    {"dmg", G::kArchives, N::kDiskImage, ""},
    {"dng", G::kPictures, N::kRawImage, ""},
    {"doc", G::kDocuments, N::kDocument, "Word"},
    {"docm", G::kDocuments, N::kDocument, "Word"},
    {"docx", G::kDocuments, N::kDocument, "Word"},
    {"dot", G::kDocuments, N::kDocument, "Word"},
    {"dotx", G::kDocuments, N::kDocument, "Word"},
    {"dps", G::kDocuments, N::kPresentation, "WPS"},
    {"dsf", G::kAudio, N::kAudio, ""},
    {"dts", G::kAudio, N::kAudio, ""},
    {"dv", G::kVideos, N::kVideo, ""},
    {"dwg", G::kDocuments, N::kDocument, "AutoCAD"},
    {"dxf", G::kDocuments, N::kDocument, ""},
    {"emf", G::kPictures, N::kImage, ""},
    {"eml", G::kDocuments, N::kMail, ""},
    {"eps", G::kPictures, N::kImage, ""},
    {"epub", G::kDocuments, N::kEbook, "EPUB"},
    {"erf", G::kPictures, N::kRawImage, "Epson"},
    {"et", G::kDocuments, N::kSpreadsheet, "WPS"},
    {"exe", G::kOther, N::kProgram, ""},
    {"exr", G::kPictures, N::kImage, "OpenEXR"},
    {"f4v", G::kVideos, N::kVideo, ""},
    {"flac", G::kAudio, N::kAudio, ""},
    {"flv", G::kVideos, N::kVideo, ""},
    {"gif", G::kPictures, N::kImage, ""},
    {"gz", G::kArchives, N::kArchive, "GZIP"},
    {"h", G::kOther, N::kSourceCode, "C"},
    {"heic", G::kPictures, N::kImage, ""},
    {"heif", G::kPictures, N::kImage, ""},
    {"htm", G::kDocuments, N::kWebPage, "HTML"},
    {"html", G::kDocuments, N::kWebPage, ""},
    {"hwp", G::kDocuments, N::kDocument, ""},
    {"ico", G::kPictures, N::kImage, ""},
    {"ics", G::kDocuments, N::kDocument, ""},
    {"iiq", G::kPictures, N::kRawImage, "Phase One"},
    {"img", G::kArchives, N::kDiskImage, ""},
    {"ini", G::kOther, N::kConfig, ""},
    {"iso", G::kArchives, N::kDiskImage, ""},
    {"jar", G::kArchives, N::kArchive, "Java"},
    {"java", G::kOther, N::kSourceCode, "Java"},
    {"jfif", G::kPictures, N::kImage, "JPEG"},
    {"jp2", G::kPictures, N::kImage, "JPEG 2000"},
    {"jpe", G::kPictures, N::kImage, "JPEG"},
    {"jpeg", G::kPictures, N::kImage, "JPEG"},
    {"jpg", G::kPictures, N::kImage, "JPEG"},
    {"js", G::kOther, N::kScript, "JavaScript"},
    {"json", G::kDocuments, N::kText, ""},
    {"jxl", G::kPictures, N::kImage, "JPEG XL"},
    {"kdc", G::kPictures, N::kRawImage, "Kodak"},
    {"key", G::kDocuments, N::kPresentation, "Keynote"},
    {"lha", G::kArchives, N::kArchive, ""},
    {"lnk", G::kOther, N::kShortcut, ""},
    {"log", G::kDocuments, N::kText, ""},
    {"lz", G::kArchives, N::kArchive, "LZIP"},
    {"lzh", G::kArchives, N::kArchive, ""},
    {"lzma", G::kArchives, N::kArchive, ""},
    {"m2ts", G::kVideos, N::kVideo, ""},
    {"m2v", G::kVideos, N::kVideo, "MPEG-2"},
    {"m3u", G::kAudio, N::kPlaylist, ""},
    {"m3u8", G::kAudio, N::kPlaylist, "M3U"},
    {"m4a", G::kAudio, N::kAudio, ""},
    {"m4b", G::kAudio, N::kAudio, ""},
    {"m4v", G::kVideos, N::kVideo, ""},
    {"md", G::kDocuments, N::kText, "Markdown"},
    {"mdb", G::kOther, N::kDatabase, "Access"},
    {"mht", G::kDocuments, N::kWebPage, "MHTML"},
    {"mhtml", G::kDocuments, N::kWebPage, ""},
    {"mid", G::kAudio, N::kAudio, "MIDI"},
    {"midi", G::kAudio, N::kAudio, ""},
    {"mka", G::kAudio, N::kAudio, "Matroska"},
    {"mkv", G::kVideos, N::kVideo, "Matroska"},
    {"mobi", G::kDocuments, N::kEbook, ""},
    {"mod", G::kVideos, N::kVideo, ""},
    {"mos", G::kPictures, N::kRawImage, "Leaf"},
    {"mov", G::kVideos, N::kVideo, "QuickTime"},
    {"mp2", G::kAudio, N::kAudio, ""},
    {"mp3", G::kAudio, N::kAudio, ""},
    {"mp4", G::kVideos, N::kVideo, ""},
    {"mpc", G::kAudio, N::kAudio, ""},
    {"mpe", G::kVideos, N::kVideo, "MPEG"},
    {"mpeg", G::kVideos, N::kVideo, ""},
    {"mpg", G::kVideos, N::kVideo, "MPEG"},
    {"mrw", G::kPictures, N::kRawImage, "Minolta"},
    {"msg", G::kDocuments, N::kMail, "Outlook"},
    {"msi", G::kOther, N::kPackage, ""},
    {"mts", G::kVideos, N::kVideo, "AVCHD"},
    {"mxf", G::kVideos, N::kVideo, ""},
    {"nef", G::kPictures, N::kRawImage, "Nikon"},
    {"nrw", G::kPictures, N::kRawImage, "Nikon"},
    {"numbers", G::kDocuments, N::kSpreadsheet, "Numbers"},
    {"odp", G::kDocuments, N::kPresentation, "ODF"},
    {"ods", G::kDocuments, N::kSpreadsheet, "ODF"},
    {"odt", G::kDocuments, N::kDocument, "ODF"},
    {"oga", G::kAudio, N::kAudio, "Ogg"},
    {"ogg", G::kAudio, N::kAudio, "Ogg"},
    {"ogv", G::kVideos, N::kVideo, "Ogg"},
    {"one", G::kDocuments, N::kDocument, "OneNote"},
    {"opus", G::kAudio, N::kAudio, "Opus"},
    {"orf", G::kPictures, N::kRawImage, "Olympus"},
    {"ost", G::kOther, N::kDatabase, "Outlook"},
    {"otf", G::kOther, N::kFont, "OpenType"},
    {"ott", G::kDocuments, N::kDocument, "ODF"},
    {"oxps", G::kDocuments, N::kDocument, "XPS"},
    {"pages", G::kDocuments, N::kDocument, "Pages"},
    {"pbm", G::kPictures, N::kImage, ""},
    {"pcx", G::kPictures, N::kImage, ""},
    {"pdf", G::kDocuments, N::kDocument, ""},
    {"pef", G::kPictures, N::kRawImage, "Pentax"},
    {"pgm", G::kPictures, N::kImage, ""},
    {"php", G::kOther, N::kScript, ""},
    {"pls", G::kAudio, N::kPlaylist, ""},
    {"png", G::kPictures, N::kImage, ""},
    {"pnm", G::kPictures, N::kImage, ""},
    {"ppm", G::kPictures, N::kImage, ""},
    {"pps", G::kDocuments, N::kPresentation, "PowerPoint"},
    {"ppsx", G::kDocuments, N::kPresentation, "PowerPoint"},
    {"ppt", G::kDocuments, N::kPresentation, "PowerPoint"},
    {"pptm", G::kDocuments, N::kPresentation, "PowerPoint"},
    {"pptx", G::kDocuments, N::kPresentation, "PowerPoint"},
    {"ps1", G::kOther, N::kScript, "PowerShell"},
    {"psd", G::kPictures, N::kImage, "Photoshop"},
    {"pst", G::kOther, N::kDatabase, "Outlook"},
    {"pub", G::kDocuments, N::kDocument, "Publisher"},
    {"py", G::kOther, N::kScript, "Python"},
    {"qt", G::kVideos, N::kVideo, "QuickTime"},
    {"ra", G::kAudio, N::kAudio, "RealAudio"},
    {"raf", G::kPictures, N::kRawImage, "Fujifilm"},
    {"rar", G::kArchives, N::kArchive, ""},
    {"raw", G::kPictures, N::kRawImage, ""},
    {"rm", G::kVideos, N::kVideo, "RealMedia"},
    {"rmvb", G::kVideos, N::kVideo, "RealMedia"},
    {"rpm", G::kArchives, N::kPackage, ""},
    {"rtf", G::kDocuments, N::kDocument, ""},
    {"rw2", G::kPictures, N::kRawImage, "Panasonic"},
    {"rwl", G::kPictures, N::kRawImage, "Leica"},
    {"sh", G::kOther, N::kScript, "Shell"},
    {"sqlite", G::kOther, N::kDatabase, "SQLite"},
    {"sqlite3", G::kOther, N::kDatabase, "SQLite"},
    {"sr2", G::kPictures, N::kRawImage, "Sony"},
    {"srf", G::kPictures, N::kRawImage, "Sony"},
    {"srt", G::kVideos, N::kSubtitle, "SRT"},
    {"srw", G::kPictures, N::kRawImage, "Samsung"},
    {"svg", G::kPictures, N::kImage, ""},
    {"svgz", G::kPictures, N::kImage, "SVG"},
    {"swf", G::kVideos, N::kVideo, "Flash"},
    {"sys", G::kOther, N::kProgram, ""},
    {"tar", G::kArchives, N::kArchive, ""},
    {"tbz2", G::kArchives, N::kArchive, "BZIP2"},
    {"tex", G::kDocuments, N::kDocument, "TeX"},
    {"tga", G::kPictures, N::kImage, ""},
    {"tgz", G::kArchives, N::kArchive, "GZIP"},
    {"tif", G::kPictures, N::kImage, "TIFF"},
    {"tiff", G::kPictures, N::kImage, ""},
    {"tmp", G::kOther, N::kTemporary, ""},
    {"torrent", G::kOther, N::kData, "BitTorrent"},
    {"ts", G::kVideos, N::kVideo, "MPEG-TS"},
    {"tsv", G::kDocuments, N::kSpreadsheet, ""},
    {"ttc", G::kOther, N::kFont, "TrueType"},
    {"ttf", G::kOther, N::kFont, "TrueType"},
    {"txt", G::kDocuments, N::kText, ""},
    {"txz", G::kArchives, N::kArchive, "XZ"},
    {"vcf", G::kDocuments, N::kDocument, "vCard"},
    {"vhd", G::kArchives, N::kDiskImage, ""},
    {"vhdx", G::kArchives, N::kDiskImage, ""},
    {"vmdk", G::kArchives, N::kDiskImage, ""},
    {"vob", G::kVideos, N::kVideo, "DVD"},
    {"vsd", G::kDocuments, N::kDocument, "Visio"},
    {"vsdx", G::kDocuments, N::kDocument, "Visio"},
    {"wav", G::kAudio, N::kAudio, "WAVE"},
    {"wave", G::kAudio, N::kAudio, ""},
    {"webm", G::kVideos, N::kVideo, "WebM"},
    {"webp", G::kPictures, N::kImage, "WebP"},
    {"wim", G::kArchives, N::kDiskImage, ""},
    {"wma", G::kAudio, N::kAudio, ""},
    {"wmf", G::kPictures, N::kImage, ""},
    {"wmv", G::kVideos, N::kVideo, ""},
    {"woff", G::kOther, N::kFont, ""},
    {"woff2", G::kOther, N::kFont, "WOFF"},
    {"wps", G::kDocuments, N::kDocument, "WPS"},
    {"wv", G::kAudio, N::kAudio, "WavPack"},
    {"x3f", G::kPictures, N::kRawImage, "Sigma"},
    {"xcf", G::kPictures, N::kImage, "GIMP"},
    {"xhtml", G::kDocuments, N::kWebPage, ""},
    {"xls", G::kDocuments, N::kSpreadsheet, "Excel"},
    {"xlsb", G::kDocuments, N::kSpreadsheet, "Excel"},
    {"xlsm", G::kDocuments, N::kSpreadsheet, "Excel"},
    {"xlsx", G::kDocuments, N::kSpreadsheet, "Excel"},
    {"xml", G::kDocuments, N::kText, ""},
    {"xps", G::kDocuments, N::kDocument, ""},
    {"xz", G::kArchives, N::kArchive, ""},
    {"yaml", G::kOther, N::kConfig, ""},
    {"yml", G::kOther, N::kConfig, "YAML"},
    {"z", G::kArchives, N::kArchive, ""},
    {"zip", G::kArchives, N::kArchive, ""},
    {"zipx", G::kArchives, N::kArchive, "ZIP"},
    {"zst", G::kArchives, N::kArchive, "Zstandard"},
};

// Compares each row with the one before it, at compile time. The comparison is strict, so a
// repeated extension fails as well as a misplaced one, and the build stops at the assertion below.
constexpr bool ExtensionsInOrder() {
  // Starts at 1 because row 0 has no predecessor to be compared with.
  for (size_t i = 1; i < std::size(kTypes); ++i)
    if (!(kTypes[i - 1].ext < kTypes[i].ext)) return false;
  return true;
}
static_assert(ExtensionsInOrder(), "the table is searched by halves: keep it in byte order");

// Serves both as the size of Lookup's buffer and as the longest text that ExtensionOf accepts as
// an extension. It counts bytes, not characters: five Chinese characters of three UTF-8 bytes each
// take 15 and fit, six take 18 and do not.
constexpr size_t kMaxExtensionBytes = 16;

// Changes the 26 ASCII letters and nothing else, whatever the locale. The bytes of a multi-byte
// UTF-8 character lie outside the tested range, so such characters pass through whole.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Finds the row for an extension in any mix of ASCII case, or returns null. The pointer leads into
// the constant table, so it stays valid for the whole run and is not to be freed.
const KnownType* Lookup(std::string_view ext) {
  // The length test must come before the copy, which would otherwise write past buf. ExtensionOf
  // keeps to the same limit, but a content kind arrives here straight from FileTypeOf's caller.
  // Empty input ends here too, which is how a missing content kind or extension falls through to
  // the next step.
  if (ext.empty() || ext.size() > kMaxExtensionBytes) return nullptr;
  std::array<char, kMaxExtensionBytes> buf{};
  for (size_t i = 0; i < ext.size(); ++i) buf[i] = AsciiLower(ext[i]);
  // The length is given explicitly, since an extension of the full 16 bytes fills buf and leaves
  // no terminating NUL.
  const std::string_view lower(buf.data(), ext.size());
  const auto* end = std::end(kTypes);
  // The first row whose extension is not less than the one sought. This relies on the byte order
  // asserted above, and on the lowered copy: capitals sort before small letters, so "JPG" itself
  // would lead to the wrong place.
  const auto* it =
      std::lower_bound(std::begin(kTypes), end, lower,
                       [](const KnownType& t, std::string_view e) { return t.ext < e; });
  // The search gives a position, not a match. "jpf" stops at the row "jpg" and is turned down by
  // the comparison, while "zzz" runs past "zst" to the end, which must be tested before it is
  // dereferenced.
  return it != end && it->ext == lower ? it : nullptr;
}

// Builds the result for a table row as first word, space, noun. For "jpg" the label "JPEG" and the
// noun kImage give "JPEG 图像", with the group copied from the row.
FileType KnownFileType(const KnownType& t) {
  FileType out;
  out.group = t.group;
  if (t.label.empty()) {
    // Capitals are made from the row's own extension, not from the caller's spelling, so the text
    // is the same however the file name was written. Digits are kept as they are.
    for (char c : t.ext) out.name += AsciiUpper(c);
  } else {
    out.name = t.label;
  }
  out.name += ' ';
  out.name += NounText(t.noun);
  return out;
}

}  // namespace

// Cuts the extension after the last dot, without the dot and in its original case;
// "archive.tar.gz" gives "gz". The result is empty when there is none. It is a view into name, so
// it must not outlive the text that name refers to.
std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden file's name, not an extension: ".profile" has none, while
  // ".config.json" still gives "json", as the last dot is the one that counts.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = name.substr(dot + 1);
  // Weeds out dots that belong to the wording of a name. "Mr. Smith" would give " Smith", which
  // holds a space; "notes." leaves nothing after the dot; and a tail of more than 16 bytes is
  // taken as part of the name.
  if (ext.empty() || ext.size() > kMaxExtensionBytes || ext.find(' ') != std::string_view::npos)
    return {};
  return ext;
}

// contentKind is written like an extension without its dot, in any case, and may be empty. The
// returned FileType is a value with its own group and name.
FileType FileTypeOf(std::string_view name, std::string_view contentKind) {
  // What the content shows outranks what the name claims: kind "jpg" for a file called "photo.tmp"
  // gives "JPEG 图像" among the pictures, not a temporary file. A kind that the table does not know
  // is passed over without error, and the name decides.
  if (const KnownType* t = Lookup(contentKind)) return KnownFileType(*t);
  const std::string_view ext = ExtensionOf(name);
  // A name without an extension passes an empty view here, which Lookup answers with null, so no
  // separate test is needed.
  if (const KnownType* t = Lookup(ext)) return KnownFileType(*t);
  // From here on nothing is known but the spelling. The group is not assigned on this path, so it
  // stays as a default-constructed FileType has it.
  FileType out;
  // "report.xyz" becomes "XYZ 文件". Without an extension both the word and the space are left out,
  // so "README" becomes "文件" with no leading space.
  if (!ext.empty()) {
    for (char c : ext) out.name += AsciiUpper(c);
    out.name += ' ';
  }
  out.name += kFileNoun;
  return out;
}

// Returns the constant text of a group, which the caller does not free.
const char* TypeGroupName(TypeGroup g) {
  switch (g) {
    case TypeGroup::kPictures: return kGroupPictures;
    case TypeGroup::kVideos: return kGroupVideos;
    case TypeGroup::kAudio: return kGroupAudio;
    case TypeGroup::kDocuments: return kGroupDocuments;
    case TypeGroup::kArchives: return kGroupArchives;
    case TypeGroup::kOther: return kGroupOther;
  }
  // A value outside the enumerators is shown as the group for other files, so the caller gets a
  // usable text and never null.
  return kGroupOther;
}

}  // namespace tvo
