// The Database of one .mdb file: header, catalogue and tables read through
// the pager, and row writes through the table writer, one staged statement
// at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "jet/catalog.h"
#include "jet/database.h"
#include "jet/file/pager.h"
#include "jet/header.h"
#include "jet/table_definition.h"
#include "jet/text.h"
#include "jet/write/relationship.h"

namespace jet {
class TableWriter;
}

namespace jet {

namespace query {
class DatabaseViews;
}

class FileDatabase : public Database {
 public:
  FileDatabase(const std::filesystem::path& file, const OpenOptions& options);
  ~FileDatabase() override;

  const DatabaseInfo& info() const override { return info_; }
  std::vector<CatalogObject> objects() override;
  Snapshot select(const Text& name) override;
  Snapshot readTable(const Text& name) override;
  PackedSnapshot readTablePacked(const Text& name) override;

  void updateRow(const Text& table, RowId row, const std::vector<std::pair<Text, Value>>& changes,
                 const std::vector<Value>* expected) override;
  RowId insertRow(const Text& table, const std::vector<std::pair<Text, Value>>& values) override;
  void deleteRow(const Text& table, RowId row, const std::vector<Value>* expected) override;
  std::size_t updateWhere(const Text& table, const Text& setColumn, const Value& newValue, const Text& keyColumn,
                          const Value& key) override;
  void flush() override;
  std::size_t unflushedWrites() const override;

  // Engine-internal access for the other parts of the engine (queries, writing).
  const Format& format() const { return *header_.format; }
  Pager& pager() { return *pager_; }
  const CodePage& codePage() const { return *codePage_; }
  const std::vector<CatalogEntry>& catalog() const { return catalog_; }
  const CatalogEntry* findObject(const Text& name) const;
  const TableDefinition& tableDefinition(const CatalogEntry& table);
  std::vector<ColumnInfo> tableColumns(const CatalogEntry& table);
  query::DatabaseViews& views();

 private:
  std::string fileName() const { return pager_->name(); }
  Error inTable(const Text& table, const Error& e) const;
  void classifyQueries();
  template <class Result>
  Result collectTable(const Text& name);
  // Scans a local table, calling add(rowId, values) for each row; returns its columns.
  std::vector<ColumnInfo> scanTable(const Text& name, const std::function<void(std::size_t expectedRows)>& reserve,
                                    const std::function<void(RowId, std::vector<Value>&)>& add);
  template <class Body>
  auto write(const Text& table, Body&& body);
  void rereadDefinitions();
  std::size_t columnPosition(const TableDefinition& def, const Text& column) const;
  const std::vector<Relationship>& relationships(const CatalogEntry& table, const TableDefinition& definition);
  void readRelationshipRecords();

  std::unique_ptr<Pager> pager_;
  Header header_;
  std::unique_ptr<CodePage> codePage_;
  DatabaseInfo info_;
  std::vector<CatalogEntry> catalog_;
  bool queriesClassified_ = false;
  std::map<std::uint32_t, TableDefinition> definitions_;
  std::unique_ptr<query::DatabaseViews> views_;
  // MSysRelationships, read at the first write (this engine never writes it).
  std::optional<std::vector<RelationshipRecord>> relationshipRecords_;
  std::string relationshipRecordsProblem_;
  std::map<std::uint32_t, std::vector<Relationship>> relationships_;  // by definition page
};

}  // namespace jet
