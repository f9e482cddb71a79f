// Row writes on one table. The order of work in each operation: read and
// check everything (types, sizes, required columns, unique indexes,
// relationships, keys we can compute), then change pages; any Error before
// the statement commits leaves the file untouched.
#include "jet/write/table_writer.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "jet/bytes.h"
#include "jet/data_page.h"
#include "jet/error.h"
#include "jet/row.h"
#include "jet/usage_map.h"
#include "jet/write/definition_patch.h"
#include "jet/write/index_key.h"
#include "jet/write/index_tree.h"
#include "jet/write/put.h"
#include "jet/write/row_encoder.h"
#include "jet/write/usage_map_builder.h"

namespace jet {

namespace {

constexpr std::uint16_t kMovedBody = kRowDeleted;                 // the moved bytes of a row: scans skip them
constexpr std::uint16_t kDeletedRow = kRowDeleted | kRowOverflow;  // as Access marks a deleted row
constexpr int kMaxHops = 8;

std::uint32_t dataPointer(RowId id) { return (id.page << 8) | id.row; }

// Puts `bytes` as a new row on a page of a run of pages kept by two usage
// maps (the owned pages and those with room), starting a page when none has
// room. Used for table rows and for long value rows.
RowId placeOnPages(const Format& format, StagedPages& pages, std::uint32_t ownedMap, std::uint32_t freeMap,
                   std::uint32_t owner, const std::vector<std::uint8_t>& bytes, std::uint16_t flags,
                   std::uint32_t avoidPage = 0) {
  enum class Fit { Skip, Full, Placed };
  std::optional<RowId> placed;
  auto tryPage = [&](std::uint32_t number) {
    if (number == avoidPage) return Fit::Skip;
    PageRef p = pages.page(number);
    ByteView view = p->view();
    if (!isDataPage(view) || dataPageOwner(view) != owner) return Fit::Skip;
    if (dataPageFreeSpace(view.data) < bytes.size() + 2) {
      // The last page with room has too little: it leaves the free map, as
      // Jet does, and a page is started.
      setInUsageMap(format, pages, freeMap, number, false);
      return Fit::Full;
    }
    if (auto slot = appendRowToPage(format, pages.pageForWrite(number), bytes.data(), bytes.size(), flags)) {
      placed = RowId{number, *slot};
      return Fit::Placed;
    }
    return Fit::Full;
  };
  // The last page with room is nearly always the one: reading the whole map
  // for every row would cost more than the row.
  Fit fit = Fit::Skip;
  if (auto last = lastInUsageMap(pages.source(), pages.pageCount(), format, freeMap)) fit = tryPage(*last);
  if (fit == Fit::Skip) {
    std::vector<std::uint32_t> candidates = readUsageMap(pages.source(), pages.pageCount(), format, freeMap);
    for (auto it = candidates.rbegin(); it != candidates.rend() && fit == Fit::Skip; ++it) fit = tryPage(*it);
  }
  if (fit == Fit::Placed) return *placed;
  std::uint32_t page = pages.allocatePage();
  initDataPage(format, pages.pageForWrite(page), owner);
  setInUsageMap(format, pages, ownedMap, page, true);
  setInUsageMap(format, pages, freeMap, page, true);
  auto slot = appendRowToPage(format, pages.pageForWrite(page), bytes.data(), bytes.size(), flags);
  if (!slot) throw Error(ErrorCode::Constraint, "a row does not fit an empty page");
  return RowId{page, *slot};
}

// Long values written during a statement, on the column's own LVAL pages.
class StagedLongValues : public LongValueStore {
 public:
  StagedLongValues(const Format& format, StagedPages& pages, const TableDefinition& table)
      : format_(format), pages_(pages), table_(table) {}

  std::vector<std::uint8_t> store(const ColumnDefinition& column, const std::vector<std::uint8_t>& data) override {
    auto maps = std::find_if(table_.columnUsageMaps.begin(), table_.columnUsageMaps.end(),
                             [&](const ColumnUsageMaps& m) { return m.column == column.number; });
    if (maps == table_.columnUsageMaps.end())
      throw Error(ErrorCode::Unsupported, "column [" + toUtf8(column.name) + "] has no long value page maps to write to");
    if (data.size() > kLongValueLengthMask) throw Error(ErrorCode::Constraint, "a long value is too long");
    ByteSink ref;
    if (data.size() <= format_.maxLongValueRowSize) {
      RowId at = placeOnPages(format_, pages_, maps->owned, maps->free, kLongValueOwner, data, 0);
      ref.u32(static_cast<std::uint32_t>(data.size()) | kLongValueSingle);
      ref.u32(dataPointer(at));
      ref.u32(0);
      return std::move(ref.bytes());
    }
    // A chain, written from its end so that every row knows the next one.
    const std::size_t chunk = format_.maxLongValueRowSize - 4;
    std::uint32_t next = 0;
    std::size_t count = (data.size() + chunk - 1) / chunk;
    for (std::size_t k = count; k-- > 0;) {
      std::size_t at = k * chunk, n = std::min(chunk, data.size() - at);
      std::vector<std::uint8_t> row(4 + n);
      put32(row.data(), next);
      std::memcpy(row.data() + 4, data.data() + at, n);
      next = dataPointer(placeOnPages(format_, pages_, maps->owned, maps->free, kLongValueOwner, row, 0));
    }
    ref.u32(static_cast<std::uint32_t>(data.size()));
    ref.u32(next);
    ref.u32(0);
    return std::move(ref.bytes());
  }

 private:
  const Format& format_;
  StagedPages& pages_;
  const TableDefinition& table_;
};

bool sameText(const Text& a, const Text& b) { return sameName(a, b); }

// WHERE comparisons: numbers compare by value across integer types, text
// without regard to case (as Jet compares), everything else exactly.
bool equalForWhere(const Value& a, const Value& b) {
  auto integer = [](const Value& v) -> std::optional<std::int64_t> {
    if (auto x = std::get_if<std::uint8_t>(&v)) return *x;
    if (auto x = std::get_if<std::int16_t>(&v)) return *x;
    if (auto x = std::get_if<std::int32_t>(&v)) return *x;
    return std::nullopt;
  };
  if (auto x = integer(a), y = integer(b); x && y) return *x == *y;
  if (auto x = std::get_if<Text>(&a), y = std::get_if<Text>(&b); x && y) return sameText(*x, *y);
  if (isNull(a) || isNull(b)) return false;
  return a == b;
}

}  // namespace

Value TableWriter::coerced(const ColumnDefinition& column, const Value& value) const {
  if (auto v = coerceToColumn(column, value)) return *v;
  throw Error(ErrorCode::Constraint, "cannot write column [" + toUtf8(column.name) + "] of table [" + toUtf8(name_) +
                                         "]: the value does not fit the column's type");
}

struct TableWriter::IndexState {
  std::unique_ptr<IndexEditor> editor;
  std::uint32_t originalRoot = 0;
};

TableWriter::TableWriter(StagedPages& pages, Pager& pager, const Format& format, const CodePage& codePage,
                         const TableDefinition& table, const Text& tableName)
    : pages_(pages), pager_(pager), format_(format), codePage_(codePage), table_(table), name_(tableName),
      indexes_(table.realIndexes.size()) {
  for (const auto& r : table.realIndexes) uniqueCounts_.push_back(r.uniqueEntryCount);
}

TableWriter::~TableWriter() = default;

TableWriter::Located TableWriter::locate(RowId id) {
  Located at;
  at.header = id;
  RowId current = id;
  for (int hop = 0;; ++hop) {
    if (hop > kMaxHops) throw Error(ErrorCode::Corrupt, "the row's overflow pointers loop");
    if (current.page == 0 || current.page >= pages_.pageCount())
      throw Error(ErrorCode::NotFound, "no row at page " + std::to_string(current.page));
    PageRef page = pages_.page(current.page);
    ByteView view = page->view();
    if (!isDataPage(view) || (hop == 0 && dataPageOwner(view) != table_.page))
      throw Error(ErrorCode::NotFound, "no row of this table at page " + std::to_string(current.page));
    if (current.row >= dataPageRowCount(view, format_, current.page))
      throw Error(ErrorCode::NotFound, "no row " + std::to_string(current.row) + " on page " + std::to_string(current.page));
    RowBounds b = dataPageRow(view, format_, current.page, current.row);
    if (hop == 0) {
      if (b.deleted()) throw Error(ErrorCode::NotFound, "the row was deleted");
      at.headerFlags = b.flags;
      at.headerSize = b.end - b.start;
    }
    if (!b.overflow()) {
      at.body = current;
      at.bodySize = b.end - b.start;
      at.bodyFlags = b.flags;
      at.bytes.assign(view.data + b.start, view.data + b.end);
      return at;
    }
    if (b.end - b.start < 4) throw Error(ErrorCode::Corrupt, "an overflow pointer is too short");
    std::uint32_t pointer = le32(view.data + b.start);
    current = RowId{pointerPage(pointer), pointerRow(pointer)};
  }
}

RowDecoder& TableWriter::decoder() {
  if (!decoder_) decoder_.emplace(pager_, format_, codePage_, table_);
  return *decoder_;
}

std::vector<Value> TableWriter::decode(const std::vector<std::uint8_t>& bytes) {
  std::vector<Value> values;
  decoder().decode(bytes.data(), bytes.size(), values);
  return values;
}

std::vector<Value> TableWriter::read(RowId row) { return decode(locate(row).bytes); }

void TableWriter::checkExpected(const std::vector<Value>& current, const std::vector<Value>* expected) {
  if (!expected) return;
  if (*expected != current)
    throw Error(ErrorCode::Constraint, "the row of table [" + toUtf8(name_) + "] no longer holds the values it was read with");
}

std::string TableWriter::indexName(std::size_t realIndex) const {
  // A relationship's index on the referenced side shares the primary key's
  // real index under a made-up name (".rB"): the user knows the other one.
  const LogicalIndex* named = nullptr;
  for (const auto& l : table_.logicalIndexes)
    if (l.realIndex == realIndex && (!named || (named->kind == kForeignKeyIndex && l.kind != kForeignKeyIndex))) named = &l;
  if (named) return "[" + toUtf8(named->name) + "]";
  return "number " + std::to_string(realIndex);
}

std::optional<std::vector<std::uint8_t>> TableWriter::keyOf(std::size_t realIndex, const std::vector<Value>& values,
                                                            bool& anyNull) {
  const RealIndex& index = table_.realIndexes[realIndex];
  ByteSink key;
  anyNull = false;
  for (const IndexColumn& ic : index.columns) {
    auto it = std::find_if(table_.columns.begin(), table_.columns.end(),
                           [&](const ColumnDefinition& c) { return c.number == ic.column; });
    if (it == table_.columns.end())
      throw Error(ErrorCode::Corrupt, "index " + indexName(realIndex) + " names a column the table does not have");
    const Value& v = values[static_cast<std::size_t>(it - table_.columns.begin())];
    bool null = isNull(v) && it->type != ColumnType::Boolean;
    anyNull = anyNull || null;
    if ((it->type == ColumnType::Text || it->type == ColumnType::Memo) && it->sortOrder != 1033 && it->sortOrder != 0) {
      keyProblem_ = "its column sorts in another order (LCID " + std::to_string(it->sortOrder) + ") than the General order";
      return std::nullopt;
    }
    if (auto why = appendKeySegment(key, it->type, ic.ascending, v, jet3CodePage())) {
      keyProblem_ = *why;
      return std::nullopt;
    }
  }
  return std::move(key.bytes());
}

TableWriter::IndexState& TableWriter::index(std::size_t realIndex) {
  auto& state = indexes_[realIndex];
  if (!state) {
    const RealIndex& r = table_.realIndexes[realIndex];
    state = std::make_unique<IndexState>();
    state->editor = std::make_unique<IndexEditor>(format_, pages_, table_.page, r.firstPage, r.usageMap);
    state->originalRoot = r.firstPage;
  }
  return *state;
}

std::vector<std::uint8_t> TableWriter::requireKey(std::size_t realIndex, const std::vector<Value>& values, bool& anyNull) {
  auto key = keyOf(realIndex, values, anyNull);
  if (!key)
    throw Error(ErrorCode::Unsupported,
                "cannot write index " + indexName(realIndex) + " of table [" + toUtf8(name_) + "]: " + keyProblem_);
  return *key;
}

void TableWriter::indexRemove(std::size_t realIndex, const std::optional<std::vector<std::uint8_t>>& key, RowId row) {
  // Without a key we can compute, the row's entry is found by its row id.
  bool removed = key ? index(realIndex).editor->remove(IndexEntry{*key, row.page, row.row})
                     : index(realIndex).editor->removeRow(row);
  if (!removed)
    throw Error(ErrorCode::Corrupt, "index " + indexName(realIndex) + " of table [" + toUtf8(name_) +
                                        "] has no entry for the row: the file needs Compact and Repair in Access");
}

void TableWriter::indexInsert(std::size_t realIndex, const std::vector<std::uint8_t>& key, RowId row, bool unique) {
  IndexEditor& editor = *index(realIndex).editor;
  std::vector<RowId> same = editor.find(key);
  same.erase(std::remove(same.begin(), same.end(), row), same.end());
  if (unique && !same.empty())
    throw Error(ErrorCode::Constraint, "the value would duplicate an entry of the unique index " + indexName(realIndex) +
                                           " of table [" + toUtf8(name_) + "]");
  if (same.empty()) {
    ++uniqueCounts_[realIndex];
    uniqueCountsChanged_ = true;
  }
  editor.insert(IndexEntry{key, row.page, row.row});
}

// Referential integrity, as Access keeps it through the foreign-key indexes
// on both sides: a foreign key is Null in every column or names a row of the
// referenced table, and a referenced row keeps its key while rows refer to
// it. This engine cascades nothing: a change that would cascade is refused.
// `before` is the row as stored (none for an insert), `after` as it will be
// written (none for a delete).
void TableWriter::checkRelationships(const std::vector<Value>* before, const std::vector<Value>* after, RowId row) {
  const char* what = !before ? "insert a row" : !after ? "delete a row" : "change a related column";
  if (!relationships_) return;
  for (const Relationship& rel : *relationships_) {
    bool touched = !before || !after || rel.columns.empty();
    for (std::size_t c : rel.columns) touched = touched || !((*before)[c] == (*after)[c]);
    if (!touched) continue;
    if (!rel.problem.empty()) {
      // A new referenced row, or a referencing row going, breaks nothing.
      if (rel.sideKnown && ((!before && !rel.referencing) || (!after && rel.referencing))) continue;
      throw Error(ErrorCode::Unsupported, std::string("cannot ") + what + " in table [" + toUtf8(name_) +
                                              "]: it takes part in the relationship [" + toUtf8(rel.name) +
                                              "], whose integrity this engine cannot check: " + rel.problem);
    }
    std::string columns;
    for (std::size_t c : rel.columns) columns += (columns.empty() ? "[" : ", [") + toUtf8(table_.columns[c].name) + "]";
    const std::string relationship = " (relationship [" + toUtf8(rel.name) + "])";
    bool allNull = false;
    if (rel.referencing) {
      if (!after) continue;
      auto key = relatedKey(rel, *after, allNull);
      if (allNull) continue;  // refers to nothing, as Access allows
      if (!key)
        throw Error(ErrorCode::Constraint, "the foreign key " + columns + " of table [" + toUtf8(name_) +
                                               "] must be Null in every column or match a row of table [" +
                                               toUtf8(rel.otherName) + "]" + relationship);
      if (relatedWriter(rel).index(rel.otherIndex).editor->find(*key).empty())
        throw Error(ErrorCode::Constraint, "no row of table [" + toUtf8(rel.otherName) + "] has the value of " + columns +
                                               " that the row of table [" + toUtf8(name_) + "] would refer to" +
                                               relationship);
      continue;
    }
    if (!before) continue;
    auto key = relatedKey(rel, *before, allNull);
    if (!key) continue;  // no row can refer to a key with a Null in it
    // A change the index does not see (of letter case, say) keeps every reference.
    if (after && relatedKey(rel, *after, allNull) == key) continue;
    std::vector<RowId> found = relatedWriter(rel).index(rel.otherIndex).editor->find(*key);
    // A row that refers only to itself goes with it.
    if (!after && rel.other->page == table_.page) found.erase(std::remove(found.begin(), found.end(), row), found.end());
    if (found.empty()) continue;
    std::string message = std::string("cannot ") + (after ? "change " + columns + " of" : std::string("delete")) +
                          " the row of table [" + toUtf8(name_) + "]: " + std::to_string(found.size()) +
                          (found.size() == 1 ? " row" : " rows") + " of table [" + toUtf8(rel.otherName) + "] " +
                          (found.size() == 1 ? "refers" : "refer") + " to it" + relationship;
    if (after ? rel.cascadeUpdates : rel.cascadeDeletes)
      message += std::string("; the relationship cascades ") + (after ? "updates" : "deletes") +
                 " to them, which this engine does not do: change or delete those rows first";
    throw Error(ErrorCode::Constraint, message);
  }
}

TableWriter& TableWriter::relatedWriter(const Relationship& rel) {
  if (rel.other->page == table_.page) return *this;  // a self-relationship sees the statement's own index changes
  auto& writer = related_[rel.other->page];
  if (!writer) writer = std::make_unique<TableWriter>(pages_, pager_, format_, codePage_, *rel.other, rel.otherName);
  return *writer;
}

// The key, in the relationship's index of the other table, of the values of
// `values` (a row of this table); nothing when one of them is Null.
std::optional<std::vector<std::uint8_t>> TableWriter::relatedKey(const Relationship& rel,
                                                                 const std::vector<Value>& values, bool& allNull) {
  TableWriter& other = relatedWriter(rel);
  std::vector<Value> theirs(other.table_.columns.size(), Null{});
  bool anyNull = false;
  allNull = true;
  for (std::size_t k = 0; k < rel.columns.size(); ++k) {
    const Value& v = values[rel.columns[k]];
    theirs[rel.otherColumns[k]] = v;
    anyNull = anyNull || isNull(v);
    allNull = allNull && isNull(v);
  }
  if (anyNull) return std::nullopt;
  bool ignored;
  auto key = other.keyOf(rel.otherIndex, theirs, ignored);
  if (!key)
    throw Error(ErrorCode::Unsupported, "cannot check the relationship [" + toUtf8(rel.name) + "] of table [" +
                                            toUtf8(name_) + "]: no key for the index of table [" +
                                            toUtf8(rel.otherName) + "]: " + other.keyProblem_);
  return key;
}

void TableWriter::checkValues(const std::vector<Value>& values) {
  for (std::size_t i = 0; i < table_.columns.size(); ++i) {
    const ColumnDefinition& c = table_.columns[i];
    if ((c.flags & kColumnNullable) == 0 && isNull(values[i]) && c.type != ColumnType::Boolean)
      throw Error(ErrorCode::Constraint, "column [" + toUtf8(c.name) + "] of table [" + toUtf8(name_) + "] requires a value");
  }
}

std::vector<std::uint8_t> TableWriter::storedValue(const std::vector<std::uint8_t>& row, const ColumnDefinition& c) {
  std::size_t start = 0, end = 0;
  if (!decoder().storedBytes(row.data(), row.size(), c, start, end)) return {};
  return {row.begin() + static_cast<std::ptrdiff_t>(start), row.begin() + static_cast<std::ptrdiff_t>(end)};
}

void TableWriter::setSlotFlags(RowId at, std::uint16_t flags) {
  std::uint8_t* p = pages_.pageForWrite(at.page) + format_.dataFirstOffset + 2 * at.row;
  put16(p, static_cast<std::uint16_t>((le16(p) & kRowOffsetMask) | flags));
}

// Overwrites a row's bytes in its slot (the bytes must fill it exactly).
void TableWriter::rewriteSlot(RowId at, const std::vector<std::uint8_t>& bytes) {
  PageRef page = pages_.page(at.page);
  RowBounds b = dataPageRow(page->view(), format_, at.page, at.row);
  if (bytes.size() != b.end - b.start) throw std::logic_error("a row rewritten with another size");
  std::memcpy(pages_.pageForWrite(at.page) + b.start, bytes.data(), bytes.size());
}

RowId TableWriter::placeRow(const std::vector<std::uint8_t>& bytes, std::uint16_t flags, std::uint32_t avoidPage) {
  return placeOnPages(format_, pages_, table_.ownedPages, table_.freePages, table_.page, bytes, flags, avoidPage);
}

void TableWriter::update(RowId row, const std::vector<std::pair<std::size_t, Value>>& changes,
                         const std::vector<Value>* expected) {
  Located at = locate(row);
  std::vector<Value> old = decode(at.bytes);
  checkExpected(old, expected);
  std::vector<Value> values = old;
  std::vector<bool> changed(values.size(), false);
  for (const auto& [position, given] : changes) {
    const ColumnDefinition& c = table_.columns.at(position);
    Value value = coerced(c, given);
    if (values[position] == value) continue;
    // Only long and GUID columns are auto-numbers: Jet 3 sets the same bit on others.
    if ((c.type == ColumnType::Long && (c.flags & kColumnAutoNumber)) ||
        (c.type == ColumnType::GUID && (c.flags & kColumnAutoGuid)))
      throw Error(ErrorCode::Constraint, "column [" + toUtf8(c.name) + "] of table [" + toUtf8(name_) +
                                             "] is an auto-number and cannot be changed");
    values[position] = value;
    changed[position] = true;
  }
  if (std::none_of(changed.begin(), changed.end(), [](bool b) { return b; })) return;
  checkValues(values);
  checkRelationships(&old, &values, row);

  // Keys first: a key we cannot compute, or a duplicate, refuses the write
  // before anything changes.
  struct KeyChange {
    std::size_t index;
    bool oldListed;                                   // the row has an entry now
    std::optional<std::vector<std::uint8_t>> oldKey;  // nothing: found by row id
    bool newListed;                                   // the row will have one
    std::vector<std::uint8_t> newKey;
    bool unique;
  };
  std::vector<KeyChange> keyChanges;
  for (std::size_t r = 0; r < table_.realIndexes.size(); ++r) {
    const RealIndex& ri = table_.realIndexes[r];
    bool touched = false;
    for (const IndexColumn& ic : ri.columns)
      for (std::size_t i = 0; i < table_.columns.size(); ++i)
        if (table_.columns[i].number == ic.column && changed[i]) touched = true;
    if (!touched) continue;
    // A row an ignore-nulls index leaves out has no entry to remove or to add.
    const bool oldListed = !indexLeavesOut(table_, ri, old), newListed = !indexLeavesOut(table_, ri, values);
    bool oldAnyNull = true, newAnyNull = true;
    std::optional<std::vector<std::uint8_t>> oldKey;
    std::vector<std::uint8_t> newKey;
    if (oldListed) oldKey = keyOf(r, old, oldAnyNull);
    if (newListed) newKey = requireKey(r, values, newAnyNull);
    if ((ri.flags & kIndexRequired) && newAnyNull)
      throw Error(ErrorCode::Constraint, "index " + indexName(r) + " of table [" + toUtf8(name_) + "] requires a value");
    if (!oldListed && !newListed) continue;
    if (oldListed && newListed && oldKey && *oldKey == newKey) continue;
    keyChanges.push_back({r, oldListed, oldKey, newListed, newKey, (ri.flags & kIndexUnique) != 0 && !newAnyNull});
  }
  for (const KeyChange& k : keyChanges) {
    if (!k.unique || !k.newListed) continue;
    std::vector<RowId> same = index(k.index).editor->find(k.newKey);
    same.erase(std::remove(same.begin(), same.end(), row), same.end());
    if (!same.empty())
      throw Error(ErrorCode::Constraint, "the value would duplicate an entry of the unique index " + indexName(k.index) +
                                             " of table [" + toUtf8(name_) + "]");
  }

  // Values that did not change keep their stored bytes, bit for bit (long
  // value references too); changed long values are written anew. Their old
  // rows stay where they are, unreferenced, until Access compacts the file:
  // marking them deleted would hide the long value rows after them on the
  // same page from readers that take a row's end from its neighbour's slot
  // flags and all (mdb-reader does).
  std::vector<std::vector<std::uint8_t>> raw(values.size());
  std::vector<const std::vector<std::uint8_t>*> keep(values.size(), nullptr);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ColumnDefinition& c = table_.columns[i];
    if (isNull(old[i]) || c.type == ColumnType::Boolean) continue;
    if (changed[i]) continue;
    raw[i] = storedValue(at.bytes, c);
    keep[i] = &raw[i];
  }
  StagedLongValues longValues(format_, pages_, table_);
  RowEncoding how;
  how.keepRaw = &keep;
  how.jet3CodePage = jet3CodePage();
  how.minimumSize = at.bodySize;  // a shorter row fills its old slot
  std::vector<std::uint8_t> bytes = encodeRow(format_, table_, values, longValues, name_, how);

  if (bytes.size() == at.bodySize) {
    rewriteSlot(at.body, bytes);
  } else {
    // The row moves: its bytes go to a page with room, its slot keeps a
    // pointer to them, so its id and every index entry stay valid.
    if (at.headerSize < 4) throw Error(ErrorCode::Unsupported, "a row too short to hold a pointer cannot grow");
    RowId body = placeRow(bytes, kMovedBody);
    std::vector<std::uint8_t> pointer(at.headerSize, 0);
    put32(pointer.data(), dataPointer(body));
    rewriteSlot(at.header, pointer);
    setSlotFlags(at.header, static_cast<std::uint16_t>((at.headerFlags & ~kRowDeleted) | kRowOverflow));
    if (!(at.body == at.header)) setSlotFlags(at.body, kDeletedRow);
  }

  for (const KeyChange& k : keyChanges) {
    if (k.oldListed) indexRemove(k.index, k.oldKey, row);
    if (k.newListed) indexInsert(k.index, k.newKey, row, k.unique);
  }
}

RowId TableWriter::insert(std::vector<Value> values) {
  if (values.size() != table_.columns.size()) throw std::invalid_argument("one value per column expected");
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = coerced(table_.columns[i], values[i]);
  std::uint32_t next = autoNumber_.value_or(table_.nextAutoNumber);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ColumnDefinition& c = table_.columns[i];
    if (c.type == ColumnType::Boolean && isNull(values[i])) values[i] = false;
    if ((c.flags & kColumnAutoNumber) && c.type == ColumnType::Long) {
      if (isNull(values[i])) {
        if (next >= 0x7FFFFFFFu) throw Error(ErrorCode::Constraint, "the auto-number of table [" + toUtf8(name_) + "] is exhausted");
        values[i] = static_cast<std::int32_t>(++next);
      } else if (auto v = std::get_if<std::int32_t>(&values[i]); v && *v > 0 && static_cast<std::uint32_t>(*v) > next) {
        next = static_cast<std::uint32_t>(*v);
      }
      autoNumber_ = next;
    }
    if ((c.flags & kColumnAutoGuid) && c.type == ColumnType::GUID && isNull(values[i])) {
      std::random_device rd;
      Guid g;
      for (auto& b : g.bytes) b = static_cast<std::uint8_t>(rd());
      g.bytes[7] = static_cast<std::uint8_t>((g.bytes[7] & 0x0F) | 0x40);
      g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);
      values[i] = g;
    }
  }
  checkValues(values);
  checkRelationships(nullptr, &values, RowId{});
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> keys;
  for (std::size_t r = 0; r < table_.realIndexes.size(); ++r) {
    const RealIndex& ri = table_.realIndexes[r];
    const bool listed = !indexLeavesOut(table_, ri, values);
    bool anyNull = true;
    std::vector<std::uint8_t> key;
    if (listed) key = requireKey(r, values, anyNull);
    if ((ri.flags & kIndexRequired) && anyNull)
      throw Error(ErrorCode::Constraint, "index " + indexName(r) + " of table [" + toUtf8(name_) + "] requires a value");
    if (!listed) continue;
    if ((ri.flags & kIndexUnique) && !anyNull && !index(r).editor->find(key).empty())
      throw Error(ErrorCode::Constraint, "the value would duplicate an entry of the unique index " + indexName(r) +
                                             " of table [" + toUtf8(name_) + "]");
    keys.push_back({r, key});
  }
  StagedLongValues longValues(format_, pages_, table_);
  RowEncoding how;
  how.jet3CodePage = jet3CodePage();
  std::vector<std::uint8_t> bytes = encodeRow(format_, table_, values, longValues, name_, how);
  if (bytes.size() < 4) bytes.resize(4, 0);  // room for a pointer, should the row ever move
  RowId row = placeRow(bytes, 0);
  for (auto& [r, key] : keys) indexInsert(r, key, row, false);
  ++rowCountChange_;
  return row;
}

void TableWriter::remove(RowId row, const std::vector<Value>* expected) {
  Located at = locate(row);
  std::vector<Value> old = decode(at.bytes);
  checkExpected(old, expected);
  checkRelationships(&old, nullptr, row);
  std::vector<std::pair<std::size_t, std::optional<std::vector<std::uint8_t>>>> keys;
  for (std::size_t r = 0; r < table_.realIndexes.size(); ++r) {
    if (indexLeavesOut(table_, table_.realIndexes[r], old)) continue;  // no entry to remove
    bool anyNull;
    keys.push_back({r, keyOf(r, old, anyNull)});
  }
  setSlotFlags(at.header, kDeletedRow);
  if (!(at.body == at.header)) setSlotFlags(at.body, kDeletedRow);
  for (auto& [r, key] : keys) indexRemove(r, key, row);
  --rowCountChange_;
}

std::vector<RowId> TableWriter::rowsWhere(std::size_t column, const Value& key) {
  const ColumnDefinition& c = table_.columns.at(column);
  for (std::size_t r = 0; r < table_.realIndexes.size(); ++r) {
    const RealIndex& ri = table_.realIndexes[r];
    // (An ignore-nulls index lists every row with a non-null key.)
    if (ri.columns.size() != 1 || ri.columns[0].column != c.number || isNull(key)) continue;
    // The key in the column's own type, so that it encodes as the index does.
    std::optional<Value> typed = coerceToColumn(c, key);
    if (!typed) continue;
    ByteSink bytes;
    if (appendKeySegment(bytes, c.type, ri.columns[0].ascending, *typed, jet3CodePage())) continue;  // no key: scan instead
    return index(r).editor->find(bytes.bytes());
  }
  // No index to ask: look at every row.
  std::vector<RowId> out;
  std::vector<std::uint32_t> owned = readUsageMap(pages_.source(), pages_.pageCount(), format_, table_.ownedPages);
  RowDecoder decoder(pager_, format_, codePage_, table_);
  std::vector<bool> wanted(table_.columns.size(), false);
  wanted[column] = true;
  decoder.selectColumns(wanted);
  std::vector<Value> values;
  for (std::uint32_t number : owned) {
    PageRef page = pages_.page(number);
    ByteView view = page->view();
    if (!isDataPage(view) || dataPageOwner(view) != table_.page) continue;
    std::uint16_t count = dataPageRowCount(view, format_, number);
    for (unsigned r = 0; r < count; ++r) {
      RowBounds b = dataPageRow(view, format_, number, r);
      if (b.deleted()) continue;
      RowId id{number, static_cast<std::uint8_t>(r)};
      Located at = locate(id);
      decoder.decode(at.bytes.data(), at.bytes.size(), values);
      if (equalForWhere(values[column], key)) out.push_back(id);
    }
  }
  return out;
}

void TableWriter::finish() {
  DefinitionPatch patch(format_, pages_, table_);
  for (std::size_t r = 0; r < indexes_.size(); ++r) {
    if (!indexes_[r]) continue;
    indexes_[r]->editor->flush();
    if (indexes_[r]->editor->root() != indexes_[r]->originalRoot) patch.setRoot(r, indexes_[r]->editor->root());
  }
  if (uniqueCountsChanged_)
    for (std::size_t r = 0; r < uniqueCounts_.size(); ++r)
      if (uniqueCounts_[r] != table_.realIndexes[r].uniqueEntryCount) patch.setUniqueEntryCount(r, uniqueCounts_[r]);
  if (rowCountChange_ != 0) {
    std::int64_t rows = static_cast<std::int64_t>(table_.rowCount) + rowCountChange_;
    patch.setRowCount(static_cast<std::uint32_t>(std::max<std::int64_t>(rows, 0)));
  }
  if (autoNumber_ && *autoNumber_ != table_.nextAutoNumber) patch.setAutoNumber(*autoNumber_);
}

}  // namespace jet
