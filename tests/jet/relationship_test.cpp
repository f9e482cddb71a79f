// Relationships on our own fixtures. A relationship MSysRelationships
// records with enforced integrity between tables that have no foreign-key
// index for it (a damaged or hand-edited file) cannot be checked: the writes
// that could break it are refused, the others written; one recorded as not
// enforced restrains nothing. And a table related to itself, as the writer
// is given it, sees the statement's own rows.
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

// Staff.Boss references Staff.ID, both sides handed to one writer for one
// statement: every check must see the rows the statement itself wrote.
TEST(SelfRelationship, OneStatementSeesItsOwnRows) {
  testfixtures::TempDir dir;
  TableSpec staff{u"Staff",
                  {{u"ID", ColumnType::Long}, {u"Boss", ColumnType::Long}},
                  {{u"PrimaryKey", {u"ID"}, true}, {u"Boss", {u"Boss"}}},
                  {{std::int32_t{1}, Null{}}, {std::int32_t{2}, std::int32_t{1}}},
                  {}};
  const auto file = testfixtures::createDatabase(dir.path(), "staff.mdb", {staff});
  {
    FileDatabase db(file, {.writable = true});
    const CatalogEntry* entry = db.findObject(u"Staff");
    ASSERT_TRUE(entry);
    const TableDefinition& def = db.tableDefinition(*entry);
    auto indexOver = [&](std::size_t column) {
      for (std::size_t r = 0; r < def.realIndexes.size(); ++r)
        if (def.realIndexes[r].columns.size() == 1 && def.realIndexes[r].columns[0].column == def.columns[column].number)
          return r;
      throw std::runtime_error("no index");
    };
    Relationship toBoss{u"StaffStaff", true, true, {1}, {0}, u"Staff", &def, indexOver(0)};
    Relationship fromStaff{u"StaffStaff", false, true, {0}, {1}, u"Staff", &def, indexOver(1)};
    StagedPages pages(db.pager(), db.format());
    TableWriter writer(pages, db.pager(), db.format(), db.codePage(), def, entry->name);
    writer.setRelationships({toBoss, fromStaff});
    auto constraint = [](const std::function<void()>& write, const char* words) {
      try {
        write();
        ADD_FAILURE() << "written";
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Constraint) << e.what();
        EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
      }
    };
    const RowId three = writer.insert({std::int32_t{3}, std::int32_t{2}});
    const RowId four = writer.insert({std::int32_t{4}, std::int32_t{3}});  // 3 is only in this statement
    constraint([&] { writer.insert({std::int32_t{5}, std::int32_t{9}}); }, "no row of table [Staff] has the value of [Boss]");
    constraint([&] { writer.remove(three, nullptr); }, "1 row of table [Staff] refers to it");
    writer.update(four, {{1, std::int32_t{4}}}, nullptr);  // its own boss
    writer.remove(four, nullptr);                           // refers only to itself
    writer.remove(three, nullptr);
    writer.finish();
    pages.commit();
    db.flush();
  }
  EXPECT_TRUE(checkDatabase(file).ok());
  Snapshot after = Database::open(file, {})->select(u"Staff");
  EXPECT_EQ(after.rows, (std::vector<std::vector<Value>>{{std::int32_t{1}, Null{}}, {std::int32_t{2}, std::int32_t{1}}}));
}

// Pairing a table's foreign-key index with the other table's and with
// MSysRelationships, on definitions made in memory: Child.ParentID
// references Parent.ID. Anything that does not line up leaves a problem.
struct Pair {
  TableDefinition parent, child;
  std::vector<RelationshipRecord> records;
  std::string recordsProblem;
  bool otherUnreadable = false;

  Pair() {
    parent.page = 10;
    parent.columns = {{u"ID", ColumnType::Long}, {u"Name", ColumnType::Text}};
    parent.columns[1].number = 1;
    parent.realIndexes = {RealIndex{{{0, true}}}};
    parent.logicalIndexes = {{u"PrimaryKey", 0, 0, 0, -1, 0, false, false, 1},
                             {u".rB", 1, 0, kReferencedSide, 1, 20, false, true, 2}};
    child.page = 20;
    child.columns = {{u"ID", ColumnType::Long}, {u"ParentID", ColumnType::Long}};
    child.columns[1].number = 1;
    child.realIndexes = {RealIndex{{{0, true}}}, RealIndex{{{1, true}}}};
    child.logicalIndexes = {{u"PrimaryKey", 0, 0, 0, -1, 0, false, false, 1},
                            {u"ParentChild", 1, 1, kReferencingSide, 1, 10, false, true, 2}};
    records = {{u"ParentChild", kRelationshipCascadeDeletes, 1, 0, u"Child", u"ParentID", u"Parent", u"ID"}};
  }
  std::vector<Relationship> of(const TableDefinition& table) {
    const bool isChild = &table == &child;
    return resolveRelationships(table, isChild ? u"Child" : u"Parent", records, recordsProblem,
                                [&](std::uint32_t page) -> std::pair<const TableDefinition*, Text> {
                                  if (otherUnreadable) throw Error(ErrorCode::Corrupt, "damaged");
                                  if (page == 10) return {&parent, u"Parent"};
                                  if (page == 20) return {&child, u"Child"};
                                  throw Error(ErrorCode::NotFound, "no table there");
                                });
  }
};

TEST(ResolveRelationships, BothSidesOfAWellFormedOne) {
  Pair p;
  auto child = p.of(p.child);
  ASSERT_EQ(child.size(), 1u);
  EXPECT_EQ(child[0].problem, "");
  EXPECT_TRUE(child[0].referencing);
  EXPECT_EQ(child[0].name, u"ParentChild");
  EXPECT_EQ(child[0].columns, std::vector<std::size_t>{1});
  EXPECT_EQ(child[0].otherColumns, std::vector<std::size_t>{0});
  EXPECT_EQ(child[0].other, &p.parent);
  EXPECT_EQ(child[0].otherIndex, 0u);
  EXPECT_TRUE(child[0].cascadeDeletes);
  EXPECT_FALSE(child[0].cascadeUpdates);
  auto parent = p.of(p.parent);
  ASSERT_EQ(parent.size(), 1u);
  EXPECT_EQ(parent[0].problem, "");
  EXPECT_FALSE(parent[0].referencing);
  EXPECT_EQ(parent[0].name, u"ParentChild");
  EXPECT_EQ(parent[0].columns, std::vector<std::size_t>{0});
  EXPECT_EQ(parent[0].otherIndex, 1u);
}

TEST(ResolveRelationships, WhatDoesNotLineUpCannotBeChecked) {
  struct Case {
    const char* problem;
    std::function<void(Pair&)> damage;
  };
  const Case cases[] = {
      {"not enforced", [](Pair& p) { p.records[0].flags |= kRelationshipNotEnforced; }},
      {"flags this engine does not know (0x9000)", [](Pair& p) { p.records[0].flags |= 0x8000; }},
      {"disagree on what cascades", [](Pair& p) { p.records[0].flags = kRelationshipCascadeUpdates | kRelationshipCascadeDeletes; }},
      {"disagree on what cascades", [](Pair& p) { p.parent.logicalIndexes[1].cascadeDeletes = false; }},
      {"MSysRelationships does not record it", [](Pair& p) { p.records[0].name = u"Other"; }},
      {"MSysRelationships does not record it", [](Pair& p) { p.records[0].referenced = u"Child"; }},
      {"MSysRelationships cannot be read: broken", [](Pair& p) { p.recordsProblem = "broken"; }},
      {"do not make up one key", [](Pair& p) { p.records[0].columnCount = 2; }},
      {"does not exist", [](Pair& p) { p.records[0].referencedColumn = u"Nope"; }},
      {"are of different types", [](Pair& p) { p.parent.columns[0].type = ColumnType::Text; }},
      {"do not cover exactly its columns", [](Pair& p) { p.parent.realIndexes[0].columns.push_back({1, true}); }},
      {"has no index that pairs with it", [](Pair& p) { p.parent.logicalIndexes[1].relatedIndex = 0; }},
      {"has no index that pairs with it", [](Pair& p) { p.parent.logicalIndexes[1].relatedTableType = kReferencingSide; }},
      {"has no index that pairs with it", [](Pair& p) { p.child.logicalIndexes[1].relatedIndex = 7; }},
      {"cannot be read: damaged", [](Pair& p) { p.otherUnreadable = true; }},
      {"does not say which side", [](Pair& p) { p.child.logicalIndexes[1].relatedTableType = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Pair p;
    c.damage(p);
    auto child = p.of(p.child);
    ASSERT_FALSE(child.empty());
    EXPECT_NE(child[0].problem.find(c.problem), std::string::npos) << child[0].problem;
    // What the writer needs to refuse the right writes: its own columns.
    EXPECT_EQ(child[0].columns, std::vector<std::size_t>{1});
  }
}

TEST(ResolveRelationships, AnEnforcedRecordWithoutAnIndexIsReportedOnBothTables) {
  Pair p;
  p.records.push_back({u"Other", 0, 1, 0, u"Child", u"ID", u"Parent", u"Name"});
  p.records.push_back({u"Loose", kRelationshipNotEnforced, 1, 0, u"Child", u"ID", u"Parent", u"Name"});
  auto child = p.of(p.child);
  ASSERT_EQ(child.size(), 2u);
  EXPECT_EQ(child[0].problem, "");
  EXPECT_EQ(child[1].name, u"Other");
  EXPECT_TRUE(child[1].referencing && child[1].sideKnown);
  EXPECT_EQ(child[1].columns, std::vector<std::size_t>{0});
  EXPECT_NE(child[1].problem.find("no index for it"), std::string::npos);
  auto parent = p.of(p.parent);
  ASSERT_EQ(parent.size(), 2u);
  EXPECT_FALSE(parent[1].referencing);
  EXPECT_EQ(parent[1].columns, std::vector<std::size_t>{1});
}

// A key of two columns, the referenced table's index holding them in the
// other order: C(A, B) references P(A, B), P's primary key is over (B, A).
TEST(TwoColumnRelationship, TheKeyIsLookedUpWholeAndNullOnlyInEveryColumn) {
  testfixtures::TempDir dir;
  TableSpec p{u"P",
              {{u"A", ColumnType::Long}, {u"B", ColumnType::Text, 10}},
              {{u"PrimaryKey", {u"B", u"A"}, true}},
              {{std::int32_t{1}, Text(u"x")}, {std::int32_t{2}, Text(u"y")}},
              {}};
  TableSpec c{u"C",
              {{u"ID", ColumnType::Long}, {u"A", ColumnType::Long}, {u"B", ColumnType::Text, 10}},
              {{u"PrimaryKey", {u"ID"}, true}, {u"AB", {u"A", u"B"}}},
              {{std::int32_t{1}, std::int32_t{1}, Text(u"x")}},
              {}};
  const auto file = testfixtures::createDatabase(dir.path(), "two.mdb", {p, c});
  {
    FileDatabase db(file, {.writable = true});
    const CatalogEntry* pEntry = db.findObject(u"P");
    const CatalogEntry* cEntry = db.findObject(u"C");
    ASSERT_TRUE(pEntry && cEntry);
    const TableDefinition& pDef = db.tableDefinition(*pEntry);
    const TableDefinition& cDef = db.tableDefinition(*cEntry);
    auto indexOf = [](const TableDefinition& def, std::size_t width) {
      for (std::size_t r = 0; r < def.realIndexes.size(); ++r)
        if (def.realIndexes[r].columns.size() == width) return r;
      throw std::runtime_error("no index");
    };
    Relationship toP{u"PC", true, true, {1, 2}, {0, 1}, u"P", &pDef, indexOf(pDef, 2)};
    Relationship fromC{u"PC", false, true, {0, 1}, {1, 2}, u"C", &cDef, indexOf(cDef, 2)};
    auto refusal = [](const std::function<void()>& write) -> std::string {
      try {
        write();
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Constraint) << e.what();
        return e.what();
      }
      return "";
    };
    StagedPages pages(db.pager(), db.format());
    TableWriter children(pages, db.pager(), db.format(), db.codePage(), cDef, cEntry->name);
    children.setRelationships({toP});
    children.insert({std::int32_t{2}, std::int32_t{2}, Text(u"Y")});  // letter case aside, P (2, y)
    children.insert({std::int32_t{3}, Null{}, Null{}});
    EXPECT_NE(refusal([&] { children.insert({std::int32_t{4}, std::int32_t{2}, Text(u"x")}); })
                  .find("no row of table [P] has the value of [A], [B]"),
              std::string::npos);
    EXPECT_NE(refusal([&] { children.insert({std::int32_t{4}, std::int32_t{1}, Null{}}); })
                  .find("must be Null in every column"),
              std::string::npos);
    children.finish();
    TableWriter parents(pages, db.pager(), db.format(), db.codePage(), pDef, pEntry->name);
    parents.setRelationships({fromC});
    const Snapshot before = db.readTable(u"P");
    EXPECT_NE(refusal([&] { parents.remove(before.rowIds.at(0), nullptr); }).find("1 row of table [C] refers to it"),
              std::string::npos);
    EXPECT_NE(refusal([&] { parents.update(before.rowIds.at(1), {{0, std::int32_t{5}}}, nullptr); })
                  .find("cannot change [A], [B] of the row of table [P]"),
              std::string::npos);
    parents.insert({std::int32_t{3}, Text(u"z")});
    parents.finish();
    pages.commit();
    db.flush();
  }
  EXPECT_TRUE(checkDatabase(file).ok());
  auto db = Database::open(file, {});
  EXPECT_EQ(db->select(u"C").rows.size(), 3u);
  EXPECT_EQ(db->select(u"P").rows.size(), 3u);
}

TEST(ResolveRelationships, AKeyOfTwoColumnsPairsThemByTheirPlace) {
  Pair p;
  p.parent.columns[1].type = ColumnType::Long;
  p.child.columns.push_back({u"ParentName", ColumnType::Long});
  p.child.columns[2].number = 2;
  p.parent.realIndexes[0].columns = {{1, true}, {0, true}};
  p.child.realIndexes[1].columns = {{1, true}, {2, true}};
  p.records = {{u"ParentChild", kRelationshipCascadeDeletes, 2, 1, u"Child", u"ParentName", u"Parent", u"Name"},
               {u"ParentChild", kRelationshipCascadeDeletes, 2, 0, u"Child", u"ParentID", u"Parent", u"ID"}};
  auto child = p.of(p.child);
  ASSERT_EQ(child.size(), 1u);
  EXPECT_EQ(child[0].problem, "");
  EXPECT_EQ(child[0].columns, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(child[0].otherColumns, (std::vector<std::size_t>{0, 1}));
  p.records[0].columnIndex = 0;  // two rows in one place
  EXPECT_NE(p.of(p.child)[0].problem.find("do not make up one key"), std::string::npos);
}

}  // namespace
