// Jet 4 table definition layout. The unknown words Access writes (the 1625 and
// 1923 markers, the 04 04 of plain logical indexes) are written as Access
// writes them.
#include "jet/write/table_definition_writer.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"
#include "jet/write/put.h"
#include "jet/text.h"

namespace jet {

namespace {

constexpr std::uint32_t kDefinitionMarker = 1625;
constexpr std::uint32_t kRealIndexMarker = 1923;
constexpr std::uint16_t kSortOrderGeneral = 1033;
constexpr std::size_t kIndexColumnSlots = 10;

void putName(ByteSink& out, const Text& name) {
  auto bytes = encodeUcs2(name);
  out.u16(static_cast<std::uint16_t>(bytes.size()));
  out.append(bytes);
}

}  // namespace

std::vector<std::uint8_t> encodeTableDefinition(const Format& format, const TableDefinition& t) {
  if (format.version != Version::Jet4) throw Error(ErrorCode::Unsupported, "table definitions are written for Jet 4 only");
  ByteSink out;
  out.zeros(8);  // page header, filled in when the pages are written
  out.u32(0);    // definition length, patched below
  out.u32(kDefinitionMarker);
  out.u32(t.rowCount);
  out.u32(t.nextAutoNumber);
  out.u32(1);    // auto-numbers in use
  out.u32(0);
  out.u32(0);
  out.u32(0xFFFFFFFFu);
  out.u8(t.tableType);
  out.u16(t.maxColumns);
  out.u16(t.varColumns);
  out.u16(static_cast<std::uint16_t>(t.columns.size()));
  out.u32(static_cast<std::uint32_t>(t.logicalIndexes.size()));
  out.u32(static_cast<std::uint32_t>(t.realIndexes.size()));
  out.u32(t.ownedPages);
  out.u32(t.freePages);

  for (const RealIndex& r : t.realIndexes) {
    out.u32(0);
    out.u32(r.uniqueEntryCount);
    out.u32(0);
  }
  for (const ColumnDefinition& c : t.columns) {
    out.u8(static_cast<std::uint8_t>(c.type));
    out.u32(kDefinitionMarker);
    out.u16(c.number);
    out.u16(c.varIndex);
    out.u16(c.index);
    if (c.type == ColumnType::Numeric) {
      out.u8(c.precision);
      out.u8(c.scale);
      out.u16(0);
    } else {
      out.u16(kSortOrderGeneral);
      out.u16(0);
    }
    out.u8(c.flags);
    out.u8(c.extFlags);
    out.u32(0);
    out.u16(c.isFixed() ? c.fixedOffset : 0);
    out.u16(c.length);
  }
  for (const ColumnDefinition& c : t.columns) putName(out, c.name);
  for (const RealIndex& r : t.realIndexes) {
    if (r.columns.size() > kIndexColumnSlots) throw Error(ErrorCode::Unsupported, "an index has more than 10 columns");
    out.u32(kRealIndexMarker);
    for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
      if (k < r.columns.size()) {
        out.u16(r.columns[k].column);
        out.u8(r.columns[k].ascending ? 0x01 : 0x00);
      } else {
        out.u16(0xFFFF);
        out.u8(0);
      }
    }
    out.u32(r.usageMap);
    out.u32(r.firstPage);
    out.u32(0);
    out.u8(r.flags);
    out.zeros(5);
  }
  for (const LogicalIndex& l : t.logicalIndexes) {
    out.u32(kDefinitionMarker);
    out.u32(l.number);
    out.u32(l.realIndex);
    out.u8(l.relatedTableType);
    out.u32(static_cast<std::uint32_t>(l.relatedIndex));
    out.u32(l.relatedTable);
    if (l.kind == kForeignKeyIndex) {
      out.u8(l.cascadeUpdates ? 1 : 0);
      out.u8(l.cascadeDeletes ? 1 : 0);
    } else {
      out.u8(0x04);  // what Access writes here for indexes that are no foreign key
      out.u8(0x04);
    }
    out.u8(l.kind);
    out.u32(0);
  }
  for (const LogicalIndex& l : t.logicalIndexes) putName(out, l.name);
  for (const ColumnUsageMaps& m : t.columnUsageMaps) {
    out.u16(m.column);
    out.u32(m.owned);
    out.u32(m.free);
  }
  out.u16(0xFFFF);
  put32(out.bytes().data() + 8, static_cast<std::uint32_t>(out.size()));
  return std::move(out.bytes());
}

std::vector<std::uint32_t> writeTableDefinition(const Format& format, PageSpace& space, std::uint32_t firstPage,
                                                const std::vector<std::uint8_t>& definition) {
  const std::size_t header = 8;
  std::vector<std::uint32_t> pages{firstPage};
  std::size_t at = 0;  // bytes of `definition` written so far
  std::uint32_t current = firstPage;
  while (true) {
    std::uint8_t* page = space.pageForWrite(current);
    std::memset(page, 0, format.pageSize);
    // The first page takes the buffer as it is; later pages carry only a header
    // before their share.
    std::size_t start = at == 0 ? 0 : header;
    std::size_t n = std::min(format.pageSize - start, definition.size() - at);
    std::memcpy(page + start, definition.data() + at, n);
    page[0] = static_cast<std::uint8_t>(PageType::TableDef);
    page[1] = 0x01;
    std::size_t end = start + n;
    put16(page + 2, static_cast<std::uint16_t>(end + header <= format.pageSize ? format.pageSize - end - header : 0));
    at += n;
    if (at >= definition.size()) break;
    std::uint32_t next = space.allocatePage();
    put32(space.pageForWrite(current) + 4, next);
    pages.push_back(next);
    current = next;
  }
  return pages;
}

}  // namespace jet
