// What the preview makes of a find's data: a picture, a text in the encoding it
// was told to be in, or the first bytes as hex. The data is read through the
// find's FindData into memory, never more than kMaxPreviewBytes, and never written
// anywhere. Runs on any thread (the pane's reader); no widgets.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fs/engine.h"
#include "ui/find_row.h"

class QByteArray;
class QByteArrayView;

namespace tvo::ui {

inline constexpr uint64_t kMaxPreviewBytes = 16u << 20;  // read at most
inline constexpr uint64_t kHexPreviewBytes = 64u << 10;  // shown as hex at most
inline constexpr uint64_t kTextPreviewBytes = 1u << 20;  // shown as text at most
inline constexpr int kMaxPictureSide = 4096;             // pictures are decoded to fit this

struct Preview {
  enum class Kind { kMessage, kPicture, kText, kHex };
  Kind kind = Kind::kMessage;
  QImage picture;     // kPicture
  QString text;       // kText, kHex (the dump), kMessage (the message)
  QString encoding;   // kText: "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030"; kPicture: the format
  QString notice;     // what the pane says above it: a fair condition, a stop, a cut
  uint64_t size = 0;  // the data's size
  uint64_t bytesRead = 0;  // what was read of it
};

// The find whose data is previewed.
struct PreviewSubject {
  std::string name;
  FindCondition condition = FindCondition::kGood;
};

// A text in a known encoding, when the bytes read as one. whole: the bytes are the
// whole file (else a character cut at the end is no fault). Tried in this order: a
// byte-order mark; UTF-16 as its zeros show it (every other byte 0 in Latin text);
// UTF-8; GB18030. Bytes with NULs or many control characters are no text.
struct DecodedText {
  QString text;
  QString encoding;
};
std::optional<DecodedText> DecodeText(QByteArrayView bytes, bool whole);

// "00000000  48 65 6c 6c 6f 0a 00 00  00 00 00 00 00 00 00 00  |Hello...........|"
// per 16 bytes.
QString HexDump(QByteArrayView bytes);

// Why reading stopped, as the pane says it.
QString StopText(RecoverBase why);

// Reads data and makes its preview; cancelled() is asked between reads of at most
// 1 MiB, and a cancelled read returns what it has (the caller throws it away).
Preview ReadPreview(FindData& data, const PreviewSubject& subject,
                    const std::function<bool()>& cancelled);

// The preview of a find whose data cannot be had at all.
Preview RefusedPreview(RecoverBase why);

}  // namespace tvo::ui
