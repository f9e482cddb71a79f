// Staged pages and page allocation through the global usage map (page 1,
// row 0, where a set bit means the page is free).
#include "jet/write/staged_pages.h"

#include <cstring>

#include "jet/bytes.h"
#include "jet/data_page.h"
#include "jet/error.h"
#include "jet/write/put.h"

namespace jet {

namespace {
constexpr std::uint32_t kGlobalMapPage = 1;
}

StagedPages::StagedPages(Pager& pager, const Format& format)
    : pager_(pager), format_(format), nextPage_(pager.pageCount()) {}

PageRef StagedPages::page(std::uint32_t number) {
  if (auto it = staged_.find(number); it != staged_.end()) return it->second;
  if (number >= pager_.pageCount()) throw Error(ErrorCode::Corrupt, pageLabel(number) + " lies outside the file");
  return pager_.page(number);
}

std::uint8_t* StagedPages::pageForWrite(std::uint32_t number) {
  auto it = staged_.find(number);
  if (it == staged_.end()) {
    if (number >= nextPage_) throw std::logic_error("a page written before it was allocated");
    auto copy = number < pager_.pageCount() ? std::make_shared<Page>(*pager_.page(number)) : std::make_shared<Page>();
    copy->number = number;
    copy->derived.reset();  // worked out from bytes that are about to change
    copy->bytes.resize(format_.pageSize, 0);
    it = staged_.emplace(number, std::move(copy)).first;
  }
  return it->second->bytes.data();
}

std::uint32_t StagedPages::allocatePage() {
  if (nextPage_ >= 0xFFFFFFu) throw Error(ErrorCode::Unsupported, "the database has as many pages as the format allows");
  std::uint32_t number = nextPage_++;
  auto fresh = std::make_shared<Page>();
  fresh->number = number;
  fresh->bytes.assign(format_.pageSize, 0);
  staged_[number] = std::move(fresh);
  markInGlobalMap(number, false);
  return number;
}

void StagedPages::freePage(std::uint32_t number) {
  std::uint8_t* p = pageForWrite(number);
  std::memset(p, 0, format_.pageSize);
  markInGlobalMap(number, true);
}

namespace {

constexpr std::size_t kReferenceSlots = 25;  // as Access writes a reference global map

std::vector<std::vector<std::uint8_t>> rowsOf(const Format& format, ByteView view, std::vector<std::uint16_t>& flags) {
  std::vector<std::vector<std::uint8_t>> rows;
  std::uint16_t count = dataPageRowCount(view, format, kGlobalMapPage);
  for (unsigned r = 0; r < count; ++r) {
    RowBounds b = dataPageRow(view, format, kGlobalMapPage, r);
    rows.emplace_back(view.data + b.start, view.data + b.end);
    flags.push_back(b.flags);
  }
  return rows;
}

}  // namespace

// Page 1 laid out again with row 0 replaced (its size may change).
void StagedPages::replaceGlobalMapRow(const std::vector<std::uint8_t>& row0) {
  PageRef current = page(kGlobalMapPage);
  ByteView view = current->view();
  std::vector<std::uint16_t> flags;
  auto rows = rowsOf(format_, view, flags);
  rows[0] = row0;
  std::vector<std::uint8_t> rebuilt(format_.pageSize);
  initDataPage(format_, rebuilt.data(), dataPageOwner(view));
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (!appendRowToPage(format_, rebuilt.data(), rows[r].data(), rows[r].size(), flags[r]))
      throw Error(ErrorCode::Unsupported, "page 1 has no room for the global usage map");
  std::memcpy(pageForWrite(kGlobalMapPage), rebuilt.data(), format_.pageSize);
}

void StagedPages::markInGlobalMap(std::uint32_t number, bool free) {
  PageRef current = page(kGlobalMapPage);
  ByteView view = current->view();
  if (!isDataPage(view)) throw Error(ErrorCode::Corrupt, "page 1: the global usage map page is not a data page");
  RowBounds row = dataPageRow(view, format_, kGlobalMapPage, 0);
  std::size_t length = row.end - row.start;
  if (length < 5) throw Error(ErrorCode::Corrupt, "page 1: the global usage map row is too short");
  const std::uint8_t type = view.data[row.start];
  const std::uint32_t perMapPage = static_cast<std::uint32_t>((format_.pageSize - 4) * 8);

  if (type == 0x01) {
    std::size_t slot = number / perMapPage;
    if (slot >= (length - 1) / 4) throw Error(ErrorCode::Unsupported, "the database has as many pages as its page map can count");
    std::uint32_t mapPage = le32(view.data + row.start + 1 + 4 * slot);
    if (mapPage == 0) {
      if (free) return;
      // A bitmap page of its own: every page it covers is free but those in use.
      mapPage = nextPage_++;
      auto fresh = std::make_shared<Page>();
      fresh->number = mapPage;
      fresh->bytes.assign(format_.pageSize, 0xFF);
      fresh->bytes[0] = static_cast<std::uint8_t>(PageType::UsageMap);
      fresh->bytes[1] = 0x01;
      fresh->bytes[2] = fresh->bytes[3] = 0;
      for (std::uint32_t p = static_cast<std::uint32_t>(slot) * perMapPage; p < nextPage_ && p < (slot + 1) * perMapPage; ++p) {
        std::uint32_t bit = p % perMapPage;
        fresh->bytes[4 + bit / 8] &= static_cast<std::uint8_t>(~(1 << (bit % 8)));
      }
      staged_[mapPage] = std::move(fresh);
      put32(pageForWrite(kGlobalMapPage) + row.start + 1 + 4 * slot, mapPage);
      if (mapPage / perMapPage != slot) markInGlobalMap(mapPage, false);
    }
    if (mapPage >= nextPage_ || page(mapPage)->bytes[0] != static_cast<std::uint8_t>(PageType::UsageMap))
      throw Error(ErrorCode::Corrupt, "the global usage map lists a bitmap page of the wrong type");
    std::uint32_t bit = number % perMapPage;
    std::uint8_t* p = pageForWrite(mapPage) + 4 + bit / 8;
    std::uint8_t mask = static_cast<std::uint8_t>(1 << (bit % 8));
    *p = free ? static_cast<std::uint8_t>(*p | mask) : static_cast<std::uint8_t>(*p & ~mask);
    return;
  }
  if (type != 0x00) throw Error(ErrorCode::Corrupt, "page 1: unknown global usage map type");

  std::uint32_t start = le32(view.data + row.start + 1);
  if (number < start) throw Error(ErrorCode::Unsupported, "the global usage map does not reach page " + std::to_string(number));
  std::size_t bit = number - start;
  std::size_t bitmap = length - 5;
  if (bit >= bitmap * 8) {
    // Pages past the map's range count as free, so the map must grow to
    // cover the new page: page 1 is laid out again with the longer row 0.
    if (free) return;
    std::size_t grown = ((bit / 8) + 1 + 63) / 64 * 64;  // whole 64-byte steps
    std::vector<std::uint8_t> map(view.data + row.start, view.data + row.end);
    std::size_t oldBits = (map.size() - 5) * 8;
    map.resize(5 + grown, 0);
    for (std::size_t b = oldBits; b < grown * 8; ++b) map[5 + b / 8] |= static_cast<std::uint8_t>(1 << (b % 8));
    std::size_t room = dataPageFreeSpace(view.data) + length;
    if (map.size() + 8 <= room) {
      replaceGlobalMapRow(map);
      markInGlobalMap(number, free);
      return;
    }
    // Page 1 cannot hold a longer inline map: it becomes a reference map to
    // bitmap pages, as Access keeps it for large files.
    if (start != 0) throw Error(ErrorCode::Unsupported, "the global usage map cannot grow");
    std::vector<std::uint8_t> reference(1 + 4 * kReferenceSlots, 0);
    reference[0] = 0x01;
    replaceGlobalMapRow(reference);
    for (std::size_t p = 0; p < nextPage_; ++p) {
      // Pages past the old range were allocated by this statement.
      // (`map` still holds the old bits; page 1 itself has changed.)
      bool used = p >= bitmap * 8 || (map[5 + p / 8] & (1 << (p % 8))) == 0;
      if (used) markInGlobalMap(static_cast<std::uint32_t>(p), false);
    }
    return;
  }
  std::uint8_t* p = pageForWrite(kGlobalMapPage) + row.start + 5 + bit / 8;
  std::uint8_t mask = static_cast<std::uint8_t>(1 << (bit % 8));
  *p = free ? static_cast<std::uint8_t>(*p | mask) : static_cast<std::uint8_t>(*p & ~mask);
}

void StagedPages::commit() {
  if (staged_.empty()) return;
  pager_.writePages(staged_);  // the pager's cache keeps these pages: they are not changed again
  staged_.clear();
  nextPage_ = pager_.pageCount();
}

}  // namespace jet
