// The bar above the list of finds that sets its filter: a name pattern, the type
// groups, a size range, a range of modification dates and the conditions to
// include. It tells each change by filterChanged, the typed fields a moment after
// the last key.
//
//   auto* bar = new SearchBar(this);
//   connect(bar, &SearchBar::filterChanged, proxy, &FindsProxy::SetFilter);
//   new QShortcut(QKeySequence::Find, this, [bar] { bar->FocusPattern(); });
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "ui/finds_filter.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QToolButton;

namespace tvo::ui {

// A size as typed: "", "1500", "1.5 KB", "2m", "3 GiB", "100 字节" (units of 1024,
// any case). valid is false for any other text; value is empty for no text.
struct TypedSize {
  bool valid = true;
  std::optional<uint64_t> value;
};
TypedSize ParseTypedSize(const QString& text);

class SearchBar : public QWidget {
  Q_OBJECT
 public:
  explicit SearchBar(QWidget* parent = nullptr);

  // The filter the controls show now (a size not understood sets no bound).
  FindsFilter Filter() const;
  // Shows the filter in the controls (one filterChanged, when it differs).
  void SetFilter(const FindsFilter& filter);
  // Ctrl+F: the keyboard focus to the pattern field, its text selected.
  void FocusPattern();
  // Every control back to the filter that lets everything but the overwritten through.
  void Clear();

  // How long after the last key in a typed field the filter is told, in ms.
  static constexpr int kTypingPauseMs = 150;

 signals:
  void filterChanged(const tvo::ui::FindsFilter& filter);

 private:
  void Changed();       // a control that is not typed in changed
  void TypedChanged();  // a typed field changed: told after a pause
  void TellIfChanged();
  void ShowSizeValidity(QLineEdit* field);
  void ShowTypesText();

  QLineEdit* pattern_;
  QToolButton* types_;
  QAction* allTypes_;
  QAction* groupActions_[kTypeGroupCount];
  QLineEdit* minSize_;
  QLineEdit* maxSize_;
  QCheckBox* dateOn_;
  QDateEdit* from_;
  QDateEdit* to_;
  QComboBox* condition_;
  QToolButton* clear_;
  QTimer typing_;
  FindsFilter told_;    // the filter last told
  bool quiet_ = false;  // while SetFilter or Clear moves the controls
};

}  // namespace tvo::ui
