// B-tree edits on Jet index pages. A node lists, for each child but the
// last, the child's last leaf entry followed by the child's page; the last
// child is the node's tail. Leaves and nodes of one level are linked both
// ways. A statement changes one or two entries of pages that hold hundreds:
// it searches pages where they lie and decodes only those it changes.
#include "jet/write/index_tree.h"

#include <algorithm>
#include <cstring>

#include "jet/bytes.h"
#include "jet/error.h"
#include "jet/usage_map.h"
#include "jet/write/usage_map_builder.h"

namespace jet {

namespace {

constexpr int kMaxDepth = 16;

std::uint32_t childOf(IndexEntryBytes nodeEntry) {
  const std::uint8_t* p = nodeEntry.data() + nodeEntry.size() - 4;
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

std::vector<std::uint8_t> nodeEntry(std::vector<std::uint8_t> leafEntry, std::uint32_t child) {
  leafEntry.push_back(static_cast<std::uint8_t>(child >> 24));
  leafEntry.push_back(static_cast<std::uint8_t>(child >> 16));
  leafEntry.push_back(static_cast<std::uint8_t>(child >> 8));
  leafEntry.push_back(static_cast<std::uint8_t>(child));
  return leafEntry;
}

RowId rowOfLeafEntry(IndexEntryBytes b) {
  const std::uint8_t* p = b.data() + b.size() - 4;
  return RowId{(static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2], p[3]};
}

IndexEntry entryFromBytes(IndexEntryBytes b) {
  const RowId row = rowOfLeafEntry(b);
  return IndexEntry{{b.begin(), b.end() - 4}, row.page, row.row};
}

// The entries of a page as it is on disk, without copying them: each entry
// is the shared prefix of the first entry followed by its own bytes.
struct StoredEntry {
  const std::uint8_t* a;  // the shared prefix
  std::size_t na;
  const std::uint8_t* b;  // the entry's own bytes
  std::size_t nb;
  std::size_t size() const { return na + nb; }
  std::uint8_t at(std::size_t i) const { return i < na ? a[i] : b[i - na]; }
  // The entry's last 4 bytes, big-endian: a node's child page, or a leaf's
  // row page (3 bytes) and row.
  std::uint32_t pointer() const {
    const std::size_t k = size() - 4;
    return (static_cast<std::uint32_t>(at(k)) << 24) | (at(k + 1) << 16) | (at(k + 2) << 8) | at(k + 3);
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(a, a + na);
    out.insert(out.end(), b, b + nb);
    return out;
  }
};

RowId rowOfLeafEntry(const StoredEntry& e) {
  const std::uint32_t pointer = e.pointer();
  return RowId{pointer >> 8, static_cast<std::uint8_t>(pointer)};
}

void storedEntries(const Format& format, const std::uint8_t* page, std::uint32_t number, std::vector<StoredEntry>& out) {
  out.clear();
  const std::size_t prefix = page[format.indexPrefixLength];
  const std::uint8_t* area = page + format.indexFirstEntry;
  std::size_t start = 0;
  for (std::size_t end : storedEntryEnds(format, page, number)) {
    out.push_back(StoredEntry{area, out.empty() ? 0 : prefix, area + start, end - start});
    start = end;
  }
}

// Compares an entry given in two parts with `target` (like memcmp, then by length).
int compareParts(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb,
                 const std::vector<std::uint8_t>& target, std::size_t targetLength) {
  std::size_t n = std::min(na, targetLength);
  if (int c = std::memcmp(a, target.data(), n); c != 0 || n < na) return c != 0 ? c : 1;
  std::size_t rest = targetLength - n;
  std::size_t m = std::min(nb, rest);
  if (int c = std::memcmp(b, target.data() + n, m); c != 0) return c;
  if (na + nb == targetLength) return 0;
  return na + nb < targetLength ? -1 : 1;
}

// An entry's key (its last 4 bytes, row or child pointer, left out) against `target`.
int compareKey(const StoredEntry& e, const std::vector<std::uint8_t>& target) {
  const std::size_t keyLength = e.size() - 4;
  const std::size_t inA = std::min(e.na, keyLength);
  return compareParts(e.a, inA, e.b, keyLength - inA, target, target.size());
}

int compareKey(IndexEntryBytes e, const std::vector<std::uint8_t>& target) {
  const auto order = std::lexicographical_compare_three_way(e.begin(), e.end() - 4, target.begin(), target.end());
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// The entries of an index page that no write of this statement touched are
// worked out once per page image and kept with it.
struct StoredEntries final : PageDerived {
  std::vector<StoredEntry> entries;
};

const std::vector<StoredEntry>& entriesOf(const Format& format, const PageRef& page, bool changing,
                                          std::vector<StoredEntry>& scratch) {
  if (!changing) {
    if (auto known = std::dynamic_pointer_cast<const StoredEntries>(page->derived)) return known->entries;
    auto derived = std::make_shared<StoredEntries>();
    storedEntries(format, page->bytes.data(), page->number, derived->entries);
    page->derived = derived;
    return derived->entries;
  }
  storedEntries(format, page->bytes.data(), page->number, scratch);
  return scratch;
}

// The first of `entries` whose key is not below `target`: entries are in key
// order, so a binary search finds it.
template <typename Entries>
std::size_t firstNotBelow(const Entries& entries, const std::vector<std::uint8_t>& target) {
  std::size_t low = 0, high = entries.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (compareKey(entries[mid], target) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// Where `entry` goes among a page's entries: the first not below it.
std::size_t positionOf(const IndexEntryList& entries, const std::vector<std::uint8_t>& entry) {
  const IndexEntryBytes wanted(entry);
  std::size_t low = 0, high = entries.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (entries[mid] < wanted)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// Appends the rows of the entries of one leaf whose key is `key`; returns
// false when an entry past the key shows that no later leaf holds any.
template <typename Entries>
bool rowsWithKey(const Entries& entries, const std::vector<std::uint8_t>& key, std::vector<RowId>& rows) {
  for (std::size_t i = firstNotBelow(entries, key); i < entries.size(); ++i) {
    if (compareKey(entries[i], key) != 0) return false;
    rows.push_back(rowOfLeafEntry(entries[i]));
  }
  return true;
}

}  // namespace

IndexEditor::IndexEditor(const Format& format, StagedPages& pages, std::uint32_t owner, std::uint32_t root,
                         std::uint32_t usageMap)
    : format_(format), pages_(pages), owner_(owner), root_(root), usageMap_(usageMap) {}

PageRef IndexEditor::storedPage(std::uint32_t page) {
  if (page == 0 || page >= pages_.pageCount())
    throw Error(ErrorCode::Corrupt, "an index points at page " + std::to_string(page) + ", outside the file");
  PageRef p = pages_.page(page);
  const std::uint8_t type = p->bytes[0];
  if (type != static_cast<std::uint8_t>(PageType::IndexLeaf) && type != static_cast<std::uint8_t>(PageType::IndexNode))
    throw Error(ErrorCode::Corrupt, "page " + std::to_string(page) + ": index page has the wrong page type");
  if (le32(p->bytes.data() + 4) != owner_)
    throw Error(ErrorCode::Corrupt, "page " + std::to_string(page) + ": index page of another table");
  return p;
}

IndexPageContent& IndexEditor::load(std::uint32_t page) {
  if (auto it = cache_.find(page); it != cache_.end()) return it->second;
  PageRef p = storedPage(page);
  return cache_.emplace(page, readIndexPage(format_, p->bytes.data(), page)).first->second;
}

// Nodes are searched where they lie unless this statement changed them:
// only the pages a write changes are loaded.
std::vector<IndexEditor::Step> IndexEditor::descend(const std::vector<std::uint8_t>& target) {
  std::vector<Step> path;
  std::vector<StoredEntry> scratch;
  std::uint32_t page = root_;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw Error(ErrorCode::Corrupt, "an index tree is deeper than any real one (a loop?)");
    std::size_t i = 0;
    std::uint32_t child = 0;
    if (auto loaded = cache_.find(page); loaded != cache_.end()) {
      const IndexPageContent& c = loaded->second;
      if (c.type == PageType::IndexLeaf) break;
      i = firstNotBelow(c.entries, target);
      child = i < c.entries.size() ? childOf(c.entries[i]) : c.tail;
    } else {
      PageRef p = storedPage(page);
      if (p->bytes[0] == static_cast<std::uint8_t>(PageType::IndexLeaf)) break;
      const auto& entries = entriesOf(format_, p, pages_.changes(page), scratch);
      i = firstNotBelow(entries, target);
      child = i < entries.size() ? entries[i].pointer() : le32(p->bytes.data() + format_.indexTail);
    }
    path.push_back({page, i});
    page = child;
    if (page == 0) throw Error(ErrorCode::Corrupt, "an index node without a tail page");
  }
  path.push_back({page, 0});
  return path;
}

std::size_t IndexEditor::entryCount(std::uint32_t page) {
  if (auto loaded = cache_.find(page); loaded != cache_.end()) return loaded->second.entries.size();
  std::vector<StoredEntry> scratch;
  return entriesOf(format_, storedPage(page), pages_.changes(page), scratch).size();
}

std::vector<std::uint8_t> IndexEditor::lastEntry(std::uint32_t page) {
  std::vector<StoredEntry> scratch;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw Error(ErrorCode::Corrupt, "an index tree is deeper than any real one (a loop?)");
    if (auto loaded = cache_.find(page); loaded != cache_.end()) {
      const IndexPageContent& c = loaded->second;
      if (c.type == PageType::IndexLeaf) return c.entries.empty() ? std::vector<std::uint8_t>{} : c.entries.back();
      page = c.tail;
    } else {
      PageRef p = storedPage(page);
      if (p->bytes[0] == static_cast<std::uint8_t>(PageType::IndexLeaf)) {
        const auto& entries = entriesOf(format_, p, pages_.changes(page), scratch);
        return entries.empty() ? std::vector<std::uint8_t>{} : entries.back().bytes();
      }
      page = le32(p->bytes.data() + format_.indexTail);
    }
  }
}

std::vector<RowId> IndexEditor::find(const std::vector<std::uint8_t>& key) {
  std::vector<RowId> rows;
  std::vector<std::uint8_t> target = key;
  target.insert(target.end(), {0, 0, 0, 0});
  std::uint32_t page = descend(target).back().page;
  std::vector<StoredEntry> scratch;
  // Equal keys may run on over the following leaves.
  for (int hops = 0; page != 0 && hops < 1 << 20; ++hops) {
    if (auto loaded = cache_.find(page); loaded != cache_.end()) {
      const IndexPageContent& c = loaded->second;
      if (c.type != PageType::IndexLeaf)
        throw Error(ErrorCode::Corrupt, "page " + std::to_string(page) + ": index leaf has the wrong page type");
      if (!rowsWithKey(c.entries, key, rows)) break;
      page = c.next;
    } else {
      PageRef p = storedPage(page);
      if (p->bytes[0] != static_cast<std::uint8_t>(PageType::IndexLeaf))
        throw Error(ErrorCode::Corrupt, "page " + std::to_string(page) + ": index leaf has the wrong page type");
      if (!rowsWithKey(entriesOf(format_, p, pages_.changes(page), scratch), key, rows)) break;
      page = le32(p->bytes.data() + format_.indexNext);
    }
  }
  return rows;
}

// After the last entry under path[level] changed, the node entry that names
// it (if it is no tail) must say so; a tail passes the change upwards.
void IndexEditor::lastChanged(const std::vector<Step>& path, std::size_t level) {
  while (level > 0) {
    const Step& parentStep = path[level - 1];
    // A node whose tail changed stays as it is: it need not be decoded.
    if (parentStep.child < entryCount(parentStep.page)) {
      IndexPageContent& parent = load(parentStep.page);
      std::uint32_t child = childOf(parent.entries[parentStep.child]);
      parent.entries.replace(parentStep.child, nodeEntry(lastEntry(child), child));
      dirty(parentStep.page);
      if (!fitsIndexPage(format_, parent)) {
        std::vector<Step> copy = path;
        split(copy, level - 1);
      }
      return;
    }
    --level;
  }
}

std::uint32_t IndexEditor::newPage() {
  std::uint32_t n = pages_.allocatePage();
  setInUsageMap(format_, pages_, usageMap_, n, true);
  return n;
}

// Splits the over-full page at path[level] in two and gives the left half
// its own entry in the parent (a new root when it has none).
void IndexEditor::split(std::vector<Step>& path, std::size_t level) {
  const std::uint32_t leftPage = path[level].page;
  IndexPageContent& left = load(leftPage);
  if (left.entries.size() < 2) throw Error(ErrorCode::Unsupported, "an index entry is too long for an index page");
  IndexPageContent right;
  right.type = left.type;
  right.owner = owner_;
  right.header = left.header;
  // Move entries to the right half until the left one fits; each side ends
  // up about half full.
  std::size_t half = left.entries.size() / 2;
  right.entries = left.entries.takeFrom(half);
  if (left.type == PageType::IndexNode) {
    // The left node's last entry becomes its tail.
    right.tail = left.tail;
    left.tail = childOf(left.entries.back());
    left.entries.pop_back();
  }
  std::uint32_t rightPage = newPage();
  right.prev = leftPage;
  right.next = left.next;
  if (left.next != 0) {
    load(left.next).prev = rightPage;
    dirty(left.next);
  }
  left.next = rightPage;
  cache_.emplace(rightPage, std::move(right));
  dirty(leftPage);
  dirty(rightPage);
  if (!fitsIndexPage(format_, load(leftPage)) || !fitsIndexPage(format_, load(rightPage)))
    throw Error(ErrorCode::Unsupported, "index entries too long to split over two pages");

  std::vector<std::uint8_t> leftLast = lastEntry(leftPage);
  if (level == 0) {
    IndexPageContent root;
    root.type = PageType::IndexNode;
    root.owner = owner_;
    root.header = load(leftPage).header;
    root.entries.push_back(nodeEntry(leftLast, leftPage));
    root.tail = rightPage;
    std::uint32_t rootPage = newPage();
    cache_.emplace(rootPage, std::move(root));
    dirty(rootPage);
    root_ = rootPage;
    return;
  }
  Step& parentStep = path[level - 1];
  IndexPageContent& parent = load(parentStep.page);
  if (parentStep.child < parent.entries.size()) {
    // The old entry named the left page with the last entry now on the right.
    parent.entries.replace(parentStep.child, nodeEntry(lastEntry(rightPage), rightPage));
    parent.entries.insert(parentStep.child, nodeEntry(leftLast, leftPage));
  } else {
    parent.entries.push_back(nodeEntry(leftLast, leftPage));
    parent.tail = rightPage;
  }
  dirty(parentStep.page);
  if (!fitsIndexPage(format_, parent)) split(path, level - 1);
}

void IndexEditor::insert(const IndexEntry& entry) {
  std::vector<std::uint8_t> bytes = entryBytes(entry);
  if (bytes.size() + 4 > indexPageCapacity(format_) / 2)
    throw Error(ErrorCode::Unsupported, "an index entry is too long for an index page");
  std::vector<Step> path = descend(bytes);
  IndexPageContent& leaf = load(path.back().page);
  const std::size_t at = positionOf(leaf.entries, bytes);
  if (at < leaf.entries.size() && leaf.entries[at] == IndexEntryBytes(bytes)) return;  // already there
  const bool last = at == leaf.entries.size();
  leaf.entries.insert(at, bytes);
  dirty(path.back().page);
  if (!fitsIndexPage(format_, leaf)) {
    split(path, path.size() - 1);
  } else if (last) {
    lastChanged(path, path.size() - 1);
  }
}

bool IndexEditor::remove(const IndexEntry& entry) {
  std::vector<std::uint8_t> bytes = entryBytes(entry);
  std::vector<Step> path = descend(bytes);
  IndexPageContent& leaf = load(path.back().page);
  const std::size_t at = positionOf(leaf.entries, bytes);
  if (at == leaf.entries.size() || leaf.entries[at] != IndexEntryBytes(bytes)) return false;
  const bool last = at + 1 == leaf.entries.size();
  if (leaf.entries.size() == 1 && path.size() > 1) {
    // The leaf would empty: rebuilding the tree keeps every level whole.
    std::vector<IndexEntry> all = entries();
    all.erase(std::find_if(all.begin(), all.end(), [&](const IndexEntry& e) { return entryBytes(e) == bytes; }));
    rebuild(std::move(all));
    return true;
  }
  leaf.entries.erase(at);
  dirty(path.back().page);
  if (last && !leaf.entries.empty()) lastChanged(path, path.size() - 1);
  return true;
}

bool IndexEditor::removeRow(RowId row) {
  for (const IndexEntry& e : entries())
    if (e.page == row.page && e.row == row.row) return remove(e);
  return false;
}

std::vector<IndexEntry> IndexEditor::entries() {
  std::uint32_t page = root_;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw Error(ErrorCode::Corrupt, "an index tree is deeper than any real one (a loop?)");
    IndexPageContent& c = load(page);
    if (c.type == PageType::IndexLeaf) break;
    page = c.entries.empty() ? c.tail : childOf(c.entries.front());
  }
  std::vector<IndexEntry> out;
  std::size_t hops = 0;
  while (page != 0) {
    if (++hops > pages_.pageCount()) throw Error(ErrorCode::Corrupt, "an index's leaf chain loops");
    IndexPageContent& c = load(page);
    for (const auto& e : c.entries) out.push_back(entryFromBytes(e));
    page = c.next;
  }
  return out;
}

void IndexEditor::rebuild(std::vector<IndexEntry> all) {
  // Free every page of the old tree, then lay the entries out afresh.
  std::vector<std::uint32_t> old;
  std::vector<std::uint32_t> level{root_};
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth) throw Error(ErrorCode::Corrupt, "an index tree is deeper than any real one (a loop?)");
    std::vector<std::uint32_t> below;
    for (std::uint32_t p : level) {
      old.push_back(p);
      IndexPageContent& c = load(p);
      if (c.type == PageType::IndexNode) {
        for (const auto& e : c.entries) below.push_back(childOf(e));
        below.push_back(c.tail);
      }
    }
    level = std::move(below);
  }
  struct Space : PageSpace {
    IndexEditor& editor;
    explicit Space(IndexEditor& e) : editor(e) {}
    std::uint32_t allocatePage() override { return editor.newPage(); }
    std::uint8_t* pageForWrite(std::uint32_t n) override { return editor.pages_.pageForWrite(n); }
  } space(*this);
  IndexTree tree = buildIndexTree(format_, space, owner_, all);
  for (std::uint32_t p : old) {
    cache_.erase(p);
    dirty_.erase(p);
    setInUsageMap(format_, pages_, usageMap_, p, false);
    pages_.freePage(p);
  }
  for (std::uint32_t p : tree.pages) {
    cache_.erase(p);
    dirty_.erase(p);
  }
  root_ = tree.root;
}

void IndexEditor::flush() {
  for (auto& [page, isDirty] : dirty_) {
    if (!isDirty) continue;
    writeIndexPage(format_, pages_.pageForWrite(page), cache_.at(page));
  }
  dirty_.clear();
}

}  // namespace jet
