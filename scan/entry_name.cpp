#include "scan/entry_name.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "os/codepage.h"

namespace tvo {

namespace {

// The long names of every scan of the program, each kept once. A name found again
// (the same volume scanned anew) takes no more room, so what the store holds is
// bounded by the distinct names that scans have met; it is never freed, as an
// entry copied anywhere may point into it.
class NameStore {
 public:
  const char* Keep(std::string_view s) {
    std::lock_guard lock(mutex_);
    if (auto it = names_.find(s); it != names_.end()) return it->data();
    char* p = Allocate(s.size() + 1);
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    names_.insert(std::string_view(p, s.size()));
    return p;
  }

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;

  char* Allocate(size_t n) {
    if (blocks_.empty() || used_ + n > kBlockBytes) {
      blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
      used_ = 0;
    }
    char* p = blocks_.back().get() + used_;
    used_ += n;
    return p;
  }

  std::mutex mutex_;
  std::unordered_set<std::string_view> names_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
};

NameStore& Store() {
  static NameStore* store = new NameStore;  // outlives every entry, also at exit
  return *store;
}

}  // namespace

void EntryName::Set(std::string_view utf8) {
  std::string_view s = utf8.substr(0, Utf8BoundedLength(utf8, kEntryNameSize));
  // The text ends at its first NUL, as a C string does.
  s = s.substr(0, std::min(s.size(), s.find('\0')));
  *this = EntryName{};
  if (s.size() <= kInlineBytes) {
    std::memcpy(text_, s.data(), s.size());
  } else {
    long_ = Store().Keep(s);
  }
}

std::ostream& operator<<(std::ostream& out, const EntryName& name) { return out << name.view(); }

}  // namespace tvo
