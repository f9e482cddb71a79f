// Database creation: the header page, the global usage map, the four system
// tables the Jet engine creates (MSysObjects, MSysACEs, MSysQueries,
// MSysRelationships) with their catalogue and permission rows, then each
// table with its rows, long values, indexes and usage maps. The whole file
// is built in memory and written once.
#include "jet/create.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "jet/error.h"
#include "jet/format.h"
#include "jet/data_page.h"
#include "jet/text.h"
#include "jet/write/index_key.h"
#include "jet/write/index_page.h"
#include "jet/write/put.h"
#include "jet/write/row_encoder.h"
#include "jet/write/table_definition_writer.h"
#include "jet/write/usage_map_builder.h"

namespace jet {

namespace {

const Format& kFormat = kJet4;

// Catalogue ids the Jet engine gives its containers and the database object.
constexpr std::int32_t kRootId = 0x0F000000;
constexpr std::int32_t kTablesId = 0x0F000001;
constexpr std::int32_t kDatabasesId = 0x0F000002;
constexpr std::int32_t kRelationshipsId = 0x0F000003;
constexpr std::int32_t kDatabaseObjectId = 0x10000000;
constexpr std::int32_t kSystemObjectFlag = static_cast<std::int32_t>(0x80000000u);
constexpr std::int16_t kTypeTable = 1, kTypeDatabase = 2, kTypeContainer = 3;

// System column flags carry 0x10 beside the usual ones; binary security
// columns carry 0x20 too.
constexpr std::uint8_t kSystemFixed = 0x13, kSystemVariable = 0x12, kSystemSecurity = 0x32;
constexpr std::uint8_t kUserFixed = 0x03, kUserVariable = 0x02;

// ---------------------------------------------------------------------------
// The file image.

class MemoryImage : public PageSpace {
 public:
  std::uint32_t allocatePage() override {
    if (pages_.size() >= 0xFFFFFF) throw Error(ErrorCode::Unsupported, "the database would have too many pages");
    pages_.emplace_back(kFormat.pageSize, 0);
    return static_cast<std::uint32_t>(pages_.size() - 1);
  }
  std::uint8_t* pageForWrite(std::uint32_t n) override { return pages_.at(n).data(); }
  std::uint32_t count() const { return static_cast<std::uint32_t>(pages_.size()); }

  void writeTo(const std::filesystem::path& file) const {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) throw Error(ErrorCode::Io, file.string() + ": the file already exists");
    std::ofstream out(file, std::ios::binary);
    if (!out) throw Error(ErrorCode::Io, file.string() + ": cannot create the file");
    for (const auto& p : pages_) out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    out.close();
    if (!out) throw Error(ErrorCode::Io, file.string() + ": writing the file failed");
  }

 private:
  std::vector<std::vector<std::uint8_t>> pages_;
};

std::uint32_t pointer(std::uint32_t page, std::uint8_t row) { return (page << 8) | row; }

// Appends rows to a run of data pages owned by one table (or, for long
// values, by 'LVAL'), starting a new page when the current one is full.
class PageFiller {
 public:
  PageFiller(MemoryImage& image, std::uint32_t owner) : image_(image), owner_(owner) {}

  std::pair<std::uint32_t, std::uint8_t> add(const std::vector<std::uint8_t>& row) {
    if (current_ != 0) {
      if (auto slot = appendRowToPage(kFormat, image_.pageForWrite(current_), row.data(), row.size()))
        return {current_, *slot};
    }
    current_ = image_.allocatePage();
    initDataPage(kFormat, image_.pageForWrite(current_), owner_);
    pages_.push_back(current_);
    auto slot = appendRowToPage(kFormat, image_.pageForWrite(current_), row.data(), row.size());
    if (!slot) throw Error(ErrorCode::Unsupported, "a row does not fit an empty page");
    return {current_, *slot};
  }
  const std::vector<std::uint32_t>& pages() const { return pages_; }
  std::vector<std::uint32_t> pagesWithRoom() const {
    if (current_ == 0 || dataPageFreeSpace(image_.pageForWrite(current_)) < 64) return {};
    return {current_};
  }

 private:
  MemoryImage& image_;
  std::uint32_t owner_;
  std::uint32_t current_ = 0;
  std::vector<std::uint32_t> pages_;
};

// Long values of one table: one page run per memo/OLE column, as each
// column's own usage maps record them.
class CreationLongValues : public LongValueStore {
 public:
  explicit CreationLongValues(MemoryImage& image) : image_(image) {}

  std::vector<std::uint8_t> store(const ColumnDefinition& column, const std::vector<std::uint8_t>& data) override {
    PageFiller& filler = fillers_.try_emplace(column.number, image_, kLongValueOwner).first->second;
    ByteSink ref;
    if (data.size() <= kFormat.maxLongValueRowSize) {
      auto [page, row] = filler.add(data);
      ref.u32(static_cast<std::uint32_t>(data.size()) | kLongValueSingle);
      ref.u32(pointer(page, row));
      ref.u32(0);
      return std::move(ref.bytes());
    }
    if (data.size() > kLongValueLengthMask) throw Error(ErrorCode::Constraint, "a long value is too long");
    // A chain: each row is [next pointer][chunk]. Written back to front so each
    // row knows its successor.
    const std::size_t chunk = kFormat.maxLongValueRowSize - 4;
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < data.size(); at += chunk) starts.push_back(at);
    // Place the chunks front to back (so they read in page order) and patch
    // each row's next pointer once the following row is placed.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> placed;
    for (std::size_t at : starts) {
      std::size_t n = std::min(chunk, data.size() - at);
      std::vector<std::uint8_t> row(4 + n, 0);
      std::memcpy(row.data() + 4, data.data() + at, n);
      placed.push_back(filler.add(row));
    }
    for (std::size_t k = 0; k + 1 < placed.size(); ++k) patchNext(placed[k], placed[k + 1]);
    ref.u32(static_cast<std::uint32_t>(data.size()));
    ref.u32(pointer(placed[0].first, placed[0].second));
    ref.u32(0);
    return std::move(ref.bytes());
  }

  const PageFiller* filler(std::uint16_t column) const {
    auto it = fillers_.find(column);
    return it == fillers_.end() ? nullptr : &it->second;
  }

 private:
  void patchNext(std::pair<std::uint32_t, std::uint8_t> at, std::pair<std::uint32_t, std::uint8_t> next) {
    std::uint8_t* page = image_.pageForWrite(at.first);
    std::uint16_t offset = static_cast<std::uint16_t>(page[kFormat.dataFirstOffset + 2 * at.second] |
                                                      (page[kFormat.dataFirstOffset + 2 * at.second + 1] << 8));
    put32(page + (offset & kRowOffsetMask), pointer(next.first, next.second));
  }

  MemoryImage& image_;
  std::map<std::uint16_t, PageFiller> fillers_;
};

// ---------------------------------------------------------------------------
// Table descriptions shared by system and user tables.

struct IndexDescription {
  Text name;
  std::vector<std::size_t> columns;  // positions in the definition's column list
  std::uint8_t flags = kIndexStoredAlways;
  bool primaryKey = false;
  std::uint32_t logicalNumber = 0;
  std::uint32_t realNumber = 0;
};

// A table to build: its definition (without pages, counts and maps yet),
// its indexes in stored logical order, and the columns that refuse Null.
struct TableDescription {
  Text name;
  TableDefinition definition;
  std::vector<IndexDescription> indexes;
  std::vector<bool> required;
  std::vector<bool> autoNumber;
};

void finishLayout(TableDefinition& layout);

// The system tables' text and binary columns all take 510 bytes; their
// columns are neither required nor auto-numbers.
void finishSystemTable(TableDescription& t) {
  t.definition.tableType = kTableTypeSystem;
  for (auto& col : t.definition.columns)
    if (col.type == ColumnType::Text || col.type == ColumnType::Binary) col.length = 510;
  finishLayout(t.definition);
  t.required.assign(t.definition.columns.size(), false);
  t.autoNumber.assign(t.definition.columns.size(), false);
}

ColumnDefinition column(const char16_t* name, ColumnType type, std::uint16_t number, std::uint8_t flags) {
  ColumnDefinition c;
  c.name = name;
  c.type = type;
  c.number = number;
  c.rawType = static_cast<std::uint8_t>(type);
  c.flags = flags;
  c.sortOrder = 1033;
  return c;
}

// Numbers the variable columns and places the fixed ones, in column number order.
void finishLayout(TableDefinition& layout) {
  std::vector<ColumnDefinition*> byNumber;
  for (auto& c : layout.columns) byNumber.push_back(&c);
  std::sort(byNumber.begin(), byNumber.end(), [](auto* a, auto* b) { return a->number < b->number; });
  std::uint16_t fixed = 0, var = 0;
  for (ColumnDefinition* c : byNumber) {
    std::uint16_t size = fixedColumnSize(c->type);
    if (c->type == ColumnType::Boolean) {
      c->length = 1;
    } else if (c->isFixed()) {
      c->fixedOffset = fixed;
      c->length = size;
      fixed = static_cast<std::uint16_t>(fixed + size);
    } else {
      c->varIndex = var++;
    }
  }
  layout.maxColumns = static_cast<std::uint16_t>(layout.columns.size());
  layout.varColumns = var;
}

TableDescription msysObjects() {
  TableDescription t;
  t.name = u"MSysObjects";
  auto& c = t.definition.columns;
  c = {column(u"Connect", ColumnType::Memo, 9, kSystemVariable),
       column(u"Database", ColumnType::Memo, 8, kSystemVariable),
       column(u"DateCreate", ColumnType::DateTime, 4, kSystemFixed),
       column(u"DateUpdate", ColumnType::DateTime, 5, kSystemFixed),
       column(u"Flags", ColumnType::Long, 7, kSystemFixed),
       column(u"ForeignName", ColumnType::Text, 10, kSystemVariable),
       column(u"Id", ColumnType::Long, 0, kSystemFixed),
       column(u"Lv", ColumnType::OLE, 13, kSystemVariable),
       column(u"LvExtra", ColumnType::OLE, 16, kSystemVariable),
       column(u"LvModule", ColumnType::OLE, 15, kSystemVariable),
       column(u"LvProp", ColumnType::OLE, 14, kSystemVariable),
       column(u"Name", ColumnType::Text, 2, kSystemVariable),
       column(u"Owner", ColumnType::Binary, 6, kSystemSecurity),
       column(u"ParentId", ColumnType::Long, 1, kSystemFixed),
       column(u"RmtInfoLong", ColumnType::OLE, 12, kSystemVariable),
       column(u"RmtInfoShort", ColumnType::Binary, 11, kSystemVariable),
       column(u"Type", ColumnType::Integer, 3, kSystemFixed)};
  finishSystemTable(t);
  // Stored logical order: Id (real 1, the primary key), ParentIdName (real 0).
  t.indexes = {{u"Id", {6}, 0x81, true, 1, 1}, {u"ParentIdName", {13, 11}, 0x81, false, 0, 0}};
  return t;
}

TableDescription msysAces() {
  TableDescription t;
  t.name = u"MSysACEs";
  t.definition.columns = {column(u"ACM", ColumnType::Long, 2, kSystemFixed),
                      column(u"FInheritable", ColumnType::Boolean, 3, kSystemFixed),
                      column(u"ObjectId", ColumnType::Long, 0, kSystemFixed),
                      column(u"SID", ColumnType::Binary, 1, kSystemSecurity)};
  finishSystemTable(t);
  t.indexes = {{u"ObjectId", {2}, 0x88, false, 0, 0}};
  return t;
}

TableDescription msysQueries() {
  TableDescription t;
  t.name = u"MSysQueries";
  t.definition.columns = {column(u"Attribute", ColumnType::Byte, 1, kSystemFixed),
                      column(u"Expression", ColumnType::Memo, 5, kSystemVariable),
                      column(u"Flag", ColumnType::Integer, 6, kSystemFixed),
                      column(u"LvExtra", ColumnType::Long, 7, kSystemFixed),
                      column(u"Name1", ColumnType::Text, 3, kSystemVariable),
                      column(u"Name2", ColumnType::Text, 4, kSystemVariable),
                      column(u"ObjectId", ColumnType::Long, 0, kSystemFixed),
                      column(u"Order", ColumnType::Binary, 2, kSystemVariable)};
  finishSystemTable(t);
  t.indexes = {{u"ObjectIdAttribute", {6, 0, 7}, 0x81, true, 0, 0}};
  return t;
}

TableDescription msysRelationships() {
  TableDescription t;
  t.name = u"MSysRelationships";
  t.definition.columns = {column(u"ccolumn", ColumnType::Long, 2, kSystemFixed),
                      column(u"grbit", ColumnType::Long, 1, kSystemFixed),
                      column(u"icolumn", ColumnType::Long, 3, kSystemFixed),
                      column(u"szColumn", ColumnType::Text, 5, kSystemVariable),
                      column(u"szObject", ColumnType::Text, 4, kSystemVariable),
                      column(u"szReferencedColumn", ColumnType::Text, 7, kSystemVariable),
                      column(u"szReferencedObject", ColumnType::Text, 6, kSystemVariable),
                      column(u"szRelationship", ColumnType::Text, 0, kSystemVariable)};
  finishSystemTable(t);
  t.indexes = {{u"szObject", {4}, 0x82, false, 1, 1},
               {u"szReferencedObject", {6}, 0x82, false, 2, 2},
               {u"szRelationship", {7}, 0x82, false, 0, 0}};
  return t;
}

std::uint16_t defaultSize(const ColumnSpec& c) { return c.size == 0 ? 255 : c.size; }

TableDescription userTable(const TableSpec& spec) {
  TableDescription t;
  t.name = spec.name;
  if (spec.name.empty() || spec.name.size() > 64) throw Error(ErrorCode::Unsupported, "a table name must have 1 to 64 characters");
  if (spec.columns.empty() || spec.columns.size() > 255)
    throw Error(ErrorCode::Unsupported, "table [" + toUtf8(spec.name) + "] needs 1 to 255 columns");
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    const ColumnSpec& s = spec.columns[i];
    ColumnDefinition c;
    c.name = s.name;
    c.type = s.type;
    c.rawType = static_cast<std::uint8_t>(s.type);
    c.number = static_cast<std::uint16_t>(i);
    c.index = static_cast<std::uint16_t>(i);
    c.sortOrder = 1033;
    t.required.push_back(s.required);
    t.autoNumber.push_back(s.autoNumber);
    switch (s.type) {
      case ColumnType::Text:
        if (defaultSize(s) > 255) throw Error(ErrorCode::Unsupported, "a text column holds at most 255 characters");
        c.flags = kUserVariable;
        c.extFlags = kColumnExtCompressedUnicode;
        c.length = static_cast<std::uint16_t>(defaultSize(s) * 2);
        break;
      case ColumnType::Memo:
        c.flags = kUserVariable;
        c.extFlags = kColumnExtCompressedUnicode;
        break;
      case ColumnType::OLE:
        c.flags = kUserVariable;
        break;
      case ColumnType::Binary:
        if (defaultSize(s) > 510) throw Error(ErrorCode::Unsupported, "a binary column holds at most 510 bytes");
        c.flags = kUserVariable;
        c.length = defaultSize(s);
        break;
      case ColumnType::Numeric:
        throw Error(ErrorCode::Unsupported, "decimal columns cannot be created");
      default:
        c.flags = kUserFixed;
        break;
    }
    if (s.autoNumber) {
      if (s.type != ColumnType::Long) throw Error(ErrorCode::Unsupported, "only long integer columns can be auto-numbers");
      c.flags |= kColumnAutoNumber;
    }
    t.definition.columns.push_back(c);
  }
  finishLayout(t.definition);

  std::uint32_t number = 0;
  for (const IndexSpec& s : spec.indexes) {
    IndexDescription d;
    d.name = s.name;
    d.primaryKey = s.primaryKey;
    d.flags = kIndexStoredAlways;
    if (s.primaryKey || s.unique) d.flags |= kIndexUnique;
    if (s.primaryKey) d.flags |= kIndexRequired;
    if (s.ignoreNulls && !s.primaryKey) d.flags |= kIndexIgnoreNulls;
    if (s.columns.empty() || s.columns.size() > 10)
      throw Error(ErrorCode::Unsupported, "index [" + toUtf8(s.name) + "] needs 1 to 10 columns");
    for (const Text& name : s.columns) {
      auto it = std::find_if(t.definition.columns.begin(), t.definition.columns.end(), [&](auto& c) { return c.name == name; });
      if (it == t.definition.columns.end())
        throw Error(ErrorCode::NotFound, "index [" + toUtf8(s.name) + "] names no column [" + toUtf8(name) + "]");
      if (it->isLongValue()) throw Error(ErrorCode::Unsupported, "memo and OLE columns cannot be indexed");
      d.columns.push_back(static_cast<std::size_t>(it - t.definition.columns.begin()));
    }
    d.logicalNumber = number;
    d.realNumber = number;
    ++number;
    t.indexes.push_back(std::move(d));
  }
  return t;
}

// ---------------------------------------------------------------------------
// Building one table.

class TableBuilder {
 public:
  TableBuilder(MemoryImage& image, const TableDescription& table, std::uint32_t definitionPage)
      : image_(image), table_(table), definitionPage_(definitionPage), rows_(image, definitionPage),
        longValues_(image), entries_(table.indexes.size()) {}

  void add(std::vector<Value> values) {
    const auto& columns = table_.definition.columns;
    if (values.size() != columns.size())
      throw Error(ErrorCode::Constraint, "a row of table [" + toUtf8(table_.name) + "] has " + std::to_string(values.size()) +
                                             " values for " + std::to_string(columns.size()) + " columns");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (table_.autoNumber[i]) {
        if (isNull(values[i])) {
          values[i] = static_cast<std::int32_t>(++autoNumber_);
        } else if (auto v = std::get_if<std::int32_t>(&values[i]); v && *v > 0) {
          autoNumber_ = std::max(autoNumber_, static_cast<std::uint32_t>(*v));
        }
      }
      if (table_.required[i] && isNull(values[i]))
        throw Error(ErrorCode::Constraint, "column [" + toUtf8(columns[i].name) + "] of table [" + toUtf8(table_.name) +
                                               "] requires a value");
    }
    auto bytes = encodeRow(kFormat, table_.definition, values, longValues_, table_.name);
    auto [page, row] = rows_.add(bytes);
    ++rowCount_;
    for (std::size_t k = 0; k < table_.indexes.size(); ++k) {
      const IndexDescription& index = table_.indexes[k];
      if ((index.flags & kIndexIgnoreNulls) &&
          std::all_of(index.columns.begin(), index.columns.end(), [&](std::size_t position) {
            return isNull(values[position]) && columns[position].type != ColumnType::Boolean;
          }))
        continue;  // left out of the index
      IndexEntry e;
      e.page = page;
      e.row = row;
      ByteSink key;
      for (std::size_t position : index.columns) {
        e.hasNull = e.hasNull || isNull(values[position]);
        if (index.primaryKey && isNull(values[position]))
          throw Error(ErrorCode::Constraint, "the primary key [" + toUtf8(index.name) + "] of table [" + toUtf8(table_.name) +
                                                 "] needs a value in column [" + toUtf8(columns[position].name) + "]");
        if (auto why = appendKeySegment(key, columns[position].type, true, values[position]))
          throw Error(ErrorCode::Unsupported, "cannot write an entry of index [" + toUtf8(index.name) + "] of table [" +
                                                  toUtf8(table_.name) + "]: " + *why);
      }
      e.key = std::move(key.bytes());
      entries_[k].push_back(std::move(e));
    }
  }

  // Sorts the index entries, checks unique indexes, writes index trees, usage
  // maps and the definition.
  void finish() {
    const auto& columns = table_.definition.columns;
    std::uint32_t mapPage = image_.allocatePage();
    initDataPage(kFormat, image_.pageForWrite(mapPage), 0);
    std::vector<std::vector<std::uint8_t>> maps;

    TableDefinition def = table_.definition;
    def.page = definitionPage_;
    def.rowCount = rowCount_;
    def.nextAutoNumber = autoNumber_;

    maps.push_back(buildUsageMap(kFormat, image_, rows_.pages()));
    maps.push_back(buildUsageMap(kFormat, image_, rows_.pagesWithRoom()));

    std::vector<std::pair<std::uint32_t, std::size_t>> realMapSlot;
    def.realIndexes.assign(table_.indexes.size(), RealIndex{});
    def.logicalIndexes.clear();
    for (std::size_t k = 0; k < table_.indexes.size(); ++k) {
      const IndexDescription& index = table_.indexes[k];
      auto& entries = entries_[k];
      std::sort(entries.begin(), entries.end());
      std::uint32_t distinct = 0;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].key == entries[i - 1].key) {
          if ((index.flags & kIndexUnique) && !entries[i].hasNull)
            throw Error(ErrorCode::Constraint, "the values of unique index [" + toUtf8(index.name) + "] of table [" +
                                                   toUtf8(table_.name) + "] are not unique");
          continue;
        }
        ++distinct;
      }
      IndexTree tree = buildIndexTree(kFormat, image_, definitionPage_, entries);
      RealIndex& real = def.realIndexes.at(index.realNumber);
      for (std::size_t position : index.columns) real.columns.push_back({columns[position].number, true});
      real.flags = index.flags;
      real.firstPage = tree.root;
      real.uniqueEntryCount = distinct;
      realMapSlot.push_back({index.realNumber, maps.size()});
      maps.push_back(buildUsageMap(kFormat, image_, tree.pages));
      LogicalIndex logical;
      logical.name = index.name;
      logical.number = index.logicalNumber;
      logical.realIndex = index.realNumber;
      logical.kind = index.primaryKey ? kPrimaryKeyIndex : 0;
      def.logicalIndexes.push_back(std::move(logical));
      entries.clear();
      entries.shrink_to_fit();
    }
    std::vector<std::pair<std::uint16_t, std::size_t>> columnMapSlots;
    for (const auto& c : columns) {
      if (!c.isLongValue()) continue;
      const PageFiller* f = longValues_.filler(c.number);
      columnMapSlots.push_back({c.number, maps.size()});
      maps.push_back(buildUsageMap(kFormat, image_, f ? f->pages() : std::vector<std::uint32_t>{}));
      maps.push_back(buildUsageMap(kFormat, image_, f ? f->pagesWithRoom() : std::vector<std::uint32_t>{}));
    }
    std::sort(columnMapSlots.begin(), columnMapSlots.end());

    std::vector<std::uint32_t> at;
    for (const auto& m : maps) {
      auto slot = appendRowToPage(kFormat, image_.pageForWrite(mapPage), m.data(), m.size());
      if (!slot) throw Error(ErrorCode::Unsupported, "table [" + toUtf8(table_.name) + "] has too many usage maps");
      at.push_back(pointer(mapPage, *slot));
    }
    def.ownedPages = at[0];
    def.freePages = at[1];
    for (auto [real, slot] : realMapSlot) def.realIndexes[real].usageMap = at[slot];
    def.columnUsageMaps.clear();
    for (auto [number, slot] : columnMapSlots) def.columnUsageMaps.push_back({number, at[slot], at[slot + 1]});

    writeTableDefinition(kFormat, image_, definitionPage_, encodeTableDefinition(kFormat, def));
  }

 private:
  MemoryImage& image_;
  const TableDescription& table_;
  std::uint32_t definitionPage_;
  PageFiller rows_;
  CreationLongValues longValues_;
  std::vector<std::vector<IndexEntry>> entries_;
  std::uint32_t autoNumber_ = 0;
  std::uint32_t rowCount_ = 0;
};

// ---------------------------------------------------------------------------
// System rows.

// Security ids and rights the Jet engine writes into a new database's
// MSysACEs and Owner columns (the built-in Admin user and groups).
const Bytes kOwnerEngine{0x06, 0xEA};
const Bytes kOwnerDatabase{0x07, 0xE8};
const Bytes kSidAdmins{0x07, 0xE8};
const Bytes kSidUsers{0x06, 0xED};
const Bytes kSidAdmin{0x06, 0xE8};

std::vector<Value> catalogRow(const TableDefinition& layout, std::int32_t id, std::int32_t parent, const Text& name,
                              std::int16_t type, double date, const Bytes& owner, std::int32_t flags) {
  std::vector<Value> row(layout.columns.size(), Null{});
  auto set = [&](const char16_t* column, Value v) {
    for (std::size_t i = 0; i < layout.columns.size(); ++i)
      if (layout.columns[i].name == column) row[i] = std::move(v);
  };
  set(u"Id", id);
  set(u"ParentId", parent);
  set(u"Name", name);
  set(u"Type", type);
  set(u"DateCreate", DateTime{date});
  set(u"DateUpdate", DateTime{date});
  set(u"Owner", owner);
  set(u"Flags", flags);
  return row;
}

std::vector<Value> aceRow(std::int32_t object, const Bytes& sid, std::int32_t rights, bool inheritable) {
  // Stored column order: ACM, FInheritable, ObjectId, SID.
  return {rights, inheritable, object, sid};
}

double nowAsOleDate() {
  using namespace std::chrono;
  double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return seconds / 86400.0 + 25569.0;
}

// ---------------------------------------------------------------------------
// Header page.

void rc4Mask(std::uint8_t* data, std::size_t length) {
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + kHeaderMaskKey[i % 4]);
    std::swap(s[i], s[j]);
  }
  std::uint8_t a = 0, b = 0;
  for (std::size_t n = 0; n < length; ++n) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    data[n] ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
  }
}

void writeHeaderPage(std::uint8_t* page, double creationDate) {
  static const char kEngine[] = "Standard Jet DB";
  page[0] = 0x00;
  page[1] = 0x01;
  std::memcpy(page + kHeaderEngineName, kEngine, sizeof kEngine);
  page[kHeaderVersion] = static_cast<std::uint8_t>(Version::Jet4);
  // Words the Jet engine writes at the start of the masked region.
  const std::uint8_t start[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
  std::memcpy(page + kHeaderMaskStart, start, sizeof start);
  put16(page + kHeaderCodePage, 1252);
  put32(page + kHeaderDatabaseKey, 0);  // pages are not encoded
  // No password: the password field holds only its mask, the creation date's
  // integer part repeated.
  std::uint32_t mask = static_cast<std::uint32_t>(static_cast<std::int64_t>(creationDate));
  for (std::size_t i = 0; i < kJet4.passwordSize; ++i) page[kHeaderPassword + i] = static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
  put32(page + kHeaderPassword + kJet4.passwordSize, 0x11A6);  // engine build word
  put16(page + kHeaderSortOrderJet4, 1033);                   // General, legacy version
  putDouble(page + kHeaderCreationDate, creationDate);
  rc4Mask(page + kHeaderMaskStart, kJet4.headerMaskSize);
  // After the masked region: the word and version text Jet 4 writes.
  const std::uint8_t tail[] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
  std::memcpy(page + kHeaderMaskStart + kJet4.headerMaskSize, tail, sizeof tail);
  page[0xE00] = 0x01;
  page[0xE01] = 0x01;
  for (std::size_t i = 0xE02; i + 1 < kJet4.pageSize; i += 2) page[i + 1] = 0x01;
}

}  // namespace

void createDatabase(const std::filesystem::path& file, const std::vector<TableSpec>& tables, const CreateOptions& options) {
  const double date = options.creationDate != 0 ? options.creationDate : nowAsOleDate();
  MemoryImage image;
  for (int i = 0; i < 6; ++i) image.allocatePage();  // header, global map, four system definitions
  writeHeaderPage(image.pageForWrite(0), date);

  std::vector<TableDescription> system{msysObjects(), msysAces(), msysQueries(), msysRelationships()};
  std::vector<TableDescription> user;
  for (const TableSpec& spec : tables) {
    for (const auto& other : user)
      if (other.name == spec.name) throw Error(ErrorCode::Constraint, "two tables are named [" + toUtf8(spec.name) + "]");
    user.push_back(userTable(spec));
  }

  // User tables first, so the catalogue knows their definition pages.
  std::vector<std::uint32_t> userPages;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::uint32_t page = image.allocatePage();
    userPages.push_back(page);
    TableBuilder builder(image, user[t], page);
    for (const auto& row : tables[t].rows) builder.add(row);
    if (tables[t].generate) {
      std::vector<Value> row;
      while (true) {
        row.assign(user[t].definition.columns.size(), Null{});
        if (!tables[t].generate(row)) break;
        builder.add(row);
      }
    }
    builder.finish();
  }

  // The catalogue.
  {
    const TableDefinition& layout = system[0].definition;
    TableBuilder catalog(image, system[0], 2);
    catalog.add(catalogRow(layout, kTablesId, kRootId, u"Tables", kTypeContainer, date, kOwnerEngine, kSystemObjectFlag));
    catalog.add(catalogRow(layout, kDatabasesId, kRootId, u"Databases", kTypeContainer, date, kOwnerEngine, kSystemObjectFlag));
    catalog.add(catalogRow(layout, kRelationshipsId, kRootId, u"Relationships", kTypeContainer, date, kOwnerEngine,
                           kSystemObjectFlag));
    catalog.add(catalogRow(layout, kDatabaseObjectId, kDatabasesId, u"MSysDb", kTypeDatabase, date, kOwnerDatabase,
                           kSystemObjectFlag));
    for (std::int32_t s = 0; s < 4; ++s)
      catalog.add(catalogRow(layout, 2 + s, kTablesId, system[s].name, kTypeTable, date, kOwnerEngine, kSystemObjectFlag));
    for (std::size_t t = 0; t < user.size(); ++t)
      catalog.add(catalogRow(layout, static_cast<std::int32_t>(userPages[t]), kTablesId, user[t].name, kTypeTable, date,
                             kOwnerEngine, 0));
    catalog.finish();
  }
  // Permissions, as the Jet engine grants them on a new database; user tables
  // take what the Tables container passes on.
  {
    TableBuilder aces(image, system[1], 3);
    aces.add(aceRow(2, kSidAdmins, 393216, false));
    aces.add(aceRow(3, kSidAdmins, 393216, false));
    aces.add(aceRow(4, kSidAdmins, 393216, false));
    aces.add(aceRow(5, kSidAdmins, 917504, false));
    aces.add(aceRow(kTablesId, kSidUsers, 983294, true));
    aces.add(aceRow(kTablesId, kSidAdmins, 393217, false));
    aces.add(aceRow(kRelationshipsId, kSidUsers, 983294, true));
    aces.add(aceRow(kRelationshipsId, kSidAdmins, 393217, false));
    aces.add(aceRow(kDatabasesId, kSidAdmins, 393216, false));
    aces.add(aceRow(kDatabaseObjectId, kSidAdmins, 393230, false));
    aces.add(aceRow(kDatabaseObjectId, kSidAdmin, 14, false));
    aces.add(aceRow(4, kSidAdmin, 20, false));
    aces.add(aceRow(5, kSidAdmin, 20, false));
    aces.add(aceRow(2, kSidAdmin, 20, false));
    aces.add(aceRow(kTablesId, kSidAdmin, 1048319, true));
    aces.add(aceRow(kRelationshipsId, kSidAdmin, 1048575, true));
    for (std::uint32_t page : userPages) {
      aces.add(aceRow(static_cast<std::int32_t>(page), kSidUsers, 983294, false));
      aces.add(aceRow(static_cast<std::int32_t>(page), kSidAdmin, 1048319, false));
    }
    aces.finish();
  }
  TableBuilder(image, system[2], 4).finish();
  TableBuilder(image, system[3], 5).finish();

  // The global map last: it must cover every page. Page 1 also holds an
  // empty map row, as in every Jet 4 file.
  std::uint8_t* mapPage = image.pageForWrite(1);
  initDataPage(kFormat, mapPage, 1);
  auto global = buildGlobalUsageMap(kFormat, image, image.count());
  appendRowToPage(kFormat, mapPage, global.data(), global.size());
  std::vector<std::uint8_t> empty(usageMapRowSize(kFormat), 0);
  appendRowToPage(kFormat, mapPage, empty.data(), empty.size());

  image.writeTo(file);
}

}  // namespace jet
