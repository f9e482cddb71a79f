// A failure to put grouped writes on disk, on a file system that fails on
// purpose: it reaches the background error handler when the event loop wrote,
// or the next call (or Close) when no handler is installed, and the
// destructor never throws it; every time the message names how many changes
// were undone, and the file is as it was before them.
#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "ado/connection_string.h"
#include "ado/query.h"
#include "ado/sql.h"
#include "fault_file_system.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using jet::testing::FaultFileSystem;

const fs::path kFile = "/mem/shop.mdb";

// Leaves no handler behind for the next test.
struct HandlerScope {
  explicit HandlerScope(ado::BackgroundErrorHandler handler) { ado::setBackgroundErrorHandler(std::move(handler)); }
  ~HandlerScope() { ado::setBackgroundErrorHandler({}); }
};

std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ado::EDatabaseError& e) {
    return e.what();
  } catch (...) {
    return "<not the data layer's error>";
  }
}

// The data layer's words for the engine's failed group of three statements.
void expectThreeUndone(const std::string& message) {
  EXPECT_NE(message.find("无法读写数据库文件“/mem/shop.mdb”"), std::string::npos) << message;
  EXPECT_NE(message.find("The last 3 changes"), std::string::npos) << message;
}

struct OnAFailingDisk {
  FaultFileSystem disk;
  std::unique_ptr<ado::TADOConnection> connection = std::make_unique<ado::TADOConnection>();
  ado::TADOQuery update;

  OnAFailingDisk() {
    testfixtures::TempDir dir;
    std::ifstream made(testfixtures::createDatabase(dir.path(), "shop.mdb", {testfixtures::sampleTable(u"Sample", 5)}),
                       std::ios::binary);
    disk.put(kFile, jet::testing::Bytes(std::istreambuf_iterator<char>(made), {}));
    connection->setOpener([this](const fs::path& file, const jet::OpenOptions& given) {
      jet::OpenOptions options = given;
      options.fileSystem = &disk;
      return jet::Database::open(file, options);
    });
    connection->setConnectionString(ado::jetConnectionString(QString::fromStdString(kFile.string()), "pw"));
    update.setConnection(connection.get());
    update.setSQL(ado::sql::updateByKey("Sample", "Name", "ID"));
  }
  void write(const QString& name, std::int32_t id) {
    update.Parameters()[0].Value = ado::Variant::oleStr(name);
    update.Parameters()[1].Value = ado::Variant::integer(id);
    ASSERT_EQ(update.ExecSQL(), 1);
  }
  // Three statements of one handler; the disk refuses the write that would put them there.
  void writeThreeOntoAFullDisk() {
    for (std::int32_t id = 1; id <= 3; ++id) write(QStringLiteral("lost %1").arg(id), id);
    ASSERT_EQ(connection->database().unflushedWrites(), 3u);
    disk.injectFault(disk.operations() + 1, FaultFileSystem::Fault::Fail, ENOSPC);
  }
  // The Name of every row, as a second open of the file reads it.
  std::vector<jet::Value> names() {
    jet::OpenOptions options;
    options.fileSystem = &disk;
    std::vector<jet::Value> out;
    for (const auto& row : jet::Database::open(kFile, options)->select(u"Sample").rows) out.push_back(row[1]);
    return out;
  }
  static std::vector<jet::Value> namesAsMade() {
    std::vector<jet::Value> out;
    for (int i = 0; i < 5; ++i) out.push_back(testfixtures::sampleRow(i)[1]);
    return out;
  }
};

TEST(FlushFailure, TheIdleWriteReportsToTheHandlerAndTheConnectionGoesOn) {
  std::vector<std::exception_ptr> heard;
  HandlerScope scope([&](std::exception_ptr e) { heard.push_back(std::move(e)); });
  OnAFailingDisk d;
  d.writeThreeOntoAFullDisk();
  QApplication::processEvents();
  ASSERT_EQ(heard.size(), 1u);
  expectThreeUndone(messageOf(heard[0]));
  EXPECT_EQ(d.names(), OnAFailingDisk::namesAsMade());

  // Heard once: the next write goes through, alone.
  d.write("kept", 4);
  QApplication::processEvents();
  EXPECT_EQ(heard.size(), 1u);
  std::vector<jet::Value> expected = OnAFailingDisk::namesAsMade();
  expected[3] = jet::Text(u"kept");
  EXPECT_EQ(d.names(), expected);
}

TEST(FlushFailure, WithoutAHandlerTheNextCallOrCloseRaisesIt) {
  const std::vector<std::pair<const char*, std::function<void(OnAFailingDisk&)>>> nextCalls = {
      {"the table list", [](OnAFailingDisk& d) { QStringList names; d.connection->GetTableNames(names); }},
      {"an update", [](OnAFailingDisk& d) { d.write("next", 5); }},
      {"the close", [](OnAFailingDisk& d) { d.connection->Close(); }},
  };
  for (const auto& [what, call] : nextCalls) {
    SCOPED_TRACE(what);
    OnAFailingDisk d;
    d.writeThreeOntoAFullDisk();
    QApplication::processEvents();  // fails with nobody to tell
    try {
      call(d);
      ADD_FAILURE() << "nothing raised";
    } catch (const ado::EDatabaseError& e) {
      expectThreeUndone(e.what());
    }
    EXPECT_EQ(d.names(), OnAFailingDisk::namesAsMade());
    QStringList names;
    d.connection->GetTableNames(names);  // raised once only
    EXPECT_EQ(names, QStringList{"Sample"});
  }
}

TEST(FlushFailure, CloseRaisesItsOwnFailureAfterClosingTheFile) {
  OnAFailingDisk d;
  d.writeThreeOntoAFullDisk();
  try {
    d.connection->Close();
    ADD_FAILURE() << "nothing raised";
  } catch (const ado::EDatabaseError& e) {
    expectThreeUndone(e.what());
  }
  EXPECT_FALSE(d.connection->Connected());
  EXPECT_EQ(d.names(), OnAFailingDisk::namesAsMade());
}

TEST(FlushFailure, TheDestructorHandsItsFailureToTheHandlerWithoutThrowing) {
  std::vector<std::exception_ptr> heard;
  HandlerScope scope([&](std::exception_ptr e) { heard.push_back(std::move(e)); });
  OnAFailingDisk d;
  d.writeThreeOntoAFullDisk();
  d.connection.reset();
  ASSERT_EQ(heard.size(), 1u);
  expectThreeUndone(messageOf(heard[0]));
  EXPECT_EQ(d.names(), OnAFailingDisk::namesAsMade());
}

}  // namespace
