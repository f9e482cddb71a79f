// The connection: opening on first use with the path and password of its
// connection string, the table list, closing with its datasets, and errors
// that name the file and never the password.
#include <gtest/gtest.h>

#include "ado/connection_string.h"
#include "ado/query.h"
#include "ado/sql.h"
#include "fake_database.h"

namespace {

using adotest::FakeStore;

struct Connected {
  std::shared_ptr<FakeStore> store = adotest::customers();
  ado::TADOConnection connection;
  explicit Connected(const QString& path = "/data/shop.mdb", const QString& password = "mvq.5102.zxk") {
    connection.setOpener(adotest::opener(store));
    connection.setConnectionString(ado::jetConnectionString(path, password));
  }
};

TEST(Connection, OpensOnFirstUseWithTheWholePathAndPassword) {
  for (const char* path : {"/data/shop.mdb", "/data/a;b.mdb", "/data/it's \"x\".mdb", "/数据/商店 1.mdb", " /lead"}) {
    Connected c(QString::fromUtf8(path), "p;w\"d");
    EXPECT_FALSE(c.connection.Connected());
    QStringList names;
    c.connection.GetTableNames(names);
    EXPECT_TRUE(c.connection.Connected());
    ASSERT_EQ(c.store->openedPaths.size(), 1u);
    EXPECT_EQ(c.store->openedPaths[0].string(), path);
    EXPECT_EQ(c.store->openedOptions[0].password, "p;w\"d");
    EXPECT_TRUE(c.store->openedOptions[0].writable);
    EXPECT_EQ(c.store->openedOptions[0].commitDelay, ado::kCommitDelay);
  }
}

TEST(Connection, ListsTablesAndViewsInCatalogueOrderExactly) {
  Connected c;
  auto& cat = c.store->catalog;
  cat.clear();
  cat.push_back({u"Zeta", "TABLE"});
  cat.push_back({u"MSysObjects", "SYSTEM TABLE"});
  cat.push_back({u"Alpha", "VIEW"});
  cat.push_back({u"Form1", ""});
  cat.push_back({u"lower", "table"});
  cat.push_back({u"blank", " TABLE"});
  cat.push_back({u"trailing", "VIEW "});
  cat.push_back({u"Linked", "LINK"});
  cat.push_back({u"Zeta", "TABLE"});
  cat.push_back({u"数据 表", "TABLE"});
  QStringList names{"stale"};
  c.connection.GetTableNames(names);
  EXPECT_EQ(names, QStringList({"Zeta", "Alpha", "Zeta", "数据 表"}));
  c.connection.GetTableNames(names, true);
  EXPECT_EQ(names, QStringList({"Zeta", "MSysObjects", "Alpha", "Zeta", "数据 表"}));
}

TEST(Connection, FailedOpenLeavesTheListAndNamesTheFileNotThePassword) {
  Connected c("/data/shop.mdb", "hunter2;x");
  c.store->password = "other";
  QStringList names{"kept"};
  try {
    c.connection.GetTableNames(names);
    FAIL();
  } catch (const ado::EDatabaseError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("/data/shop.mdb"), std::string::npos) << message;
    EXPECT_NE(message.find("密码不正确"), std::string::npos) << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  }
  EXPECT_EQ(names, QStringList({"kept"}));
  EXPECT_FALSE(c.connection.Connected());
}

TEST(Connection, EveryEngineErrorBecomesOurTextNamingTheFile) {
  for (auto code : {jet::ErrorCode::Io, jet::ErrorCode::NotADatabase, jet::ErrorCode::Unsupported,
                    jet::ErrorCode::WrongPassword, jet::ErrorCode::Corrupt, jet::ErrorCode::Locked}) {
    Connected c("/data/商店.mdb");
    c.store->openError = jet::Error(code, "detail");
    try {
      c.connection.Open();
      FAIL();
    } catch (const ado::EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("/data/商店.mdb"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("mvq.5102.zxk"), std::string::npos);
    }
  }
}

TEST(Connection, ReadOnlyFileIsOpenedForReading) {
  Connected c;
  int calls = 0;
  auto inner = adotest::opener(c.store);
  c.connection.setOpener([&](const std::filesystem::path& p, const jet::OpenOptions& o) {
    if (++calls == 1) throw jet::Error(jet::ErrorCode::ReadOnly, "read-only");
    return inner(p, o);
  });
  c.connection.Open();
  EXPECT_TRUE(c.connection.Connected());
  ASSERT_EQ(c.store->openedOptions.size(), 1u);
  EXPECT_FALSE(c.store->openedOptions[0].writable);
}

TEST(Connection, OtherProviderIsRefused) {
  Connected c;
  c.connection.setConnectionString("Provider=SQLOLEDB;Data Source=/data/shop.mdb");
  EXPECT_THROW(c.connection.Open(), ado::EDatabaseError);
  EXPECT_TRUE(c.store->openedPaths.empty());
}

TEST(Connection, CloseClosesTheRecordViewAndAllowsANewString) {
  Connected c;
  ado::TADOQuery query;
  query.setConnection(&c.connection);
  query.setSQL(ado::sql::selectAll("Customers"));
  query.Open();
  EXPECT_THROW(c.connection.setConnectionString("x"), ado::EDatabaseError);
  c.connection.Close();
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.FieldCount(), 0);
  EXPECT_FALSE(c.connection.Connected());
  c.connection.Close();  // closing a closed connection does nothing
  c.connection.setConnectionString(ado::jetConnectionString("/data/other.mdb", "pw"));
  query.Open();  // reopens the connection with the new string
  EXPECT_EQ(c.store->openedPaths.back().string(), "/data/other.mdb");
}

}  // namespace
