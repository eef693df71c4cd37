// The preview: what it makes of a find's bytes (pictures, texts in their encodings,
// hex), what it says of reads that stop, and its reader thread.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "ui/preview_content.h"
#include "ui/preview_pane.h"

namespace tvo::uitest {

using ui::PreviewPane;
using ui::PreviewRequest;

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A find's data over bytes in memory: it stops at stopAt (why tells the reason),
// and each read may take its time.
class MemoryData : public FindData {
 public:
  // With the default stopAt, the largest uint64_t, std::min picks the real size, so the whole
  // array can be read. A stopAt of 0 makes even the first read fail.
  explicit MemoryData(QByteArray bytes, uint64_t stopAt = UINT64_MAX,
                      RecoverBase why = RecoverBase::kReadError)
      : bytes_(std::move(bytes)), stopAt_(stopAt), why_(why) {}
  ~MemoryData() override {
    // The flag lives outside the object, so a test can still read it once the data has been
    // destroyed.
    if (gone) *gone = true;
  }

  uint64_t Size() const override { return static_cast<uint64_t>(bytes_.size()); }
  // Counts the bytes up to the end of the array or stopAt, whichever comes first. With 3000 bytes
  // and stopAt 1024, offset 1000 gives 24 and offset 1024 gives 0; the comparison also keeps the
  // unsigned subtraction from wrapping.
  Stretch StretchAt(uint64_t offset) override {
    const uint64_t end = std::min(Size(), stopAt_);
    return {offset < end ? end - offset : 0, false};
  }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    // Counted before the sleep, so a test polling calls sees a read that is still under way.
    ++calls;
    if (delay.count()) std::this_thread::sleep_for(delay);
    const uint64_t end = std::min(Size(), stopAt_);
    const size_t n =
        offset < end ? static_cast<size_t>(std::min<uint64_t>(out.size(), end - offset)) : 0;
    if (n) std::memcpy(out.data(), bytes_.constData() + offset, n);
    // A short read counts as a stop only if bytes of the file remain. With 3000 bytes, stopAt 1024
    // and a 4096-byte buffer, n is 1024 and 1024 < 3000, so the flag is set. Without stopAt, n is
    // 3000 and a short read is just the end of the file. The flag is not reset by later reads.
    if (n < out.size() && offset + n < Size()) stopped_ = true;
    return n;
  }
  RecoverBase Stop() const override { return stopped_ ? why_ : whole; }

  RecoverBase whole = RecoverBase::kRecovered;  // what the data says once read to its end
  // Atomic because the tests poll it from the window's thread while the reader thread is in
  // ReadAt. The plain fields around it are set before the data is handed to the pane.
  std::atomic<int> calls{0};
  std::chrono::milliseconds delay{0};
  std::atomic<bool>* gone = nullptr;

 private:
  QByteArray bytes_;
  uint64_t stopAt_;
  RecoverBase why_;
  bool stopped_ = false;
};

// If Qt has no writer for the format, save fails and the array stays empty; the result is not
// checked here, so a caller that depends on a plugin has to test for emptiness.
QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A colour gradient. The factors fit the largest picture used here, 64 x 48: 63 * 4 = 252 and 47 *
// 5 = 235, both within a colour channel's 255.
QByteArray Jpeg(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, 128));
  return Encoded(image, "JPG");
}

QByteArray Utf16(const QString& s, bool bigEndian, bool bom) {
  QByteArray out;
  if (bom) out += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
  // Goes by UTF-16 code unit, so a surrogate pair would come out as two units in the right order.
  // The character 恢, U+6062, becomes 60 62 big-endian and 62 60 little-endian.
  for (QChar c : s) {
    const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

QByteArray Binary(int size) {
  QByteArray b(size, '\0');
  // The same bytes on every run: 00 07 0e 15 and so on, which the hex test expects. As 7 is odd,
  // the first 256 bytes take each value once; i >> 8 then shifts each following block by one, so
  // byte 256 is 01 and not 00 again.
  for (int i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
  return b;
}

PreviewRequest Request(std::unique_ptr<FindData> data, const char* name,
                       ui::FindCondition c = ui::FindCondition::kGood) {
  PreviewRequest r;
  r.data = std::move(data);
  r.name = name;
  r.condition = c;
  return r;
}

// Shows the request and waits for its preview.
bool ShowAndWait(PreviewPane& pane, PreviewRequest r) {
  // The spy has to exist before ShowFind, or a signal sent early would be missed.
  QSignalSpy shown(&pane, &PreviewPane::previewShown);
  pane.ShowFind(std::move(r));
  // Runs the event loop until a new signal arrives, and returns false after ten seconds. A signal
  // sent from inside ShowFind itself would not end the wait, so the pane has to deliver every
  // preview, refusals included, later through the event loop.
  return shown.wait(10000);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Some call the content functions directly on
// the test's thread; the others build a fresh pane, hand it MemoryData and compare what the pane
// then reports. A failed QVERIFY or QCOMPARE returns from its slot at once, so later cases in that
// slot are not run.
class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void TellsTextAndItsEncoding() {
    const QString chinese = Q("恢复的文件: 报告, 第二行\n");
    const QString latin = Q("Hello, world\nsecond line\n");
    struct Case {
      const char* tag;
      QByteArray bytes;
      bool whole;
      const char* encoding;  // null: no text
      QString text;
    } cases[] = {
        {"UTF-8", chinese.toUtf8(), true, "UTF-8", chinese},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + chinese.toUtf8(), true, "UTF-8",
         chinese},
        {"UTF-16LE with its mark", Utf16(chinese, false, true), true, "UTF-16LE", chinese},
        {"UTF-16BE with its mark", Utf16(chinese, true, true), true, "UTF-16BE", chinese},
        {"UTF-16LE by its zeros", Utf16(latin, false, false), true, "UTF-16LE", latin},
        {"UTF-16BE by its zeros", Utf16(latin, true, false), true, "UTF-16BE", latin},
        {"GB18030", QByteArray("\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\n"), true, "GB18030",
         Q("你好，世界\n")},
        // A character cut at the end of what was read, not of the file, is no fault.
        {"UTF-8 cut", chinese.toUtf8().left(4), false, "UTF-8", Q("恢")},
        {"binary", Binary(4096), true, nullptr, {}},
        {"zeros", QByteArray(64, '\0'), true, nullptr, {}},
        {"control characters", QByteArray(64, '\x01'), true, nullptr, {}},
        {"no bytes", QByteArray(), true, nullptr, {}},
    };
    for (const Case& c : cases) {
      // The flag tells whether the bytes are the entire file. The cut case passes false with four
      // bytes: three make up 恢, the fourth begins the next character and is dropped from the text.
      const std::optional<ui::DecodedText> t = ui::DecodeText(c.bytes, c.whole);
      QVERIFY2(t.has_value() == (c.encoding != nullptr), c.tag);
      // Cases that are not text end here; reading an empty optional would be undefined.
      if (!t) continue;
      QCOMPARE(t->encoding, QLatin1String(c.encoding));
      QCOMPARE(t->text, c.text);
    }
  }

  void DumpsBytesAsHex() {
    const QString dump =
        ui::HexDump(QByteArray("Hello, world!\n\x00\xFF"
                               "ab",
                               18));
    // Sixteen bytes to a row, with a wider gap after the eighth. The line feed, the zero and the
    // ff appear as dots, and the short second row is padded so that its text column lines up with
    // the first.
    QCOMPARE(dump,
             Q("00000000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a 00 ff  |Hello, world!...|\n"
               "00000010  61 62                                             |ab|\n"));
  }

  void ShowsAPictureScaledToFit() {
    PreviewPane pane;
    pane.resize(120, 100);
    pane.show();
    QVERIFY(ShowAndWait(pane, Request(std::make_unique<MemoryData>(Jpeg(64, 48)), "?MG_0001.JPG")));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kPicture);
    // Picture() keeps the decoded size, however the label scales it for display.
    QCOMPARE(pane.Picture().size(), QSize(64, 48));
    QCOMPARE(pane.Encoding(), Q("JPEG"));
    QVERIFY(pane.Notice().isEmpty());
    const QLabel* view = pane.findChild<QLabel*>(QStringLiteral("previewPicture"));
    // Device-independent, because on a high-density screen the pixmap holds more pixels than the
    // label's own units.
    const QSize shown = view->pixmap().deviceIndependentSize().toSize();
    QVERIFY2(shown.width() <= view->width() && shown.height() <= view->height(),
             qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));

    // Too many pixels to keep: decoded to fit the bound.
    QImage wide(5000, 50, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    QVERIFY(
        ShowAndWait(pane, Request(std::make_unique<MemoryData>(Encoded(wide, "PNG")), "w.png")));
    // The width is the longer side, so it is the one that lands exactly on the bound.
    QCOMPARE(pane.Picture().width(), ui::kMaxPictureSide);
  }

  void ReadsEveryPictureFormatThereIsAReaderFor() {
    QImage image(12, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // A 1 x 1 GIF (Qt writes none).
    const QByteArray gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00"
        "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
        43);
    // The list depends on the image plugins installed, so a format without a reader is logged and
    // skipped instead of failing the test.
    const QList<QByteArray> readers = QImageReader::supportedImageFormats();
    struct Case {
      const char* format;
      QByteArray bytes;
      QSize size;
    } cases[] = {
        {"jpeg", Encoded(image, "JPG"), {12, 10}},  {"png", Encoded(image, "PNG"), {12, 10}},
        {"bmp", Encoded(image, "BMP"), {12, 10}},   {"gif", gif, {1, 1}},
        {"tiff", Encoded(image, "TIFF"), {12, 10}}, {"webp", Encoded(image, "WEBP"), {12, 10}},
    };
    for (const Case& c : cases) {
      if (!readers.contains(c.format)) {
        qInfo("no reader for %s here", c.format);
        continue;
      }
      // Catches a format Qt can read here but could not write, which would otherwise look like a
      // preview failure.
      QVERIFY2(!c.bytes.isEmpty(), c.format);
      MemoryData data(c.bytes);
      // A name that says nothing: the content tells.
      const ui::Preview p =
          ui::ReadPreview(data, {"f0001234", ui::FindCondition::kGood}, [] { return false; });
      QVERIFY2(p.kind == ui::Preview::Kind::kPicture, c.format);
      QCOMPARE(p.picture.size(), c.size);
      QCOMPARE(p.encoding, QString::fromLatin1(c.format).toUpper());
    }
  }

  void ShowsUtf16Text() {
    PreviewPane pane;
    // There is no byte order mark, so the order must be told from the content: 19 of the 21 code
    // units have a zero high byte, and only the two Chinese characters have none.
    const QString text = Q("Notes\r\nLine two: 恢复\r\n");
    QVERIFY(ShowAndWait(pane,
                        Request(std::make_unique<MemoryData>(Utf16(text, false, false)), "a.txt")));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kText);
    QCOMPARE(pane.Encoding(), Q("UTF-16LE"));
    QCOMPARE(pane.ShownText(), Q("Notes\nLine two: 恢复\n"));  // as the text field keeps lines
  }

  void ShowsTheFirst64KiBOfOtherDataAsHex() {
    PreviewPane pane;
    QVERIFY(
        ShowAndWait(pane, Request(std::make_unique<MemoryData>(Binary(100 * 1024)), "data.bin")));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kHex);
    const QStringList lines = pane.ShownText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 64 KiB at 16 bytes a row is 65536 / 16 = 4096 rows, and the last begins at 65520, which is
    // fff0.
    QCOMPARE(lines.size(), 4096);
    QVERIFY(
        lines.first().startsWith(Q("00000000  00 07 0e 15 1c 23 2a 31  38 3f 46 4d 54 5b 62 69")));
    QVERIFY(lines.last().startsWith(Q("0000fff0  ")));
    QCOMPARE(pane.Notice(), Q("只显示前 64 KiB."));

    // A name that promises a picture whose content is none.
    QVERIFY(ShowAndWait(pane, Request(std::make_unique<MemoryData>(Binary(100)), "IMG_1.JPG")));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kHex);
    QCOMPARE(pane.Notice(), Q("内容不是可识别的图片, 以十六进制显示."));
  }

  void SaysWhatCannotBeRead() {
    PreviewPane pane;
    // The engine refused the data.
    PreviewRequest refused;
    // No data object goes with this request; the reason alone has to produce the message.
    refused.refused = RecoverBase::kSpaceAllocated;
    refused.name = "gone.doc";
    QVERIFY(ShowAndWait(pane, std::move(refused)));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kMessage);
    QCOMPARE(pane.ShownText(), Q("无法读取此文件的数据: 文件所使用的磁盘空间已经被分配"));

    // Not one byte could be read.
    QVERIFY(ShowAndWait(pane, Request(std::make_unique<MemoryData>(Binary(500), 0), "x.bin")));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kMessage);
    QCOMPARE(pane.ShownText(), Q("无法读取此文件的数据: 无法从磁盘读取一些扇区"));

    // The read stopped on the way: what came is shown, and where it stopped said.
    QVERIFY(ShowAndWait(pane, Request(std::make_unique<MemoryData>(QByteArray(3000, 'a'), 1024,
                                                                   RecoverBase::kFragmented),
                                      "a.txt")));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kText);
    QCOMPARE(pane.ShownText(), QString(1024, QLatin1Char('a')));
    QCOMPARE(pane.Notice(), Q("读取在 1,024 字节处停止: 文件存在碎片, 无法完整读取"));

    // Every byte read, but the data says parts of it were missing.
    auto gaps = std::make_unique<MemoryData>(QByteArray(10, 'b'));
    // Set before the move, while the test still owns the data. Nothing stops this read, so Stop()
    // reports this value at the end.
    gaps->whole = RecoverBase::kIncompleteData;
    QVERIFY(ShowAndWait(pane, Request(std::move(gaps), "b.txt")));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kText);
    QCOMPARE(pane.Notice(), Q("文件的部分数据缺失, 缺失部分显示为零"));

    QVERIFY(ShowAndWait(pane, Request(std::make_unique<MemoryData>(QByteArray()), "empty.txt")));
    QCOMPARE(pane.ShownText(), Q("文件为空."));
  }

  void SaysSoOfAFairFind() {
    PreviewPane pane;
    QVERIFY(ShowAndWait(pane, Request(std::make_unique<MemoryData>(Jpeg(8, 8)), "f.jpg",
                                      ui::FindCondition::kFair)));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kPicture);
    QVERIFY(pane.Notice().startsWith(Q("此文件的恢复可能性为一般")));
    // isVisibleTo, since this pane is never shown and isVisible would be false for all its
    // children.
    QVERIFY(pane.findChild<QLabel*>(QStringLiteral("previewNotice"))->isVisibleTo(&pane));
  }

  // The window's thread only hands the read over; a new selection cancels the read
  // of the one before, whose preview is never shown.
  void ANewSelectionCancelsTheOldRead() {
    PreviewPane pane;
    QByteArray big = Jpeg(16, 16);
    // The picture stays at the front and zeros pad it to the preview limit, so it still decodes
    // but takes many slow reads.
    big.resize(static_cast<qsizetype>(ui::kMaxPreviewBytes), '\0');
    auto slow = std::make_unique<MemoryData>(big);
    slow->delay = std::chrono::milliseconds(40);
    // Ownership moves to the pane below, so this pointer is good only while the first read lives;
    // it is not used after the second ShowFind.
    MemoryData* old = slow.get();
    std::atomic<bool> oldGone{false};
    slow->gone = &oldGone;
    QSignalSpy shown(&pane, &PreviewPane::previewShown);
    pane.ShowFind(Request(std::move(slow), "big.jpg"));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kReading);
    QTRY_VERIFY(old->calls.load() >= 2);  // well into the picture's 16 reads
    pane.ShowFind(Request(std::make_unique<MemoryData>(QByteArray("next")), "next.txt"));
    QVERIFY(shown.wait(10000));
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kText);
    QCOMPARE(pane.ShownText(), Q("next"));
    QVERIFY(oldGone.load());
    // Gives a late signal from the cancelled read time to arrive, so that the count below would
    // show it.
    QTest::qWait(50);
    QCOMPARE(shown.count(), 1);
  }

  void CancelAndWaitLeavesNoReadBehind() {
    PreviewPane pane;
    QByteArray big = Jpeg(16, 16);
    big.resize(static_cast<qsizetype>(ui::kMaxPreviewBytes), '\0');
    auto slow = std::make_unique<MemoryData>(big);
    slow->delay = std::chrono::milliseconds(40);
    MemoryData* data = slow.get();
    std::atomic<bool> gone{false};
    slow->gone = &gone;
    QSignalSpy shown(&pane, &PreviewPane::previewShown);
    pane.ShowFind(Request(std::move(slow), "big.jpg"));
    QTRY_VERIFY(data->calls.load() >= 1);
    pane.CancelAndWait();
    // Checked without running the event loop first: the data must already be destroyed when
    // CancelAndWait returns.
    QVERIFY(gone.load());
    QTest::qWait(50);
    QCOMPARE(shown.count(), 0);
    pane.ShowFolderSelected();
    QCOMPARE(pane.Shown(), PreviewPane::Showing::kMessage);
    QCOMPARE(pane.ShownText(), Q("文件夹没有预览."));
  }

  void EveryPartHasAnAccessibleName() {
    PreviewPane pane;
    QVERIFY(!pane.accessibleName().isEmpty());
    int parts = 0;
    for (QWidget* w : pane.findChildren<QWidget*>()) {
      // Qt's widgets create inner children of their own; only the parts named by the pane are
      // checked.
      if (!w->objectName().startsWith(QLatin1String("preview"))) continue;
      ++parts;
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
    // Without this count the loop would pass even if no name matched. Adding or removing a named
    // part means changing the number.
    QCOMPARE(parts, 6);
  }
};

}  // namespace tvo::uitest

// Creates the QApplication that the widgets need. The include after it brings in the meta-object
// code, as the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tvo::uitest::PreviewTest)
#include "preview_test.moc"
