// Decoding of inline (type 0) and reference (type 1) usage maps.
#include "jet/usage_map.h"

#include <cstring>

#include "jet/bytes.h"
#include "jet/data_page.h"
#include "jet/error.h"

namespace jet {

namespace {

void collect(const std::uint8_t* bitmap, std::size_t bytes, std::uint64_t firstPage, std::uint32_t pageCount,
             std::vector<std::uint32_t>& out) {
  for (std::size_t i = 0; i < bytes; ++i) {
    std::uint8_t b = bitmap[i];
    if (b == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if ((b & (1u << bit)) == 0) continue;
      std::uint64_t page = firstPage + i * 8 + static_cast<unsigned>(bit);
      // A table owning pages past the end of the file has lost them: the file is truncated.
      if (page >= pageCount) {
        throw Error(ErrorCode::Corrupt, "the usage map lists page " + std::to_string(page) +
                                            ", beyond the end of the file (" + std::to_string(pageCount) +
                                            " pages: truncated or damaged)");
      }
      out.push_back(static_cast<std::uint32_t>(page));
    }
  }
}

}  // namespace

std::vector<std::uint32_t> readUsageMap(Pager& pager, const Format& f, std::uint32_t pointer) {
  return readUsageMap([&](std::uint32_t n) { return pager.page(n); }, pager.pageCount(), f, pointer);
}

namespace {

// One bitmap of a map: `bytes` bytes whose bit k says page firstPage + k.
struct Bitmap {
  PageRef page;  // keeps the bytes alive
  const std::uint8_t* bits;
  std::size_t bytes;
  std::uint64_t firstPage;
};

// The bitmaps of the map whose row `pointer` addresses, in page order.
std::vector<Bitmap> bitmapsOf(const PageSource& source, std::uint32_t pageCount, const Format& f,
                              std::uint32_t pointer) {
  std::uint32_t mapPage = pointerPage(pointer);
  if (mapPage >= pageCount) throw Error(ErrorCode::Corrupt, pageLabel(mapPage) + ": usage map page lies outside the file");
  PageRef page = source(mapPage);
  ByteView view = page->view();
  if (!isDataPage(view)) throw Error(ErrorCode::Corrupt, pageLabel(mapPage) + ": usage map page is not a data page");
  RowBounds row = dataPageRow(view, f, mapPage, pointerRow(pointer));
  const std::uint8_t* p = view.data + row.start;
  std::size_t length = row.end - row.start;
  if (length < 1) throw Error(ErrorCode::Corrupt, pageLabel(mapPage) + ": empty usage map row");

  std::vector<Bitmap> bitmaps;
  if (p[0] == 0x00) {
    if (length < 5) throw Error(ErrorCode::Corrupt, pageLabel(mapPage) + ": inline usage map row is too short");
    bitmaps.push_back(Bitmap{page, p + 5, length - 5, le32(p + 1)});
  } else if (p[0] == 0x01) {
    std::size_t bitsPerPage = (f.pageSize - 4) * 8;
    std::size_t maps = (length - 1) / 4;
    for (std::size_t m = 0; m < maps; ++m) {
      std::uint32_t number = le32(p + 1 + 4 * m);
      if (number == 0) continue;
      if (number >= pageCount) throw Error(ErrorCode::Corrupt, pageLabel(number) + ": usage map bitmap page lies outside the file");
      PageRef bitmapPage = source(number);
      if (bitmapPage->bytes[0] != static_cast<std::uint8_t>(PageType::UsageMap)) {
        throw Error(ErrorCode::Corrupt, pageLabel(number) + ": usage map bitmap page has the wrong type");
      }
      const std::uint8_t* bits = bitmapPage->bytes.data() + 4;
      bitmaps.push_back(Bitmap{std::move(bitmapPage), bits, f.pageSize - 4, static_cast<std::uint64_t>(m) * bitsPerPage});
    }
  } else {
    throw Error(ErrorCode::Corrupt, pageLabel(mapPage) + ": unknown usage map type " + std::to_string(p[0]));
  }
  return bitmaps;
}

}  // namespace

std::vector<std::uint32_t> readUsageMap(const PageSource& source, std::uint32_t pageCount, const Format& f,
                                        std::uint32_t pointer) {
  std::vector<std::uint32_t> pages;
  for (const Bitmap& b : bitmapsOf(source, pageCount, f, pointer)) collect(b.bits, b.bytes, b.firstPage, pageCount, pages);
  return pages;
}

std::optional<std::uint32_t> lastInUsageMap(const PageSource& source, std::uint32_t pageCount, const Format& f,
                                            std::uint32_t pointer) {
  const auto bitmaps = bitmapsOf(source, pageCount, f, pointer);
  for (auto b = bitmaps.rbegin(); b != bitmaps.rend(); ++b) {
    // Maps are mostly empty towards their end: skip it eight bytes at a time.
    std::size_t i = b->bytes;
    for (std::uint64_t word = 0; i >= 8; i -= 8) {
      std::memcpy(&word, b->bits + i - 8, 8);
      if (word != 0) break;
    }
    while (i-- > 0) {
      if (b->bits[i] == 0) continue;
      std::vector<std::uint32_t> pages;
      collect(b->bits + i, 1, b->firstPage + i * 8, pageCount, pages);
      return pages.back();
    }
  }
  return std::nullopt;
}

}  // namespace jet
