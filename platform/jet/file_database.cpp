// Opening a file, listing its catalogue and reading its tables.
#include "jet/file_database.h"

#include <algorithm>

#include "jet/query/database_views.h"
#include "jet/table_scan.h"
#include "jet/write/staged_pages.h"
#include "jet/write/table_writer.h"

namespace jet {

Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::filesystem::path& file, const OpenOptions& options) {
  return std::make_unique<FileDatabase>(file, options);
}

FileDatabase::FileDatabase(const std::filesystem::path& file, const OpenOptions& options)
    : pager_(std::make_unique<Pager>(file, options.writable ? OpenMode::ReadWrite : OpenMode::ReadOnly,
                                     options.fileSystem ? *options.fileSystem : posixFileSystem())) {
  pager_->file().setSynchronous(options.synchronous);
  pager_->file().setCommitDelay(options.commitDelay);
  header_ = readHeader(*pager_);
  codePage_ = std::make_unique<CodePage>(options.codePage != 0 ? options.codePage : header_.codePage);
  checkPassword(header_, *codePage_, options.password, fileName());
  info_.version = header_.format->version;
  info_.codePage = header_.codePage;
  info_.sortOrder = header_.sortOrder;
  info_.creationDate = header_.creationDate;
  info_.encoded = header_.encodingKey != 0;
  try {
    catalog_ = readCatalog(*pager_, format(), *codePage_);
  } catch (const Error& e) {
    throw Error(e.code(), fileName() + ": the catalogue (MSysObjects): " + e.what());
  }
}

FileDatabase::~FileDatabase() = default;

Error FileDatabase::inTable(const Text& table, const Error& e) const {
  return Error(e.code(), fileName() + ": table '" + toUtf8(table) + "': " + e.what());
}

const CatalogEntry* FileDatabase::findObject(const Text& name) const {
  // Prefer a table or query: other object kinds (forms, containers) may share a name.
  const CatalogEntry* other = nullptr;
  for (const auto& e : catalog_) {
    if (!sameName(e.name, name)) continue;
    if (e.isLocalTable() || e.isQuery() || e.type == static_cast<std::int16_t>(ObjectType::Linked) ||
        e.type == static_cast<std::int16_t>(ObjectType::LinkedOdbc)) {
      return &e;
    }
    if (!other) other = &e;
  }
  return other;
}

const TableDefinition& FileDatabase::tableDefinition(const CatalogEntry& table) {
  std::uint32_t page = table.tablePage();
  if (auto it = definitions_.find(page); it != definitions_.end()) return it->second;
  try {
    if (page < 1 || page >= pager_->pageCount()) {
      throw Error(ErrorCode::Corrupt, "its definition page " + std::to_string(page) + " lies outside the file");
    }
    return definitions_.emplace(page, readTableDefinition(*pager_, format(), *codePage_, page)).first->second;
  } catch (const Error& e) {
    throw inTable(table.name, e);
  }
}

query::DatabaseViews& FileDatabase::views() {
  if (!views_) {
    try {
      views_ = std::make_unique<query::DatabaseViews>(*this);
    } catch (const Error& e) {
      throw Error(e.code(), fileName() + ": the stored queries (MSysQueries): " + e.what());
    }
  }
  return *views_;
}

void FileDatabase::classifyQueries() {
  if (queriesClassified_) return;
  bool anyQuery = false;
  for (const auto& e : catalog_) anyQuery = anyQuery || e.isQuery();
  if (anyQuery) {
    try {
      for (auto& e : catalog_)
        if (e.isQuery()) e.kind = views().isView(e) ? "VIEW" : "";
    } catch (const Error&) {
      // A damaged MSysQueries hides the queries, not the tables: none is
      // listed, and opening one reports the damage.
      for (auto& e : catalog_)
        if (e.isQuery()) e.kind = "";
    }
  }
  queriesClassified_ = true;
}

std::vector<CatalogObject> FileDatabase::objects() {
  classifyQueries();
  std::vector<CatalogObject> out;
  out.reserve(catalog_.size());
  for (const auto& e : catalog_) out.push_back(CatalogObject{e.name, e.kind});
  return out;
}

std::vector<ColumnInfo> FileDatabase::tableColumns(const CatalogEntry& table) {
  const TableDefinition& def = tableDefinition(table);
  std::vector<ColumnInfo> columns;
  columns.reserve(def.columns.size());
  for (const auto& c : def.columns) {
    ColumnInfo info;
    info.name = c.name;
    info.type = c.type;
    info.size = c.length;
    info.autoNumber = (c.flags & kColumnAutoNumber) != 0;
    info.required = (c.flags & kColumnNullable) == 0;
    columns.push_back(std::move(info));
  }
  return columns;
}

std::vector<ColumnInfo> FileDatabase::scanTable(const Text& name,
                                                const std::function<void(std::size_t)>& reserve,
                                                const std::function<void(RowId, std::vector<Value>&)>& add) {
  const CatalogEntry* entry = findObject(name);
  if (!entry || !entry->isLocalTable()) {
    throw Error(ErrorCode::NotFound, fileName() + ": no table named '" + toUtf8(name) + "'");
  }
  const TableDefinition& def = tableDefinition(*entry);
  std::vector<ColumnInfo> columns = tableColumns(*entry);
  // The definition's row count is a hint only: a damaged one must not reserve gigabytes.
  constexpr std::size_t kLargestHint = std::size_t{1} << 22;
  reserve(std::min({static_cast<std::size_t>(def.rowCount), static_cast<std::size_t>(pager_->pageCount()) * 255,
                    kLargestHint}));
  try {
    TableScan scan(*pager_, format(), *codePage_, def);
    scan.forEach(add);
  } catch (const Error& e) {
    throw inTable(entry->name, e);
  }
  return columns;
}

namespace {

// The two ways of keeping rows: Values per row, or packed.
void reserveRows(std::vector<std::vector<Value>>& rows, std::size_t n) { rows.reserve(n); }
void reserveRows(RowStore& rows, std::size_t n) { rows.reserveRows(n); }
void addRow(std::vector<std::vector<Value>>& rows, std::vector<Value>& values) { rows.push_back(std::move(values)); }
void addRow(RowStore& rows, std::vector<Value>& values) { rows.append(values); }

}  // namespace

template <class Result>
Result FileDatabase::collectTable(const Text& name) {
  Result snap;
  snap.columns = scanTable(
      name,
      [&](std::size_t rows) {
        reserveRows(snap.rows, rows);
        snap.rowIds.reserve(rows);
      },
      [&](RowId id, std::vector<Value>& values) {
        addRow(snap.rows, values);
        snap.rowIds.push_back(id);
      });
  return snap;
}

Snapshot FileDatabase::readTable(const Text& name) { return collectTable<Snapshot>(name); }

PackedSnapshot FileDatabase::readTablePacked(const Text& name) {
  PackedSnapshot snap = collectTable<PackedSnapshot>(name);
  snap.rows.shrinkToFit();
  return snap;
}

Snapshot FileDatabase::select(const Text& name) {
  const CatalogEntry* entry = findObject(name);
  if (!entry) throw Error(ErrorCode::NotFound, fileName() + ": no table or view named '" + toUtf8(name) + "'");
  if (entry->isLocalTable()) return readTable(entry->name);
  if (entry->isQuery()) {
    classifyQueries();
    if (entry->kind != "VIEW") {
      // views() raises the damage of MSysQueries, if that is why it is not a view.
      throw Error(ErrorCode::Unsupported, fileName() + ": '" + toUtf8(entry->name) +
                                              "' is a stored query that is not a view: " + views().whyNotView(*entry));
    }
    try {
      return views().select(*entry);
    } catch (const Error& e) {
      throw Error(e.code(), fileName() + ": view '" + toUtf8(entry->name) + "': " + e.what());
    }
  }
  if (entry->type == static_cast<std::int16_t>(ObjectType::Linked) ||
      entry->type == static_cast<std::int16_t>(ObjectType::LinkedOdbc)) {
    throw Error(ErrorCode::Unsupported, fileName() + ": '" + toUtf8(name) + "' is a linked table; its data lives in another database");
  }
  throw Error(ErrorCode::NotFound, fileName() + ": no table or view named '" + toUtf8(name) + "'");
}

// ---------------------------------------------------------------------------
// Writing: one statement at a time, staged and flushed at its end.

void FileDatabase::readRelationshipRecords() {
  relationshipRecords_.emplace();
  const CatalogEntry* table = findObject(u"MSysRelationships");
  if (!table || !table->isLocalTable()) return;
  Snapshot s;
  try {
    s = readTable(table->name);
  } catch (const Error& e) {
    relationshipRecordsProblem_ = e.what();
    return;
  }
  const std::vector<std::u16string> names = {u"szRelationship", u"grbit",      u"ccolumn", u"icolumn", u"szObject",
                                             u"szColumn",       u"szReferencedObject", u"szReferencedColumn"};
  std::vector<std::size_t> at(names.size(), s.columns.size());
  for (std::size_t n = 0; n < names.size(); ++n)
    for (std::size_t c = 0; c < s.columns.size(); ++c)
      if (sameName(s.columns[c].name, names[n])) at[n] = c;
  for (std::size_t n = 0; n < names.size(); ++n)
    if (at[n] == s.columns.size()) {
      relationshipRecordsProblem_ = "it has no column " + toUtf8(names[n]);
      return;
    }
  for (const auto& row : s.rows) {
    RelationshipRecord r;
    auto text = [&](std::size_t n, Text& into) {
      const Text* t = std::get_if<Text>(&row[at[n]]);
      if (t) into = *t;
      return t != nullptr;
    };
    auto number = [&](std::size_t n, auto& into) {
      const std::int32_t* v = std::get_if<std::int32_t>(&row[at[n]]);
      if (v) into = static_cast<std::remove_reference_t<decltype(into)>>(*v);
      return v != nullptr;
    };
    if (!text(0, r.name) || !number(1, r.flags) || !number(2, r.columnCount) || !number(3, r.columnIndex) ||
        !text(4, r.referencing) || !text(5, r.referencingColumn) || !text(6, r.referenced) ||
        !text(7, r.referencedColumn)) {
      relationshipRecords_->clear();
      relationshipRecordsProblem_ = "a row of it lacks a value";
      return;
    }
    relationshipRecords_->push_back(std::move(r));
  }
}

const std::vector<Relationship>& FileDatabase::relationships(const CatalogEntry& table,
                                                            const TableDefinition& definition) {
  // Worked out once per table: our writes change no index definition, and the
  // definitions it points at stay where they are (read again in place).
  if (auto known = relationships_.find(definition.page); known != relationships_.end()) return known->second;
  if (!relationshipRecords_) readRelationshipRecords();
  auto resolved = resolveRelationships(
      definition, table.name, *relationshipRecords_, relationshipRecordsProblem_,
      [&](std::uint32_t page) -> std::pair<const TableDefinition*, Text> {
        for (const auto& e : catalog_)
          if (e.isLocalTable() && e.tablePage() == page) return {&tableDefinition(e), e.name};
        throw Error(ErrorCode::NotFound, "no table of the catalogue has its definition there");
      });
  return relationships_.emplace(definition.page, std::move(resolved)).first->second;
}

template <class Body>
auto FileDatabase::write(const Text& table, Body&& body) {
  if (!pager_->writable())
    throw Error(ErrorCode::ReadOnly, fileName() + ": the database is open for reading only");
  const CatalogEntry* entry = findObject(table);
  if (!entry || !entry->isLocalTable())
    throw Error(ErrorCode::NotFound, fileName() + ": no table named '" + toUtf8(table) + "'");
  if (entry->flags & (kObjectSystemFlag | kObjectAccessFlag))
    throw Error(ErrorCode::Unsupported, fileName() + ": '" + toUtf8(entry->name) + "' is a system table and is not written");
  const TableDefinition& def = tableDefinition(*entry);
  try {
    StagedPages pages(*pager_, format());
    TableWriter writer(pages, *pager_, format(), *codePage_, def, entry->name);
    writer.setRelationships(relationships(*entry, def));
    auto result = body(writer, def);
    writer.finish();
    const std::uint32_t page = def.page;
    const bool definitionChanged =
        std::any_of(def.pages.begin(), def.pages.end(), [&](std::uint32_t n) { return pages.changes(n); });
    try {
      pages.commit();
    } catch (const Error&) {
      // A failed commit may have undone earlier writes still waiting for it.
      rereadDefinitions();
      throw;
    }
    // Its counts and index roots changed: read it again in place, so that
    // references to it stay valid.
    if (definitionChanged) definitions_[page] = readTableDefinition(*pager_, format(), *codePage_, page);
    return result;
  } catch (const Error& e) {
    throw inTable(entry->name, e);
  }
}

void FileDatabase::rereadDefinitions() {
  relationships_.clear();  // they point at definitions that may go
  for (auto it = definitions_.begin(); it != definitions_.end();) {
    try {
      it->second = readTableDefinition(*pager_, format(), *codePage_, it->first);
      ++it;
    } catch (const Error&) {
      it = definitions_.erase(it);  // read again, with its error, when next asked for
    }
  }
}

void FileDatabase::flush() {
  try {
    pager_->flush();
  } catch (const Error&) {
    rereadDefinitions();
    throw;
  }
}

std::size_t FileDatabase::unflushedWrites() const { return pager_->file().unflushedStatements(); }

std::size_t FileDatabase::columnPosition(const TableDefinition& def, const Text& column) const {
  for (std::size_t i = 0; i < def.columns.size(); ++i)
    if (sameName(def.columns[i].name, column)) return i;
  throw Error(ErrorCode::NotFound, "no column named '" + toUtf8(column) + "'");
}

void FileDatabase::updateRow(const Text& table, RowId row, const std::vector<std::pair<Text, Value>>& changes,
                             const std::vector<Value>* expected) {
  write(table, [&](TableWriter& writer, const TableDefinition& def) {
    std::vector<std::pair<std::size_t, Value>> byPosition;
    for (const auto& [name, value] : changes) byPosition.emplace_back(columnPosition(def, name), value);
    writer.update(row, byPosition, expected);
    return 0;
  });
}

RowId FileDatabase::insertRow(const Text& table, const std::vector<std::pair<Text, Value>>& values) {
  return write(table, [&](TableWriter& writer, const TableDefinition& def) {
    std::vector<Value> row(def.columns.size(), Null{});
    for (const auto& [name, value] : values) row[columnPosition(def, name)] = value;
    return writer.insert(std::move(row));
  });
}

void FileDatabase::deleteRow(const Text& table, RowId row, const std::vector<Value>* expected) {
  write(table, [&](TableWriter& writer, const TableDefinition&) {
    writer.remove(row, expected);
    return 0;
  });
}

std::size_t FileDatabase::updateWhere(const Text& table, const Text& setColumn, const Value& newValue,
                                      const Text& keyColumn, const Value& key) {
  // Through a view: the update goes to the one table the view selects from,
  // or is refused before anything is written.
  if (const CatalogEntry* e = findObject(table); e && e->isQuery()) {
    query::ViewUpdateTarget target;
    try {
      target = views().updateTarget(e->name, keyColumn, setColumn);
    } catch (const Error& err) {
      throw Error(err.code(), fileName() + ": " + err.what());
    }
    return updateWhere(target.table, target.setColumn, newValue, target.keyColumn, key);
  }
  return write(table, [&](TableWriter& writer, const TableDefinition& def) {
    std::size_t set = columnPosition(def, setColumn);
    std::size_t where = columnPosition(def, keyColumn);
    std::vector<RowId> rows = writer.rowsWhere(where, key);
    for (RowId row : rows) writer.update(row, {{set, newValue}}, nullptr);
    return rows.size();
  });
}

}  // namespace jet
