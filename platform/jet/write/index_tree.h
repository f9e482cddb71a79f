// Changing an index tree that is already on disk: finding the rows with a
// key, inserting and removing entries in key order, splitting full pages and
// updating the nodes above, and rebuilding the tree in the rare cases where
// a page empties. Pages change through the statement's staged pages.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "jet/database.h"
#include "jet/format.h"
#include "jet/write/index_page.h"
#include "jet/write/staged_pages.h"

namespace jet {

class IndexEditor {
 public:
  // `usageMap` is the index's page map; `root` its first page.
  IndexEditor(const Format& format, StagedPages& pages, std::uint32_t tableDefinitionPage, std::uint32_t root,
              std::uint32_t usageMap);

  // Rows whose entry has exactly this key, in index order.
  std::vector<RowId> find(const std::vector<std::uint8_t>& key);
  void insert(const IndexEntry& entry);
  // Returns false when the entry is not in the index.
  bool remove(const IndexEntry& entry);
  // Removes the entry of a row whose key is not known, looking at every leaf.
  bool removeRow(RowId row);

  // Every entry, in order (for checks and rebuilds).
  std::vector<IndexEntry> entries();

  std::uint32_t root() const { return root_; }
  // Writes every changed page into the staged pages.
  void flush();

 private:
  struct Step {
    std::uint32_t page;
    std::size_t child;  // position taken in this node: an entry, or entries.size() for the tail
  };

  // A page of this index as staged, checked to be one (not decoded).
  PageRef storedPage(std::uint32_t page);
  // The page decoded, for changing it; kept until flush().
  IndexPageContent& load(std::uint32_t page);
  void dirty(std::uint32_t page) { dirty_[page] = true; }
  std::vector<Step> descend(const std::vector<std::uint8_t>& target);
  std::size_t entryCount(std::uint32_t page);
  std::vector<std::uint8_t> lastEntry(std::uint32_t page);
  void lastChanged(const std::vector<Step>& path, std::size_t level);
  void split(std::vector<Step>& path, std::size_t level);
  std::uint32_t newPage();
  void rebuild(std::vector<IndexEntry> all);

  const Format& format_;
  StagedPages& pages_;
  std::uint32_t owner_;
  std::uint32_t root_;
  std::uint32_t usageMap_;
  std::map<std::uint32_t, IndexPageContent> cache_;
  std::map<std::uint32_t, bool> dirty_;
};

}  // namespace jet
