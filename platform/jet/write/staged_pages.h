// The pages one write statement changes, staged in memory until the end:
// nothing reaches the file before commit(), which hands every page to the
// pager's single write (journaled, re-encoded for encoded databases). A
// statement refused halfway is simply dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "jet/file/pager.h"
#include "jet/format.h"
#include "jet/usage_map.h"
#include "jet/write/page_space.h"

namespace jet {

class StagedPages : public PageSpace {
 public:
  StagedPages(Pager& pager, const Format& format);

  // The page as this statement would leave it.
  PageRef page(std::uint32_t number);
  PageSource source() {
    return [this](std::uint32_t n) { return page(n); };
  }
  std::uint32_t pageCount() const { return nextPage_; }

  std::uint8_t* pageForWrite(std::uint32_t number) override;
  // Appends a zeroed page and marks it used in the global usage map.
  std::uint32_t allocatePage() override;
  // Wipes a page and gives it back to the global usage map.
  void freePage(std::uint32_t number);

  bool empty() const { return staged_.empty(); }
  bool changes(std::uint32_t number) const { return staged_.count(number) != 0; }
  void commit();

 private:
  void markInGlobalMap(std::uint32_t number, bool free);
  void replaceGlobalMapRow(const std::vector<std::uint8_t>& row0);

  Pager& pager_;
  const Format& format_;
  std::map<std::uint32_t, std::shared_ptr<Page>> staged_;
  std::uint32_t nextPage_;
};

}  // namespace jet
