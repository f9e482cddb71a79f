// Damaged and foreign files: each is refused with a clear error that names
// the file (and the table and page where there is one), never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "fixture.h"
#include "jet/bytes.h"
#include "jet/database.h"
#include "jet/format.h"
#include "jet/header.h"
#include "jet/table_definition.h"
#include "jet/text.h"
#include "temp_dir.h"

namespace {

using jet::ErrorCode;
using jet::Version;

using fixture::put16;
using fixture::put32;

struct Damage {
  fixture::Built& b;
  const jet::Format& f;
  std::uint32_t definition() { return b.definitionPage.at(u"Every Type"); }
  std::uint32_t data() { return b.dataPages.at(u"Every Type").front(); }
  // Start and end of a row on a data page.
  std::pair<std::size_t, std::size_t> row(std::uint32_t page, unsigned r) {
    const std::uint8_t* p = b.page(page);
    std::size_t start = jet::le16(p + f.dataFirstOffset + 2 * r) & jet::kRowOffsetMask;
    std::size_t end = r == 0 ? f.pageSize : jet::le16(p + f.dataFirstOffset + 2 * (r - 1)) & jet::kRowOffsetMask;
    return {start, end};
  }
  // Row 0 of the table's first data page, and where its null mask begins:
  // the variable column table lies just before it.
  std::pair<std::uint8_t*, std::size_t> firstRowBeforeNullMask() {
    auto [start, end] = row(data(), 0);
    std::uint8_t* p = b.page(data());
    std::size_t mask = (f.version == Version::Jet4 ? jet::le16(p + start) : p[start]) / 8 + 1;
    return {p, end - mask};
  }
};

struct CorruptCase {
  const char* name;
  std::function<void(Damage&)> damage;
  bool failsAtOpen;
  ErrorCode code;
  const char* message;
};

class CorruptFileTest : public ::testing::TestWithParam<std::tuple<CorruptCase, Version>> {};

TEST_P(CorruptFileTest, IsRefusedWithAClearError) {
  const auto& [c, version] = GetParam();
  TempDir dir;
  auto built = fixture::build(fixture::everyTypeTables(version), {.version = version});
  Damage d{built, version == Version::Jet4 ? jet::kJet4 : jet::kJet3};
  c.damage(d);
  auto path = dir.write("damaged.mdb", built.bytes);
  try {
    auto db = jet::Database::open(path, {});
    ASSERT_FALSE(c.failsAtOpen) << "opened";
    db->objects();
    db->select(u"Every Type");
    FAIL() << "read the damaged table";
  } catch (const jet::Error& e) {
    std::string message = e.what();
    EXPECT_EQ(e.code(), c.code) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.rfind(path.string(), 0), 0u) << "does not start with the file: " << message;
    if (!c.failsAtOpen) {
      EXPECT_NE(message.find("Every Type"), std::string::npos) << message;
    }
  }
}

const CorruptCase kCases[] = {
    {"CatalogueIsNotATableDefinition", [](Damage& d) { d.b.page(2)[0] = 0x01; }, true, ErrorCode::Corrupt,
     "is not a table definition page"},
    {"UnknownVersion", [](Damage& d) { d.b.page(0)[jet::kHeaderVersion] = 7; }, true, ErrorCode::Unsupported,
     "unknown version"},
    {"DefinitionChainLoops", [](Damage& d) { put32(d.b.page(d.definition()) + 4, d.definition()); }, false,
     ErrorCode::Corrupt, "loops"},
    {"ColumnCountRunsPastDefinition",
     [](Damage& d) { put16(d.b.page(d.definition()) + d.f.tdefColumns, 0x7FFF); }, false, ErrorCode::Corrupt,
     "run past the end"},
    {"FixedColumnOutsideRow",
     [](Damage& d) {
       // Column 3 ("Long"): its fixed offset far past any row.
       put16(d.b.page(d.definition()) + d.f.tdefBlockStart + 3 * d.f.columnSize + d.f.columnFixedOffset, 0x0700);
     },
     false, ErrorCode::Corrupt, "outside the row's fixed area"},
    {"RowCountDoesNotFitPage", [](Damage& d) { put16(d.b.page(d.data()) + d.f.dataRowCount, 0xFFFF); }, false,
     ErrorCode::Corrupt, "does not fit on the page"},
    {"RowOffsetOutsidePage", [](Damage& d) { put16(d.b.page(d.data()) + d.f.dataFirstOffset, 3); }, false,
     ErrorCode::Corrupt, "outside the page's row area"},
    {"NullMaskLargerThanRow",
     [](Damage& d) {
       auto [start, end] = d.row(d.data(), 0);
       put16(d.b.page(d.data()) + start, 0xFFFF);
       if (d.f.version == Version::Jet3) d.b.page(d.data())[start] = 0xFF;
     },
     false, ErrorCode::Corrupt, "row 0"},
    {"VariableOffsetOutsideRow",
     [](Damage& d) {
       auto [p, tail] = d.firstRowBeforeNullMask();
       if (d.f.version == Version::Jet4) put16(p + tail - 4, 0x0FFF); else p[tail - 2] = 0xFF;
     },
     false, ErrorCode::Corrupt, "outside the row"},
    {"OverflowPointerLoops",
     [](Damage& d) {
       auto [start, end] = d.row(d.data(), 4);
       put32(d.b.page(d.data()) + start, (d.data() << 8) | 4);
     },
     false, ErrorCode::Corrupt, "loop"},
    {"LongValuePageIsNotADataPage", [](Damage& d) { d.b.page(d.b.longValuePages.front())[0] = 0x04; }, false,
     ErrorCode::Corrupt, "long value page is not a data page"},
    {"UsageMapOfUnknownType",
     [](Damage& d) {
       auto [start, end] = d.row(d.b.mapPage, 2);  // rows 0 and 1 are the catalogue's maps
       d.b.page(d.b.mapPage)[start] = 0x07;
     },
     false, ErrorCode::Corrupt, "unknown usage map type"},
    {"VariableColumnCountDoesNotFitTheRow",
     [](Damage& d) {
       auto [p, tail] = d.firstRowBeforeNullMask();  // the variable column count comes last
       if (d.f.version == Version::Jet4) put16(p + tail - 2, 0xFFFF); else p[tail - 1] = 0xFF;
     },
     false, ErrorCode::Corrupt, "variable column table does not fit"},
    {"LongValueRowIsEmpty",
     [](Damage& d) {
       // Row 0 of the first long value page starts where it ends.
       put16(d.b.page(d.b.longValuePages.front()) + d.f.dataFirstOffset, static_cast<std::uint32_t>(d.f.pageSize));
     },
     false, ErrorCode::Corrupt, "long value row 0 is"},
    {"ImplausibleIndexCount", [](Damage& d) { put32(d.b.page(d.definition()) + d.f.tdefRealIndexes, 0x7FFFFFFF); },
     false, ErrorCode::Corrupt, "claims 2147483647 indexes"},
    {"UsageMapBitmapPageOutsideTheFile",
     [](Damage& d) {
       auto [start, end] = d.row(d.b.mapPage, 2);
       std::uint8_t* p = d.b.page(d.b.mapPage) + start;
       p[0] = 0x01;  // a reference map, whose first bitmap page lies far past the end
       put32(p + 1, 0xFFFFFF);
     },
     false, ErrorCode::Corrupt, "bitmap page lies outside the file"},
    {"TruncatedInsideTheTable",
     [](Damage& d) { d.b.bytes.resize(static_cast<std::size_t>(d.data() + 1) * d.f.pageSize + 100); }, false,
     ErrorCode::Corrupt, "beyond the end of the file"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CorruptFileTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Version::Jet3, Version::Jet4)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Version::Jet3 ? "_Jet3" : "_Jet4");
                         });

// Files that are no Jet database at all.
struct ForeignCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  ErrorCode code;
  const char* message;
};

class ForeignFileTest : public ::testing::TestWithParam<ForeignCase> {};

std::vector<std::uint8_t> headerNamed(const char* engine, std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  b[1] = 1;
  std::memcpy(b.data() + 4, engine, std::strlen(engine));
  b[jet::kHeaderVersion] = 2;
  return b;
}

TEST_P(ForeignFileTest, IsRefusedSayingWhatItIs) {
  const ForeignCase& c = GetParam();
  TempDir dir;
  auto path = dir.write("file.mdb", c.bytes());
  try {
    jet::Database::open(path, {});
    FAIL() << "opened";
  } catch (const jet::Error& e) {
    std::string message = e.what();
    EXPECT_EQ(e.code(), c.code) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.rfind(path.string(), 0), 0u) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"Empty", [] { return std::vector<std::uint8_t>{}; }, ErrorCode::NotADatabase, "empty file"},
        ForeignCase{"Text",
                    [] {
                      std::string s = "Name,Value\r\nalpha,1\r\n";
                      return std::vector<std::uint8_t>(s.begin(), s.end());
                    },
                    ErrorCode::NotADatabase, "text file"},
        ForeignCase{"Binary", [] { return std::vector<std::uint8_t>(5000, 0x9C); }, ErrorCode::NotADatabase,
                    "not an Access database"},
        ForeignCase{"Access2007", [] { return headerNamed("Standard ACE DB", 8192); }, ErrorCode::Unsupported,
                    "Access 2007 or later"},
        ForeignCase{"Money", [] { return headerNamed("MSISAM Database", 8192); }, ErrorCode::Unsupported,
                    "Microsoft Money"},
        ForeignCase{"TruncatedHeader",
                    [] {
                      auto b = fixture::build(fixture::everyTypeTables(Version::Jet4)).bytes;
                      b.resize(5000);
                      return b;
                    },
                    ErrorCode::Corrupt, "truncated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ForeignFileTest, FolderIsRefused) {
  TempDir dir;
  try {
    jet::Database::open(dir.path(), {});
    FAIL() << "opened a folder";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::NotADatabase);
    EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
  }
}

TEST(ForeignFileTest, MissingFileIsNotFound) {
  TempDir dir;
  try {
    jet::Database::open(dir.path() / "missing.mdb", {});
    FAIL() << "opened a missing file";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::NotFound);
  }
}

}  // namespace

// A damaged definition whose foreign-key index names a real index that does
// not exist: a write to the table is refused with the engine's own error.
TEST(DamagedFile, ForeignKeyWithoutItsRealIndexRefusesWritesClearly) {
  TempDir dir;
  fixture::Table t{u"T", {{u"ID", jet::ColumnType::Long}, {u"Name", jet::ColumnType::Text, 100, true}},
                   {{std::int32_t{1}, jet::Text(u"a")}}, {}, {}};
  auto built = fixture::build({t}, {});
  auto path = dir.write("plain.mdb", built.bytes);
  std::size_t logical;
  {
    jet::Pager pager(path);
    jet::Header h = jet::readHeader(pager);
    jet::CodePage cp(1252);
    logical = jet::readTableDefinition(pager, *h.format, cp, built.definitionPage.at(u"T")).realIndexDefinitionsOffset;
  }
  std::uint8_t* d = built.page(built.definitionPage.at(u"T"));
  fixture::put32(d + jet::kJet4.tdefLogicalIndexes, 1);
  std::fill(d + logical, d + logical + 30, 0);
  d[logical + 4 + 19] = 2;  // kind: foreign key
  auto damaged = dir.write("damaged.mdb", built.bytes);
  auto db = jet::Database::open(damaged, {.writable = true});
  const std::function<void()> writes[] = {
      [&] { db->updateWhere(u"T", u"Name", jet::Value(jet::Text(u"b")), u"ID", jet::Value(std::int32_t{1})); },
      [&] { db->insertRow(u"T", {{u"ID", jet::Value(std::int32_t{2})}}); },
      [&] { db->deleteRow(u"T", db->select(u"T").rowIds.at(0), nullptr); },
  };
  for (const auto& write : writes) {
    try {
      write();
      ADD_FAILURE() << "written";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::Unsupported) << e.what();
      EXPECT_NE(std::string(e.what()).find("whose integrity this engine cannot check"), std::string::npos) << e.what();
    }
  }
  db.reset();
  std::ifstream in(damaged, std::ios::binary);
  EXPECT_TRUE(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}) == built.bytes) << "the file changed";
}
