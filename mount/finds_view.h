// The finds of a scan as a tree of folders and files, which the mounted file
// system serves. The scan side fills it, before the mount and while it stands;
// the file system reads it from its worker threads. Every member may be called
// from any thread.
//
//   FindsView view;
//   NodeId photos = view.AddFolder(kRootNode, "Photos", times);
//   view.AddFile(photos, "?MG_0042.JPG", size, times, std::move(reader), "一般");
//   NodeId meta = view.AddFolder(kRootNode, ".trovanto", {});
//   NodeId report = view.AddMemoryFile(meta, "report.json", json, {});
//   view.SetMemoryFileBytes(report, newerJson);   // open readers keep what they opened
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/file_times.h"

namespace tvo {

// A node's id: stable for the life of the view, never reused; the file system
// gives it to the kernel as the inode number.
using NodeId = uint64_t;
inline constexpr NodeId kNoNode = 0;
inline constexpr NodeId kRootNode = 1;

enum class NodeKind : uint8_t { kFolder, kFile };

// What one read of a file's content gave: bytes read, fewer than asked only where
// the content ends; failed when the source could not be read (the file system
// answers EIO for that read and never passes on the bytes).
struct ContentRead {
  size_t bytes = 0;
  bool failed = false;
};

// The bytes of a file, read on demand. ReadAt is called from several threads at
// once, for any offset, and must not keep the buffer.
class FileContent {
 public:
  virtual ~FileContent() = default;
  virtual ContentRead ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// Bytes held in memory (the report of a scan).
class MemoryContent final : public FileContent {
 public:
  explicit MemoryContent(std::string bytes) : bytes_(std::move(bytes)) {}
  ContentRead ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  const std::string& bytes() const { return bytes_; }

 private:
  const std::string bytes_;
};

// Each time may be unknown (known == 0).
struct NodeTimes {
  FileTime modified = kNoFileTime;
  FileTime accessed = kNoFileTime;
  FileTime created = kNoFileTime;
};

// A node's attributes, as getattr gives them.
struct NodeAttributes {
  NodeId id = kNoNode;
  NodeKind kind = NodeKind::kFile;
  uint64_t size = 0;
  NodeTimes times;
  uint32_t subfolders = 0;  // folders: how many folders it holds
  // Files whose bytes can be replaced (in-memory files); the others never change.
  bool replaceable = false;
};

// One entry of a folder's listing, valid only inside the visit that gives it;
// name.data() is NUL-terminated.
struct ChildEntry {
  std::string_view name;
  const NodeAttributes& attributes;
};

// What the file system opens: the content as it stands now and its size. A
// later SetMemoryFileBytes does not change what an open file reads.
struct OpenedContent {
  std::shared_ptr<FileContent> content;
  uint64_t size = 0;
  bool replaceable = false;
};

// Told of every change once the view's lock is released (so that it may call into
// the kernel), from the thread that made it; it must return quickly, and may read
// the view but not change it.
class FindsViewListener {
 public:
  virtual ~FindsViewListener() = default;
  // A node was added to folder (its listing and its link count changed).
  virtual void FolderChanged(NodeId folder) = 0;
  // The bytes (and size) of an in-memory file were replaced.
  virtual void ContentChanged(NodeId file) = 0;
};

// The name a node takes in its folder. Names are kept as the listing gives them
// (a '?' for a lost first character included); only a name that the kernel
// cannot take, or one that its folder already holds, is changed, the way
// recovery names such a file: the first of "TVX_0001", "TVX_0002", ... that the
// folder does not hold, followed by the name's extension (from its first dot;
// ".TVX" when that part cannot be used either). The kernel cannot take a name
// that is empty, "." or "..", one that holds '/' or NUL, or one longer than
// kMaxNameBytes. taken tells whether the folder already holds a name.
inline constexpr size_t kMaxNameBytes = 1024;
bool IsUsableName(std::string_view name);
std::string ChooseNodeName(std::string_view listed,
                           const std::function<bool(std::string_view)>& taken);

class FindsView {
 public:
  // The root folder (kRootNode) takes rootTimes.
  explicit FindsView(const NodeTimes& rootTimes = {});
  FindsView(const FindsView&) = delete;
  FindsView& operator=(const FindsView&) = delete;

  // Each Add gives the new node's id, or kNoNode when parent is no folder of the
  // view. condition is the text of the extended attribute user.trovanto.condition
  // ("" for none).
  NodeId AddFolder(NodeId parent, std::string_view name, const NodeTimes& times,
                   std::string_view condition = {});
  // A file of size bytes whose bytes come from content (not null).
  NodeId AddFile(NodeId parent, std::string_view name, uint64_t size, const NodeTimes& times,
                 std::shared_ptr<FileContent> content, std::string_view condition = {});
  NodeId AddMemoryFile(NodeId parent, std::string_view name, std::string bytes,
                       const NodeTimes& times);
  // Replaces the bytes of an in-memory file, and its modified time when one is
  // given. False when file is no in-memory file.
  bool SetMemoryFileBytes(NodeId file, std::string bytes, const FileTime& modified = kNoFileTime);
  // False when there is no such node.
  bool SetCondition(NodeId node, std::string_view condition);

  // Reading, for the file system (and for whoever fills the view).
  std::optional<NodeAttributes> Attributes(NodeId node) const;
  // The child of folder with that name (as the folder shows it); kNoNode if none.
  NodeId Lookup(NodeId folder, std::string_view name) const;
  // The node's name in its folder ("" for the root); nothing when there is none.
  std::optional<std::string> NameOf(NodeId node) const;
  NodeId ParentOf(NodeId node) const;  // the root is its own parent; kNoNode if none
  // "" when the node has none or does not exist.
  std::string ConditionOf(NodeId node) const;
  // nothing when node is no file.
  std::optional<OpenedContent> Open(NodeId node) const;
  // Visits the children of folder from the index-th on, in the order they were
  // added (a child keeps its index for good), until visit returns false. Returns
  // how many were visited (the last one, refused, included), or nothing when
  // folder is no folder. visit runs under the view's lock: it must not call the
  // view.
  std::optional<size_t> VisitChildren(NodeId folder, size_t index,
                                      const std::function<bool(const ChildEntry&)>& visit) const;
  size_t NodeCount() const;
  uint64_t TotalFileBytes() const;

  // The listener is told of changes from now on; nullptr stops it. Returns once
  // no call to the former listener is under way.
  void SetListener(FindsViewListener* listener);

 private:
  struct Node {
    NodeAttributes attributes;
    NodeId parent = kNoNode;
    std::string name;
    uint32_t condition = 0;  // index into conditions_; 0 is none
    std::shared_ptr<FileContent> content;
    std::vector<NodeId> children;
  };
  // A child by its folder and name; the name points into the child's Node.
  struct ChildKey {
    NodeId folder;
    std::string_view name;
    bool operator==(const ChildKey&) const = default;
  };
  struct ChildKeyHash {
    size_t operator()(const ChildKey& k) const noexcept;
  };

  NodeId AddNode(NodeId parent, std::string_view name, NodeAttributes attributes,
                 std::string_view condition, std::shared_ptr<FileContent> content);
  const Node* Find(NodeId id) const;  // under the lock
  Node* Find(NodeId id);
  uint32_t ConditionIndex(std::string_view condition);  // under the unique lock
  void TellFolderChanged(NodeId folder);
  void TellContentChanged(NodeId file);

  mutable std::shared_mutex mutex_;
  std::deque<Node> nodes_;  // nodes_[id - 1]; a deque never moves its elements
  std::unordered_map<ChildKey, NodeId, ChildKeyHash> children_;
  std::vector<std::string> conditions_;
  uint64_t totalFileBytes_ = 0;

  std::mutex listenerMutex_;
  FindsViewListener* listener_ = nullptr;
};

}  // namespace tvo
