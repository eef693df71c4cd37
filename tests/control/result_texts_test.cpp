// The texts made from what the layers below report: ProbeDrive's warning, the
// faults of an image in both languages the command line and the window speak, and
// the recover command's boxes.
#include <gtest/gtest.h>

#include <cerrno>

#include "control/result_texts.h"

namespace tvo {
namespace {

TEST(ResultTexts, WithoutAWindowTheWarningGoesToStderr) {
  // Capture must begin before the notifier runs. GetCapturedStderr ends it and returns what was
  // written, so the comparison also pins the closing newline and the root path's own backslash.
  testing::internal::CaptureStderr();
  StderrVolumeNotifier().RootUnreachable("C:\\");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "C:\\ 无法访问\n");
}

TEST(ResultTexts, ImageFaultsInChineseAndEnglish) {
  using enum ImageProblem;
  // Each error lists the problem, the image's name, a detail and an errno value. With ENOENT the
  // system's message follows the Chinese phrase in brackets but replaces the English one; with 0
  // both languages fall back to a fixed phrase. An empty detail drops its brackets too, as the two
  // kMissingFile rows show.
  const struct {
    ImageError e;
    std::string chinese, english;
  } cases[] = {
      {{kCannotOpen, "a.E01", "", ENOENT},
       "a.E01: 无法读取 (No such file or directory)",
       "a.E01: No such file or directory"},
      {{kCannotOpen, "a.E01", "", 0}, "a.E01: 无法读取", "a.E01: cannot be read"},
      {{kTooShort, "t.img", "", 0}, "t.img: 文件不足一个扇区", "t.img: shorter than one sector"},
      {{kMissingFile, "a.E02", "segment 2", 0},
       "a.E02: 文件不存在 (segment 2)",
       "a.E02: missing (segment 2)"},
      {{kMissingFile, "a.E02", "", 0}, "a.E02: 文件不存在", "a.E02: missing"},
      {{kDamaged, "d.vhd", "file footer: unsupported signature", 0},
       "d.vhd: 映像已损坏或不完整: file footer: unsupported signature",
       "d.vhd: damaged or cut short: file footer: unsupported signature"},
      {{kEncrypted, "e.qcow2", "AES", 0},
       "e.qcow2: 映像已加密 (AES), 没有密钥无法读取",
       "e.qcow2: encrypted (AES): it cannot be read without its key"},
      {{kUnsupported, "u.vmdk", "stream-optimized", 0},
       "u.vmdk: 不支持此映像: stream-optimized",
       "u.vmdk: not supported: stream-optimized"},
      {{kWrongParent, "p.vhd", "", 0},
       "p.vhd: 不是差异映像的父映像",
       "p.vhd: not the parent image"},
      {{kEmpty, "z.E01", "", 0}, "z.E01: 映像中没有磁盘数据", "z.E01: the image holds no disk"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it.
    EXPECT_EQ(ImageErrorText(c.e, texts::Language::kChinese), c.chinese);
    EXPECT_EQ(ImageErrorText(c.e, texts::Language::kEnglish), c.english);
  }
}

TEST(ResultTexts, RecoverNoticesNameTheFolderOrTheSupportAddress) {
  // The folder itself contains "{0}", which must come out unchanged: text put into a message is
  // not searched for placeholders again.
  EXPECT_EQ(RecoverNoticeText({TextId::kNameExists, MsgIcon::kInformation, "/out/{0}"}),
            "相同名称的文件已存在于\n/out/{0}");
  // The folder "/out" is passed here too, yet the expected text leaves it out.
  EXPECT_EQ(RecoverNoticeText({TextId::kDamagedData, MsgIcon::kInformation, "/out"}),
            "错误 60: 由于一些文件数据已损坏, 部分文件无法恢复. 请发送该信息到 "
            "support@trovanto.example.");
  EXPECT_EQ(RecoverNoticeText({TextId::kSameDrive, MsgIcon::kWarning, ""}),
            "你无法保存该文件到它原来所在的驱动器.");
}

}  // namespace
}  // namespace tvo
