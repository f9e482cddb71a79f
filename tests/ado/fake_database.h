// An in-memory stand-in for an open database: tables and views with their
// rows and row ids, a catalogue, and a record of what was asked of it. The
// store outlives the connections that open it, so a test sees every write.
// Also a database that hands every call on, for tests that watch a few.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ado/connection.h"
#include "ado/query.h"
#include "jet/database.h"

namespace adotest {

struct FakeTable {
  std::vector<jet::ColumnInfo> columns;
  std::vector<std::vector<jet::Value>> rows;
  std::vector<jet::RowId> ids;
  bool isView = false;
};

struct UpdateWhereCall {
  jet::Text table, setColumn;
  jet::Value newValue;
  jet::Text keyColumn;
  jet::Value key;
};

struct FakeStore {
  std::vector<jet::CatalogObject> catalog;
  std::vector<std::pair<jet::Text, FakeTable>> tables;  // looked up without regard to case
  std::optional<jet::Error> openError;                 // raised by the next opens
  std::optional<jet::Error> writeError;                // raised by the next write
  std::optional<jet::Error> flushError;                // raised by the next flush with writes waiting
  std::string password;                                // when set, opens must give it

  std::vector<std::filesystem::path> openedPaths;
  std::vector<jet::OpenOptions> openedOptions;
  std::vector<jet::Text> selects;
  std::vector<UpdateWhereCall> updateWhereCalls;
  int writes = 0;
  std::size_t unflushed = 0;  // writes since the last flush (a failed one drops them, changes and all kept)
  int flushes = 0;            // flushes with writes waiting
  std::uint32_t nextPage = 1000;

  FakeTable* find(const jet::Text& name);
  // A table (or view) with the columns and rows given; ids are assigned.
  FakeTable& add(const std::u16string& name, std::vector<jet::ColumnInfo> columns,
                 std::vector<std::vector<jet::Value>> rows, const char* kind = "TABLE");
};

jet::ColumnInfo column(const std::u16string& name, jet::ColumnType type, bool autoNumber = false);

// Hands every call to another database; tests override the calls they watch.
class ForwardingDatabase : public jet::Database {
 public:
  explicit ForwardingDatabase(std::unique_ptr<jet::Database> inner) : inner_(std::move(inner)) {}
  const jet::DatabaseInfo& info() const override { return inner_->info(); }
  std::vector<jet::CatalogObject> objects() override { return inner_->objects(); }
  jet::Snapshot select(const jet::Text& name) override { return inner_->select(name); }
  jet::Snapshot readTable(const jet::Text& name) override { return inner_->readTable(name); }
  jet::PackedSnapshot readTablePacked(const jet::Text& name) override { return inner_->readTablePacked(name); }
  void updateRow(const jet::Text& t, jet::RowId r, const std::vector<std::pair<jet::Text, jet::Value>>& c,
                 const std::vector<jet::Value>* e) override {
    inner_->updateRow(t, r, c, e);
  }
  jet::RowId insertRow(const jet::Text& t, const std::vector<std::pair<jet::Text, jet::Value>>& v) override {
    return inner_->insertRow(t, v);
  }
  void deleteRow(const jet::Text& t, jet::RowId r, const std::vector<jet::Value>* e) override { inner_->deleteRow(t, r, e); }
  std::size_t updateWhere(const jet::Text& t, const jet::Text& s, const jet::Value& v, const jet::Text& k,
                          const jet::Value& key) override {
    return inner_->updateWhere(t, s, v, k, key);
  }
  void flush() override { inner_->flush(); }
  std::size_t unflushedWrites() const override { return inner_->unflushedWrites(); }

 private:
  std::unique_ptr<jet::Database> inner_;
};

// An opener for TADOConnection over the store.
ado::TADOConnection::Opener opener(std::shared_ptr<FakeStore> store);

// A store with a small "Customers" table: ID (auto-number), Name (text),
// Notes (memo), three rows.
std::shared_ptr<FakeStore> customers();

// Closes the record view and opens it on a table, as a reload does.
void reload(ado::TADOQuery& view, const QString& table);

// The record view over a store: a connection on "/data/shop.mdb", the query
// ADOQuery1 and its data source, as the window wires them.
struct Session {
  std::shared_ptr<FakeStore> store;
  ado::TADOConnection connection;
  ado::TADOQuery view;
  ado::TDataSource source;

  explicit Session(std::shared_ptr<FakeStore> s = customers());
  void open(const QString& table) { reload(view, table); }
};

}  // namespace adotest
