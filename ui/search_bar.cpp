#include "ui/search_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStringList>
#include <QToolButton>
#include <cmath>

namespace tvo::ui {

namespace {

// --- texts
constexpr const char* kPatternName = "名称或模式";  // Name or pattern
constexpr const char* kPatternHint =
    "搜索名称, 如 IMG 或 *.jpg 或 DCIM/**";            // Search names, e.g. IMG or *.jpg or DCIM/**
constexpr const char* kClearPatternName = "清除文字";  // Clear the text
constexpr const char* kTypesName = "文件类型";         // File types
constexpr const char* kAllTypes = "所有类型";          // All types
constexpr const char* kNoTypes = "无类型";             // No type
constexpr const char* kSizeLabel = "大小";             // Size
constexpr const char* kMinSizeName = "最小大小";       // Smallest size
constexpr const char* kMaxSizeName = "最大大小";       // Largest size
constexpr const char* kMinSizeHint = "最小";           // min
constexpr const char* kMaxSizeHint = "最大";           // max
constexpr const char* kSizeTip =
    "如 500 KB 或 2 MB; 留空表示不限";  // e.g. 500 KB or 2 MB; empty for no limit
constexpr const char* kSizeNotUnderstood =
    "无法识别的大小, 如 500 KB 或 2 MB";               // Size not understood; e.g. 500 KB or 2 MB
constexpr const char* kSizeDash = "–";                 // the dash between the two sizes
constexpr const char* kDateOn = "修改日期";            // Modified
constexpr const char* kDateOnName = "按修改日期筛选";  // Filter by modification date
constexpr const char* kFromName = "修改日期从";        // Modified from
constexpr const char* kToName = "修改日期到";          // Modified to
constexpr const char* kConditionName = "恢复可能性";   // Condition
constexpr const char* kGoodOnly = "仅良好";            // Good only
constexpr const char* kIncludeFair = "包括一般";       // Include fair
constexpr const char* kIncludeOverwritten = "包括已覆盖";  // Include overwritten
constexpr const char* kClear = "清除";                     // Clear
constexpr const char* kClearName = "清除筛选";             // Clear the filter
constexpr const char* kBytesWord = "字节";  // bytes (a unit a size may be typed with)

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

int ConditionItem(ConditionChoice c) { return static_cast<int>(c); }

// The dates the fields show: the first second of the first day and the last of the
// last, in this machine's time, as the list shows the dates.
int64_t StartOfDay(const QDate& d) { return QDateTime(d, QTime(0, 0)).toSecsSinceEpoch(); }
int64_t EndOfDay(const QDate& d) { return QDateTime(d, QTime(23, 59, 59)).toSecsSinceEpoch(); }
QDate DayOf(int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds).date(); }

}  // namespace

TypedSize ParseTypedSize(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  static const QRegularExpression form(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*([^0-9\\s.]*)$"));
  const QRegularExpressionMatch m = form.match(t);
  if (!m.hasMatch()) return {false, std::nullopt};
  const QString unit = m.captured(2).toLower();
  int power = -1;
  if (unit.isEmpty() || unit == QLatin1String("b") || unit == U(kBytesWord)) power = 0;
  const char* const prefixes[] = {"k", "m", "g", "t", "p"};
  for (int p = 0; p < 5 && power < 0; ++p) {
    const QString x = QLatin1String(prefixes[p]);
    if (unit == x || unit == x + QLatin1Char('b') || unit == x + QLatin1String("ib")) power = p + 1;
  }
  if (power < 0) return {false, std::nullopt};
  const QString number = m.captured(1);
  if (power == 0) {
    // Whole bytes: no fraction, no more than fits.
    bool ok = false;
    const qulonglong v = number.toULongLong(&ok);
    if (!ok) return {false, std::nullopt};
    return {true, static_cast<uint64_t>(v)};
  }
  bool ok = false;
  const double v = std::round(number.toDouble(&ok) * std::pow(1024.0, power));
  // 2^64 and more do not fit.
  if (!ok || !(v < 18446744073709551616.0)) return {false, std::nullopt};
  return {true, static_cast<uint64_t>(v)};
}

SearchBar::SearchBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SearchBar"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);

  pattern_ = new QLineEdit(this);
  pattern_->setObjectName(QStringLiteral("searchPattern"));
  pattern_->setAccessibleName(U(kPatternName));
  pattern_->setPlaceholderText(U(kPatternHint));
  pattern_->setClearButtonEnabled(true);
  // The field's own clear button.
  for (QToolButton* b : pattern_->findChildren<QToolButton*>()) {
    b->setAccessibleName(U(kClearPatternName));
    b->setToolTip(U(kClearPatternName));
  }
  row->addWidget(pattern_, 3);

  types_ = new QToolButton(this);
  types_->setObjectName(QStringLiteral("searchTypes"));
  types_->setAccessibleName(U(kTypesName));
  types_->setPopupMode(QToolButton::InstantPopup);
  types_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* menu = new QMenu(types_);
  menu->setAccessibleName(U(kTypesName));
  allTypes_ = menu->addAction(U(kAllTypes));
  menu->addSeparator();
  for (int g = 0; g < kTypeGroupCount; ++g) {
    QAction* a = menu->addAction(U(TypeGroupName(static_cast<TypeGroup>(g))));
    a->setCheckable(true);
    a->setChecked(true);
    groupActions_[g] = a;
    connect(a, &QAction::toggled, this, [this] {
      ShowTypesText();
      Changed();
    });
  }
  connect(allTypes_, &QAction::triggered, this, [this] {
    quiet_ = true;
    for (QAction* a : groupActions_) a->setChecked(true);
    quiet_ = false;
    ShowTypesText();
    Changed();
  });
  types_->setMenu(menu);
  row->addWidget(types_);

  auto* sizeLabel = new QLabel(U(kSizeLabel), this);
  row->addWidget(sizeLabel);
  const auto sizeField = [this, row](const char* objectName, const char* name, const char* hint) {
    auto* f = new QLineEdit(this);
    f->setObjectName(QLatin1String(objectName));
    f->setAccessibleName(U(name));
    f->setPlaceholderText(U(hint));
    f->setToolTip(U(kSizeTip));
    f->setMaximumWidth(90);
    row->addWidget(f);
    return f;
  };
  minSize_ = sizeField("searchMinSize", kMinSizeName, kMinSizeHint);
  sizeLabel->setBuddy(minSize_);
  row->addWidget(new QLabel(U(kSizeDash), this));
  maxSize_ = sizeField("searchMaxSize", kMaxSizeName, kMaxSizeHint);

  dateOn_ = new QCheckBox(U(kDateOn), this);
  dateOn_->setObjectName(QStringLiteral("searchDateOn"));
  dateOn_->setAccessibleName(U(kDateOnName));
  row->addWidget(dateOn_);
  const auto dateField = [this, row](const char* objectName, const char* name, const QDate& d) {
    auto* f = new QDateEdit(d, this);
    f->setObjectName(QLatin1String(objectName));
    f->setAccessibleName(U(name));
    f->setCalendarPopup(true);
    f->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    f->setEnabled(false);
    row->addWidget(f);
    return f;
  };
  const QDate today = QDate::currentDate();
  from_ = dateField("searchFrom", kFromName, today.addYears(-1));
  row->addWidget(new QLabel(U(kSizeDash), this));
  to_ = dateField("searchTo", kToName, today);

  condition_ = new QComboBox(this);
  condition_->setObjectName(QStringLiteral("searchCondition"));
  condition_->setAccessibleName(U(kConditionName));
  condition_->addItem(U(kGoodOnly));
  condition_->addItem(U(kIncludeFair));
  condition_->addItem(U(kIncludeOverwritten));
  condition_->setCurrentIndex(ConditionItem(ConditionChoice::kIncludeFair));
  row->addWidget(condition_);

  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("searchClear"));
  clear_->setText(U(kClear));
  clear_->setAccessibleName(U(kClearName));
  row->addWidget(clear_);

  typing_.setSingleShot(true);
  typing_.setInterval(kTypingPauseMs);
  connect(&typing_, &QTimer::timeout, this, &SearchBar::TellIfChanged);
  connect(pattern_, &QLineEdit::textChanged, this, &SearchBar::TypedChanged);
  for (QLineEdit* f : {minSize_, maxSize_})
    connect(f, &QLineEdit::textChanged, this, [this, f] {
      ShowSizeValidity(f);
      TypedChanged();
    });
  // Enter tells at once.
  for (QLineEdit* f : {pattern_, minSize_, maxSize_})
    connect(f, &QLineEdit::returnPressed, this, &SearchBar::TellIfChanged);
  connect(dateOn_, &QCheckBox::toggled, this, [this](bool on) {
    from_->setEnabled(on);
    to_->setEnabled(on);
    Changed();
  });
  for (QDateEdit* f : {from_, to_}) connect(f, &QDateEdit::dateChanged, this, &SearchBar::Changed);
  connect(condition_, &QComboBox::currentIndexChanged, this, &SearchBar::Changed);
  connect(clear_, &QToolButton::clicked, this, &SearchBar::Clear);
  ShowTypesText();
}

FindsFilter SearchBar::Filter() const {
  FindsFilter f;
  f.pattern = pattern_->text().trimmed().toStdString();
  f.groups = 0;
  for (int g = 0; g < kTypeGroupCount; ++g)
    if (groupActions_[g]->isChecked()) f.groups |= GroupBit(static_cast<TypeGroup>(g));
  f.minSize = ParseTypedSize(minSize_->text()).value;
  f.maxSize = ParseTypedSize(maxSize_->text()).value;
  if (dateOn_->isChecked()) {
    f.modifiedFrom = StartOfDay(from_->date());
    f.modifiedTo = EndOfDay(to_->date());
  }
  f.condition = static_cast<ConditionChoice>(condition_->currentIndex());
  return f;
}

void SearchBar::SetFilter(const FindsFilter& filter) {
  quiet_ = true;
  pattern_->setText(QString::fromStdString(filter.pattern));
  for (int g = 0; g < kTypeGroupCount; ++g)
    groupActions_[g]->setChecked((filter.groups & GroupBit(static_cast<TypeGroup>(g))) != 0);
  minSize_->setText(filter.minSize ? QString::number(*filter.minSize) : QString());
  maxSize_->setText(filter.maxSize ? QString::number(*filter.maxSize) : QString());
  const bool dated = filter.modifiedFrom || filter.modifiedTo;
  dateOn_->setChecked(dated);
  if (filter.modifiedFrom) from_->setDate(DayOf(*filter.modifiedFrom));
  if (filter.modifiedTo) to_->setDate(DayOf(*filter.modifiedTo));
  condition_->setCurrentIndex(ConditionItem(filter.condition));
  quiet_ = false;
  ShowTypesText();
  typing_.stop();
  TellIfChanged();
}

void SearchBar::Clear() {
  FindsFilter none;
  SetFilter(none);
}

void SearchBar::FocusPattern() {
  pattern_->setFocus(Qt::ShortcutFocusReason);
  pattern_->selectAll();
}

void SearchBar::Changed() {
  if (quiet_) return;
  typing_.stop();
  TellIfChanged();
}

void SearchBar::TypedChanged() {
  if (!quiet_) typing_.start();
}

void SearchBar::TellIfChanged() {
  const FindsFilter now = Filter();
  if (now == told_) return;
  told_ = now;
  emit filterChanged(told_);
}

void SearchBar::ShowSizeValidity(QLineEdit* field) {
  const bool valid = ParseTypedSize(field->text()).valid;
  field->setProperty("tvoInvalid", !valid);
  field->setToolTip(U(valid ? kSizeTip : kSizeNotUnderstood));
  field->setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { color: #b3261e; }"));
}

void SearchBar::ShowTypesText() {
  QStringList chosen;
  for (int g = 0; g < kTypeGroupCount; ++g)
    if (groupActions_[g]->isChecked()) chosen << U(TypeGroupName(static_cast<TypeGroup>(g)));
  if (chosen.size() == kTypeGroupCount)
    types_->setText(U(kAllTypes));
  else if (chosen.isEmpty())
    types_->setText(U(kNoTypes));
  else
    types_->setText(chosen.join(QStringLiteral(", ")));
}

}  // namespace tvo::ui
