#include <gtest/gtest.h>

#include <string>

#include "scan/file_types.h"

namespace tvo {
namespace {

TEST(FileTypes, TellsGroupAndNameByExtensionOrContent) {
  using G = TypeGroup;
  struct Case {
    const char* name;
    const char* content;
    G group;
    const char* typeName;
  } cases[] = {
      // By extension, whatever its case; a lost first character changes nothing.
      {"?MG_0770.JPG", "", G::kPictures, "JPEG 图像"},
      {"photo.jpeg", "", G::kPictures, "JPEG 图像"},
      {"scan.Tiff", "", G::kPictures, "TIFF 图像"},
      {"DSC_0001.NEF", "", G::kPictures, "Nikon 相机原始图像"},
      {"clip.MP4", "", G::kVideos, "MP4 视频"},
      {"VTS_01_1.VOB", "", G::kVideos, "DVD 视频"},
      {"song.flac", "", G::kAudio, "FLAC 音频"},
      {"报告.docx", "", G::kDocuments, "Word 文档"},
      {"账目.et", "", G::kDocuments, "WPS 电子表格"},
      {"readme.txt", "", G::kDocuments, "TXT 文本文件"},
      {"backup.tar.gz", "", G::kArchives, "GZIP 压缩文件"},
      {"disk.iso", "", G::kArchives, "ISO 磁盘映像"},
      {"setup.exe", "", G::kOther, "EXE 程序"},
      {"contacts.sqlite", "", G::kOther, "SQLite 数据库"},
      // The first and last entries of the table are found.
      {"x.3fr", "", G::kPictures, "Hasselblad 相机原始图像"},
      {"x.zst", "", G::kArchives, "Zstandard 压缩文件"},
      // Not in the table: the extension in capitals, or "文件" without one.
      {"data.xyz", "", G::kOther, "XYZ 文件"},
      {"数据.档案", "", G::kOther, "档案 文件"},
      {"README", "", G::kOther, "文件"},
      {".bashrc", "", G::kOther, "文件"},  // a leading dot opens no extension
      {"name.", "", G::kOther, "文件"},
      {"Report.final version", "", G::kOther, "文件"},  // a space: no extension
      {"a.abcdefghijklmnopq", "", G::kOther, "文件"},   // 17 bytes: no extension
      {"", "", G::kOther, "文件"},
      // The content wins where the table knows it; otherwise the name tells.
      {"f0001234", "png", G::kPictures, "PNG 图像"},
      {"IMG_1.JPG", "MOV", G::kVideos, "QuickTime 视频"},
      {"IMG_1.JPG", "unknown-kind", G::kPictures, "JPEG 图像"},
      {"f0001234", "nonsense", G::kOther, "文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.content);
    const FileType t = FileTypeOf(c.name, c.content);
    EXPECT_EQ(t.group, c.group);
    EXPECT_EQ(t.name, c.typeName);
  }
}

TEST(FileTypes, ExtensionIsWhatFollowsTheLastDot) {
  EXPECT_EQ(ExtensionOf("archive.tar.gz"), "gz");
  EXPECT_EQ(ExtensionOf("a.b"), "b");
  EXPECT_EQ(ExtensionOf(".profile"), "");
  EXPECT_EQ(ExtensionOf("a.abcdefghijklmnop"), "abcdefghijklmnop");  // 16 bytes
}

}  // namespace
}  // namespace tvo
