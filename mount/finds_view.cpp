/*
 * Keeps the tree as a growing row of nodes, where a node's id is its position plus one, beside a
 * hash index from folder and name to id. Folders and files alike are added through AddNode, which
 * names, indexes and links the node under the unique lock; readers take the same lock shared and
 * copy out what they return, or visit in place. Added nodes and replaced bytes are announced only
 * after that lock is released, under a second mutex that guards the listener.
 */
#include "mount/finds_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tvo {

ContentRead MemoryContent::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  // At or past the end this is an empty read, not a failed one; it also keeps the subtraction
  // below from wrapping.
  if (offset >= bytes_.size()) return {};
  const size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return {n, false};
}

bool IsUsableName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string ChooseNodeName(std::string_view listed,
                           const std::function<bool(std::string_view)>& taken) {
  const bool usable = IsUsableName(listed);
  if (usable && !taken(listed)) return std::string(listed);
  // The extension is kept from the first dot on; a name of dots only has none.
  std::string ext;
  // "a.tar.gz", when taken, becomes "TVX_0001.tar.gz"; ".." keeps no extension and becomes
  // "TVX_0001".
  if (const size_t dot = listed.find('.');
      dot != std::string_view::npos && listed.find_first_not_of('.') != std::string_view::npos)
    ext = listed.substr(dot);
  // The 16 bytes leave room for "TVX_" and up to 12 digits within kMaxNameBytes. "a." yields the
  // extension ".", which is no usable name, so it turns into ".TVX".
  if (!ext.empty() && (ext.size() > kMaxNameBytes - 16 || !IsUsableName(ext))) ext = ".TVX";
  // Among the first (taken names + 1) numbers one is free, so the search ends.
  char base[32];
  for (unsigned long long n = 1;; ++n) {
    // Four digits are a minimum width: after TVX_9999 comes TVX_10000.
    std::snprintf(base, sizeof base, "TVX_%04llu", n);
    std::string candidate = base + ext;
    if (!taken(candidate)) return candidate;
  }
}

size_t FindsView::ChildKeyHash::operator()(const ChildKey& k) const noexcept {
  // Folder ids are small consecutive numbers; the multiplication spreads them over the high bits
  // too, so that one name in many folders gives differing hashes.
  return std::hash<std::string_view>()(k.name) ^
         (std::hash<NodeId>()(k.folder) * 0x9E3779B97F4A7C15ull);
}

FindsView::FindsView(const NodeTimes& rootTimes) {
  // Slot 0 holds the empty text, so a node's default condition index of 0 reads back as none.
  conditions_.emplace_back();
  Node& root = nodes_.emplace_back();
  // The first element gets id 1, as the id - 1 indexing requires. The root has no entry in
  // children_, so Lookup never returns it.
  root.attributes.id = kRootNode;
  root.attributes.kind = NodeKind::kFolder;
  root.attributes.times = rootTimes;
  root.parent = kRootNode;
}

const FindsView::Node* FindsView::Find(NodeId id) const {
  if (id == kNoNode || id > nodes_.size()) return nullptr;
  return &nodes_[id - 1];
}

FindsView::Node* FindsView::Find(NodeId id) {
  return const_cast<Node*>(static_cast<const FindsView*>(this)->Find(id));
}

// Stores each distinct text once and gives its index. Texts are never removed, since other nodes
// may still refer to them.
uint32_t FindsView::ConditionIndex(std::string_view condition) {
  if (condition.empty()) return 0;
  // A scan uses a handful of condition texts: a linear search over them is enough.
  for (size_t i = 1; i < conditions_.size(); ++i)
    if (conditions_[i] == condition) return static_cast<uint32_t>(i);
  conditions_.emplace_back(condition);
  return static_cast<uint32_t>(conditions_.size() - 1);
}

NodeId FindsView::AddNode(NodeId parent, std::string_view name, NodeAttributes attributes,
                          std::string_view condition, std::shared_ptr<FileContent> content) {
  NodeId id = kNoNode;
  {
    std::unique_lock lock(mutex_);
    Node* folder = Find(parent);
    if (!folder || folder->attributes.kind != NodeKind::kFolder) return kNoNode;
    id = nodes_.size() + 1;
    // folder stays valid here because a deque keeps references to its elements when it grows at
    // the end; a vector could leave it dangling.
    Node& node = nodes_.emplace_back();
    // The name is chosen under the same lock that inserts it, so two threads adding the same name
    // cannot both get it.
    node.name = ChooseNodeName(name, [&](std::string_view candidate) {
      return children_.contains(ChildKey{parent, candidate});
    });
    attributes.id = id;
    node.attributes = attributes;
    node.parent = parent;
    node.condition = ConditionIndex(condition);
    node.content = std::move(content);
    // The key must view node.name, not the caller's name, whose bytes may be gone after the call.
    // For the same reason a node's name must not change once it is indexed.
    children_.emplace(ChildKey{parent, node.name}, id);
    // Children are only ever appended, which keeps the indexes used by VisitChildren stable.
    folder->children.push_back(id);
    if (attributes.kind == NodeKind::kFolder)
      ++folder->attributes.subfolders;
    else
      totalFileBytes_ += attributes.size;
  }
  // Called after the block has released mutex_: a listener that reads the view would otherwise
  // wait for a lock its own thread holds.
  TellFolderChanged(parent);
  return id;
}

NodeId FindsView::AddFolder(NodeId parent, std::string_view name, const NodeTimes& times,
                            std::string_view condition) {
  NodeAttributes a;
  a.kind = NodeKind::kFolder;
  a.times = times;
  return AddNode(parent, name, a, condition, nullptr);
}

NodeId FindsView::AddFile(NodeId parent, std::string_view name, uint64_t size,
                          const NodeTimes& times, std::shared_ptr<FileContent> content,
                          std::string_view condition) {
  // Refusing null here means that Open always has content to hand out for a file.
  if (!content) return kNoNode;
  NodeAttributes a;
  a.kind = NodeKind::kFile;
  a.size = size;
  a.times = times;
  return AddNode(parent, name, a, condition, std::move(content));
}

NodeId FindsView::AddMemoryFile(NodeId parent, std::string_view name, std::string bytes,
                                const NodeTimes& times) {
  NodeAttributes a;
  a.kind = NodeKind::kFile;
  // The size must be taken before bytes is moved into the content below.
  a.size = bytes.size();
  a.times = times;
  a.replaceable = true;
  return AddNode(parent, name, a, {}, std::make_shared<MemoryContent>(std::move(bytes)));
}

bool FindsView::SetMemoryFileBytes(NodeId file, std::string bytes, const FileTime& modified) {
  {
    std::unique_lock lock(mutex_);
    Node* node = Find(file);
    if (!node || !node->attributes.replaceable) return false;
    // The old size leaves the total before it is overwritten: a total of 1000 with a file going
    // from 100 to 250 bytes passes through 900 to 1150.
    totalFileBytes_ -= node->attributes.size;
    node->attributes.size = bytes.size();
    totalFileBytes_ += bytes.size();
    if (modified.known) node->attributes.times.modified = modified;
    // An open file holds the former content until it is closed.
    node->content = std::make_shared<MemoryContent>(std::move(bytes));
  }
  TellContentChanged(file);
  return true;
}

bool FindsView::SetCondition(NodeId node, std::string_view condition) {
  std::unique_lock lock(mutex_);
  Node* n = Find(node);
  if (!n) return false;
  n->condition = ConditionIndex(condition);
  return true;
}

std::optional<NodeAttributes> FindsView::Attributes(NodeId node) const {
  std::shared_lock lock(mutex_);
  const Node* n = Find(node);
  if (!n) return std::nullopt;
  return n->attributes;
}

NodeId FindsView::Lookup(NodeId folder, std::string_view name) const {
  std::shared_lock lock(mutex_);
  const auto it = children_.find(ChildKey{folder, name});
  return it == children_.end() ? kNoNode : it->second;
}

std::optional<std::string> FindsView::NameOf(NodeId node) const {
  std::shared_lock lock(mutex_);
  const Node* n = Find(node);
  if (!n) return std::nullopt;
  return n->name;
}

NodeId FindsView::ParentOf(NodeId node) const {
  std::shared_lock lock(mutex_);
  const Node* n = Find(node);
  return n ? n->parent : kNoNode;
}

std::string FindsView::ConditionOf(NodeId node) const {
  std::shared_lock lock(mutex_);
  const Node* n = Find(node);
  return n ? conditions_[n->condition] : std::string();
}

std::optional<OpenedContent> FindsView::Open(NodeId node) const {
  std::shared_lock lock(mutex_);
  const Node* n = Find(node);
  if (!n || n->attributes.kind != NodeKind::kFile) return std::nullopt;
  // Content and size are copied under one lock, so they belong together even if the bytes are
  // replaced right after.
  return OpenedContent{n->content, n->attributes.size, n->attributes.replaceable};
}

std::optional<size_t> FindsView::VisitChildren(
    NodeId folder, size_t index, const std::function<bool(const ChildEntry&)>& visit) const {
  std::shared_lock lock(mutex_);
  const Node* f = Find(folder);
  if (!f || f->attributes.kind != NodeKind::kFolder) return std::nullopt;
  size_t visited = 0;
  // An index at or past the end visits nothing and returns 0, unlike the empty result for a node
  // that is no folder.
  for (size_t i = index; i < f->children.size(); ++i) {
    const Node& child = nodes_[f->children[i] - 1];
    ++visited;
    if (!visit(ChildEntry{child.name, child.attributes})) break;
  }
  return visited;
}

size_t FindsView::NodeCount() const {
  std::shared_lock lock(mutex_);
  return nodes_.size();
}

uint64_t FindsView::TotalFileBytes() const {
  std::shared_lock lock(mutex_);
  return totalFileBytes_;
}

void FindsView::SetListener(FindsViewListener* listener) {
  // The Tell methods hold this mutex during the call to the listener, so this waits for a running
  // call to finish. A listener must therefore not call SetListener itself.
  std::lock_guard lock(listenerMutex_);
  listener_ = listener;
}

// Runs on the thread that made the change. With several threads adding, the calls may arrive in
// another order than the additions.
void FindsView::TellFolderChanged(NodeId folder) {
  std::lock_guard lock(listenerMutex_);
  if (listener_) listener_->FolderChanged(folder);
}

void FindsView::TellContentChanged(NodeId file) {
  std::lock_guard lock(listenerMutex_);
  if (listener_) listener_->ContentChanged(file);
}

}  // namespace tvo
