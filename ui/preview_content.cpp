#include "ui/preview_content.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QImageReader>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <span>

#include "ui/finds_model.h"

namespace tvo::ui {

namespace {

// --- texts
constexpr const char* kEmptyFile = "文件为空.";  // The file is empty.
constexpr const char* kUnreadable =
    "无法读取此文件的数据: %1";  // The data of this file cannot be read: %1
constexpr const char* kStoppedAt = "读取在 %1处停止: %2";  // Reading stopped at %1: %2
constexpr const char* kFairNotice =
    "此文件的恢复可能性为一般: 它的部分簇可能已被其他数据占用, 预览显示的可能不是原来的内容.";
// This file's condition is fair: some of its clusters may hold other data now; what the
// preview shows may not be its original content.
constexpr const char* kOverwrittenNotice = "此文件已被部分覆盖: 预览显示的多半不是原来的内容.";
// This file is partly overwritten: what the preview shows is most likely not its original content.
constexpr const char* kPictureCut =
    "文件大于 16 MiB: 只读取了前 16 MiB.";  // The file is larger than 16 MiB: only its first 16 MiB were read.
constexpr const char* kTextCut = "只显示前 1 MiB.";  // Only the first 1 MiB is shown.
constexpr const char* kHexCut = "只显示前 64 KiB.";  // Only the first 64 KiB are shown.
constexpr const char* kNotAPicture =
    "无法解码图片, 以十六进制显示.";  // The picture cannot be decoded; shown as hex.
constexpr const char* kNoPictureContent =
    "内容不是可识别的图片, 以十六进制显示.";  // The content is no picture that can be recognised; shown as hex.
// Why reading stopped.
constexpr const char* kWhyReadError =
    "无法从磁盘读取一些扇区";  // Some sectors cannot be read from the disk
constexpr const char* kWhyFragmented =
    "文件存在碎片, 无法完整读取";  // The file is fragmented and cannot be read in full
constexpr const char* kWhyCompressed =
    "仍未支持已压缩的文件";  // Compressed files are not supported yet
constexpr const char* kWhyEncrypted =
    "仍未支持已加密的文件";                               // Encrypted files are not supported yet
constexpr const char* kWhySparse = "仍未支持稀疏的文件";  // Sparse files are not supported yet
constexpr const char* kWhyAllocated =
    "文件所使用的磁盘空间已经被分配";  // The disk space the file used has been allocated
constexpr const char* kWhyDamaged = "文件数据已损坏";  // The file's data is damaged
constexpr const char* kWhyIncomplete =
    "文件的部分数据缺失, 缺失部分显示为零";  // Part of the file's data is missing; the gaps show as zeros
constexpr const char* kWhyNoData = "文件没有数据";      // The file has no data
constexpr const char* kWhyFileSystem = "文件系统错误";  // File system error
constexpr const char* kWhyOther = "错误 %1";            // Error %1

constexpr size_t kReadStep = 1u << 20;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The formats the preview shows as pictures, by what their content says.
bool PictureFormat(const QByteArray& format) {
  static const char* const kFormats[] = {"jpeg", "png", "gif", "bmp", "tiff", "webp"};
  for (const char* f : kFormats)
    if (format == f) return true;
  return false;
}

QByteArray ContentFormat(const QByteArray& head) {
  QByteArray copy = head;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader::imageFormat(&buffer);
}

bool IsBad(char16_t u) {
  if (u < 0x20) return u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != 0x1B;
  return u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0xFFFD || u == 0xFFFE || u == 0xFFFF;
}

// At most one character in a hundred is a control character, a replacement or a
// surrogate without its pair.
bool TextLike(const QString& s) {
  if (s.isEmpty()) return false;
  qsizetype bad = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t u = s[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() &&
        QChar::isLowSurrogate(s[i + 1].unicode())) {
      ++i;
      continue;
    }
    if (IsBad(u) || QChar::isSurrogate(u)) ++bad;
  }
  return bad * 100 <= s.size();
}

std::optional<QString> Decoded(QStringDecoder decoder, QByteArrayView bytes) {
  if (!decoder.isValid()) return std::nullopt;
  QString s = decoder.decode(bytes);
  if (decoder.hasError() || !TextLike(s)) return std::nullopt;
  return s;
}

QStringDecoder::Flags FlagsFor(bool whole) {
  // Stateless: a sequence cut at the end is an error, as in a whole file it is.
  return whole ? QStringDecoder::Flag::Stateless : QStringDecoder::Flag::Default;
}

// Most bytes of one parity 0 and almost none of the other: Latin text in UTF-16.
std::optional<QStringConverter::Encoding> Utf16ByItsZeros(QByteArrayView bytes) {
  const qsizetype pairs = bytes.size() / 2;
  if (pairs < 2) return std::nullopt;
  qsizetype evenZeros = 0, oddZeros = 0;
  for (qsizetype k = 0; k < pairs; ++k) {
    evenZeros += bytes[2 * k] == 0;
    oddZeros += bytes[2 * k + 1] == 0;
  }
  if (oddZeros * 10 >= pairs * 3 && evenZeros * 20 <= pairs) return QStringConverter::Utf16LE;
  if (evenZeros * 10 >= pairs * 3 && oddZeros * 20 <= pairs) return QStringConverter::Utf16BE;
  return std::nullopt;
}

QString NumberedBytes(uint64_t n) { return ExactSizeText(n); }

}  // namespace

std::optional<DecodedText> DecodeText(QByteArrayView bytes, bool whole) {
  if (bytes.isEmpty()) return std::nullopt;
  const QStringDecoder::Flags flags = FlagsFor(whole);
  struct Bom {
    const char* bytes;
    qsizetype size;
    QStringConverter::Encoding encoding;
    const char* name;
  };
  static const Bom kBoms[] = {
      {"\xEF\xBB\xBF", 3, QStringConverter::Utf8, "UTF-8"},
      {"\xFF\xFE", 2, QStringConverter::Utf16LE, "UTF-16LE"},
      {"\xFE\xFF", 2, QStringConverter::Utf16BE, "UTF-16BE"},
  };
  for (const Bom& b : kBoms) {
    if (!bytes.startsWith(QByteArrayView(b.bytes, b.size))) continue;
    const QByteArrayView rest = bytes.sliced(b.size);
    if (rest.isEmpty()) return DecodedText{QString(), QLatin1String(b.name)};
    if (auto s = Decoded(QStringDecoder(b.encoding, flags), rest))
      return DecodedText{*s, QLatin1String(b.name)};
    return std::nullopt;
  }
  if (const auto e = Utf16ByItsZeros(bytes)) {
    if (auto s = Decoded(QStringDecoder(*e, flags), bytes))
      return DecodedText{*s,
                         QLatin1String(*e == QStringConverter::Utf16LE ? "UTF-16LE" : "UTF-16BE")};
    return std::nullopt;
  }
  if (bytes.contains('\0')) return std::nullopt;
  if (auto s = Decoded(QStringDecoder(QStringConverter::Utf8, flags), bytes))
    return DecodedText{*s, QStringLiteral("UTF-8")};
  if (auto s = Decoded(QStringDecoder("GB18030", flags), bytes))
    return DecodedText{*s, QStringLiteral("GB18030")};
  return std::nullopt;
}

QString HexDump(QByteArrayView bytes) {
  static const char kDigits[] = "0123456789abcdef";
  QString out;
  out.reserve((bytes.size() / 16 + 1) * 80);
  for (qsizetype line = 0; line < bytes.size(); line += 16) {
    out += QStringLiteral("%1  ").arg(line, 8, 16, QLatin1Char('0'));
    QString text;
    for (qsizetype k = 0; k < 16; ++k) {
      if (k == 8) out += QLatin1Char(' ');
      if (line + k < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[line + k]);
        out += QLatin1Char(kDigits[b >> 4]);
        out += QLatin1Char(kDigits[b & 15]);
        out += QLatin1Char(' ');
        text += b >= 0x20 && b < 0x7F ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
      } else {
        out += QStringLiteral("   ");
      }
    }
    out += QLatin1Char(' ');
    out += QLatin1Char('|') + text + QLatin1Char('|');
    out += QLatin1Char('\n');
  }
  return out;
}

QString StopText(RecoverBase why) {
  using enum RecoverBase;
  switch (why) {
    case kReadError: return U(kWhyReadError);
    case kFragmented: return U(kWhyFragmented);
    case kCompressed: return U(kWhyCompressed);
    case kEncrypted: return U(kWhyEncrypted);
    case kSparse: return U(kWhySparse);
    case kSpaceAllocated: return U(kWhyAllocated);
    case kDamagedData: return U(kWhyDamaged);
    case kIncompleteData: return U(kWhyIncomplete);
    case kNtfsNoData: return U(kWhyNoData);
    case kUnknownFileSystem: return U(kWhyFileSystem);
    default: return U(kWhyOther).arg(static_cast<int>(why));
  }
}

Preview RefusedPreview(RecoverBase why) {
  Preview p;
  p.kind = Preview::Kind::kMessage;
  p.text = U(kUnreadable).arg(StopText(why));
  return p;
}

Preview ReadPreview(FindData& data, const PreviewSubject& subject,
                    const std::function<bool()>& cancelled) {
  Preview p;
  p.size = data.Size();
  QStringList notes;
  if (subject.condition == FindCondition::kFair) notes << U(kFairNotice);
  if (subject.condition == FindCondition::kOverwritten) notes << U(kOverwrittenNotice);

  QByteArray bytes;
  bool stopped = false;
  // Reads on up to `want` bytes; false when cancelled.
  const auto readUpTo = [&](uint64_t want) {
    want = std::min<uint64_t>(std::min(want, p.size), kMaxPreviewBytes);
    while (!stopped && static_cast<uint64_t>(bytes.size()) < want) {
      if (cancelled()) return false;
      const qsizetype at = bytes.size();
      const size_t step = static_cast<size_t>(std::min<uint64_t>(kReadStep, want - at));
      bytes.resize(at + static_cast<qsizetype>(step));
      const size_t got =
          data.ReadAt(static_cast<uint64_t>(at),
                      std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + at, step));
      bytes.resize(at + static_cast<qsizetype>(std::min(got, step)));
      if (got < step) stopped = true;
    }
    return true;
  };
  const auto finish = [&]() -> Preview& {
    p.bytesRead = static_cast<uint64_t>(bytes.size());
    if (stopped)
      notes << U(kStoppedAt).arg(NumberedBytes(p.bytesRead), StopText(data.Stop()));
    else if (p.bytesRead == p.size && data.Stop() == RecoverBase::kIncompleteData)
      notes << StopText(RecoverBase::kIncompleteData);
    p.notice = notes.join(QLatin1Char('\n'));
    return p;
  };

  if (p.size == 0) {
    p.text = U(kEmptyFile);
    return finish();
  }
  if (!readUpTo(kHexPreviewBytes)) return finish();
  if (bytes.isEmpty()) {
    p = RefusedPreview(data.Stop());
    p.size = data.Size();
    stopped = false;  // said in the message itself
    return finish();
  }

  const QByteArray format = ContentFormat(bytes);
  if (PictureFormat(format)) {
    if (!readUpTo(kMaxPreviewBytes)) return finish();
    if (p.size > kMaxPreviewBytes) notes << U(kPictureCut);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > kMaxPictureSide || full.height() > kMaxPictureSide))
      reader.setScaledSize(full.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull()) {
      p.kind = Preview::Kind::kPicture;
      p.picture = std::move(image);
      p.encoding = QString::fromLatin1(format).toUpper();
      return finish();
    }
    notes << U(kNotAPicture);
  } else {
    const bool wholeHead = static_cast<uint64_t>(bytes.size()) == p.size;
    if (std::optional<DecodedText> head = DecodeText(bytes, wholeHead)) {
      if (!readUpTo(kTextPreviewBytes)) return finish();
      const bool whole = static_cast<uint64_t>(bytes.size()) == p.size;
      std::optional<DecodedText> more =
          bytes.size() > static_cast<qsizetype>(kHexPreviewBytes) ? DecodeText(bytes, whole) : head;
      // Text whose later part is no text is shown as far as the first part goes.
      const DecodedText& shown = more ? *more : *head;
      p.kind = Preview::Kind::kText;
      p.text = shown.text;
      p.encoding = shown.encoding;
      if (more && p.size > static_cast<uint64_t>(bytes.size()) && !stopped) notes << U(kTextCut);
      if (!more) notes << U(kHexCut);
      return finish();
    }
    if (!subject.name.empty() && FileTypeOf(subject.name).group == TypeGroup::kPictures)
      notes << U(kNoPictureContent);
  }
  const qsizetype hex = std::min<qsizetype>(bytes.size(), static_cast<qsizetype>(kHexPreviewBytes));
  p.kind = Preview::Kind::kHex;
  p.text = HexDump(QByteArrayView(bytes).first(hex));
  if (p.size > static_cast<uint64_t>(hex) && !stopped) notes << U(kHexCut);
  return finish();
}

}  // namespace tvo::ui
