#include "ui/preview_pane.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/finds_model.h"

namespace tvo::ui {

namespace {

// --- texts
constexpr const char* kPaneName = "预览";            // Preview
constexpr const char* kNoticeName = "预览说明";      // Preview notes
constexpr const char* kMessageName = "预览信息";     // Preview message
constexpr const char* kPictureName = "预览图片";     // Preview picture
constexpr const char* kTextName = "预览文本";        // Preview text
constexpr const char* kHexName = "预览十六进制";     // Preview hex
constexpr const char* kInfoName = "预览的文件信息";  // About the previewed file
constexpr const char* kNothing =
    "选择一个文件以预览它的内容.";                        // Select a file to preview its content.
constexpr const char* kReading = "正在读取…";             // Reading…
constexpr const char* kFolder = "文件夹没有预览.";        // A folder has no preview.
constexpr const char* kHexInfo = "十六进制";              // Hex
constexpr const char* kInfoFormat = "%1 · %2";            // "<what> · <size>"
constexpr const char* kPictureInfo = "%1 图像, %2 × %3";  // "<format> image, <w> × <h>"

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QPlainTextEdit* ReadOnlyText(QWidget* parent, const char* name) {
  auto* t = new QPlainTextEdit(parent);
  t->setReadOnly(true);
  t->setAccessibleName(U(name));
  t->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  t->setUndoRedoEnabled(false);
  return t;
}

}  // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PreviewPane"));
  setAccessibleName(U(kPaneName));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("previewNotice"));
  notice_->setAccessibleName(U(kNoticeName));
  notice_->setWordWrap(true);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setStyleSheet(
      QStringLiteral("QLabel { background: #fff4ce; color: #5c3c00; padding: 4px; }"));
  notice_->hide();
  column->addWidget(notice_);

  stack_ = new QStackedWidget(this);
  message_ = new QLabel(stack_);
  message_->setObjectName(QStringLiteral("previewMessage"));
  message_->setAccessibleName(U(kMessageName));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  pictureView_ = new QLabel(stack_);
  pictureView_->setObjectName(QStringLiteral("previewPicture"));
  pictureView_->setAccessibleName(U(kPictureName));
  pictureView_->setAlignment(Qt::AlignCenter);
  pictureView_->setMinimumSize(1, 1);
  // The picture is fitted to the pane, never the pane to the picture.
  pictureView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  text_ = ReadOnlyText(stack_, kTextName);
  text_->setObjectName(QStringLiteral("previewText"));
  hex_ = ReadOnlyText(stack_, kHexName);
  hex_->setObjectName(QStringLiteral("previewHex"));
  hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
  hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  for (QWidget* w : {static_cast<QWidget*>(message_), static_cast<QWidget*>(pictureView_),
                     static_cast<QWidget*>(text_), static_cast<QWidget*>(hex_)})
    stack_->addWidget(w);
  column->addWidget(stack_, 1);

  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("previewInfo"));
  info_->setAccessibleName(U(kInfoName));
  info_->setTextFormat(Qt::PlainText);
  column->addWidget(info_);

  ShowMessage(U(kNothing), Showing::kNothing);
  reader_ = std::thread([this] { Work(); });
}

PreviewPane::~PreviewPane() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    ++generation_;
  }
  wake_.notify_all();
  reader_.join();
}

void PreviewPane::ShowFind(PreviewRequest request) {
  std::unique_ptr<FindData> dropped;  // the data of the one that waited: let go outside the lock
  {
    std::lock_guard lock(mutex_);
    const uint64_t generation = ++generation_;
    if (waiting_) dropped = std::move(waiting_->request.data);
    waiting_ = Job{generation, std::move(request)};
  }
  wake_.notify_all();
  dropped.reset();
  ShowMessage(U(kReading), Showing::kReading);
}

void PreviewPane::ShowFolderSelected() {
  CancelAndWait();
  ShowMessage(U(kFolder), Showing::kMessage);
}

void PreviewPane::Clear() {
  CancelAndWait();
  ShowMessage(U(kNothing), Showing::kNothing);
}

void PreviewPane::CancelAndWait() {
  std::unique_ptr<FindData> dropped;
  {
    std::unique_lock lock(mutex_);
    ++generation_;
    if (waiting_) dropped = std::move(waiting_->request.data);
    waiting_.reset();
    idle_.wait(lock, [this] { return !busy_; });
  }
  dropped.reset();
}

void PreviewPane::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || waiting_.has_value(); });
      if (quit_) return;
      job = std::move(*waiting_);
      waiting_.reset();
      busy_ = true;
    }
    const uint64_t generation = job.generation;
    const auto cancelled = [this, generation] { return generation_.load() != generation; };
    Preview preview;
    if (job.request.data) {
      PreviewSubject subject{job.request.name, job.request.condition};
      preview = ReadPreview(*job.request.data, subject, cancelled);
    } else {
      preview = RefusedPreview(job.request.refused);
    }
    // The data goes before the pane is told that no read runs.
    job.request.data.reset();
    if (!cancelled())
      QMetaObject::invokeMethod(
          this,
          [this, generation, p = std::move(preview)]() mutable {
            Present(generation, std::move(p));
          },
          Qt::QueuedConnection);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    idle_.notify_all();
  }
}

void PreviewPane::Present(uint64_t generation, Preview preview) {
  if (generation != generation_.load()) return;  // another find was chosen since
  notice_->setText(preview.notice);
  notice_->setVisible(!preview.notice.isEmpty());
  encoding_ = preview.encoding;
  const QString size = SizeText(preview.size);
  picture_ = QImage();
  switch (preview.kind) {
    case Preview::Kind::kMessage:
      message_->setText(preview.text);
      stack_->setCurrentWidget(message_);
      shown_ = Showing::kMessage;
      info_->setText(size);
      break;
    case Preview::Kind::kPicture:
      picture_ = std::move(preview.picture);
      stack_->setCurrentWidget(pictureView_);
      shown_ = Showing::kPicture;
      info_->setText(U(kInfoFormat)
                         .arg(U(kPictureInfo)
                                  .arg(preview.encoding)
                                  .arg(picture_.width())
                                  .arg(picture_.height()),
                              size));
      FitPicture();
      break;
    case Preview::Kind::kText:
      text_->setPlainText(preview.text);
      stack_->setCurrentWidget(text_);
      shown_ = Showing::kText;
      info_->setText(U(kInfoFormat).arg(preview.encoding, size));
      break;
    case Preview::Kind::kHex:
      hex_->setPlainText(preview.text);
      stack_->setCurrentWidget(hex_);
      shown_ = Showing::kHex;
      info_->setText(U(kInfoFormat).arg(U(kHexInfo), size));
      break;
  }
  emit previewShown();
}

void PreviewPane::ShowMessage(const QString& text, Showing as) {
  notice_->clear();
  notice_->hide();
  info_->clear();
  picture_ = QImage();
  pictureView_->clear();
  text_->clear();
  hex_->clear();
  encoding_.clear();
  message_->setText(text);
  stack_->setCurrentWidget(message_);
  shown_ = as;
}

void PreviewPane::FitPicture() {
  if (picture_.isNull()) return;
  const qreal dpr = devicePixelRatioF();
  const QSize room = pictureView_->contentsRect().size() * dpr;
  // Scaled down to fit, never up; drawn at the screen's own pixels.
  QImage shown = picture_;
  if (room.isValid() && !room.isEmpty() &&
      (picture_.width() > room.width() || picture_.height() > room.height()))
    shown = picture_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap pixmap = QPixmap::fromImage(shown);
  pixmap.setDevicePixelRatio(dpr);
  pictureView_->setPixmap(pixmap);
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (shown_ == Showing::kPicture) FitPicture();
}

QString PreviewPane::ShownText() const {
  switch (shown_) {
    case Showing::kText: return text_->toPlainText();
    case Showing::kHex: return hex_->toPlainText();
    case Showing::kNothing:
    case Showing::kReading:
    case Showing::kMessage: return message_->text();
    case Showing::kPicture: break;
  }
  return {};
}

QString PreviewPane::Notice() const { return notice_->text(); }

QString PreviewPane::Encoding() const { return encoding_; }

}  // namespace tvo::ui
