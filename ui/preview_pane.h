// The pane beside the list that shows the selected find's data as the recovery
// would write it: a picture scaled to fit, a text, or the first bytes as hex, with
// what the pane must say about it (a fair condition, a read that stopped). The data
// is read on the pane's own thread, so that the window stays smooth; a new
// selection cancels the read of the one before.
//
//   PreviewRequest r;
//   r.data = engineScan->OpenData(entry, &r.refused);   // null: r.refused says why
//   r.name = entry.name.str();
//   r.condition = row.condition;
//   pane->ShowFind(std::move(r));
//   ...
//   pane->CancelAndWait();   // before the scan whose data it reads goes away
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fs/engine.h"
#include "ui/find_row.h"
#include "ui/preview_content.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace tvo::ui {

struct PreviewRequest {
  std::unique_ptr<FindData> data;                 // null: the data cannot be had
  RecoverBase refused = RecoverBase::kReadError;  // why, when data is null
  std::string name;
  FindCondition condition = FindCondition::kGood;
};

class PreviewPane : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewPane(QWidget* parent = nullptr);
  ~PreviewPane() override;

  // Reads the find's data on the pane's thread and shows it; the read of the find
  // before is cancelled, and its preview never shown.
  void ShowFind(PreviewRequest request);
  // A folder is selected: it has no preview.
  void ShowFolderSelected();
  // Nothing selected.
  void Clear();
  // Cancels the read and returns once no read runs or waits: no FindData given to
  // the pane is alive after it.
  void CancelAndWait();

  // What the pane shows.
  enum class Showing { kNothing, kReading, kMessage, kPicture, kText, kHex };
  Showing Shown() const { return shown_; }
  QString ShownText() const;                   // the message, the text or the dump
  QString Notice() const;                      // what it says above the preview
  QImage Picture() const { return picture_; }  // as decoded, before it is scaled to fit
  QString Encoding() const;

 signals:
  // A find's preview is shown (after ShowFind, once its read has ended).
  void previewShown();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Job {
    uint64_t generation;
    PreviewRequest request;
  };
  void Work();
  void Present(uint64_t generation, Preview preview);
  void ShowMessage(const QString& text, Showing as);
  void FitPicture();

  QLabel* notice_;
  QStackedWidget* stack_;
  QLabel* message_;
  QLabel* pictureView_;
  QPlainTextEdit* text_;
  QPlainTextEdit* hex_;
  QLabel* info_;
  QImage picture_;
  Showing shown_ = Showing::kNothing;
  QString encoding_;

  // The reader: one thread, one job waiting at most.
  std::atomic<uint64_t> generation_{0};
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<Job> waiting_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread reader_;
};

}  // namespace tvo::ui
