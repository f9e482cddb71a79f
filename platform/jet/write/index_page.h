// Index pages: leaves (0x04) hold every entry in key order, nodes (0x03)
// hold the last entry of each child but the last, which is the node's tail.
// An entry is the key followed by the row's page (3 bytes, big-endian) and
// row number; node entries add the child page (4 bytes, big-endian).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/format.h"
#include "jet/write/page_space.h"

namespace jet {

struct IndexEntry {
  std::vector<std::uint8_t> key;
  std::uint32_t page = 0;
  std::uint8_t row = 0;
  bool hasNull = false;  // some column of the key is Null (unique indexes allow repeats then)

  // Key first, then the row's position: the order of entries in an index.
  friend bool operator<(const IndexEntry& a, const IndexEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.page != b.page) return a.page < b.page;
    return a.row < b.row;
  }
};

// The entry bytes of a leaf: key, row page (3 bytes big-endian), row.
std::vector<std::uint8_t> entryBytes(const IndexEntry& entry);

// The bytes of one entry of an IndexEntryList, valid until the list changes.
class IndexEntryBytes {
 public:
  IndexEntryBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Explicit, so that a choice between a vector and an entry is never ambiguous.
  explicit IndexEntryBytes(const std::vector<std::uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  // Implicit, so that code that takes entries as vectors reads these alike.
  operator std::vector<std::uint8_t>() const { return {begin(), end()}; }

  // Byte by byte, then by length: the order of entries in an index.
  friend std::strong_ordering operator<=>(IndexEntryBytes a, IndexEntryBytes b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(IndexEntryBytes a, IndexEntryBytes b) { return (a <=> b) == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The entries of one page, whole, in one buffer: a page holds hundreds of
// entries and a write changes one or two, so decoding a page and changing it
// must not cost an allocation per entry.
class IndexEntryList {
 public:
  class Iterator {
   public:
    Iterator(const IndexEntryList& list, std::size_t at) : list_(&list), at_(at) {}
    IndexEntryBytes operator*() const { return (*list_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    const IndexEntryList* list_;
    std::size_t at_;
  };

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  IndexEntryBytes operator[](std::size_t i) const { return {bytes_.data() + start(i), ends_[i] - start(i)}; }
  IndexEntryBytes front() const { return (*this)[0]; }
  IndexEntryBytes back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }
  // The bytes of all entries together.
  std::size_t totalBytes() const { return bytes_.size(); }

  // Fills the list with the entries as a page stores them in `area`, each
  // ending at one of `storedEnds`, each but the first after the `prefix`
  // bytes it shares with the first.
  void assignStored(const std::uint8_t* area, const std::vector<std::size_t>& storedEnds, std::size_t prefix);
  void push_back(const std::vector<std::uint8_t>& entry) { insert(size(), entry); }
  void pop_back() { erase(size() - 1); }
  void insert(std::size_t i, const std::vector<std::uint8_t>& entry);
  void replace(std::size_t i, const std::vector<std::uint8_t>& entry);
  void erase(std::size_t i);
  void clear();
  // Moves the entries from `i` on into a list of their own.
  IndexEntryList takeFrom(std::size_t i);

 private:
  std::size_t start(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  // Moves the ends of the entries from `i` on by `delta` bytes.
  void shiftEnds(std::size_t i, std::ptrdiff_t delta);

  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> ends_;  // where each entry ends in bytes_
};

// One index page, its entries whole (the shared prefix put back). Node
// entries end with their child page (4 bytes, big-endian).
struct IndexPageContent {
  PageType type = PageType::IndexLeaf;
  std::uint32_t owner = 0;  // table definition page
  std::uint32_t prev = 0, next = 0, tail = 0;
  IndexEntryList entries;
  // The page's header bytes as read (up to the bitmap), so that bytes this
  // engine does not interpret are written back as they were.
  std::vector<std::uint8_t> header;
};

// Raises Error(Corrupt) naming the page when its header, bitmap or entries
// do not hold together.
IndexPageContent readIndexPage(const Format& format, const std::uint8_t* page, std::uint32_t number);
// Where each entry of a stored index page (of either type) ends in its
// entry area, from the bitmap, checked as readIndexPage checks them: for
// reading a page where it lies.
std::vector<std::size_t> storedEntryEnds(const Format& format, const std::uint8_t* page, std::uint32_t number);
// Whether the entries fit one page (leaves sharing their common prefix).
bool fitsIndexPage(const Format& format, const IndexPageContent& content);
// Lays the page out: prefix (leaves only), bitmap, free space, links.
void writeIndexPage(const Format& format, std::uint8_t* page, const IndexPageContent& content);

struct IndexTree {
  std::uint32_t root = 0;
  std::vector<std::uint32_t> pages;  // every page of the tree, for its usage map
};

// Writes `entries` (already in index order) as a fresh tree of pages taken
// from `space`. An empty index is one empty leaf.
IndexTree buildIndexTree(const Format& format, PageSpace& space, std::uint32_t tableDefinitionPage,
                         const std::vector<IndexEntry>& entries);

// The most bytes of entries one index page holds.
std::size_t indexPageCapacity(const Format& format);

}  // namespace jet
