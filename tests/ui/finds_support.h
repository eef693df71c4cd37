// A table of finds of every kind for the tests of the finds' model, its filters and
// its views, built record by record as the scans leave them.
#pragma once

#include <QDateTime>
#include <initializer_list>
#include <mutex>
#include <string>

#include "scan/found_entry_table.h"
#include "ui/finds_model.h"

namespace tvo::uitest {

inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The record's condition, as the facts below read it from conditionFair.
enum Cond : uint8_t { kGood = 0, kFair = 1, kOverwritten = 2, kEncrypted = 3 };

struct Rec {
  const char* name;
  int32_t depth;
  int32_t kind;
  uint64_t size = 0;
  uint64_t start = 0;
  const char* modified = nullptr;  // "2021-03-01", noon UTC; null: unknown
  Cond cond = kGood;
  const char* created = nullptr;
  const char* accessed = nullptr;
  EntryRole role = EntryRole::kFound;
  int32_t orphaned = 0;
};

inline int64_t Seconds(const char* day) {
  return QDateTime(QDate::fromString(QString::fromLatin1(day), Qt::ISODate), QTime(12, 0), Qt::UTC)
      .toSecsSinceEpoch();
}

inline FileTime TimeOf(const char* day) {
  return day ? FileTimeFromUnix(Seconds(day)) : kNoFileTime;
}

inline FoundEntry Record(const Rec& r) {
  FoundEntry e{};
  SetEntryName(e, r.name);
  e.depth = r.depth;
  e.kind = r.kind;
  e.fileSize = r.size;
  e.startCluster = r.start;
  e.modified = TimeOf(r.modified);
  e.accessed = TimeOf(r.accessed);
  e.created = TimeOf(r.created);
  e.conditionFair = r.cond;
  e.role = r.role;
  e.orphaned = r.orphaned;
  return e;
}

inline void Fill(FoundEntryTable& t, std::initializer_list<Rec> recs) {
  std::lock_guard lock(t.Mutex());
  t.RemoveAll();
  for (const Rec& r : recs) t.Add(Record(r));
}

inline Rec Root() {
  return {"drive", 0, 3, 0, 0, nullptr, kGood, nullptr, nullptr, EntryRole::kDriveRoot};
}
inline Rec Framing(EntryRole role) {
  return {"", 1, 42, 0, 0, nullptr, kGood, nullptr, nullptr, role};
}

inline QString ConditionWord(ui::FindCondition c) {
  switch (c) {
    case ui::FindCondition::kGood: return QStringLiteral("good");
    case ui::FindCondition::kFair: return QStringLiteral("fair");
    case ui::FindCondition::kOverwritten: return QStringLiteral("overwritten");
    case ui::FindCondition::kEncrypted: return QStringLiteral("encrypted");
    case ui::FindCondition::kNone: break;
  }
  return {};
}

inline ui::FindFacts TestFacts() {
  ui::FindFacts f;
  f.conditionOf = [](const FoundEntry& e) {
    switch (e.conditionFair) {
      case kFair: return ui::FindCondition::kFair;
      case kOverwritten: return ui::FindCondition::kOverwritten;
      case kEncrypted: return ui::FindCondition::kEncrypted;
      default: return ui::FindCondition::kGood;
    }
  };
  f.startOf = [](const FoundEntry& e) { return e.startCluster; };
  f.createdOf = [](const FoundEntry& e) { return e.created; };
  f.conditionText = ConditionWord;
  return f;
}

// Every kind of find: folders that exist, deleted and lost; files of each group,
// of each condition, with and without dates and start; and the records that are
// no finds (the root, a special, the first scan's end, the table's end).
inline void FillMixed(FoundEntryTable& t) {
  Fill(t, {
              Root(),                                                                           // 0
              {"DCIM", 1, 3, 0, 3, "2023-06-01"},                                               // 1
              {"IMG_10.JPG", 2, 2, 3000, 40, "2021-03-01", kFair, "2001-01-02", "2010-01-01"},  // 2
              {"IMG_2.jpg", 2, 2, 200, 0, "2020-01-05", kGood, "2001-01-01", "2010-03-01"},     // 3
              {"?MG_3.JPG", 2, 2, 50000000, 41, "2022-02-02", kGood, nullptr, "2010-02-01"},    // 4
              {"?OCS", 1, 4, 0, 9, "2019-01-01"},                                               // 5
              {"report.docx", 2, 2, 12000, 50, "2018-05-05", kGood, "2001-01-03"},              // 6
              {"notes.txt", 2, 2, 10, 51, "2023-01-01", kOverwritten},                          // 7
              {"song.mp3", 1, 2, 4000000, 60, nullptr},                                         // 8
              {"backup.zip", 1, 2, 1000000, 61, "2020-06-01", kEncrypted},                      // 9
              {"README", 1, 2, 0, 0, "2024-01-01"},                // 10
              {"$Special", 1, 42},                                 // 11
              Framing(EntryRole::kFirstScanEnd),                   // 12
              {"1234", 1, 4, 0, 77, nullptr},                      // 13
              {"photo.png", 2, 2, 5000, 78, "2024-06-01", kFair},  // 14
              Framing(EntryRole::kTableEnd),                       // 15
          });
}

}  // namespace tvo::uitest
