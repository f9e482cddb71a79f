// Index pages one at a time (their entries read into and laid out from one
// buffer) and whole trees built bottom-up: fill leaves in key order, then add
// node levels until one page remains.
#include "jet/write/index_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "jet/error.h"
#include "jet/write/put.h"

namespace jet {

std::vector<std::uint8_t> entryBytes(const IndexEntry& e) {
  std::vector<std::uint8_t> b = e.key;
  b.push_back(static_cast<std::uint8_t>(e.page >> 16));
  b.push_back(static_cast<std::uint8_t>(e.page >> 8));
  b.push_back(static_cast<std::uint8_t>(e.page));
  b.push_back(e.row);
  return b;
}

namespace {

std::size_t commonPrefix(IndexEntryBytes a, IndexEntryBytes b) {
  std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

struct BuiltPage {
  std::uint32_t number;
  std::vector<std::uint8_t> lastEntry;  // last leaf entry under this page (key + row)
};

// Lays out one page of entries with the given shared prefix.
void layIndexPage(const Format& format, std::uint8_t* page, PageType type, std::uint32_t tdef,
                  const IndexEntryList& entries, std::size_t prefix) {
  std::memset(page, 0, format.pageSize);
  page[0] = static_cast<std::uint8_t>(type);
  page[1] = 0x01;
  put32(page + 4, tdef);
  page[format.indexPrefixLength] = static_cast<std::uint8_t>(prefix);
  std::size_t at = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t skip = i == 0 ? 0 : prefix;
    std::size_t n = entries[i].size() - skip;
    std::memcpy(page + format.indexFirstEntry + at, entries[i].data() + skip, n);
    at += n;
    page[format.indexBitmap + at / 8] |= static_cast<std::uint8_t>(1 << (at % 8));
  }
  put16(page + 2, static_cast<std::uint16_t>(format.pageSize - format.indexFirstEntry - at));
}

void link(const Format& format, PageSpace& space, const std::vector<BuiltPage>& level) {
  for (std::size_t i = 0; i < level.size(); ++i) {
    std::uint8_t* p = space.pageForWrite(level[i].number);
    put32(p + format.indexPrev, i == 0 ? 0 : level[i - 1].number);
    put32(p + format.indexNext, i + 1 == level.size() ? 0 : level[i + 1].number);
  }
}


// Leaves share the prefix common to all their entries (for sorted entries,
// the one the first and the last share); nodes are written without one, as
// Access writes them.
std::size_t sharedPrefix(const IndexPageContent& content) {
  if (content.type != PageType::IndexLeaf || content.entries.size() < 2) return 0;
  std::size_t p = commonPrefix(content.entries.front(), content.entries.back());
  return std::min<std::size_t>({p, content.entries.front().size() - 1, 255});
}

std::size_t storedBytes(const IndexPageContent& content) {
  // Every entry but the first leaves the shared prefix out.
  const std::size_t n = content.entries.size();
  return content.entries.totalBytes() - (n == 0 ? 0 : sharedPrefix(content) * (n - 1));
}

// Eight bytes of an index page's bitmap, the first in the low bits.
std::uint64_t bitmapWord(const std::uint8_t* bitmap, std::size_t size, std::size_t byte) {
  std::uint64_t word = 0;
  if (std::endian::native == std::endian::little && byte + 8 <= size) {
    std::memcpy(&word, bitmap + byte, 8);
    return word;
  }
  for (std::size_t k = 0; k < 8 && byte + k < size; ++k) word |= static_cast<std::uint64_t>(bitmap[byte + k]) << (8 * k);
  return word;
}

}  // namespace

void IndexEntryList::assignStored(const std::uint8_t* area, const std::vector<std::size_t>& storedEnds,
                                  std::size_t prefix) {
  const std::size_t n = storedEnds.size();
  bytes_.resize(n == 0 ? 0 : storedEnds.back() + prefix * (n - 1));
  ends_.resize(n);
  std::uint8_t* out = bytes_.data();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      std::memcpy(out, area, prefix);
      out += prefix;
    }
    std::memcpy(out, area + start, storedEnds[i] - start);
    out += storedEnds[i] - start;
    ends_[i] = static_cast<std::size_t>(out - bytes_.data());
    start = storedEnds[i];
  }
}

void IndexEntryList::insert(std::size_t i, const std::vector<std::uint8_t>& entry) {
  const std::size_t at = start(i);
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(at), entry.begin(), entry.end());
  ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(i), at);
  shiftEnds(i, static_cast<std::ptrdiff_t>(entry.size()));
}

void IndexEntryList::replace(std::size_t i, const std::vector<std::uint8_t>& entry) {
  erase(i);
  insert(i, entry);
}

void IndexEntryList::erase(std::size_t i) {
  const std::size_t at = start(i), size = ends_[i] - at;
  bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.begin() + static_cast<std::ptrdiff_t>(at + size));
  ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i));
  shiftEnds(i, -static_cast<std::ptrdiff_t>(size));
}

void IndexEntryList::clear() {
  bytes_.clear();
  ends_.clear();
}

IndexEntryList IndexEntryList::takeFrom(std::size_t i) {
  IndexEntryList rest;
  const std::size_t at = start(i);
  rest.bytes_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.end());
  rest.ends_.assign(ends_.begin() + static_cast<std::ptrdiff_t>(i), ends_.end());
  rest.shiftEnds(0, -static_cast<std::ptrdiff_t>(at));
  bytes_.resize(at);
  ends_.resize(i);
  return rest;
}

void IndexEntryList::shiftEnds(std::size_t i, std::ptrdiff_t delta) {
  for (std::size_t j = i; j < ends_.size(); ++j) ends_[j] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(ends_[j]) + delta);
}

namespace {

Error damagedIndexPage(std::uint32_t number, const std::string& what) {
  return Error(ErrorCode::Corrupt, "page " + std::to_string(number) + ": index page " + what);
}

}  // namespace

std::vector<std::size_t> storedEntryEnds(const Format& format, const std::uint8_t* page, std::uint32_t number) {
  // One byte: Jet 3 keeps another flag in the byte after it.
  const std::size_t prefix = page[format.indexPrefixLength];
  const std::size_t capacity = indexPageCapacity(format);
  const std::size_t minimum = page[0] == static_cast<std::uint8_t>(PageType::IndexLeaf) ? 4 : 8;
  // Each set bit of the bitmap ends an entry; the first entry is stored
  // whole, the others leave out the `prefix` bytes they share with it.
  const std::uint8_t* bitmap = page + format.indexBitmap;
  std::vector<std::size_t> ends;
  ends.reserve(256);  // enough for most pages
  std::size_t start = 0;
  for (std::size_t byte = 0; byte < format.indexBitmapSize; byte += 8) {
    for (std::uint64_t bits = bitmapWord(bitmap, format.indexBitmapSize, byte); bits != 0; bits &= bits - 1) {
      const std::size_t bit = byte * 8 + static_cast<std::size_t>(std::countr_zero(bits));
      if (bit > capacity || (bit <= start && !(bit == 0 && start == 0)))
        throw damagedIndexPage(number, "has a bitmap past its entry area");
      const std::size_t shared = ends.empty() ? 0 : prefix;
      if (!ends.empty() && prefix > ends.front()) throw damagedIndexPage(number, "shares a prefix longer than its first entry");
      if (shared + (bit - start) < minimum) throw damagedIndexPage(number, "holds an entry too short for its row pointer");
      ends.push_back(bit);
      start = bit;
    }
  }
  return ends;
}

IndexPageContent readIndexPage(const Format& format, const std::uint8_t* page, std::uint32_t number) {
  IndexPageContent c;
  if (page[0] != static_cast<std::uint8_t>(PageType::IndexLeaf) && page[0] != static_cast<std::uint8_t>(PageType::IndexNode))
    throw damagedIndexPage(number, "has the wrong page type");
  c.type = static_cast<PageType>(page[0]);
  auto get32 = [&](std::size_t o) {
    return static_cast<std::uint32_t>(page[o] | (page[o + 1] << 8) | (page[o + 2] << 16) |
                                      (static_cast<std::uint32_t>(page[o + 3]) << 24));
  };
  c.header.assign(page, page + format.indexBitmap);
  c.owner = get32(4);
  c.prev = get32(format.indexPrev);
  c.next = get32(format.indexNext);
  c.tail = get32(format.indexTail);
  c.entries.assignStored(page + format.indexFirstEntry, storedEntryEnds(format, page, number),
                         page[format.indexPrefixLength]);
  return c;
}

bool fitsIndexPage(const Format& format, const IndexPageContent& content) {
  return storedBytes(content) <= indexPageCapacity(format);
}

void writeIndexPage(const Format& format, std::uint8_t* page, const IndexPageContent& content) {
  if (!fitsIndexPage(format, content)) throw std::logic_error("index entries written to a page they do not fit");
  layIndexPage(format, page, content.type, content.owner, content.entries, sharedPrefix(content));
  if (!content.header.empty()) {
    // Keep what we do not interpret; the fields we do are set below.
    std::uint8_t known[6];
    std::memcpy(known, page, 4);
    known[4] = page[format.indexPrefixLength];
    std::memcpy(page, content.header.data(), std::min(content.header.size(), format.indexBitmap));
    std::memcpy(page, known, 4);
    put32(page + 4, content.owner);
    page[format.indexPrefixLength] = known[4];
  }
  put32(page + format.indexPrev, content.prev);
  put32(page + format.indexNext, content.next);
  put32(page + format.indexTail, content.tail);
}

std::size_t indexPageCapacity(const Format& format) {
  return std::min(format.pageSize - format.indexFirstEntry, format.indexBitmapSize * 8);
}

IndexTree buildIndexTree(const Format& format, PageSpace& space, std::uint32_t tdef, const std::vector<IndexEntry>& entries) {
  IndexTree tree;
  const std::size_t capacity = indexPageCapacity(format);

  // Leaves: greedy fill, keeping the page's shared prefix in the reckoning.
  std::vector<BuiltPage> level;
  IndexEntryList pageEntries;
  std::size_t prefix = 0;
  std::size_t fullSize = 0;  // the page's entries before prefix sharing
  auto flushLeaf = [&]() {
    std::uint32_t n = space.allocatePage();
    layIndexPage(format, space.pageForWrite(n), PageType::IndexLeaf, tdef, pageEntries, prefix);
    tree.pages.push_back(n);
    level.push_back({n, pageEntries.empty() ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(pageEntries.back())});
    pageEntries.clear();
    prefix = 0;
  };
  for (const IndexEntry& e : entries) {
    auto bytes = entryBytes(e);
    if (bytes.size() > capacity) throw Error(ErrorCode::Unsupported, "an index entry is too long for an index page");
    // Entries arrive sorted, so the prefix all of them share is the one the
    // first and the newest share.
    std::size_t newPrefix = pageEntries.empty() ? 0 : std::min<std::size_t>(commonPrefix(pageEntries.front(), IndexEntryBytes(bytes)), 255);
    if (!pageEntries.empty()) {
      std::size_t stored = fullSize + bytes.size() - newPrefix * pageEntries.size();
      if (stored <= capacity) {
        fullSize += bytes.size();
        pageEntries.push_back(bytes);
        prefix = newPrefix;
        continue;
      }
      flushLeaf();
    }
    fullSize = bytes.size();
    pageEntries.push_back(bytes);
  }
  if (!pageEntries.empty() || level.empty()) flushLeaf();
  link(format, space, level);

  // Nodes: one entry per child but the last, which becomes the tail.
  while (level.size() > 1) {
    std::vector<BuiltPage> parents;
    std::size_t i = 0;
    while (i < level.size()) {
      IndexEntryList nodeEntries;
      std::size_t used = 0;
      std::size_t first = i;
      // Take children while their entries fit; the last child taken is the tail.
      while (i < level.size()) {
        std::size_t size = level[i].lastEntry.size() + 4;
        if (i > first && used + size > capacity) break;
        used += size;
        ++i;
      }
      if (i - first == 1 && i < level.size()) ++i;  // a node needs at least one entry besides its tail
      std::uint32_t n = space.allocatePage();
      for (std::size_t c = first; c + 1 < i; ++c) {
        auto bytes = level[c].lastEntry;
        bytes.push_back(static_cast<std::uint8_t>(level[c].number >> 24));
        bytes.push_back(static_cast<std::uint8_t>(level[c].number >> 16));
        bytes.push_back(static_cast<std::uint8_t>(level[c].number >> 8));
        bytes.push_back(static_cast<std::uint8_t>(level[c].number));
        nodeEntries.push_back(bytes);
      }
      std::uint8_t* page = space.pageForWrite(n);
      layIndexPage(format, page, PageType::IndexNode, tdef, nodeEntries, 0);
      put32(page + format.indexTail, level[i - 1].number);
      tree.pages.push_back(n);
      parents.push_back({n, level[i - 1].lastEntry});
    }
    link(format, space, parents);
    level = std::move(parents);
  }
  tree.root = level.front().number;
  return tree;
}

}  // namespace jet
