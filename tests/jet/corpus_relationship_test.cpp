// Writes on tables that take part in relationships with enforced integrity,
// on copies of corpus files Access made (skipped when the corpus is absent):
// a write that keeps every relationship whole is written, and leaves a file
// the consistency check and mdb-reader accept; one that would break a
// relationship, or cascade, is refused before any byte of the file changes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "file_bytes.h"
#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/text.h"
#include "support/fixtures.h"
#include "support/reference_readers.h"

namespace {

using namespace jet;

struct Refusal {
  ErrorCode code;
  std::string message;
};

std::unique_ptr<Database> openWritable(const std::filesystem::path& file) {
  OpenOptions options;
  options.writable = true;
  return Database::open(file, options);
}

std::optional<Refusal> refusalOf(Database& db, const std::function<void(Database&)>& write) {
  try {
    write(db);
  } catch (const Error& e) {
    return Refusal{e.code(), e.what()};
  }
  return std::nullopt;
}

std::size_t columnOf(const Snapshot& s, const Text& column) {
  for (std::size_t c = 0; c < s.columns.size(); ++c)
    if (s.columns[c].name == column) return c;
  throw std::runtime_error("no column " + toUtf8(column));
}

// The id of the first row whose column holds `value`.
RowId rowWhere(Database& db, const Text& table, const Text& column, const Value& value) {
  Snapshot s = db.select(table);
  std::size_t c = columnOf(s, column);
  for (std::size_t r = 0; r < s.rows.size(); ++r)
    if (s.rows[r][c] == value) return s.rowIds[r];
  throw std::runtime_error("no row with that value in " + toUtf8(table));
}

// How many rows mdb-reader reads from a table with `text` in the column
// (-1 when mdb-reader is not there).
long mdbReaderCount(const std::filesystem::path& file, const std::string& table, const std::string& column,
                    const std::string& text) {
  if (!testfixtures::mdbreader::available()) return -1;
  auto cells = testfixtures::mdbreader::readTable(file, table);
  if (!cells || cells->empty()) return -2;
  std::size_t c = 0;
  while (c < cells->front().size() && cells->front()[c] != column) ++c;
  if (c == cells->front().size()) return -3;
  long n = 0;
  for (std::size_t r = 1; r < cells->size(); ++r) n += (*cells)[r][c] == text;
  return n;
}

Value text(const char16_t* s) { return Value(Text(s)); }
Value number(std::int32_t n) { return Value(n); }

struct Case {
  const char* what;
  std::function<void(Database&)> write;
  const char* refusal;  // nothing: written; else words the Constraint error must hold
};

// Runs one write on the file: a written one leaves it consistent, a refused
// one leaves it byte for byte as it was. False when the case went otherwise.
::testing::AssertionResult writtenOrRefusedUntouched(const std::filesystem::path& file, const Case& c) {
  const auto before = jet::testing::readWholeFile(file);
  auto refusal = refusalOf(*openWritable(file), c.write);
  if (!c.refusal) {
    if (refusal) return ::testing::AssertionFailure() << "refused: " << refusal->message;
    CheckReport report = checkDatabase(file);
    if (!report.ok()) return ::testing::AssertionFailure() << "inconsistent: " << report.findings.at(0);
    return ::testing::AssertionSuccess();
  }
  if (!refusal) return ::testing::AssertionFailure() << "written";
  if (refusal->code != ErrorCode::Constraint || refusal->message.find(c.refusal) == std::string::npos)
    return ::testing::AssertionFailure() << "refused otherwise: " << refusal->message;
  if (jet::testing::readWholeFile(file) != before) return ::testing::AssertionFailure() << "the refused write changed the file";
  return ::testing::AssertionSuccess();
}

// Jackcess' indexTest files: Table1.otherfk1 references Table2.id (deletes
// cascade), Table1.otherfk2 references Table3.id (updates cascade). Table2
// holds ids 0-2, all referenced; Table3 10-13, 12 referenced by no row.
class CascadeFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(CascadeFiles, WritesThatKeepTheRelationshipsAreWrittenTheOthersRefusedUntouched) {
  testfixtures::TempDir dir;
  auto copy = testfixtures::copyCorpusFile(GetParam(), dir.path());
  if (!copy) GTEST_SKIP() << "no corpus";
  const Case cases[] = {
      {"a referenced row whose deletes cascade",
       [](Database& db) { db.deleteRow(u"Table2", rowWhere(db, u"Table2", u"id", number(0)), nullptr); },
       "1 row of table [Table1] refers to it (relationship [Table2Table1]); the relationship cascades deletes"},
      {"the key of a referenced row whose updates cascade",
       [](Database& db) { db.updateWhere(u"Table3", u"id", number(20), u"id", number(11)); },
       "2 rows of table [Table1] refer to it (relationship [Table3Table1]); the relationship cascades updates"},
      {"the key of a referenced row whose updates do not cascade",
       [](Database& db) { db.updateWhere(u"Table2", u"id", number(5), u"id", number(2)); },
       "cannot change [id] of the row of table [Table2]: 1 row of table [Table1] refers to it"},
      {"a foreign key changed to a key no row has",
       [](Database& db) { db.updateWhere(u"Table1", u"otherfk1", number(7), u"id", number(0)); },
       "no row of table [Table2] has the value of [otherfk1]"},
      {"a new row whose foreign key no row has",
       [](Database& db) { db.insertRow(u"Table1", {{u"id", number(9)}, {u"otherfk2", number(99)}}); },
       "no row of table [Table3] has the value of [otherfk2]"},
      {"an unreferenced row of a table whose updates cascade",
       [](Database& db) { db.deleteRow(u"Table3", rowWhere(db, u"Table3", u"id", number(12)), nullptr); }, nullptr},
      {"a foreign key changed to a key that exists",
       [](Database& db) { db.updateWhere(u"Table1", u"otherfk1", number(2), u"id", number(0)); }, nullptr},
      {"the key of a row no longer referenced (Table2 0 lost its only reference)",
       [](Database& db) { db.updateWhere(u"Table2", u"id", number(4), u"id", number(0)); }, nullptr},
      {"a new row with one foreign key Null and one that exists",
       [](Database& db) { db.insertRow(u"Table1", {{u"id", number(4)}, {u"otherfk2", number(13)}}); }, nullptr},
      {"a referencing row",
       [](Database& db) { db.deleteRow(u"Table1", rowWhere(db, u"Table1", u"id", number(3)), nullptr); }, nullptr},
      {"the renamed row, referenced by nothing",
       [](Database& db) { db.deleteRow(u"Table2", rowWhere(db, u"Table2", u"id", number(4)), nullptr); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writtenOrRefusedUntouched(*copy, c));
  }
  auto db = Database::open(*copy, {});
  EXPECT_EQ(db->select(u"Table1").rows.size(), 4u);  // 0-2 and 4
  EXPECT_EQ(db->select(u"Table2").rows.size(), 2u);  // 1 and 2
  EXPECT_EQ(db->select(u"Table3").rows.size(), 3u);  // 10, 11, 13
  if (testfixtures::mdbreader::available()) {
    EXPECT_EQ(mdbReaderCount(*copy, "Table1", "otherfk1", "2"), 1);  // row 0 changed, row 3 gone
    EXPECT_EQ(mdbReaderCount(*copy, "Table1", "otherfk2", "13"), 1);  // row 3 gone, row 4 new
    EXPECT_EQ(mdbReaderCount(*copy, "Table2", "id", "0"), 0);
    EXPECT_EQ(mdbReaderCount(*copy, "Table3", "id", "12"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CascadeFiles,
                         ::testing::Values("jackcess/V1997/indexTestV1997.mdb", "jackcess/V2000/indexTestV2000.mdb",
                                           "jackcess/V2003/indexTestV2003.mdb"));

// Northwind as users edit it in the grid: text keys (Customers), a
// two-column primary key on the many side (Order Details), deletes that
// cascade (Orders to Order Details), updates that cascade (Customers to
// Orders). FISSA and PARIS have no orders.
class Northwind : public ::testing::TestWithParam<const char*> {};

TEST_P(Northwind, GridEditsAreCheckedAgainstTheRelationships) {
  testfixtures::TempDir dir;
  auto copy = testfixtures::copyCorpusFile(GetParam(), dir.path());
  if (!copy) GTEST_SKIP() << "no corpus";
  std::size_t orders = 0, details = 0, customers = 0;
  {
    auto db = Database::open(*copy, {});
    orders = db->select(u"Orders").rows.size();
    details = db->select(u"Order Details").rows.size();
    customers = db->select(u"Customers").rows.size();
  }
  // The file's auto-number counter of Orders may lag behind its rows: new
  // orders take an id of their own.
  const std::int32_t newOrder = 20001, firstOrder = 10248;
  const Case cases[] = {
      {"a customer with orders",
       [](Database& db) { db.deleteRow(u"Customers", rowWhere(db, u"Customers", u"CustomerID", text(u"ALFKI")), nullptr); },
       "cannot delete the row of table [Customers]: 6 rows of table [Orders] refer to it"},
      {"an order with details (deletes cascade)",
       [&](Database& db) { db.deleteRow(u"Orders", rowWhere(db, u"Orders", u"OrderID", number(firstOrder)), nullptr); },
       "the relationship cascades deletes to them, which this engine does not do"},
      {"a product that is ordered",
       [](Database& db) { db.deleteRow(u"Products", rowWhere(db, u"Products", u"ProductID", number(11)), nullptr); },
       "of table [Order Details] refer to it (relationship [ProductsOrder Details])"},
      {"the key of a customer with orders (updates cascade)",
       [](Database& db) { db.updateWhere(u"Customers", u"CustomerID", text(u"ALFKX"), u"CustomerID", text(u"ALFKI")); },
       "the relationship cascades updates to them"},
      {"an order of a customer that does not exist",
       [&](Database& db) { db.insertRow(u"Orders", {{u"OrderID", number(newOrder)}, {u"CustomerID", text(u"ZZZZZ")}}); },
       "no row of table [Customers] has the value of [CustomerID]"},
      {"an order changed to a shipper that does not exist",
       [&](Database& db) { db.updateWhere(u"Orders", u"ShipVia", number(99), u"OrderID", number(firstOrder)); },
       "no row of table [Shippers] has the value of [ShipVia]"},
      {"an order line of a product that does not exist",
       [&](Database& db) {
         db.insertRow(u"Order Details", {{u"OrderID", number(firstOrder)}, {u"ProductID", number(999)}});
       },
       "no row of table [Products] has the value of [ProductID]"},
      {"a customer without orders",
       [](Database& db) { db.deleteRow(u"Customers", rowWhere(db, u"Customers", u"CustomerID", text(u"FISSA")), nullptr); },
       nullptr},
      {"the key of a customer without orders",
       [](Database& db) { db.updateWhere(u"Customers", u"CustomerID", text(u"PARIX"), u"CustomerID", text(u"PARIS")); },
       nullptr},
      {"an order of a customer that exists",
       [&](Database& db) {
         db.insertRow(u"Orders", {{u"OrderID", number(newOrder)}, {u"CustomerID", text(u"PARIX")}, {u"ShipVia", number(2)}});
       },
       nullptr},
      {"an order naming its customer in other letter case (Jet compares text so)",
       [&](Database& db) { db.insertRow(u"Orders", {{u"OrderID", number(newOrder + 2)}, {u"CustomerID", text(u"bonap")}}); },
       nullptr},
      {"the letter case of a referenced customer's key (the index sees no change)",
       [](Database& db) { db.updateWhere(u"Customers", u"CustomerID", text(u"Anatr"), u"CustomerID", text(u"ANATR")); },
       nullptr},
      {"an order of no customer",
       [&](Database& db) { db.insertRow(u"Orders", {{u"OrderID", number(newOrder + 1)}}); }, nullptr},
      {"an order line of products that exist",
       [&](Database& db) {
         db.insertRow(u"Order Details", {{u"OrderID", number(newOrder)}, {u"ProductID", number(1)}});
         db.insertRow(u"Order Details", {{u"OrderID", number(firstOrder)}, {u"ProductID", number(1)}});
       },
       nullptr},
      {"an order line changed to another product",
       [&](Database& db) {
         Snapshot s = db.select(u"Order Details");
         const std::size_t order = columnOf(s, u"OrderID"), product = columnOf(s, u"ProductID");
         for (std::size_t r = 0; r < s.rows.size(); ++r)
           if (s.rows[r][order] == number(newOrder) && s.rows[r][product] == number(1))
             db.updateRow(u"Order Details", s.rowIds[r], {{u"ProductID", number(2)}});
       },
       nullptr},
      {"the new order without its line (no cascade needed)",
       [&](Database& db) {
         db.deleteRow(u"Order Details", rowWhere(db, u"Order Details", u"OrderID", number(newOrder)), nullptr);
         db.deleteRow(u"Orders", rowWhere(db, u"Orders", u"OrderID", number(newOrder + 1)), nullptr);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writtenOrRefusedUntouched(*copy, c));
  }
  auto db = Database::open(*copy, {});
  EXPECT_EQ(db->select(u"Customers").rows.size(), customers - 1);
  EXPECT_EQ(db->select(u"Orders").rows.size(), orders + 2);
  EXPECT_EQ(db->select(u"Order Details").rows.size(), details + 1);
  if (testfixtures::mdbreader::available()) {
    EXPECT_EQ(mdbReaderCount(*copy, "Customers", "CustomerID", "FISSA"), 0);
    EXPECT_EQ(mdbReaderCount(*copy, "Customers", "CustomerID", "PARIX"), 1);
    EXPECT_EQ(mdbReaderCount(*copy, "Orders", "CustomerID", "PARIX"), 1);
    EXPECT_EQ(mdbReaderCount(*copy, "Orders", "CustomerID", "bonap"), 1);
    EXPECT_EQ(mdbReaderCount(*copy, "Customers", "CustomerID", "Anatr"), 1);
    EXPECT_EQ(mdbReaderCount(*copy, "Order Details", "OrderID", std::to_string(newOrder)), 0);
    EXPECT_EQ(mdbReaderCount(*copy, "Order Details", "OrderID", std::to_string(firstOrder)), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Northwind,
                         ::testing::Values("Northwind-Databse/Northwind.mdb", "mdbtestdata/nwind.mdb"));

}  // namespace
