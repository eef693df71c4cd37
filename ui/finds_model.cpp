/*
 * Copies the table of finds into rows and shows them sorted and filtered. FindsModel::Refresh
 * takes settled records in batches under the table's lock, and TakeRecords turns them into
 * FindRows while following the folder tree by depth; rows are appended in table order until a
 * reset. FindsProxy keeps order_, a sorted list of all model rows, and derives from it visible_
 * and its inverse viewRow_ for the current folder and filter. Changes to scope, filter or sorting
 * pass through Relayout, which carries selections over.
 */
#include "ui/finds_model.h"

#include <QLocale>
#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>
#include <utility>

#include "scan/file_types.h"
#include "ui/type_icons.h"

namespace tvo::ui {

namespace {

// --- texts
constexpr const char* kTitleName = "名称";             // Name
constexpr const char* kTitleSize = "大小";             // Size
constexpr const char* kTitleCondition = "恢复可能性";  // Condition
constexpr const char* kTitleModified = "修改时间";     // Modified
constexpr const char* kTitleCreated = "创建时间";      // Created
constexpr const char* kTitleAccessed = "访问时间";     // Accessed
constexpr const char* kTitleType = "类型";             // Type
constexpr const char* kTitleStartCluster = "起始簇";   // Start cluster
constexpr const char* kTitleStartSector = "起始扇区";  // Start sector
constexpr const char* kTitlePath = "路径";             // Path
constexpr const char* kFolderType = "文件夹";          // Folder (the type column of a folder)
constexpr const char* kBytesUnit = "字节";             // bytes

// How many records are copied under one hold of the table's lock.
constexpr int64_t kBatchRecords = 16384;
// From how many rows on the filter is run on several threads, and on how many.
constexpr int kParallelRows = 32768;
constexpr unsigned kMaxThreads = 8;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A folder in use on NTFS counts as a folder too; TakeRecords later tells the deleted kind from
// the others.
bool IsFolderKind(int32_t kind) {
  return kind == kKindFolder || kind == kKindDeletedFolder || kind == kKindNtfsFolderInUse;
}

// Where the table is settled: the lost-folder scan's candidate record, from which
// on it still changes the records, or the end.
int64_t SettledEnd(const FoundEntryTable& table, int64_t from) {
  // Searches backwards, so the last candidate at or after from is the one returned. The caller
  // must hold the table's lock.
  const int64_t size = table.GetSize();
  for (int64_t i = size - 1; i >= from; --i)
    if (table[i].role == EntryRole::kFolderCandidate) return i;
  return size;
}

// Threads for a pass over n rows.
int ThreadsFor(int64_t n) {
  if (n < kParallelRows) return 1;
  // hardware_concurrency may return 0 when it is not known; the clamp makes that 1.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads));
}

// std::sort on several threads: each sorts a part, then the parts are merged in
// pairs, the merges of each round side by side.
template <typename It, typename Less>
void SortOnThreads(It first, It last, Less less) {
  const int threads = ThreadsFor(last - first);
  if (threads <= 1) {
    std::sort(first, last, less);
    return;
  }
  const auto n = last - first;
  std::vector<It> bounds;
  // Cuts the range into nearly equal parts: 40000 items on 8 threads give bounds 0, 5000, 10000
  // and so on to 40000. Multiplying before dividing spreads the remainder.
  for (int t = 0; t <= threads; ++t) bounds.push_back(first + n * t / threads);
  {
    // The calling thread sorts part 0 itself, and the end of this scope joins the others; merging
    // may not begin before every part is sorted.
    std::vector<std::jthread> parts;
    for (size_t k = 1; k + 1 < bounds.size(); ++k)
      parts.emplace_back([=] { std::sort(bounds[k], bounds[k + 1], less); });
    std::sort(bounds[0], bounds[1], less);
  }
  // Eight parts have 9 bounds, which shrink to 5, 3 and then 2, at which point one sorted range is
  // left.
  while (bounds.size() > 2) {
    std::vector<It> next;
    std::vector<std::jthread> merges;
    size_t k = 0;
    for (; k + 2 < bounds.size(); k += 2) {
      // The lambda captures its own copy of bounds and k, so both can change here while the merge
      // runs. The threads are joined when merges goes out of scope, at the end of the round.
      merges.emplace_back(
          [=] { std::inplace_merge(bounds[k], bounds[k + 1], bounds[k + 2], less); });
      next.push_back(bounds[k]);
    }
    if (k + 1 < bounds.size()) next.push_back(bounds[k]);  // a part left over: merged next round
    next.push_back(bounds.back());
    bounds = std::move(next);
  }
}

QString FullPath(const std::string& folderPath, const std::string& name) {
  return folderPath.empty() ? QString::fromStdString(name)
                            : QString::fromStdString(folderPath + "/" + name);
}

// A tooltip shows text that looks like markup as markup: a name from the disk is
// given as escaped text inside markup of our own, so that it always shows as it is.
QString PlainTip(const QString& text) {
  return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

}  // namespace

// The returned functions keep a pointer to the engine, so it must outlive every copy of them,
// including the one FindsModel stores. contentKindOf stays unset, and TakeRecords then types files
// with an empty content kind.
FindFacts FactsOfEngine(const Engine& engine, std::function<QString(FindCondition)> conditionText) {
  FindFacts f;
  const Engine* e = &engine;
  f.conditionOf = [e](const FoundEntry& entry) { return FindConditionOf(e->ConditionOf(entry)); };
  f.startOf = [e](const FoundEntry& entry) { return e->StartOf(entry); };
  f.createdOf = [](const FoundEntry& entry) { return entry.created; };
  f.conditionText = std::move(conditionText);
  f.startKind = engine.StartColumnKind();
  return f;
}

QString SizeText(uint64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + QLatin1Char(' ') + U(kBytesUnit);
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // 1536 bytes give 1.5 and print as "1.5 KB"; 204800 bytes give 200 and print without a decimal
  // as "200 KB".
  double v = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // 1023.96 KB would print as "1024.0 KB": it is shown as the next unit.
  while (v >= 1023.95 && unit + 1 < static_cast<int>(std::size(kUnits))) {
    v /= 1024.0;
    ++unit;
  }
  const int decimals = v < 100.0 ? 1 : 0;
  return QString::number(v, 'f', decimals) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString ExactSizeText(uint64_t bytes) {
  QString digits = QString::number(bytes);
  // Works from the right, so earlier insertions do not move the places still to come: "1234567"
  // becomes "1234,567", then "1,234,567". Stopping at 0 keeps a comma off the front of "123".
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits + QLatin1Char(' ') + U(kBytesUnit);
}

// --- FindsModel

FindsModel::FindsModel(QObject* parent) : QAbstractTableModel(parent) {
  connect(&timer_, &QTimer::timeout, this, &FindsModel::Refresh);
  Clear();
}

// Puts back the state of a model that has read nothing. It emits no signals, so a caller with
// views attached must wrap it in a model reset, as SetTable does.
void FindsModel::Clear() {
  rows_.clear();
  // Path id 0 is the root's empty path. The two lists run in parallel: an id indexes both.
  paths_.assign(1, std::string());
  foldedPaths_.assign(1, std::string());
  marks_.clear();
  markedCount_ = 0;
  next_ = 0;
  open_.clear();
  afterFirstScan_ = false;
}

void FindsModel::SetTable(const FoundEntryTable* table, FindFacts facts) {
  beginResetModel();
  Clear();
  table_ = table;
  facts_ = std::move(facts);
  endResetModel();
  // Called after the reset has ended, so the first rows reach the views as an ordinary insertion.
  Refresh();
}

void FindsModel::SetFollowing(bool on, int intervalMs) {
  if (on) {
    timer_.start(intervalMs);
    return;
  }
  timer_.stop();
  // Takes what was added since the last tick of the timer.
  Refresh();
}

// Reads on from next_ to the settled end, collecting all new rows before telling the views once.
// The lock is held for copying a batch and released for the slower work of folding names and
// finding types.
void FindsModel::Refresh() {
  if (!table_) return;
  std::vector<FindRow> added;
  std::vector<FoundEntry> batch;
  bool emptied = false;
  int64_t settled = -1;
  for (;;) {
    const int64_t first = next_;
    {
      std::lock_guard lock(table_->Mutex());
      const int64_t size = table_->GetSize();
      // The table has fewer records than were already read, so it was started afresh.
      if (size < next_) {
        emptied = true;
        break;
      }
      // What is settled stays so (the scan changes only what follows it), so it
      // is looked for once per call.
      if (settled < 0) settled = SettledEnd(*table_, next_);
      const int64_t end = std::min(settled, next_ + kBatchRecords);
      batch.clear();
      batch.reserve(static_cast<size_t>(std::max<int64_t>(end - next_, 0)));
      for (int64_t i = next_; i < end; ++i) batch.push_back((*table_)[i]);
      // Moves on under the same lock as the copy. The max keeps it from going back when the
      // settled end lies before it.
      next_ = std::max(end, next_);
    }
    // Nothing more is settled. This is how the loop ends when the table was not emptied.
    if (batch.empty()) break;
    TakeRecords(batch, first, added);
  }
  if (emptied) {
    // The table was emptied for a new scan: its rows start again.
    const FoundEntryTable* table = table_;
    // A copy, because SetTable moves its argument into facts_. Rows gathered in added are dropped;
    // SetTable clears the reading state and reads from record 0.
    FindFacts facts = facts_;
    SetTable(table, std::move(facts));
    return;
  }
  if (added.empty()) return;
  const int first = RowCount();
  beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  // marks_ must be as long as rows_ before endInsertRows, since views may then ask for the new
  // rows' check states.
  marks_.resize(rows_.size(), 0);
  endInsertRows();
}

// Makes a folder's path when its first child turns up, so records without children add none. Later
// children get the id stored in open.
uint32_t FindsModel::ChildPathOf(Open& open) {
  if (open.pathId == kNoPath) {
    const std::string& up = paths_[open.parentPathId];
    // The new string is complete before push_back can move the list's storage, so up is not read
    // after that.
    paths_.push_back(up.empty() ? open.name : up + "/" + open.name);
    foldedPaths_.push_back(FoldedText(paths_.back()));
    open.pathId = static_cast<uint32_t>(paths_.size() - 1);
  }
  return open.pathId;
}

// open_ holds the chain of records above the current one, and must survive between calls because a
// batch can end inside a folder. With depths 1, 2, 2, 1, the second and third records have the
// first as parent, and the fourth empties the chain. Files are pushed too; the next record at
// their depth or above removes them.
void FindsModel::TakeRecords(const std::vector<FoundEntry>& records, int64_t first,
                             std::vector<FindRow>& out) {
  for (size_t k = 0; k < records.size(); ++k) {
    const int64_t i = first + static_cast<int64_t>(k);
    const FoundEntry& e = records[k];
    if (i == 0) continue;  // the root record: never a parent (as ParentIndices has it)
    // Stays set for all later records, in later batches as well, until Clear.
    if (e.role == EntryRole::kFirstScanEnd) afterFirstScan_ = true;
    while (!open_.empty() && open_.back().depth >= e.depth) open_.pop_back();
    Open* parent = open_.empty() ? nullptr : &open_.back();
    // Passed down the chain, so everything below an internal record is left out at whatever depth.
    const bool hidden = parent && parent->hidesChildren;
    const int64_t folder = parent ? parent->folder : 0;
    const uint32_t pathId = parent ? ChildPathOf(*parent) : 0;
    const bool internal = IsInternalRecord(e, i);
    const bool framing = IsFramingRole(e.role);
    std::string name = framing ? std::string() : e.name.str();

    // A record left out here is still pushed on open_ below, or its children would be given the
    // wrong parent.
    if (!internal && !hidden) {
      FindRow r;
      r.index = i;
      r.folder = folder;
      r.pathId = pathId;
      r.kind = e.kind;
      r.name = name;
      r.folded = FoldedText(name);
      r.modified = e.modified;
      r.accessed = e.accessed;
      if (facts_.createdOf) r.created = facts_.createdOf(e);
      if (facts_.startOf) r.start = facts_.startOf(e);
      if (IsFolderKind(e.kind)) {
        // Folders that still exist are settled first. A deleted one is lost when it has no known
        // parent or comes after the end of the first scan.
        r.look = e.kind != kKindDeletedFolder           ? FindLook::kFolder
                 : (e.orphaned != 0 || afterFirstScan_) ? FindLook::kLostFolder
                                                        : FindLook::kDeletedFolder;
      } else {
        r.size = e.fileSize;
        FileType t =
            FileTypeOf(r.name, facts_.contentKindOf ? facts_.contentKindOf(e) : std::string());
        r.group = t.group;
        r.typeName = std::move(t.name);
        if (facts_.conditionOf) r.condition = facts_.conditionOf(e);
      }
      out.push_back(std::move(r));
    }
    // Framing records hold nothing (their level's records are the root's); internal
    // ones hold no finds.
    open_.push_back(Open{e.depth, framing ? 0 : i, framing ? 0 : kNoPath, pathId,
                         hidden || (internal && !framing), std::move(name)});
  }
}

// Binary search, which relies on rows_ being in ascending table index. With indices 1, 2, 5,
// asking for 5 gives row 2; asking for 3 lands on 5 and gives -1, as for any record that has no
// row.
int FindsModel::RowOfTableIndex(int64_t i) const {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), i,
                                   [](const FindRow& r, int64_t v) { return r.index < v; });
  return it != rows_.end() && it->index == i ? static_cast<int>(it - rows_.begin()) : -1;
}

// --- marks

bool FindsModel::IsMarked(int row) const {
  return row >= 0 && row < RowCount() && marks_[static_cast<size_t>(row)] != 0;
}

void FindsModel::EmitMarkChanged(int row) {
  const QModelIndex at = index(row, static_cast<int>(FindsColumn::kName));
  emit dataChanged(at, at, {Qt::CheckStateRole});
}

void FindsModel::SetMarked(int row, bool marked) {
  // A call that changes nothing returns before the signals, and before markedCount_ could go
  // wrong.
  if (row < 0 || row >= RowCount() || IsMarked(row) == marked) return;
  marks_[static_cast<size_t>(row)] = marked ? 1 : 0;
  markedCount_ += marked ? 1 : -1;
  EmitMarkChanged(row);
  emit marksChanged();
}

// The first pass decides the direction from all valid rows, the second applies it. Of rows 3
// (marked) and 7 (unmarked), only 7 changes; a second call then unmarks both.
void FindsModel::ToggleMarks(const std::vector<int>& rows) {
  bool allMarked = true;
  int lo = RowCount(), hi = -1;
  for (int r : rows) {
    if (r < 0 || r >= RowCount()) continue;
    allMarked = allMarked && IsMarked(r);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  if (hi < 0) return;
  const uint8_t to = allMarked ? 0 : 1;
  for (int r : rows) {
    // Skipping rows already in the wanted state keeps the count right when a row is listed twice.
    if (r < 0 || r >= RowCount() || marks_[static_cast<size_t>(r)] == to) continue;
    marks_[static_cast<size_t>(r)] = to;
    markedCount_ += to ? 1 : -1;
  }
  const int name = static_cast<int>(FindsColumn::kName);
  // One signal for the span from lo to hi, unchanged rows between them included, instead of one
  // per row.
  emit dataChanged(index(lo, name), index(hi, name), {Qt::CheckStateRole});
  emit marksChanged();
}

void FindsModel::ClearMarks() {
  // Also makes sure there is at least one row, so that RowCount() - 1 below is a valid row.
  if (markedCount_ == 0) return;
  std::fill(marks_.begin(), marks_.end(), 0);
  markedCount_ = 0;
  const int name = static_cast<int>(FindsColumn::kName);
  emit dataChanged(index(0, name), index(RowCount() - 1, name), {Qt::CheckStateRole});
  emit marksChanged();
}

// Gives record indices, not rows, in ascending order. Rows hidden by a proxy's filter are included
// if marked.
std::vector<int64_t> FindsModel::MarkedTableIndices() const {
  std::vector<int64_t> out;
  out.reserve(static_cast<size_t>(markedCount_));
  for (size_t r = 0; r < rows_.size(); ++r)
    if (marks_[r]) out.push_back(rows_[r].index);
  return out;
}

// --- the model's interface

int FindsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount();
}

int FindsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFindsColumnCount;
}

QVariant FindsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RowCount()) return {};
  const FindRow& r = Row(index.row());
  const auto column = static_cast<FindsColumn>(index.column());
  switch (role) {
    // These two roles answer in every column, so a click on any cell can tell which record it is.
    case kTableIndexRole: return QVariant::fromValue<qlonglong>(r.index);
    case kIsFolderRole: return r.IsFolder();
    case Qt::CheckStateRole:
      if (column != FindsColumn::kName) return {};
      return IsMarked(index.row()) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
      return column == FindsColumn::kName ? QVariant(FindIcon(r.look, r.group)) : QVariant();
    case Qt::TextAlignmentRole:
      if (column == FindsColumn::kSize || column == FindsColumn::kStart)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ToolTipRole:
      switch (column) {
        case FindsColumn::kSize: return r.IsFolder() ? QVariant() : QVariant(ExactSizeText(r.size));
        case FindsColumn::kName:
        case FindsColumn::kPath:
          return PlainTip(QLatin1Char('/') + FullPath(FolderPath(r), r.name));
        default: return {};
      }
    // Only the display role goes on to the texts below.
    case Qt::DisplayRole: break;
    default: return {};
  }
  switch (column) {
    case FindsColumn::kName: return QString::fromStdString(r.name);
    case FindsColumn::kSize: return r.IsFolder() ? QString() : SizeText(r.size);
    case FindsColumn::kCondition:
      return r.IsFolder() || !facts_.conditionText ? QString() : facts_.conditionText(r.condition);
    case FindsColumn::kModified: return QString::fromStdString(FormatFileTimeLocal(r.modified));
    case FindsColumn::kCreated: return QString::fromStdString(FormatFileTimeLocal(r.created));
    case FindsColumn::kAccessed: return QString::fromStdString(FormatFileTimeLocal(r.accessed));
    case FindsColumn::kType:
      return r.IsFolder() ? U(kFolderType) : QString::fromStdString(r.typeName);
    // 0 means the find has no start number and shows as blank.
    case FindsColumn::kStart: return r.start ? QString::number(r.start) : QString();
    case FindsColumn::kPath: return QLatin1Char('/') + QString::fromStdString(FolderPath(r));
  }
  return {};
}

bool FindsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole ||
      index.column() != static_cast<int>(FindsColumn::kName))
    return false;
  // Anything but Checked, a partial state included, unmarks.
  SetMarked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

QVariant FindsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (static_cast<FindsColumn>(section)) {
    case FindsColumn::kName: return U(kTitleName);
    case FindsColumn::kSize: return U(kTitleSize);
    case FindsColumn::kCondition: return U(kTitleCondition);
    case FindsColumn::kModified: return U(kTitleModified);
    case FindsColumn::kCreated: return U(kTitleCreated);
    case FindsColumn::kAccessed: return U(kTitleAccessed);
    case FindsColumn::kType: return U(kTitleType);
    case FindsColumn::kStart:
      // The same column counts clusters or sectors, depending on what the facts say.
      return U(facts_.startKind == StartColumn::kCluster ? kTitleStartCluster : kTitleStartSector);
    case FindsColumn::kPath: return U(kTitlePath);
  }
  return {};
}

Qt::ItemFlags FindsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == static_cast<int>(FindsColumn::kName)) f |= Qt::ItemIsUserCheckable;
  return f;
}

// --- FindsProxy

FindsProxy::FindsProxy(QObject* parent) : QAbstractProxyModel(parent) {}

// Any model other than a FindsModel is taken as none, and the proxy is then empty.
void FindsProxy::setSourceModel(QAbstractItemModel* source) {
  beginResetModel();
  // Removes the connections made below for the previous model; they would otherwise go on changing
  // this proxy.
  if (finds_) disconnect(finds_, nullptr, this, nullptr);
  finds_ = qobject_cast<FindsModel*>(source);
  QAbstractProxyModel::setSourceModel(finds_);
  taken_ = 0;
  order_.clear();
  if (finds_) {
    // Opens the proxy's reset while its old rows are still consistent; the modelReset handler
    // below closes it, so the two must stay paired.
    connect(finds_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(finds_, &QAbstractItemModel::modelReset, this, [this] {
      order_.clear();
      taken_ = 0;
      MergeFrom(0);
      ComputeVisible();
      endResetModel();
      emit viewChanged();
    });
    // New rows can land anywhere in a sorted list, so they are handled as a change of layout, not
    // as an inserted block.
    connect(finds_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int, int) { Relayout([this] { MergeFrom(taken_); }); });
    connect(finds_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
              // Neighbouring model rows may be far apart in the view: if model rows 4 and 5 are
              // shown at 20 and 3, the signal covers 3 to 20. Rows not shown add nothing, and with
              // none shown no signal is sent.
              int lo = INT_MAX, hi = -1;
              for (int s = tl.row(); s <= br.row(); ++s) {
                const int v =
                    s < static_cast<int>(viewRow_.size()) ? viewRow_[static_cast<size_t>(s)] : -1;
                if (v < 0) continue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
              }
              if (hi >= 0) emit dataChanged(index(lo, tl.column()), index(hi, br.column()), roles);
            });
    connect(finds_, &QAbstractItemModel::headerDataChanged, this,
            &QAbstractItemModel::headerDataChanged);
    MergeFrom(0);
  }
  ComputeVisible();
  endResetModel();
  emit viewChanged();
}

// folderIndex is compared with FindRow::folder, so 0 shows the root's rows. Sorting is left as it
// is, since order_ covers every folder.
void FindsProxy::ShowFolder(int64_t folderIndex) {
  Relayout([&] {
    wholeDrive_ = false;
    folder_ = folderIndex;
  });
}

void FindsProxy::ShowWholeDrive() {
  Relayout([&] { wholeDrive_ = true; });
}

void FindsProxy::SetFilter(const FindsFilter& filter) {
  // Spares judging all rows again for a filter that is equal.
  if (filter == filter_) return;
  Relayout([&] { filter_ = filter; });
}

void FindsProxy::sort(int column, Qt::SortOrder order) {
  // -1 is accepted and means table order.
  if (column < -1 || column >= kFindsColumnCount) return;
  Relayout([&] {
    sortOrder_ = order;
    // Only the direction changed: order_ stays ascending and ComputeVisible walks it backwards, so
    // no sorting is needed.
    if (column == sortColumn_) return;
    sortColumn_ = column;
    SortAll();
  });
}

// Called from several threads during a sort, so it must only read. sortColumn_ must not be -1
// here.
bool FindsProxy::Before(int a, int b) const {
  const FindRow& x = finds_->Row(a);
  const FindRow& y = finds_->Row(b);
  return RowBefore(static_cast<FindsColumn>(sortColumn_), x, y, finds_->FolderPath(x),
                   finds_->FolderPath(y));
}

void FindsProxy::SortAll() {
  order_.clear();
  taken_ = 0;
  MergeFrom(0);
}

// Takes in model rows from from on. order_ must already hold exactly the rows before from, in
// sorted order; only the new ones are sorted, then merged in. With 50000 rows in place and 200
// new, the sort covers the 200.
void FindsProxy::MergeFrom(int from) {
  if (!finds_) return;
  const int n = finds_->RowCount();
  if (from >= n) return;
  const auto middle = static_cast<std::ptrdiff_t>(order_.size());
  for (int r = from; r < n; ++r) order_.push_back(r);
  taken_ = n;
  // Table order is model order: new rows go at the end.
  if (sortColumn_ < 0) return;
  const auto less = [this](int a, int b) { return Before(a, b); };
  SortOnThreads(order_.begin() + middle, order_.end(), less);
  std::inplace_merge(order_.begin(), order_.begin() + middle, order_.end(), less);
}

// Rebuilds the visible rows from order_, the scope and the filter. Afterwards visible_[v] == s and
// viewRow_[s] == v for each row shown, and viewRow_ is -1 for the rest.
void FindsProxy::ComputeVisible() {
  visible_.clear();
  visibleBytes_ = 0;
  const int n = finds_ ? finds_->RowCount() : 0;
  viewRow_.assign(static_cast<size_t>(n), -1);
  if (!finds_) return;
  // First which rows pass, in model order (the rows one after the other in memory),
  // on several threads for a big table; then the order of those that do.
  const FindsMatcher matcher(filter_);
  // Bytes, not vector<bool>: threads write neighbouring elements at once, which packed bits would
  // not allow.
  std::vector<uint8_t> passes(static_cast<size_t>(n), 0);
  const auto judge = [&](int from, int to, uint64_t* bytes) {
    for (int s = from; s < to; ++s) {
      const FindRow& r = finds_->Row(s);
      if (!wholeDrive_ && r.folder != folder_) continue;
      if (!matcher.Accepts(r, finds_->FolderPath(r), finds_->FoldedFolderPath(r))) continue;
      passes[static_cast<size_t>(s)] = 1;
      if (!r.IsFolder()) *bytes += r.size;
    }
  };
  const int threads = ThreadsFor(n);
  // Each thread adds to a total of its own; they are summed once the helpers have finished.
  std::vector<uint64_t> bytes(static_cast<size_t>(threads), 0);
  {
    std::vector<std::jthread> helpers;
    // Rounded up so that the parts cover every row: 40001 rows on 8 threads give 5001 each, and
    // std::min cuts the last part at 40001.
    const int per = (n + threads - 1) / threads;
    for (int t = 1; t < threads; ++t)
      helpers.emplace_back(judge, std::min(n, t * per), std::min(n, (t + 1) * per),
                           &bytes[static_cast<size_t>(t)]);
    // The calling thread judges the first part. The helpers are joined at the end of this scope,
    // before passes and bytes are read.
    judge(0, std::min(n, per), &bytes[0]);
  }
  for (uint64_t b : bytes) visibleBytes_ += b;
  const auto take = [&](int s) {
    if (!passes[static_cast<size_t>(s)]) return;
    viewRow_[static_cast<size_t>(s)] = static_cast<int>(visible_.size());
    visible_.push_back(s);
  };
  // Descending order reverses rows alike on the column as well. Table order has no descending
  // form.
  if (sortColumn_ >= 0 && sortOrder_ == Qt::DescendingOrder)
    std::for_each(order_.rbegin(), order_.rend(), take);
  else
    std::for_each(order_.begin(), order_.end(), take);
}

// Runs change and recomputes the view while keeping selection and current row on the same finds.
// Every change to order_, scope or filter outside a model reset has to go through here, or
// persistent indexes would point at other rows.
void FindsProxy::Relayout(const std::function<void()>& change) {
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  // Model rows have to be noted before change runs, because ComputeVisible overwrites visible_,
  // the only way back from a view row.
  std::vector<int> sources;
  sources.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& p : before)
    sources.push_back(
        p.isValid() && p.row() < VisibleCount() ? visible_[static_cast<size_t>(p.row())] : -1);
  change();
  ComputeVisible();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype k = 0; k < before.size(); ++k) {
    const int s = sources[static_cast<size_t>(k)];
    const int v =
        s >= 0 && s < static_cast<int>(viewRow_.size()) ? viewRow_[static_cast<size_t>(s)] : -1;
    // A find no longer shown gets an invalid index, which drops it from the selection.
    after.push_back(v >= 0 ? createIndex(v, before[k].column()) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
  emit viewChanged();
}

QModelIndex FindsProxy::mapToSource(const QModelIndex& proxyIndex) const {
  if (!finds_ || !proxyIndex.isValid() || proxyIndex.row() >= VisibleCount()) return {};
  return finds_->index(visible_[static_cast<size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex FindsProxy::mapFromSource(const QModelIndex& sourceIndex) const {
  // viewRow_ can be shorter than the model while newly inserted rows have not been taken in yet.
  if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(viewRow_.size())) return {};
  const int v = viewRow_[static_cast<size_t>(sourceIndex.row())];
  return v >= 0 ? createIndex(v, sourceIndex.column()) : QModelIndex();
}

QModelIndex FindsProxy::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= VisibleCount() || column < 0 ||
      column >= kFindsColumnCount)
    return {};
  return createIndex(row, column);
}

QModelIndex FindsProxy::parent(const QModelIndex&) const { return {}; }

int FindsProxy::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : VisibleCount();
}

int FindsProxy::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !finds_ ? 0 : kFindsColumnCount;
}

bool FindsProxy::hasChildren(const QModelIndex& parent) const {
  // Answered from the visible rows: the source model may have rows even when the filter lets none
  // through.
  return !parent.isValid() && !visible_.empty();
}

}  // namespace tvo::ui
