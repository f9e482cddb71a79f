// Row writes on one table of an existing file: update in place or by moving
// the row (its id stays), insert, delete, with their long values, usage
// maps, table definition counters and every real index kept in step. All
// page changes go to the statement's staged pages; a refused write leaves
// them to be dropped, so the file never sees it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jet/database.h"
#include "jet/file/pager.h"
#include "jet/format.h"
#include "jet/row.h"
#include "jet/table_definition.h"
#include "jet/text.h"
#include "jet/write/relationship.h"
#include "jet/write/staged_pages.h"

namespace jet {

class TableWriter {
 public:
  TableWriter(StagedPages& pages, Pager& pager, const Format& format, const CodePage& codePage,
              const TableDefinition& table, const Text& tableName);
  ~TableWriter();

  // `changes` pairs a column position (in table.columns) with its new value.
  void update(RowId row, const std::vector<std::pair<std::size_t, Value>>& changes, const std::vector<Value>* expected);
  // `values` has one value per column; Null auto-numbers are assigned.
  RowId insert(std::vector<Value> values);
  void remove(RowId row, const std::vector<Value>* expected);

  // Rows whose column holds `key` (an index finds them when one covers the
  // column alone; otherwise the table is scanned).
  std::vector<RowId> rowsWhere(std::size_t column, const Value& key);

  // The current values of a row.
  std::vector<Value> read(RowId row);

  // Writes the definition fields and index pages changed so far.
  void finish();

  // The relationships the table takes part in: every write is checked
  // against them before any page changes. Kept by reference (the
  // connection works them out once per table), so they must outlive the
  // writer; a temporary list is kept by the writer itself.
  void setRelationships(const std::vector<Relationship>& relationships) { relationships_ = &relationships; }
  void setRelationships(std::vector<Relationship>&& relationships) {
    ownRelationships_ = std::move(relationships);
    relationships_ = &ownRelationships_;
  }

 private:
  struct Located {
    RowId header;                 // the slot the row id names
    std::uint16_t headerFlags = 0;
    std::size_t headerSize = 0;
    RowId body;                   // where its bytes are (the header itself unless moved)
    std::size_t bodySize = 0;
    std::uint16_t bodyFlags = 0;
    std::vector<std::uint8_t> bytes;
  };
  struct IndexState;

  Located locate(RowId row);
  std::vector<Value> decode(const std::vector<std::uint8_t>& bytes);
  void checkExpected(const std::vector<Value>& current, const std::vector<Value>* expected);
  std::optional<std::vector<std::uint8_t>> keyOf(std::size_t realIndex, const std::vector<Value>& values, bool& anyNull);
  std::string indexName(std::size_t realIndex) const;
  void checkValues(const std::vector<Value>& values);
  void checkRelationships(const std::vector<Value>* before, const std::vector<Value>* after, RowId row);
  TableWriter& relatedWriter(const Relationship& rel);
  std::optional<std::vector<std::uint8_t>> relatedKey(const Relationship& rel, const std::vector<Value>& values,
                                                      bool& allNull);
  RowId placeRow(const std::vector<std::uint8_t>& bytes, std::uint16_t flags, std::uint32_t avoidPage = 0);
  void rewriteSlot(RowId at, const std::vector<std::uint8_t>& bytes);
  void setSlotFlags(RowId at, std::uint16_t flags);
  std::vector<std::uint8_t> storedValue(const std::vector<std::uint8_t>& row, const ColumnDefinition& column);
  const CodePage* jet3CodePage() const { return format_.version == Version::Jet4 ? nullptr : &codePage_; }
  IndexState& index(std::size_t realIndex);
  std::vector<std::uint8_t> requireKey(std::size_t realIndex, const std::vector<Value>& values, bool& anyNull);
  void indexRemove(std::size_t realIndex, const std::optional<std::vector<std::uint8_t>>& key, RowId row);
  Value coerced(const ColumnDefinition& column, const Value& value) const;
  void indexInsert(std::size_t realIndex, const std::vector<std::uint8_t>& key, RowId row, bool unique);

  StagedPages& pages_;
  Pager& pager_;
  const Format& format_;
  const CodePage& codePage_;
  const TableDefinition& table_;
  Text name_;
  std::vector<std::unique_ptr<IndexState>> indexes_;
  std::int64_t rowCountChange_ = 0;
  std::optional<std::uint32_t> autoNumber_;
  std::vector<std::uint32_t> uniqueCounts_;
  bool uniqueCountsChanged_ = false;
  std::string keyProblem_;  // why keyOf() found no key
  std::optional<RowDecoder> decoder_;  // made once: a row is decoded several times per write
  const std::vector<Relationship>* relationships_ = nullptr;
  std::vector<Relationship> ownRelationships_;
  std::map<std::uint32_t, std::unique_ptr<TableWriter>> related_;  // readers of the other tables, by definition page
  RowDecoder& decoder();
};

}  // namespace jet
