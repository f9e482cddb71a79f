// Writing through the data layer into files our engine writes: the batch's
// update statement, and the grid's posted change, insert and delete, each
// read back by the engine and by mdb-reader; and when those writes reach the
// disk (together within one handler, at the latest once the event loop runs
// or the connection closes).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include "ado/connection_string.h"
#include "ado/db_grid.h"
#include "ado/sql.h"
#include "fake_database.h"
#include "grid_driver.h"
#include "support/fixtures.h"
#include "support/reference_readers.h"

namespace {

namespace fs = std::filesystem;

// One update statement through a query of its own; returns the rows changed.
int updateByKey(ado::TADOConnection& connection, const QString& table, const QString& field, const QString& key,
                const QString& value, std::int32_t id) {
  ado::TADOQuery update;
  update.setConnection(&connection);
  update.setSQL(ado::sql::updateByKey(table, field, key));
  update.Parameters()[0].Value = ado::Variant::oleStr(value);
  update.Parameters()[1].Value = ado::Variant::integer(id);
  return update.ExecSQL();
}

struct Writable {
  testfixtures::TempDir dir;
  fs::path file;
  ado::TADOConnection connection;
  ado::TADOQuery view;
  ado::TDataSource source;
  ado::TADOQuery update;

  explicit Writable(int rows = 5) {
    file = testfixtures::createDatabase(dir.path(), "shop;it's.mdb", {testfixtures::sampleTable(u"Sample", rows)});
    connection.setConnectionString(
        ado::jetConnectionString(QFile::decodeName(file.string().c_str()), "mvq.5102.zxk"));
    view.setObjectName("ADOQuery1");
    view.setConnection(&connection);
    source.setDataSet(&view);
    update.setObjectName("ADOQuery_EnCrypt");
    update.setConnection(&connection);
    update.setDataSource(&source);
  }
  int exec(const QString& field, const QString& value, std::int32_t id) {
    update.Close();
    update.setSQL(ado::sql::updateByKey("Sample", field, "ID"));
    update.Parameters()[0].Value = ado::Variant::oleStr(value);
    update.Parameters()[1].Value = ado::Variant::integer(id);
    return update.ExecSQL();
  }
  // Every row of the table on disk, through a fresh open, once the event
  // loop has run (as it does when the handler that wrote returns).
  std::vector<std::vector<jet::Value>> stored() {
    QApplication::processEvents();
    return onDisk();
  }
  // The same while the writes of the running handler may still wait.
  std::vector<std::vector<jet::Value>> onDisk() const { return jet::Database::open(file, {})->select(u"Sample").rows; }
};

TEST(RealWrite, UpdateStatementWritesOneRowByItsId) {
  Writable w;
  adotest::reload(w.view, "Sample");
  EXPECT_EQ(w.exec("name", "new value;'\"", 3), 1);
  EXPECT_EQ(w.exec("NOTES", "新的说明", 3), 1);
  EXPECT_EQ(w.exec("Name", "nobody", 99), 0);
  const auto rows = w.stored();
  ASSERT_EQ(rows.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const auto expected = testfixtures::sampleRow(i);
    for (std::size_t c = 0; c < expected.size(); ++c) {
      if (i == 2 && c == 1) EXPECT_EQ(rows[i][c], jet::Value(jet::Text(u"new value;'\"")));
      else if (i == 2 && c == 2) EXPECT_EQ(rows[i][c], jet::Value(jet::Text(u"新的说明")));
      else EXPECT_EQ(rows[i][c], expected[c]) << "row " << i << " column " << c;
    }
  }
  if (testfixtures::mdbreader::available()) {
    // A row that grew was moved behind an overflow pointer: mdb-reader lists
    // it where its bytes now lie, so rows are found by their ID.
    const auto cells = testfixtures::mdbreader::readTable(w.file, "Sample");
    ASSERT_TRUE(cells);
    auto byId = [&](const std::string& id) -> const std::vector<std::string>* {
      for (const auto& row : *cells)
        if (!row.empty() && row[0] == id) return &row;
      return nullptr;
    };
    ASSERT_TRUE(byId("3") && byId("2"));
    EXPECT_EQ((*byId("3"))[1], "new value;'\"");
    EXPECT_EQ((*byId("3"))[2], "新的说明");
    EXPECT_EQ((*byId("2"))[1], "Name 1");
  }
}

struct WritableGrid : Writable, adotest::GridDriver {
  WritableGrid() : GridDriver(source) {}
};

TEST(RealWrite, GridChangeInsertAndDeleteReachTheFile) {
  WritableGrid g;
  adotest::reload(g.view, "Sample");
  g.go(1, 1);
  g.type("Changed");
  g.go(2, 1);  // posts row 1
  g.go(4, 1);
  g.key(Qt::Key_Down);  // appends
  g.type("Added");
  g.go(0, 1);  // posts the new row
  g.go(3, 0);
  g.key(Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_TRUE(g.errors.empty()) << g.errors.front();

  const auto rows = g.stored();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1][1], jet::Value(jet::Text(u"Changed")));
  EXPECT_EQ(rows[0][1], testfixtures::sampleRow(0)[1]);
  bool added = false, deleted = true;
  for (const auto& r : rows) {
    if (r[1] == jet::Value(jet::Text(u"Added"))) added = !jet::isNull(r[0]);  // with its auto-number
    if (r[0] == jet::Value(std::int32_t{4})) deleted = false;
  }
  EXPECT_TRUE(added);
  EXPECT_TRUE(deleted);
}

// Column `column` of every row of Sample as mdbtools and mdb-reader read the
// file, in the order of the rows' IDs; one list per reader installed here.
std::vector<std::vector<std::string>> readersColumn(const fs::path& file, std::size_t column) {
  std::vector<std::optional<testfixtures::Cells>> read;
  if (testfixtures::mdbtools::available()) read.push_back(testfixtures::mdbtools::exportTable(file, "Sample"));
  if (testfixtures::mdbreader::available()) read.push_back(testfixtures::mdbreader::readTable(file, "Sample"));
  std::vector<std::vector<std::string>> out;
  for (const auto& cells : read) {
    std::vector<std::pair<int, std::string>> rows;
    if (cells)
      for (std::size_t r = 1; r < cells->size(); ++r) rows.emplace_back(std::stoi((*cells)[r][0]), (*cells)[r][column]);
    std::sort(rows.begin(), rows.end());
    out.emplace_back();
    for (auto& [id, text] : rows) out.back().push_back(std::move(text));
  }
  return out;
}

// The batch's statements, all run by one handler, share one write: while the
// handler runs none is on disk, once the event loop runs all of them are.
TEST(RealWrite, StatementsOfOneHandlerReachTheDiskTogetherWhenTheLoopRuns) {
  constexpr int kRows = 40;
  Writable w(kRows);
  adotest::reload(w.view, "Sample");
  const auto before = w.onDisk();
  std::vector<std::string> expected;
  for (int i = 0; i < kRows; ++i) {
    expected.push_back("Grouped " + std::to_string(i));
    ASSERT_EQ(w.exec("Name", QString::fromStdString(expected.back()), i + 1), 1);
  }
  EXPECT_EQ(w.connection.database().unflushedWrites(), std::size_t(kRows));
  EXPECT_EQ(w.onDisk(), before);

  QApplication::processEvents();
  EXPECT_EQ(w.connection.database().unflushedWrites(), 0u);
  const auto after = w.onDisk();
  ASSERT_EQ(after.size(), std::size_t(kRows));
  for (int i = 0; i < kRows; ++i) {
    EXPECT_EQ(after[i][1], jet::Value(jet::Text(std::u16string(expected[i].begin(), expected[i].end())))) << i;
    EXPECT_EQ(after[i][2], before[i][2]) << i;
  }
  for (const auto& read : readersColumn(w.file, 1)) EXPECT_EQ(read, expected);
}

// Each of the grid's writes is on disk as soon as the event loop runs after it.
TEST(RealWrite, EachGridWriteIsOnDiskAsSoonAsTheLoopRuns) {
  WritableGrid g;
  adotest::reload(g.view, "Sample");
  using Rows = std::vector<std::vector<jet::Value>>;
  auto holds = [](const Rows& rows, const jet::Value& id, const jet::Value& name) {
    return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return (jet::isNull(id) || r[0] == id) && r[1] == name; });
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<bool(const Rows&)> done;
  };
  const Step steps[] = {
      {"a changed row", [&] { g.go(1, 1), g.type("Changed"), g.go(2, 1); },
       [&](const Rows& rows) { return holds(rows, std::int32_t{2}, jet::Text(u"Changed")); }},
      {"an inserted row", [&] { g.go(4, 1), g.key(Qt::Key_Down), g.type("Added"), g.go(0, 1); },
       [&](const Rows& rows) { return holds(rows, jet::Null{}, jet::Text(u"Added")); }},
      {"a deleted row", [&] { g.go(3, 0), g.key(Qt::Key_Delete, Qt::ControlModifier); },
       [&](const Rows& rows) { return !holds(rows, std::int32_t{4}, testfixtures::sampleRow(3)[1]); }},
  };
  for (const Step& step : steps) {
    step.act();
    ASSERT_TRUE(g.errors.empty()) << g.errors.front();
    EXPECT_EQ(g.connection.database().unflushedWrites(), 1u) << step.what;
    EXPECT_FALSE(step.done(g.onDisk())) << step.what;
    QApplication::processEvents();
    EXPECT_EQ(g.connection.database().unflushedWrites(), 0u) << step.what;
    EXPECT_TRUE(step.done(g.onDisk())) << step.what;
  }
}

TEST(RealWrite, ClosingOrDestroyingTheConnectionPutsWaitingWritesOnDisk) {
  Writable w;
  EXPECT_EQ(w.exec("Name", "closed", 1), 1);
  EXPECT_EQ(w.connection.database().unflushedWrites(), 1u);
  w.connection.Close();
  EXPECT_EQ(w.onDisk()[0][1], jet::Value(jet::Text(u"closed")));

  {
    ado::TADOConnection connection;
    connection.setConnectionString(w.connection.ConnectionString());
    EXPECT_EQ(updateByKey(connection, "Sample", "Name", "ID", "destroyed", 2), 1);
    EXPECT_EQ(connection.database().unflushedWrites(), 1u);
  }
  EXPECT_EQ(w.onDisk()[1][1], jet::Value(jet::Text(u"destroyed")));
}

TEST(RealWrite, GridChangeOfARowChangedBehindItWritesNothing) {
  WritableGrid g;
  adotest::reload(g.view, "Sample");
  g.go(1, 1);
  g.type("Mine");
  EXPECT_EQ(g.exec("Notes", "theirs", 2), 1);  // the same row changed behind the grid
  g.go(2, 1);
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_NE(g.errors[0].find("已被其他程序更改"), std::string::npos) << g.errors[0];
  const auto rows = g.stored();
  EXPECT_EQ(rows[1][1], testfixtures::sampleRow(1)[1]);
  EXPECT_EQ(rows[1][2], jet::Value(jet::Text(u"theirs")));
}

}  // namespace

namespace {

TEST(RealWrite, TypedValuesOfEveryEditableKindReachTheFile) {
  WritableGrid g;
  adotest::reload(g.view, "Sample");
  struct Edit {
    int column;
    const char* typed;
    jet::Value stored;
  };
  const Edit edits[] = {
      {3, "12.5", jet::Currency{125000}},
      {4, "2011-03-07 14:08:09", jet::DateTime{40609.0 + (14 * 3600 + 8 * 60 + 9) / 86400.0}},
      {5, "True", true},
      {6, "-0.25", -0.25},
      {7, "{00112233-4455-6677-8899-AABBCCDDEEFF}", jet::Guid{{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99,
                                                           0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}}},
      {8, "-32768", std::int16_t{-32768}},
  };
  for (const Edit& e : edits) {
    g.go(1, e.column);
    g.type(QString::fromUtf8(e.typed));
  }
  g.go(2, 1);
  ASSERT_TRUE(g.errors.empty()) << g.errors.front();
  const auto rows = g.stored();
  for (const Edit& e : edits) {
    if (const auto* d = std::get_if<jet::DateTime>(&e.stored)) {
      EXPECT_NEAR(std::get<jet::DateTime>(rows[1][e.column]).days, d->days, 1e-9);
    } else {
      EXPECT_EQ(rows[1][e.column], e.stored) << e.typed;
    }
  }
  EXPECT_EQ(g.cell(1, 4).toStdString(), "2011-03-07 14:08:09");
}

TEST(RealWrite, RefusedChangeLeavesTheFileAsItWas) {
  WritableGrid g;
  adotest::reload(g.view, "Sample");
  g.go(0, 1);
  g.type(QString(51, u'x'));  // Name holds 50 characters
  g.go(1, 1);
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_NE(g.errors[0].find("表“Sample”中的记录：新的值不符合表的约束"), std::string::npos) << g.errors[0];
  EXPECT_EQ(g.stored()[0][1], testfixtures::sampleRow(0)[1]);
  EXPECT_EQ(g.grid.currentIndex().row(), 0);
  g.key(Qt::Key_Escape);
  g.go(1, 1);
  EXPECT_EQ(g.errors.size(), 1u);
}

TEST(RealWrite, UpdateOfAnAwkwardlyNamedTableTouchesNoOther) {
  using T = jet::ColumnType;
  testfixtures::TempDir dir;
  jet::TableSpec awkward, other;
  awkward.name = u"x; DROP TABLE 'Other' \"q\"";
  awkward.columns = {{u"ID", T::Long}, {u"F;'\" x", T::Text}};
  awkward.rows = {{std::int32_t{1}, jet::Text(u"old")}, {std::int32_t{2}, jet::Text(u"keep")}};
  other.name = u"Other";
  other.columns = {{u"ID", T::Long}, {u"F;'\" x", T::Text}};
  other.rows = {{std::int32_t{1}, jet::Text(u"other")}};
  const fs::path file = testfixtures::createDatabase(dir.path(), "awkward.mdb", {awkward, other});
  ado::TADOConnection connection;
  connection.setConnectionString(ado::jetConnectionString(QFile::decodeName(file.string().c_str()), "pw"));
  EXPECT_EQ(updateByKey(connection, QString::fromStdU16String(awkward.name), "f;'\" X", "id", "new", 1), 1);
  connection.Close();
  auto db = jet::Database::open(file, {});
  EXPECT_EQ(db->select(awkward.name).rows[0][1], jet::Value(jet::Text(u"new")));
  EXPECT_EQ(db->select(awkward.name).rows[1][1], jet::Value(jet::Text(u"keep")));
  EXPECT_EQ(db->select(u"Other").rows[0][1], jet::Value(jet::Text(u"other")));
}

}  // namespace

namespace {

TEST(RealWrite, TextIdFieldReachesTheRowWhoseTextReadsAsTheId) {
  using T = jet::ColumnType;
  testfixtures::TempDir dir;
  jet::TableSpec codes;
  codes.name = u"Codes";
  codes.columns = {{u"Code", T::Text, 10}, {u"V", T::Memo}};
  codes.rows = {{jet::Text(u"007"), jet::Text(u"old")}, {jet::Text(u"7x"), jet::Text(u"keep")}};
  const fs::path file = testfixtures::createDatabase(dir.path(), "codes.mdb", {codes});
  ado::TADOConnection connection;
  connection.setConnectionString(ado::jetConnectionString(QFile::decodeName(file.string().c_str()), "pw"));
  EXPECT_EQ(updateByKey(connection, "Codes", "V", "Code", "new", 7), 1);
  connection.Close();
  const auto rows = jet::Database::open(file, {})->select(u"Codes").rows;
  EXPECT_EQ(rows[0][1], jet::Value(jet::Text(u"new")));
  EXPECT_EQ(rows[1][1], jet::Value(jet::Text(u"keep")));
}

}  // namespace
