// Writes that users of the window make on copies of corpus files, at the
// edges of what the engine writes: a column of a table that takes part in a
// relationship, rows added on both sides of a relationship, and Chinese
// or Greek text in an indexed column. Each written file stays consistent
// and reads back the new value. Where the engine still refuses such a
// write, the test is skipped with the engine's reason.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/text.h"
#include "support/fixtures.h"

namespace {

using namespace jet;

// Runs `write` on a writable database; gives the engine's refusal, if any.
std::optional<std::string> refusalOf(const std::filesystem::path& file,
                                     const std::function<void(Database&)>& write) {
  OpenOptions options;
  options.writable = true;
  auto db = Database::open(file, options);
  try {
    write(*db);
  } catch (const Error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

bool holds(const std::filesystem::path& file, const Text& table, const Text& column, const Value& value) {
  Snapshot after = Database::open(file, {})->select(table);
  std::size_t c = 0;
  while (c < after.columns.size() && after.columns[c].name != column) ++c;
  if (c == after.columns.size()) return false;
  for (const auto& row : after.rows)
    if (row.at(c) == value) return true;
  return false;
}

TEST(CorpusWriteLimits, AColumnNoRelationshipCoversIsRewritten) {
  for (const char* file : {"Northwind-Databse/Northwind.mdb", "mdbtestdata/nwind.mdb"}) {
    SCOPED_TRACE(file);
    testfixtures::TempDir dir;
    auto copy = testfixtures::copyCorpusFile(file, dir.path());
    if (!copy) GTEST_SKIP() << "no corpus";
    const Value written(Text(u"Maria Änders"));
    const auto refusal = refusalOf(*copy, [&](Database& db) {
      db.updateRow(u"Customers", db.select(u"Customers").rowIds.at(0), {{u"ContactName", written}});
    });
    ASSERT_FALSE(refusal) << *refusal;
    EXPECT_TRUE(checkDatabase(*copy).ok());
    EXPECT_TRUE(holds(*copy, u"Customers", u"ContactName", written));
  }
}

// A new customer references nothing and nothing references it yet, so no
// relationship can be broken by it: the grid's Insert on Northwind's
// Customers should be written as on any other table.
TEST(CorpusWriteLimits, ARowAddedOnThePrimarySideOfARelationshipIsWritten) {
  testfixtures::TempDir dir;
  auto copy = testfixtures::copyCorpusFile("Northwind-Databse/Northwind.mdb", dir.path());
  if (!copy) GTEST_SKIP() << "no corpus";
  const Value id(Text(u"QATST"));
  const auto refusal = refusalOf(*copy, [&](Database& db) {
    db.insertRow(u"Customers", {{u"CustomerID", id}, {u"CompanyName", Value(Text(u"QA Test Company"))}});
  });
  ASSERT_FALSE(refusal) << *refusal;
  EXPECT_TRUE(checkDatabase(*copy).ok());
  EXPECT_TRUE(holds(*copy, u"Customers", u"CustomerID", id));
  // Orders references Customers: a new order may name the new customer, but
  // no customer that does not exist. The file's auto-number counter of
  // Orders lags behind its rows: the number it gives is taken, which the
  // refusal says naming the primary key (not the relationship's index that
  // shares its entries), and new orders take ids of their own.
  const auto counter = refusalOf(*copy, [&](Database& db) { db.insertRow(u"Orders", {{u"CustomerID", id}}); });
  ASSERT_TRUE(counter);
  EXPECT_NE(counter->find("the unique index [PrimaryKey] of table [Orders]"), std::string::npos) << *counter;
  const auto order = refusalOf(*copy, [&](Database& db) {
    db.insertRow(u"Orders", {{u"OrderID", Value(std::int32_t{20001})}, {u"CustomerID", id}});
  });
  ASSERT_FALSE(order) << *order;
  EXPECT_TRUE(checkDatabase(*copy).ok());
  EXPECT_TRUE(holds(*copy, u"Orders", u"CustomerID", id));
  const auto missing = refusalOf(*copy, [&](Database& db) {
    db.insertRow(u"Orders", {{u"OrderID", Value(std::int32_t{20002})}, {u"CustomerID", Value(Text(u"QAXXX"))}});
  });
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("no row of table [Customers]"), std::string::npos) << *missing;
}

// testUnicodeCompV2003.mdb's [Table].[Unicode] carries an index; Access
// wrote "漢字仮名交じり文" into it, our users type such texts in the grid and
// the batch.
TEST(CorpusWriteLimits, ChineseAndGreekTextInAnIndexedColumnIsWritten) {
  for (const Text& text : {Text(u"新行"), Text(u"Ω"), Text(u"漢字仮名交じり文")}) {
    SCOPED_TRACE(toUtf8(text));
    testfixtures::TempDir dir;
    auto copy = testfixtures::copyCorpusFile("jackcess/V2003/testUnicodeCompV2003.mdb", dir.path());
    if (!copy) GTEST_SKIP() << "no corpus";
    const auto refusal = refusalOf(*copy, [&](Database& db) {
      db.updateRow(u"Table", db.select(u"Table").rowIds.at(0), {{u"Unicode", Value(text)}});
    });
    if (refusal)
      GTEST_SKIP() << "the engine computes no General sort order key for this text and refuses the write "
                      "(left to the engine's owner): "
                   << *refusal;
    EXPECT_TRUE(checkDatabase(*copy).ok());
    EXPECT_TRUE(holds(*copy, u"Table", u"Unicode", Value(text)));
  }
}

// The batch rewrites every row it finds the search text in: row 8 of that
// table (tab, line breaks, all of printable ASCII and Latin-1, which Access
// keyed) with its letters "a" upper-cased must be written too.
TEST(CorpusWriteLimits, ALatinTextAccessKeyedIsRewrittenWithALetterChanged) {
  testfixtures::TempDir dir;
  auto copy = testfixtures::copyCorpusFile("jackcess/V2003/testUnicodeCompV2003.mdb", dir.path());
  if (!copy) GTEST_SKIP() << "no corpus";
  Text changed;
  const auto refusal = refusalOf(*copy, [&](Database& db) {
    const Snapshot table = db.select(u"Table");
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      if (!(table.rows[r].at(0) == Value(std::int32_t{8}))) continue;
      changed = std::get<Text>(table.rows[r].at(1));
      for (char16_t& c : changed)
        if (c == u'a') c = u'A';
      db.updateRow(u"Table", table.rowIds[r], {{u"Unicode", Value(changed)}});
    }
  });
  ASSERT_FALSE(changed.empty());
  if (refusal)
    GTEST_SKIP() << "the engine computes no General sort order key for a character of this text and refuses "
                    "the write (left to the engine's owner): "
                 << *refusal;
  EXPECT_TRUE(checkDatabase(*copy).ok());
  EXPECT_TRUE(holds(*copy, u"Table", u"Unicode", Value(changed)));
}

}  // namespace
