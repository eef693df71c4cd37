// The program's texts in Simplified Chinese: every text of the catalog.
#include "texts/tables.h"

namespace tvo::texts {

namespace {

using enum TextId;

// The order of entries is free, since the catalog places each by its id; of two entries with one
// id the later wins. The array takes its size from the entries, so the compiler does not notice an
// id left out. Such an id has no further fallback: it reads as an empty text in Chinese, and in
// English too unless that table names it. kUnknownCodePage and kOneImageAtMost are in this table
// only, so their wording here serves both languages. The kNone entry is an empty text that is
// present, not a missing one.
constexpr TextEntry kChinese[] = {
    {kNone, ""},

    {kAppTitle, "Trovanto Professional 2.09"},
    {kProductName, "Trovanto Professional"},
    {kVersionLine, "版本 2.09"},
    {kRightsLine, "版权所有 (C) Trovanto 开发者. 保留所有权利."},
    {kWebAddress, "https://trovanto.example"},
    {kSupportEmail, "support@trovanto.example"},
    {kAboutTitle, "关于 Trovanto Professional"},
    {kOk, "确定"},
    {kCancel, "取消"},

    {kFirstScanRunning, "{0}: 首次 {1} 扫描正在进行..."},
    {kFirstScanDone, "{0}: 的首次扫描完成."},
    {kSecondPassRunning, "{0}: 二次 {1} 扫描正在进行..."},
    {kScanDone, "{0}: {1} 扫描完成."},
    {kDriveUnreachable, "{0}: 无法访问"},
    {kSecondScanCluster, "{0}: 二次扫描: 簇 {1}"},
    {kAllScansDone, "{0}: 的所有扫描完成."},
    {kSecondScanInterrupted, "{0}: 的二次扫描中断."},
    {kFirstScanCancelled, "{0}: 的首次扫描已取消."},
    {kStopCaption, "停止"},

    {kDialogHeading, "正在搜索已删除的文件..."},
    {kRecordsScanned, "已扫描的记录:"},
    {kDeletedFilesFound, "找到的已删除文件:"},
    {kPreliminaryScan, "初步扫描"},
    {kProcessingRecords, "正在处理记录:"},

    {kStartNotice, "程序已经为与用户交流准备就绪.\n现在开始在后台进行扫描以搜索大量的文件."},

    {kAdministratorOnly, "只有管理员能够在驱动器 {0}: 上搜索已删除的文件"},
    {kUnrecognisedFileSystem,
     "这个驱动器的文件系统无法识别或 \"Trovanto Professional.exe\" 被移动 (或网络连接被断开), "
     "该程序因此无法启动. 关闭该程序并重新启动它. 如果问题仍然存在, 请发送电子邮件到 {1}."},
    {kRootUnreachable, "{0} 无法访问"},
    {kProcessorUnsupported, "仅支持 x86 平台的处理器."},

    {kDriveTitle, "驱动器{0} "},
    {kNoDriveTitle, "请打开一个驱动器"},

    {kPlaceholder, "正在扫描..."},
    {kNoteFirstScanNothing, "首次扫描: 找不到已删除的文件."},
    {kNoteNothingFound, "找不到已删除的文件."},
    {kNoteScanError, "尝试扫描该驱动器时出现错误 (错误代码 10)."},
    {kNoteSecondScanNothing, "二次扫描: 找不到已删除的文件."},
    {kScanDriveCommand, "扫描驱动器 {0}:"},
    {kTreeScanCommand, "搜索已删除的文件"},

    {kColumnName, "名称"},
    {kColumnSize, "大小"},
    {kColumnCondition, "恢复可能性"},
    {kColumnStartCluster, "起始簇"},
    {kColumnStartSector, "起始扇区"},
    {kColumnStart, "起始"},
    {kConditionGood, "良好"},
    {kConditionFair, "fair"},
    {kConditionEncrypted, "无. 仍未支持已加密的文件"},
    {kConditionOverwritten, "已覆盖"},

    {kNotScanned, "在你能够恢复已删除的文件之前, 你需要搜索已删除的文件 (在 \"搜索\" 菜单中)."},
    {kNothingSelected,
     "要恢复已删除的文件 (在右边窗格中已列出):\n\n1) 在右边窗格选择文件 "
     "(不是在左边窗格中的文件夹).\n2) 点击 \"恢复\"."},
    {kSameDrive, "你无法保存该文件到它原来所在的驱动器."},
    {kTargetFuseUnknown,
     "无法确定目标文件夹所在的 FUSE 文件系统来自何处, 它可能就是要恢复的驱动器. 请选择另一个驱动器."},
    {kDiskChanged, "磁盘信息已改变. 请重新扫描."},
    {kTargetRefused, "无法保存到:\n{0}\n\n请选择一个有效的路径."},
    {kDiskFull, "文件无法保存. 磁盘满了?"},
    {kRecoveredTo, "文件被恢复到:\n{0}"},
    {kFolderSelected, "无法恢复目录. 请选择该目录中包含的文件."},
    {kNameExists, "相同名称的文件已存在于\n{0}"},
    {kFragmented, "一些存在碎片的文件将无法完全恢复."},
    {kInvalidNames, "一些文件名似乎是无效的. 这些文件将无法恢复."},
    {kFileSystemError, "文件系统错误. 这里的文件将无法恢复."},
    {kSpaceAllocated, "一些文件所使用的磁盘空间已经被分配."},
    {kSomeNotRecovered, "一些文件无法恢复."},
    {kCompressedUnsupported, "仍未支持已压缩的文件."},
    {kEncryptedUnsupported, "仍未支持恢复已加密的文件."},
    {kSparseUnsupported, "仍未支持恢复稀疏的文件."},
    {kDamagedData, "错误 60: 由于一些文件数据已损坏, 部分文件无法恢复. 请发送该信息到 {1}."},
    {kIncompleteData, "一些文件的部分记录已被覆盖, 这些文件的数据不完整 (缺失的部分以零填充)."},
    {kSectorsUnreadable, "无法从磁盘读取一些扇区."},
    {kDefaultExtension, "一些文件在恢复后将使用默认的文件扩展名 TVX."},
    {kDefaultName, "一些文件在恢复后将使用默认的文件名 TVX_????."},

    {kTargetTitle, "目标目录"},
    {kChooseTarget, "请选择一个目标目录:"},
    {kChoosePath, "请选择一个路径."},
    {kInvalidPath, "无效的路径."},
    {kCannotMakeFolder, "无法创建目录\n{0}"},

    {kCannotOpenImage, "无法打开磁盘映像文件:\n{0}"},
    {kImageFault, "{0}: {1}"},
    {kImageFaultDetail, "{0}: {1}: {2}"},
    {kImageNoError, "没有错误"},
    {kImageCannotRead, "无法读取"},
    {kImageCannotReadWhy, "无法读取 ({0})"},
    {kImageTooShort, "文件不足一个扇区"},
    {kImageMissing, "文件不存在"},
    {kImageMissingNamed, "文件不存在 ({0})"},
    {kImageDamaged, "映像已损坏或不完整"},
    {kImageEncrypted, "映像已加密 ({0}), 没有密钥无法读取"},
    {kImageUnsupported, "不支持此映像"},
    {kImageWrongParent, "不是差异映像的父映像"},
    {kImageEmpty, "映像中没有磁盘数据"},

    {kMenuSearch, "搜索(&S)"},
    {kMenuLongNames, "搜索 FAT 长文件名"},
    {kMenuExit, "退出(&X)"},
    {kPromptExit, "退出该应用程序\n退出"},
    {kMenuRecover, "恢复(&R)"},
    {kMenuSelectAll, "选择右边窗格中的所有文件"},
    {kMenuRecoverSelected, "恢复选中的文件(&R)"},
    {kMenuHelp, "帮助(&H)"},
    {kMenuHelpTopics, "帮助主题(&H)"},
    {kPromptHelpTopics, "列出帮助主题\n帮助主题"},
    {kMenuAbout, "关于该程序(&A)..."},
    {kPromptAbout, "显示程序信息, 版本号和版权信息\n关于"},
    {kCommandBarTitle, "命令栏"},
    {kRecoverButton, "恢复"},
    {kIndicatorCaps, "大写"},
    {kIndicatorNum, "数字"},
    {kIndicatorScroll, "SCRL"},
    {kOpenImageTitle, "打开磁盘映像文件"},
    {kOpenImageFilter,
     "磁盘映像 (*.img *.ima *.dd *.raw *.bin *.vfd *.E01 *.e01 *.vhd *.vhdx *.vmdk "
     "*.qcow2 *.qcow *.001 *.aa);;"
     "EnCase 映像 (*.E01 *.e01);;虚拟硬盘 (*.vhd *.vhdx);;"
     "VMware 磁盘 (*.vmdk);;QEMU 映像 (*.qcow2 *.qcow);;"
     "分卷映像 (*.001 *.aa);;所有文件 (*)"},

    {kAppDescription, "查找并恢复 FAT、exFAT 和 NTFS 卷上已删除的文件."},
    {kOptionCodePage, "短文件名的 OEM 代码页 (默认 936)."},
    {kArgumentImage, "作为新驱动器打开的磁盘映像文件."},
    {kUnknownCodePage, "unknown code page '{0}'"},
    {kOneImageAtMost, "one image file at most"},
};

}  // namespace

// The span refers to the static array and copies nothing, and the texts are string literals, so
// views handed out by the catalog stay valid until the program ends. A placeholder's number is the
// argument's position in the caller's list, not its rank in the text: kDamagedData uses only {1},
// so the address must be passed second, after an argument that this text does not show. With one
// argument, {1} would vanish from the message. For kSecondScanCluster, the arguments 'C' and 1234
// give "C: 二次扫描: 簇 1234". A changed text must keep these numbers, though it may reorder them.
std::span<const TextEntry> ChineseTexts() { return kChinese; }

}  // namespace tvo::texts
