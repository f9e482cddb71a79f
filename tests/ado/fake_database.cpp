// The in-memory database behind the data layer's tests.
#include "fake_database.h"

#include <QString>

#include <utility>

#include "ado/connection_string.h"
#include "ado/sql.h"

namespace adotest {

namespace {

bool sameName(const jet::Text& a, const jet::Text& b) {
  return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

int columnIndex(const FakeTable& t, const jet::Text& name) {
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    if (sameName(t.columns[i].name, name)) return static_cast<int>(i);
  throw jet::Error(jet::ErrorCode::NotFound, "no such column");
}

class FakeDatabase : public jet::Database {
 public:
  explicit FakeDatabase(std::shared_ptr<FakeStore> store) : store_(std::move(store)) {}

  const jet::DatabaseInfo& info() const override { return info_; }
  std::vector<jet::CatalogObject> objects() override { return store_->catalog; }

  jet::Snapshot select(const jet::Text& name) override {
    store_->selects.push_back(name);
    const FakeTable& t = table(name);
    jet::Snapshot s;
    s.columns = t.columns;
    s.rows = t.rows;
    s.isView = t.isView;
    if (!t.isView) s.rowIds = t.ids;
    return s;
  }

  // Tables only, as the engine reads them: a view is no table.
  jet::Snapshot readTable(const jet::Text& name) override {
    if (table(name).isView) throw jet::Error(jet::ErrorCode::NotFound, "no table of that name");
    return select(name);
  }

  jet::PackedSnapshot readTablePacked(const jet::Text& name) override {
    jet::Snapshot s = readTable(name);
    jet::PackedSnapshot packed;
    packed.columns = s.columns;
    for (const auto& row : s.rows) packed.rows.append(row);
    packed.rowIds = s.rowIds;
    return packed;
  }

  void updateRow(const jet::Text& name, jet::RowId row, const std::vector<std::pair<jet::Text, jet::Value>>& changes,
                 const std::vector<jet::Value>* expected) override {
    FakeTable& t = writable(name);
    auto& stored = t.rows[position(t, row)];
    if (expected && *expected != stored) throw jet::Error(jet::ErrorCode::Constraint, "row changed");
    for (const auto& [column, value] : changes) stored[static_cast<std::size_t>(columnIndex(t, column))] = value;
  }

  jet::RowId insertRow(const jet::Text& name, const std::vector<std::pair<jet::Text, jet::Value>>& values) override {
    FakeTable& t = writable(name);
    std::vector<jet::Value> row(t.columns.size(), jet::Null{});
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      if (!t.columns[c].autoNumber) continue;
      std::int32_t next = 1;
      for (const auto& r : t.rows)
        if (const auto* n = std::get_if<std::int32_t>(&r[c])) next = std::max(next, *n + 1);
      row[c] = next;
    }
    for (const auto& [column, value] : values) row[static_cast<std::size_t>(columnIndex(t, column))] = value;
    const jet::RowId id{store_->nextPage++, 0};
    t.rows.push_back(row);
    t.ids.push_back(id);
    return id;
  }

  void deleteRow(const jet::Text& name, jet::RowId row, const std::vector<jet::Value>* expected) override {
    FakeTable& t = writable(name);
    const std::size_t at = position(t, row);
    if (expected && *expected != t.rows[at]) throw jet::Error(jet::ErrorCode::Constraint, "row changed");
    t.rows.erase(t.rows.begin() + static_cast<std::ptrdiff_t>(at));
    t.ids.erase(t.ids.begin() + static_cast<std::ptrdiff_t>(at));
  }

  std::size_t updateWhere(const jet::Text& name, const jet::Text& setColumn, const jet::Value& newValue,
                          const jet::Text& keyColumn, const jet::Value& key) override {
    store_->updateWhereCalls.push_back({name, setColumn, newValue, keyColumn, key});
    FakeTable& t = writable(name);
    const auto set = static_cast<std::size_t>(columnIndex(t, setColumn));
    const auto k = static_cast<std::size_t>(columnIndex(t, keyColumn));
    std::size_t changed = 0;
    for (auto& r : t.rows)
      if (r[k] == key) r[set] = newValue, ++changed;
    return changed;
  }

  void flush() override {
    if (store_->unflushed == 0) return;
    ++store_->flushes;
    store_->unflushed = 0;
    if (store_->flushError) throw *std::exchange(store_->flushError, std::nullopt);
  }
  std::size_t unflushedWrites() const override { return store_->unflushed; }

 private:
  const FakeTable& table(const jet::Text& name) {
    if (FakeTable* t = store_->find(name)) return *t;
    throw jet::Error(jet::ErrorCode::NotFound, "no such table");
  }
  FakeTable& writable(const jet::Text& name) {
    if (store_->writeError) {
      const jet::Error e = *store_->writeError;
      store_->writeError.reset();
      throw e;
    }
    FakeTable& t = const_cast<FakeTable&>(table(name));
    if (t.isView) throw jet::Error(jet::ErrorCode::ReadOnly, "a view");
    ++store_->writes;
    ++store_->unflushed;
    return t;
  }
  static std::size_t position(const FakeTable& t, jet::RowId id) {
    for (std::size_t i = 0; i < t.ids.size(); ++i)
      if (t.ids[i] == id) return i;
    throw jet::Error(jet::ErrorCode::NotFound, "no such row");
  }

  std::shared_ptr<FakeStore> store_;
  jet::DatabaseInfo info_;
};

}  // namespace

FakeTable* FakeStore::find(const jet::Text& name) {
  for (auto& [n, t] : tables)
    if (sameName(n, name)) return &t;
  return nullptr;
}

FakeTable& FakeStore::add(const std::u16string& name, std::vector<jet::ColumnInfo> columns,
                          std::vector<std::vector<jet::Value>> rows, const char* kind) {
  FakeTable t;
  t.columns = std::move(columns);
  t.rows = std::move(rows);
  t.isView = std::string(kind) == "VIEW";
  for (std::size_t i = 0; i < t.rows.size(); ++i) t.ids.push_back(jet::RowId{nextPage++, 0});
  catalog.push_back({name, kind});
  tables.emplace_back(name, std::move(t));
  return tables.back().second;
}

jet::ColumnInfo column(const std::u16string& name, jet::ColumnType type, bool autoNumber) {
  jet::ColumnInfo c;
  c.name = name;
  c.type = type;
  c.autoNumber = autoNumber;
  return c;
}

ado::TADOConnection::Opener opener(std::shared_ptr<FakeStore> store) {
  return [store](const std::filesystem::path& path, const jet::OpenOptions& options) -> std::unique_ptr<jet::Database> {
    store->openedPaths.push_back(path);
    store->openedOptions.push_back(options);
    if (store->openError) throw *store->openError;
    if (!store->password.empty() && options.password != store->password)
      throw jet::Error(jet::ErrorCode::WrongPassword, "wrong password for " + path.string());
    return std::make_unique<FakeDatabase>(store);
  };
}

std::shared_ptr<FakeStore> customers() {
  auto store = std::make_shared<FakeStore>();
  using T = jet::ColumnType;
  store->add(u"Customers",
             {column(u"ID", T::Long, true), column(u"Name", T::Text), column(u"Notes", T::Memo)},
             {{std::int32_t{1}, jet::Text(u"Alice"), jet::Text(u"first")},
              {std::int32_t{2}, jet::Text(u"Bob"), jet::Null{}},
              {std::int32_t{3}, jet::Text(u"Chen 陈"), jet::Text(u"third")}});
  return store;
}

Session::Session(std::shared_ptr<FakeStore> s) : store(std::move(s)) {
  connection.setOpener(opener(store));
  connection.setConnectionString(ado::jetConnectionString("/data/shop.mdb", "mvq.5102.zxk"));
  view.setObjectName("ADOQuery1");
  view.setConnection(&connection);
  source.setDataSet(&view);
}

void reload(ado::TADOQuery& view, const QString& table) {
  view.Close();
  view.setSQL(ado::sql::selectAll(table));
  view.Open();
}

}  // namespace adotest
