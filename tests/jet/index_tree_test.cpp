// Index trees edited entry by entry: a long series of inserts and removes
// (leaves and nodes split, last entries change, a leaf empties and the tree
// is rebuilt) keeps every entry in order and lays out every index page
// exactly as it did when these figures were taken: what the writer puts on
// disk must not change when its bookkeeping does. Damaged nodes stop edits
// with a clear error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "jet/catalog.h"
#include "jet/create.h"
#include "jet/error.h"
#include "jet/file_database.h"
#include "jet/table_definition.h"
#include "jet/write/index_tree.h"
#include "jet/write/put.h"
#include "jet/write/staged_pages.h"
#include "support/fixtures.h"

namespace {

using namespace jet;

// A key of 22 to 81 bytes, so that pages share prefixes of varied length
// and the nodes split too.
std::vector<std::uint8_t> keyFor(std::uint32_t n) {
  std::vector<std::uint8_t> key{0x7F, static_cast<std::uint8_t>('A' + n % 7)};
  for (std::uint32_t x = n * 2654435761u, i = 0; i < 20 + n % 60; ++i, x = x * 1664525u + 1013904223u)
    key.push_back(static_cast<std::uint8_t>(0x10 + (x >> 28)));
  return key;
}

IndexEntry entryFor(std::uint32_t n) { return IndexEntry{keyFor(n), 0x100 + n / 200, static_cast<std::uint8_t>(n % 200)}; }

// FNV-1a over the number and bytes of every index page of the file.
std::uint64_t indexPagesHash(StagedPages& pages, std::uint32_t owner, int& nodes) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (std::uint32_t n = 2; n < pages.pageCount(); ++n) {
    PageRef p = pages.page(n);
    if (p->bytes[0] != 0x03 && p->bytes[0] != 0x04) continue;
    if (le32(p->bytes.data() + 4) != owner) continue;
    if (p->bytes[0] == 0x03) ++nodes;
    for (int s = 0; s < 32; s += 8) mix(static_cast<std::uint8_t>(n >> s));
    for (std::uint8_t b : p->bytes) mix(b);
  }
  return h;
}

// A table with one text index, edited straight through an IndexEditor on
// the statement's staged pages.
struct IndexTreeTest : ::testing::Test {
  testfixtures::TempDir dir;
  std::unique_ptr<FileDatabase> db;
  TableDefinition def;
  std::unique_ptr<StagedPages> pages;
  std::set<std::uint32_t> present;  // the entries the index should hold

  void SetUp() override {
    const auto file = dir.path() / "tree.mdb";
    TableSpec table;
    table.name = u"T";
    table.columns = {{u"ID", ColumnType::Long, 0, true}, {u"Name", ColumnType::Text, 60}};
    table.indexes = {{u"Name", {u"Name"}}};
    CreateOptions fixedDate;
    fixedDate.creationDate = 45000.5;
    createDatabase(file, {table}, fixedDate);
    OpenOptions writable;
    writable.writable = true;
    db = std::make_unique<FileDatabase>(file, writable);
    auto entry = std::find_if(db->catalog().begin(), db->catalog().end(), [](const CatalogEntry& e) { return e.name == u"T"; });
    ASSERT_NE(entry, db->catalog().end());
    def = readTableDefinition(db->pager(), db->format(), db->codePage(), entry->tablePage());
    ASSERT_EQ(def.realIndexes.size(), 1u);
    pages = std::make_unique<StagedPages>(db->pager(), db->format());
  }

  IndexEditor editor(std::uint32_t root) {
    return IndexEditor(db->format(), *pages, def.page, root, def.realIndexes[0].usageMap);
  }

  // Scattered inserts split leaves and nodes; removing every third entry
  // changes last entries; taking a whole run of keys out empties a leaf.
  // Returns the root the tree ends with.
  std::uint32_t grow() {
    IndexEditor tree = editor(def.realIndexes[0].firstPage);
    auto insert = [&](std::uint32_t n) {
      tree.insert(entryFor(n));
      present.insert(n);
    };
    auto remove = [&](std::uint32_t n) {
      EXPECT_TRUE(tree.remove(entryFor(n))) << n;
      present.erase(n);
    };
    for (std::uint32_t n = 0; n < 6000; ++n) insert(n * 7919 % 6000);
    for (std::uint32_t n = 0; n < 6000; n += 3) remove(n);
    EXPECT_FALSE(tree.remove(entryFor(0)));
    std::vector<std::uint32_t> run;
    for (std::uint32_t n : present)
      if (keyFor(n)[1] == 'C') run.push_back(n);
    for (std::uint32_t n : run) remove(n);
    for (std::uint32_t n = 6000; n < 7000; ++n) insert(n);
    tree.flush();
    return tree.root();
  }
};

TEST_F(IndexTreeTest, ASeriesOfEditsKeepsEntriesInOrderAndLaysOutPagesAsBefore) {
  const std::uint32_t root = grow();
  IndexEditor tree = editor(root);
  std::vector<IndexEntry> expected;
  for (std::uint32_t n : present) expected.push_back(entryFor(n));
  std::sort(expected.begin(), expected.end());
  std::vector<IndexEntry> got = tree.entries();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, expected[i].key) << i;
    EXPECT_EQ(got[i].page, expected[i].page) << i;
    EXPECT_EQ(got[i].row, expected[i].row) << i;
  }
  EXPECT_EQ(tree.find(keyFor(6001)).size(), 1u);
  // Taken before the writer stopped decoding every index page it passes: a
  // deliberate change of layout changes this figure, an accidental one must not.
  int nodes = 0;
  EXPECT_EQ(indexPagesHash(*pages, def.page, nodes), 14154127575491153167ull);
  EXPECT_GE(nodes, 3) << "the series should have split a node under the root";
}

// Edits search nodes where they lie: a damaged node must still stop every
// one of them with a clear error, never a crash or an endless descent.
TEST_F(IndexTreeTest, DamagedNodesStopEveryEditWithAClearError) {
  const std::uint32_t root = grow();
  const Format& f = db->format();
  struct Case {
    const char* name;
    std::function<void(std::uint8_t* rootPage)> damage;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"tail loops back to the root", [&](std::uint8_t* p) { put32(p + f.indexTail, root); }, "deeper than any real one"},
      {"tail outside the file", [&](std::uint8_t* p) { put32(p + f.indexTail, 0xFFFFFF); }, "outside the file"},
      {"tail at the global usage map", [&](std::uint8_t* p) { put32(p + f.indexTail, 1); }, "wrong page type"},
      {"root of another table", [&](std::uint8_t* p) { put32(p + 4, def.page + 1); }, "another table"},
      {"bitmap past the entry area", [&](std::uint8_t* p) { p[f.indexBitmap + f.indexBitmapSize - 1] = 0xFF; }, "past its entry area"},
  };
  // Past every key: the descent ends in the root's tail.
  IndexEntry last{std::vector<std::uint8_t>(30, 0xFE), 0x200, 1};
  const std::vector<std::uint8_t> before = pages->page(root)->bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t* page = pages->pageForWrite(root);
    std::copy(before.begin(), before.end(), page);
    c.damage(page);
    for (int op = 0; op < 3; ++op) {
      IndexEditor tree = editor(root);
      try {
        if (op == 0) tree.insert(last);
        if (op == 1) tree.remove(last);
        if (op == 2) tree.find(last.key);
        ADD_FAILURE() << "edit " << op << " went through";
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Corrupt);
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
