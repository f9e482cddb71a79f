// Index trees edited entry by entry: a long series of inserts and removes
// (leaves and nodes split, last entries change, a leaf empties and the tree
// is rebuilt) keeps every entry in order and lays out every index page
// exactly as it did when these figures were taken: what the writer puts on
// disk must not change when its bookkeeping does.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "jet/catalog.h"
#include "jet/create.h"
#include "jet/file_database.h"
#include "jet/table_definition.h"
#include "jet/write/index_tree.h"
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

TEST(IndexTree, ASeriesOfEditsKeepsEntriesInOrderAndLaysOutPagesAsBefore) {
  testfixtures::TempDir dir;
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
  FileDatabase db(file, writable);
  auto entry = std::find_if(db.catalog().begin(), db.catalog().end(), [](const CatalogEntry& e) { return e.name == u"T"; });
  ASSERT_NE(entry, db.catalog().end());
  TableDefinition def = readTableDefinition(db.pager(), db.format(), db.codePage(), entry->tablePage());
  ASSERT_EQ(def.realIndexes.size(), 1u);
  const RealIndex& index = def.realIndexes[0];

  StagedPages pages(db.pager(), db.format());
  IndexEditor editor(db.format(), pages, def.page, index.firstPage, index.usageMap);
  std::set<std::uint32_t> present;
  auto insert = [&](std::uint32_t n) {
    editor.insert(entryFor(n));
    present.insert(n);
  };
  auto remove = [&](std::uint32_t n) {
    EXPECT_TRUE(editor.remove(entryFor(n))) << n;
    present.erase(n);
  };
  // Scattered inserts split leaves and nodes; removing every third entry
  // changes last entries; taking a whole run out empties a leaf.
  for (std::uint32_t n = 0; n < 6000; ++n) insert(n * 7919 % 6000);
  for (std::uint32_t n = 0; n < 6000; n += 3) remove(n);
  EXPECT_FALSE(editor.remove(entryFor(0)));
  std::vector<std::uint32_t> run;
  for (std::uint32_t n : present)
    if (keyFor(n)[1] == 'C') run.push_back(n);
  for (std::uint32_t n : run) remove(n);
  for (std::uint32_t n = 6000; n < 7000; ++n) insert(n);
  editor.flush();

  std::vector<IndexEntry> expected;
  for (std::uint32_t n : present) expected.push_back(entryFor(n));
  std::sort(expected.begin(), expected.end());
  std::vector<IndexEntry> got = editor.entries();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, expected[i].key) << i;
    EXPECT_EQ(got[i].page, expected[i].page) << i;
    EXPECT_EQ(got[i].row, expected[i].row) << i;
  }
  EXPECT_EQ(editor.find(keyFor(6001)).size(), 1u);
  // Taken before the writer stopped decoding every index page it passes: a
  // deliberate change of layout changes this figure, an accidental one must not.
  int nodes = 0;
  EXPECT_EQ(indexPagesHash(pages, def.page, nodes), 14154127575491153167ull);
  EXPECT_GE(nodes, 3) << "the series should have split a node under the root";
}

}  // namespace
