// A relationship MSysRelationships records with enforced integrity between
// tables that have no foreign-key index for it (a damaged or hand-edited
// file) cannot be checked: the writes that could break it are refused, the
// others written. One recorded as not enforced restrains nothing.
#include <gtest/gtest.h>

#include <functional>

#include "jet/check.h"
#include "jet/error.h"
#include "jet/file_database.h"
#include "jet/write/staged_pages.h"
#include "jet/write/table_writer.h"
#include "support/fixtures.h"

namespace {

using namespace jet;

// Parent(ID, Name) with rows 1 and 2; Child(ID, ParentID, Note) with row 1
// naming parent 1.
std::filesystem::path relatedTables(const testfixtures::TempDir& dir) {
  TableSpec parent{u"Parent",
                   {{u"ID", ColumnType::Long}, {u"Name", ColumnType::Text, 50}},
                   {{u"PrimaryKey", {u"ID"}, true}},
                   {{std::int32_t{1}, Text(u"a")}, {std::int32_t{2}, Text(u"b")}},
                   {}};
  TableSpec child{u"Child",
                  {{u"ID", ColumnType::Long}, {u"ParentID", ColumnType::Long}, {u"Note", ColumnType::Text, 50}},
                  {{u"PrimaryKey", {u"ID"}, true}},
                  {{std::int32_t{1}, std::int32_t{1}, Text(u"x")}},
                  {}};
  return testfixtures::createDatabase(dir.path(), "related.mdb", {parent, child});
}

// Adds the MSysRelationships row of "ParentChild" (Child.ParentID to Parent.ID).
void recordRelationship(const std::filesystem::path& file, std::int32_t flags) {
  FileDatabase db(file, {.writable = true});
  const CatalogEntry* entry = db.findObject(u"MSysRelationships");
  ASSERT_TRUE(entry);
  const TableDefinition& def = db.tableDefinition(*entry);
  const std::vector<std::pair<Text, Value>> values = {
      {u"szRelationship", Text(u"ParentChild")}, {u"grbit", flags},
      {u"ccolumn", std::int32_t{1}},             {u"icolumn", std::int32_t{0}},
      {u"szObject", Text(u"Child")},             {u"szColumn", Text(u"ParentID")},
      {u"szReferencedObject", Text(u"Parent")},  {u"szReferencedColumn", Text(u"ID")}};
  std::vector<Value> row(def.columns.size(), Null{});
  for (const auto& [name, value] : values)
    for (std::size_t c = 0; c < def.columns.size(); ++c)
      if (def.columns[c].name == name) row[c] = value;
  StagedPages pages(db.pager(), db.format());
  TableWriter writer(pages, db.pager(), db.format(), db.codePage(), def, entry->name);
  writer.insert(row);
  writer.finish();
  pages.commit();
  db.flush();
}

TEST(RelationshipRecords, AnEnforcedOneWithoutItsIndexesRefusesWhatCouldBreakIt) {
  struct Case {
    const char* what;
    std::function<void(Database&)> write;
    bool refusedWhenEnforced;
  };
  const Case cases[] = {
      {"a new child", [](Database& db) { db.insertRow(u"Child", {{u"ID", std::int32_t{2}}, {u"ParentID", std::int32_t{2}}}); }, true},
      {"a child's foreign key", [](Database& db) { db.updateWhere(u"Child", u"ParentID", std::int32_t{2}, u"ID", std::int32_t{1}); }, true},
      {"a parent", [](Database& db) { db.deleteRow(u"Parent", db.select(u"Parent").rowIds.at(0), nullptr); }, true},
      {"a parent's key", [](Database& db) { db.updateWhere(u"Parent", u"ID", std::int32_t{5}, u"ID", std::int32_t{2}); }, true},
      {"a child's other column", [](Database& db) { db.updateWhere(u"Child", u"Note", Text(u"y"), u"ID", std::int32_t{1}); }, false},
      {"a parent's other column", [](Database& db) { db.updateWhere(u"Parent", u"Name", Text(u"c"), u"ID", std::int32_t{1}); }, false},
      {"a new parent", [](Database& db) { db.insertRow(u"Parent", {{u"ID", std::int32_t{3}}}); }, false},
      {"a child", [](Database& db) { db.deleteRow(u"Child", db.select(u"Child").rowIds.at(0), nullptr); }, false},
  };
  for (std::int32_t flags : {0, 2}) {
    SCOPED_TRACE(flags == 0 ? "enforced" : "not enforced");
    testfixtures::TempDir dir;
    const auto file = relatedTables(dir);
    recordRelationship(file, flags);
    auto db = Database::open(file, {.writable = true});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      try {
        c.write(*db);
        EXPECT_FALSE(flags == 0 && c.refusedWhenEnforced) << "written";
      } catch (const Error& e) {
        EXPECT_TRUE(flags == 0 && c.refusedWhenEnforced) << e.what();
        EXPECT_EQ(e.code(), ErrorCode::Unsupported);
        EXPECT_NE(std::string(e.what()).find("relationship [ParentChild], whose integrity this engine cannot check: "
                                             "MSysRelationships records it with enforced integrity, but the table has "
                                             "no index for it"),
                  std::string::npos)
            << e.what();
      }
    }
    db.reset();
    EXPECT_TRUE(checkDatabase(file).ok());
  }
}

}  // namespace
