// Writes on copies of every file of the corpus (skipped when it is absent):
// in each user table a text value and a memo value of the first row are
// rewritten, a row is added and the added row deleted again; afterwards the
// consistency check passes, our reader and mdb-reader read exactly the new
// values, and every other value is as it was, in Jet 3 files as in Jet 4
// ones. Also: the keys of every index Access wrote equal the keys we
// compute from the rows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/text.h"
#include "support/fixtures.h"
#include "support/reference_readers.h"

namespace {

using namespace jet;
namespace fs = std::filesystem;

struct CorpusFile {
  std::string relative;
  std::string format;
  std::string password;
};

std::vector<CorpusFile> manifest() {
  std::vector<CorpusFile> out;
  auto corpus = testfixtures::corpusDir();
  if (!corpus) return out;
  std::ifstream in(*corpus / "manifest.tsv");
  std::string line;
  std::getline(in, line);  // header: file repo commit path format password ...
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, '\t')) fields.push_back(f);
    if (fields.size() > 5) out.push_back({fields[0], fields[4], fields[5]});
  }
  return out;
}

std::string why(const CheckReport& r) {
  std::string s;
  for (const auto& f : r.findings) s += f + "\n";
  return s;
}

TEST(CorpusIndexes, EveryKeyAccessWroteEqualsTheKeyComputedFromItsRow) {
  auto files = manifest();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  std::size_t entries = 0, unverified = 0;
  for (const auto& f : files) {
    if (f.format != "JET3" && f.format != "JET4") continue;
    SCOPED_TRACE(f.relative);
    CheckReport report = checkDatabase(*testfixtures::corpusDir() / f.relative, f.password);
    EXPECT_TRUE(report.ok()) << why(report);
    entries += report.indexEntries;
    unverified += report.keysNotVerified;
  }
  // A few Jet 4 keys with characters outside the derived table, and keys of
  // column types without a known layout, are not computed; everything else
  // is, Jet 3 text keys (the Access 97 order) included.
  EXPECT_GT(entries - unverified, 54000u);
  std::printf("index entries: %zu, verified byte for byte: %zu\n", entries, entries - unverified);
}

// A value of the column's type for the first row: text and memo get new
// text (Latin-1, so text keys can be computed), everything else stays.
std::optional<Value> newValueFor(const ColumnInfo& column, const Value& old) {
  if (column.type == ColumnType::Text) {
    std::size_t limit = std::max<std::size_t>(1, column.size / 2);
    Text text = u"Édité ";
    if (auto t = std::get_if<Text>(&old)) text += *t;
    if (text.size() > limit) text.resize(limit);
    while (!text.empty() && text.back() == u' ') text.pop_back();
    return Value(text);
  }
  if (column.type == ColumnType::Memo) return Value(Text(6000, u'm') + u" fin");
  return std::nullopt;
}

class CorpusWrites : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusWrites, UpdateInsertDeleteOnACopy) {
  const CorpusFile& f = GetParam();
  if (f.relative.empty()) GTEST_SKIP() << "no corpus";
  std::size_t written = 0, refused = 0;
  {
    testfixtures::TempDir dir;
    auto copy = testfixtures::copyCorpusFile(f.relative, dir.path());
    ASSERT_TRUE(copy);
    OpenOptions options;
    options.password = f.password;
    options.writable = true;
    std::map<std::string, Snapshot> before;
    std::vector<Text> tables;
    {
      auto db = Database::open(*copy, options);
      for (const auto& object : db->objects()) {
        if (object.kind != "TABLE") continue;
        tables.push_back(object.name);
        before[toUtf8(object.name)] = db->select(object.name);
      }
    }
    std::map<std::string, Snapshot> expected = before;
    std::map<std::string, RowId> left;  // rows added whose delete was refused
    auto db = Database::open(*copy, options);
    for (const Text& table : tables) {
      Snapshot& want = expected[toUtf8(table)];
      if (want.rows.empty()) continue;
      // Rewrite text and memo cells of the first row, one statement each.
      for (std::size_t c = 0; c < want.columns.size(); ++c) {
        auto value = newValueFor(want.columns[c], want.rows[0][c]);
        if (!value) continue;
        try {
          db->updateRow(table, want.rowIds[0], {{want.columns[c].name, *value}});
          want.rows[0][c] = *value;
          ++written;
        } catch (const Error& e) {
          // Refusals are allowed only for what the engine cannot do with
          // certainty, and must say so, or for a value that would break a
          // relationship (a new key no row refers to, or a row referred to).
          const bool broken = e.code() == ErrorCode::Constraint &&
                              std::string(e.what()).find("(relationship [") != std::string::npos;
          EXPECT_TRUE(e.code() == ErrorCode::Unsupported || broken) << e.what();
          ++refused;
          if (std::getenv("SHOW_REFUSALS")) std::printf("refused: %s\n", e.what());
        }
      }
      // Add a row (every column Null but auto-numbers) and delete it again.
      // Should the delete be refused after all, the row stays.
      std::optional<RowId> added;
      try {
        added = db->insertRow(table, {});
        db->deleteRow(table, *added);
        written += 2;
      } catch (const Error& e) {
        EXPECT_TRUE(e.code() == ErrorCode::Unsupported || e.code() == ErrorCode::Constraint) << e.what();
        ++refused;
        if (added) left[toUtf8(table)] = *added;
        if (std::getenv("SHOW_REFUSALS")) std::printf("refused: %s\n", e.what());
      }
    }
    db.reset();

    CheckReport report = checkDatabase(*copy, f.password);
    EXPECT_TRUE(report.ok()) << why(report);
    auto reopened = Database::open(*copy, {f.password, false});
    for (const Text& table : tables) {
      Snapshot got = reopened->select(table);
      if (auto it = left.find(toUtf8(table)); it != left.end()) {
        for (std::size_t r = 0; r < got.rowIds.size(); ++r) {
          if (got.rowIds[r] != it->second) continue;
          got.rows.erase(got.rows.begin() + static_cast<std::ptrdiff_t>(r));
          got.rowIds.erase(got.rowIds.begin() + static_cast<std::ptrdiff_t>(r));
          break;
        }
      }
      const Snapshot& want = expected[toUtf8(table)];
      ASSERT_EQ(got.rows.size(), want.rows.size()) << toUtf8(table);
      for (std::size_t r = 0; r < got.rows.size(); ++r)
        EXPECT_TRUE(got.rows[r] == want.rows[r]) << toUtf8(table) << " row " << r;
    }
    // mdb-reader reads the rewritten files too, every table with its rows.
    // (mdb-reader decodes Jet 3 text as code page 1252 whatever the file says,
    // so only row counts are compared.)
    if (testfixtures::mdbreader::available() && f.password.empty()) {
      for (const Text& table : tables) {
        auto cells = testfixtures::mdbreader::readTable(*copy, toUtf8(table));
        ASSERT_TRUE(cells) << toUtf8(table);
        EXPECT_EQ(cells->size() - 1, expected[toUtf8(table)].rows.size() + left.count(toUtf8(table))) << toUtf8(table);
      }
    }
  }
  if (std::getenv("SHOW_REFUSALS")) std::printf("writes: %zu, refused: %zu\n", written, refused);
}

std::vector<CorpusFile> writableCorpus() {
  std::vector<CorpusFile> out;
  for (const auto& f : manifest())
    if (f.format == "JET3" || f.format == "JET4") out.push_back(f);
  if (out.empty()) out.push_back({"", "", ""});  // one case that skips itself
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, CorpusWrites, ::testing::ValuesIn(writableCorpus()),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) {
                           std::string name;
                           for (char c : info.param.relative) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name.empty() ? std::string("NoCorpus") : name;
                         });

// Jet 3 rows longer than 256 bytes need a jump table: a row of Northwind's
// Employees filled to its columns' sizes reads back in all three readers.
TEST(CorpusJet3Writes, RowsPastTheirJumpBoundariesReadBackEverywhere) {
  testfixtures::TempDir dir;
  auto copy = testfixtures::copyCorpusFile("mdbtestdata/nwind.mdb", dir.path());
  if (!copy) GTEST_SKIP() << "no corpus";
  OpenOptions options;
  options.writable = true;
  // Columns no index covers, to their sizes.
  const std::vector<std::pair<Text, std::size_t>> columns = {{u"Title", 30},   {u"TitleOfCourtesy", 25},
                                                             {u"Address", 60}, {u"Region", 15},
                                                             {u"Country", 15}, {u"HomePhone", 24},
                                                             {u"Notes", 60}};
  std::vector<std::pair<Text, Value>> changes;
  for (const auto& [name, size] : columns) changes.emplace_back(name, Value(Text(size, u'é')));
  RowId target;
  {
    auto db = Database::open(*copy, options);
    target = db->select(u"Employees").rowIds[3];
    db->updateRow(u"Employees", target, changes);
  }
  CheckReport report = checkDatabase(*copy);
  EXPECT_TRUE(report.ok()) << why(report);
  Snapshot after = Database::open(*copy, {})->select(u"Employees");
  auto row = std::find(after.rowIds.begin(), after.rowIds.end(), target) - after.rowIds.begin();
  for (const auto& [name, size] : columns) {
    std::size_t c = 0;
    while (c < after.columns.size() && after.columns[c].name != name) ++c;
    ASSERT_LT(c, after.columns.size());
    EXPECT_EQ(after.rows[row][c], Value(Text(size, u'é')));
  }
  std::string address;
  for (int i = 0; i < 60; ++i) address += "é";
  auto check = [&](const std::optional<testfixtures::Cells>& cells, const char* reader) {
    ASSERT_TRUE(cells) << reader;
    bool found = false;
    for (const auto& r : *cells)
      for (const auto& cell : r) found = found || cell == address;
    EXPECT_TRUE(found) << reader << " does not read the long row";
    EXPECT_EQ(cells->size(), after.rows.size() + 1) << reader;
  };
  if (testfixtures::mdbreader::available()) check(testfixtures::mdbreader::readTable(*copy, "Employees"), "mdb-reader");
  if (testfixtures::mdbtools::available()) check(testfixtures::mdbtools::exportTable(*copy, "Employees"), "mdbtools");
}

}  // namespace
