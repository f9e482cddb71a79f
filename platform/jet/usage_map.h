// Usage maps: which pages belong to a table (or are free). Inline maps hold a
// bitmap in the map row itself; reference maps list bitmap pages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "jet/file/pager.h"
#include "jet/format.h"

namespace jet {

// Where a map's pages come from: the file (through the pager), or the pages
// a write has staged and not yet put on disk.
using PageSource = std::function<PageRef(std::uint32_t)>;

// The pages set in the usage map whose row `pointer` (row, page) addresses,
// in increasing order. A page beyond the end of the file is an error.
std::vector<std::uint32_t> readUsageMap(Pager& pager, const Format& format, std::uint32_t pointer);
std::vector<std::uint32_t> readUsageMap(const PageSource& pages, std::uint32_t pageCount, const Format& format,
                                        std::uint32_t pointer);
// The highest page set in that map, or none; cheaper than reading it all.
std::optional<std::uint32_t> lastInUsageMap(const PageSource& pages, std::uint32_t pageCount, const Format& format,
                                            std::uint32_t pointer);

}  // namespace jet
