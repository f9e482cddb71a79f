// A table definition (TDEF): its columns, indexes and usage map pointers,
// read from one page or a chain of them.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/file/pager.h"
#include "jet/format.h"
#include "jet/value.h"

namespace jet {

class CodePage;

struct ColumnDefinition {
  Text name;
  ColumnType type = ColumnType::Text;
  std::uint8_t rawType = 0;
  std::uint16_t number = 0;       // its bit in the null mask; deleted columns leave gaps
  std::uint16_t varIndex = 0;     // slot in the variable-length offset table
  std::uint16_t index = 0;        // the descriptor's own index field
  std::uint16_t fixedOffset = 0;  // within the fixed area
  std::uint16_t length = 0;       // bytes
  std::uint8_t flags = 0;
  std::uint8_t extFlags = 0;      // Jet 4 only
  std::uint16_t sortOrder = 0;    // text columns: LCID of the collation
  std::uint8_t precision = 0;     // decimal columns
  std::uint8_t scale = 0;

  bool isFixed() const { return (flags & kColumnFixed) != 0; }
  bool isLongValue() const { return type == ColumnType::Memo || type == ColumnType::OLE; }
};

struct IndexColumn {
  std::uint16_t column = 0;  // column number
  bool ascending = true;
};

struct RealIndex {
  std::vector<IndexColumn> columns;
  std::uint32_t usageMap = 0;   // data pointer
  std::uint32_t firstPage = 0;  // root page
  std::uint8_t flags = 0;
  std::uint32_t uniqueEntryCount = 0;
};

struct LogicalIndex {
  Text name;
  std::uint32_t number = 0;
  std::uint32_t realIndex = 0;
  std::uint8_t relatedTableType = 0;
  std::int32_t relatedIndex = -1;
  std::uint32_t relatedTable = 0;
  bool cascadeUpdates = false;
  bool cascadeDeletes = false;
  std::uint8_t kind = 0;  // kPrimaryKeyIndex, kForeignKeyIndex, or 0
};

// LogicalIndex::kind.
constexpr std::uint8_t kPrimaryKeyIndex = 1;
constexpr std::uint8_t kForeignKeyIndex = 2;

// The long-value page maps of one memo/OLE column.
struct ColumnUsageMaps {
  std::uint16_t column = 0;
  std::uint32_t owned = 0;
  std::uint32_t free = 0;
};

struct TableDefinition {
  std::uint32_t page = 0;             // first page
  std::vector<std::uint32_t> pages;   // the whole chain
  std::uint32_t rowCount = 0;
  std::uint32_t nextAutoNumber = 0;
  std::uint8_t tableType = 0;         // 'N' user, 'S' system
  std::uint16_t maxColumns = 0;       // including deleted columns
  std::uint16_t varColumns = 0;
  std::uint32_t logicalIndexCount = 0;
  std::uint32_t realIndexCount = 0;
  std::uint32_t ownedPages = 0;       // data pointer to the owned-pages usage map
  std::uint32_t freePages = 0;        // data pointer to the free-space usage map
  std::vector<ColumnDefinition> columns;  // in column order (SELECT *)
  std::vector<RealIndex> realIndexes;
  std::vector<LogicalIndex> logicalIndexes;
  std::vector<ColumnUsageMaps> columnUsageMaps;
  // Where the real index definitions start in the joined definition (the
  // first page whole, then each continuation page after its 8-byte header):
  // the writer patches index roots there.
  std::size_t realIndexDefinitionsOffset = 0;
};

// Reads the definition that starts at `page`. Raises Error(Corrupt) naming
// the page when the chain or a structure in it is damaged.
TableDefinition readTableDefinition(Pager& pager, const Format& format, const CodePage& codePage,
                                    std::uint32_t page);

}  // namespace jet
