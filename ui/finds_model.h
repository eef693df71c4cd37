// The finds of a drive as a Qt model: FindsModel holds one row per find of the table
// of finds, in table order, and FindsProxy shows one folder's finds or every find of
// the drive, sorted by any column and filtered (ui/finds_filter.h).
//
//   FindsModel model;
//   model.SetTable(&ws.Entries(), FactsOfEngine(*engine, conditionText));
//   model.SetFollowing(true);          // while the lost-folder scan adds finds
//   FindsProxy view;
//   view.setSourceModel(&model);
//   view.ShowFolder(folderIndex);      // or view.ShowWholeDrive()
//   view.SetFilter(searchBar->Filter());
//   view.sort(int(FindsColumn::kName), Qt::AscendingOrder);
//
// The rows are copied out of the table under its lock, a batch at a time, so that the
// lock is never held long, and taken only up to where the table is settled: the
// lost-folder scan changes the records from the folder it probes on (its candidate
// record) and never those before it, which keep their indices.
#pragma once

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/engine.h"
#include "scan/found_entry_table.h"
#include "ui/find_row.h"
#include "ui/finds_filter.h"

namespace tvo::ui {

// What the model asks about each find beyond its record. Every member may be left
// empty: no condition, no start, no creation time, no content kind, no text.
struct FindFacts {
  std::function<FindCondition(const FoundEntry&)> conditionOf;
  std::function<uint64_t(const FoundEntry&)> startOf;  // 0: the find has none
  std::function<FileTime(const FoundEntry&)> createdOf;
  // The format the content was recognised as ("jpg"), for the type (scan/file_types.h).
  std::function<std::string(const FoundEntry&)> contentKindOf;
  // The condition column's text.
  std::function<QString(FindCondition)> conditionText;
  // What the start column's title says its numbers are.
  StartColumn startKind = StartColumn::kCluster;
};

// The facts of the finds of a volume that engine reads. The engine's start number
// 0 stands for none: no file or folder starts at cluster 0 or at the boot sector.
FindFacts FactsOfEngine(const Engine& engine, std::function<QString(FindCondition)> conditionText);

// "0 字节", "999 字节", "1.0 KB", "12.3 MB", "123 GB" (units of 1024).
QString SizeText(uint64_t bytes);
// "1,234,567 字节".
QString ExactSizeText(uint64_t bytes);

class FindsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Role {
    kTableIndexRole = Qt::UserRole + 1,  // qlonglong: the record's index in the table
    kIsFolderRole,                       // bool
  };

  explicit FindsModel(QObject* parent = nullptr);

  // Shows the finds of table (null: none), taking what the table holds now. The
  // table must outlive the model or be replaced first; a table that was emptied and
  // filled again (a new scan) is given again.
  void SetTable(const FoundEntryTable* table, FindFacts facts);
  // Takes the rows the table has settled since the last call.
  void Refresh();
  // While on, Refresh runs every intervalMs on the window's thread; turning it off
  // takes what is there once more.
  void SetFollowing(bool on, int intervalMs = 250);
  bool Following() const { return timer_.isActive(); }

  const FindRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // The path of the folder that holds the row: "" for the root, else "DCIM/100CANON".
  const std::string& FolderPath(const FindRow& r) const { return paths_[r.pathId]; }
  const std::string& FoldedFolderPath(const FindRow& r) const { return foldedPaths_[r.pathId]; }
  // The row of the record at table index i; -1 when it has none.
  int RowOfTableIndex(int64_t i) const;
  StartColumn StartKind() const { return facts_.startKind; }

  // Marks (check boxes of the name column), kept per find for the life of the rows.
  bool IsMarked(int row) const;
  void SetMarked(int row, bool marked);
  // Marks every row of rows, or unmarks them all when all of them are marked.
  void ToggleMarks(const std::vector<int>& rows);
  void ClearMarks();
  int MarkedCount() const { return markedCount_; }
  // The table indices of the marked finds, in table order.
  std::vector<int64_t> MarkedTableIndices() const;

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void marksChanged();

 private:
  // A record on the way from the root down to the record being taken (the
  // records' pre-order), with what its children inherit.
  struct Open {
    int32_t depth;
    int64_t folder;         // the folder its children are in: itself, or 0 for the root
    uint32_t pathId;        // its children's folder path; kNoPath until first asked
    uint32_t parentPathId;  // the path it is in
    bool hidesChildren;     // an internal record, or inside one: its children are no finds
    std::string name;
  };
  static constexpr uint32_t kNoPath = UINT32_MAX;

  void Clear();
  // Turns the records taken from table indices first.. into rows.
  void TakeRecords(const std::vector<FoundEntry>& records, int64_t first,
                   std::vector<FindRow>& out);
  uint32_t ChildPathOf(Open& open);
  void EmitMarkChanged(int row);

  const FoundEntryTable* table_ = nullptr;
  FindFacts facts_;
  std::vector<FindRow> rows_;
  std::vector<std::string> paths_;        // [0] the root's ""
  std::vector<std::string> foldedPaths_;  // the same, folded
  std::vector<uint8_t> marks_;
  int markedCount_ = 0;
  int64_t next_ = 0;  // the table index to take from next
  std::vector<Open> open_;
  bool afterFirstScan_ = false;  // past the first scan's end record
  QTimer timer_;
};

// One folder's finds, or every find of the drive, sorted and filtered. Rows that
// the model adds are merged in where the order puts them.
class FindsProxy : public QAbstractProxyModel {
  Q_OBJECT
 public:
  explicit FindsProxy(QObject* parent = nullptr);

  void setSourceModel(QAbstractItemModel* source) override;
  FindsModel* Finds() const { return finds_; }

  // The finds directly inside the folder at table index folderIndex (0: the root).
  void ShowFolder(int64_t folderIndex);
  // Every find of the drive, with its path.
  void ShowWholeDrive();
  bool SpansFolders() const { return wholeDrive_; }
  int64_t Folder() const { return folder_; }

  void SetFilter(const FindsFilter& filter);
  const FindsFilter& Filter() const { return filter_; }

  // -1 (no column) keeps table order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  // What the rows in view come to: files and folders, and the files' bytes.
  int VisibleCount() const { return static_cast<int>(visible_.size()); }
  uint64_t VisibleBytes() const { return visibleBytes_; }
  // The model's row of a row in view.
  int SourceRow(int proxyRow) const { return visible_[static_cast<size_t>(proxyRow)]; }

  // QAbstractProxyModel
  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

 signals:
  // After each change of the rows in view (scope, filter, new rows).
  void viewChanged();

 private:
  bool Before(int a, int b) const;
  // Sorts order_ afresh, or merges the model's rows from `from` on into it.
  void SortAll();
  void MergeFrom(int from);
  // Recomputes the rows in view, keeping the selection and the current row of
  // every view on rows that stay.
  void Relayout(const std::function<void()>& change);
  void ComputeVisible();

  FindsModel* finds_ = nullptr;
  bool wholeDrive_ = false;
  int64_t folder_ = 0;
  FindsFilter filter_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<int> order_;    // every model row, ascending on the sort column
  std::vector<int> visible_;  // row in view -> model row
  std::vector<int> viewRow_;  // model row -> row in view, -1 when out of view
  uint64_t visibleBytes_ = 0;
  int taken_ = 0;  // model rows merged into order_
};

}  // namespace tvo::ui
