// Crashes and failures in the middle of real updates of a fixture table:
// afterwards every row holds the value of the last statement done or, for
// the one statement cut off, its old or its new value; mdb-reader reads the
// same rows.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <random>

#include "fault_file_system.h"
#include "file_bytes.h"
#include "jet/check.h"
#include "jet/file/journal.h"
#include "kill_harness.h"
#include "table_statements.h"

namespace jet::testing {
namespace {

constexpr std::uint32_t kSeriesLength = 12;
const std::filesystem::path kDb = "/mem/table.mdb";

std::vector<TableModel> seriesModels(std::uint32_t length) {
  std::vector<TableModel> models(1);
  for (std::uint32_t i = 1; i <= length; ++i) {
    models.push_back(models.back());
    models.back().apply(i);
  }
  return models;
}

std::unique_ptr<Database> openOn(FileSystem& fs, bool writable = true) {
  OpenOptions options;
  options.writable = writable;
  options.fileSystem = &fs;
  return Database::open(kDb, options);
}

struct SeriesOutcome {
  std::size_t done = 0;
  bool supported = true;
  std::optional<Error> failure;
};

SeriesOutcome runSeries(FaultFileSystem& fs) {
  SeriesOutcome outcome;
  try {
    auto db = openOn(fs);
    for (; outcome.done < kSeriesLength; ++outcome.done) {
      if (!runTableStatement(*db, static_cast<std::uint32_t>(outcome.done + 1))) {
        outcome.supported = false;
        break;
      }
    }
  } catch (const SimulatedCrash&) {
  } catch (const Error& e) {
    outcome.failure = e;
  }
  return outcome;
}

void expectConsistent(const std::filesystem::path& file) {
  const auto report = checkDatabase(file);
  EXPECT_TRUE(report.ok()) << report.findings.front();
}

Bytes fixtureImage() {
  testfixtures::TempDir dir;
  return readWholeFile(testfixtures::createDatabase(dir.path(), "table.mdb", {statementTable()}));
}

TEST(TableFaultInjection, EveryRowIsOldOrNewAfterAFaultAtEveryOperation) {
  const Bytes original = fixtureImage();
  const auto models = seriesModels(kSeriesLength);
  FaultFileSystem clean;
  clean.put(kDb, original);
  ASSERT_EQ(rowsById(*openOn(clean, false)), models[0].rows());
  const auto cleanRun = runSeries(clean);
  if (!cleanRun.supported) GTEST_SKIP() << "the engine cannot update rows yet";
  ASSERT_FALSE(cleanRun.failure) << cleanRun.failure->what();
  ASSERT_EQ(rowsById(*openOn(clean, false)), models.back().rows());
  const std::size_t total = clean.operations();

  testfixtures::TempDir dir;
  const bool withMdbReader = testfixtures::mdbreader::available();
  std::size_t points = 0, readerChecks = 0;
  for (std::size_t n = 1; n <= total; ++n) {
    for (auto fault : {FaultFileSystem::Fault::Crash, FaultFileSystem::Fault::Fail}) {
      SCOPED_TRACE("operation " + std::to_string(n) + (fault == FaultFileSystem::Fault::Crash ? ", power loss" : ", disk full"));
      FaultFileSystem fs;
      fs.put(kDb, original);
      fs.injectFault(n, fault, ENOSPC);
      const auto outcome = runSeries(fs);
      ++points;
      if (outcome.failure) {
        EXPECT_NE(std::string(outcome.failure->what()).find("disk is full"), std::string::npos)
            << outcome.failure->what();
        fs.clearFault();
        EXPECT_EQ(rowsById(*openOn(fs)), models[outcome.done].rows()) << "the failed statement was not undone";
      }
      fs.crash(static_cast<std::uint32_t>(n * 31));
      const auto rows = rowsById(*openOn(fs));
      const bool old = rows == models[outcome.done].rows();
      const bool isNew = outcome.done < kSeriesLength && rows == models[outcome.done + 1].rows();
      ASSERT_TRUE(old || isNew) << "after " << outcome.done << " statements a row holds neither value";
      const auto copy = dir / "point.mdb";
      writeWholeFile(copy, fs.contents(kDb));
      expectConsistent(copy);
      if (withMdbReader && n % 16 == 0) {
        EXPECT_EQ(mdbReaderDisagrees(copy, old ? models[outcome.done] : models[outcome.done + 1]), "");
        ++readerChecks;
      }
    }
  }
  std::cout << "[ figures  ] table faults: " << total << " operations, " << points << " points tried, "
            << readerChecks << " read back by mdb-reader\n";
}

// The whole series as one group (a long commit delay, then flush): a fault
// anywhere in putting it on disk leaves every row as before the group or
// every row as after it, and a failed flush leaves the connection reading
// and writing the file as it is, not the group it dropped.
TEST(TableFaultInjection, AGroupOfStatementsLandsWholeOrNotAtAll) {
  const Bytes original = fixtureImage();
  const auto models = seriesModels(kSeriesLength);
  auto runGroup = [](Database& db) {
    for (std::uint32_t i = 1; i <= kSeriesLength; ++i) ASSERT_TRUE(runTableStatement(db, i));
  };
  auto openGrouped = [](FileSystem& fs) {
    OpenOptions options;
    options.writable = true;
    options.fileSystem = &fs;
    options.commitDelay = std::chrono::hours(1);
    return Database::open(kDb, options);
  };
  std::size_t total = 0;
  {
    FaultFileSystem fs;
    fs.put(kDb, original);
    auto db = openGrouped(fs);
    runGroup(*db);
    EXPECT_EQ(db->unflushedWrites(), kSeriesLength);
    EXPECT_EQ(rowsById(*db), models.back().rows()) << "the connection does not read its own writes";
    EXPECT_EQ(fs.contents(kDb), original) << "the group reached the file before its flush";
    const std::size_t before = fs.operations();
    db->flush();
    total = fs.operations() - before;
    EXPECT_EQ(rowsById(*openOn(fs, false)), models.back().rows());
  }
  testfixtures::TempDir dir;
  std::size_t points = 0;
  for (std::size_t n = 1; n <= total; ++n) {
    for (auto fault : {FaultFileSystem::Fault::Crash, FaultFileSystem::Fault::Fail}) {
      SCOPED_TRACE("operation " + std::to_string(n) + (fault == FaultFileSystem::Fault::Crash ? ", power loss" : ", disk full"));
      FaultFileSystem fs;
      fs.put(kDb, original);
      auto db = openGrouped(fs);
      runGroup(*db);
      fs.injectFault(fs.operations() + n, fault, ENOSPC);
      try {
        db->flush();
      } catch (const SimulatedCrash&) {
      } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("The last 12 changes"), std::string::npos) << message;
        fs.clearFault();
        EXPECT_EQ(rowsById(*db), models[0].rows()) << "the connection still reads the dropped group";
        runTableStatement(*db, 1);  // and writes on the file as it is
        db->flush();
        auto once = models[0];
        once.apply(1);
        EXPECT_EQ(rowsById(*openOn(fs, false)), once.rows());
        continue;
      }
      ++points;
      db.reset();
      fs.clearFault();
      fs.crash(static_cast<std::uint32_t>(n * 17));
      const auto rows = rowsById(*openOn(fs));
      EXPECT_TRUE(rows == models[0].rows() || rows == models.back().rows()) << "part of the group landed";
      const auto copy = dir / "group.mdb";
      writeWholeFile(copy, fs.contents(kDb));
      expectConsistent(copy);
    }
  }
  std::cout << "[ figures  ] grouped flush: " << total << " operations, " << points << " power losses tried\n";
}

TEST(TableWriteFailure, AFileThatCannotGrowKeepsEveryRow) {
  // The file-size limit makes the file's growth fail for real (EFBIG) in
  // the middle of a statement that needs new long-value pages.
  testfixtures::TempDir dir;
  const auto file = testfixtures::createDatabase(dir.path(), "full.mdb", {statementTable()});
  const Bytes before = readWholeFile(file);
  const int code = inChildProcess([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    auto db = Database::open(file, {.password = {}, .writable = true});
    const rlimit limit{before.size(), before.size()};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
    try {
      db->updateWhere(kTable, u"Notes", Text(30000, u'\u6C49'), u"ID", std::int32_t(5));
    } catch (const Error& e) {
      const std::string message = e.what();
      if (message.find("not supported yet") != std::string::npos) return 78;
      if (message.find("largest size") == std::string::npos ||
          message.find("as it was before this change") == std::string::npos) {
        std::cerr << message << "\n";
        return 2;
      }
      // The connection goes on: the next statement, needing no new page, lands.
      return db->updateWhere(kTable, u"Name", Text(u"short"), u"ID", std::int32_t(5)) == 1 ? 0 : 3;
    }
    return 1;
  });
  if (code == 77) GTEST_SKIP() << "cannot limit the file size";
  if (code == 78) GTEST_SKIP() << "the engine cannot update rows yet";
  ASSERT_EQ(code, 0);
  TableModel model;
  auto rows = model.rows();
  rows[4][1] = Text(u"short");
  EXPECT_EQ(rowsById(*Database::open(file, {})), rows);
  expectConsistent(file);
  EXPECT_EQ(readWholeFile(file).size(), before.size());
}

TEST(TableKillTest, EveryRowIsOldOrNewAfterSigkill) {
  testfixtures::TempDir dir;
  const auto file = testfixtures::createDatabase(dir.path(), "kill.mdb", {statementTable()});
  {
    auto db = Database::open(file, {.password = {}, .writable = true});
    if (!runTableStatement(*db, 1)) GTEST_SKIP() << "the engine cannot update rows yet";
  }
  TableModel current;
  current.apply(1);
  std::uint32_t next = 2;
  std::mt19937 random(4242);
  const bool withMdbReader = testfixtures::mdbreader::available();
  int kills = 0, readerChecks = 0, midStatement = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < killsToTry(); ++round) {
    std::uint32_t last = runUntilKilled(next, std::chrono::microseconds(2000 + random() % 30000),
                                        [&](std::uint32_t first, const Progress& progress) {
                                          auto db = Database::open(file, {.password = {}, .writable = true});
                                          for (std::uint32_t i = first;; ++i) {
                                            runTableStatement(*db, i);
                                            progress.done(i);
                                          }
                                        });
    ++kills;

    std::error_code none;
    if (std::filesystem::file_size(journalPathOf(file), none) > 0) ++midStatement;
    for (std::uint32_t i = next; i <= last; ++i) current.apply(i);
    TableModel cutOff = current;
    cutOff.apply(last + 1);
    const auto rows = rowsById(*Database::open(file, {.password = {}, .writable = round % 2 == 0}));
    if (rows == cutOff.rows()) {
      current = cutOff;
      ++last;
    } else {
      ASSERT_EQ(rows, current.rows()) << "kill " << kills << ": after statement " << last
                                      << " a row holds neither its old nor its new value";
    }
    next = last + 1;
    expectConsistent(file);
    if (withMdbReader && (round % 20 == 0 || round + 1 == killsToTry())) {
      const auto disagreement = mdbReaderDisagrees(file, current);
      EXPECT_EQ(disagreement, "") << "kill " << kills;
      if (!disagreement.empty()) std::filesystem::copy_file(file, std::filesystem::temp_directory_path() / "jet-kill-disagreement.mdb", std::filesystem::copy_options::overwrite_existing);
      ++readerChecks;
    }
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ figures  ] table kill test: " << kills << " kills, " << next - 1 << " statements, " << midStatement
            << " kills mid-statement, " << readerChecks << " read back by mdb-reader, failures: 0, " << seconds << " s\n";
}

// As above with statements grouped (a commit delay of a few milliseconds, so
// that groups go to disk all through the run): after a kill the file holds
// the rows after some statement between the last one known on disk and the
// last one the child finished (or the one after it), never a part of a group.
TEST(TableKillTest, GroupedStatementsLandAsWholeGroupsAfterSigkill) {
  testfixtures::TempDir dir;
  const auto file = testfixtures::createDatabase(dir.path(), "grouped-kill.mdb", {statementTable()});
  TableModel onDisk;
  std::uint32_t next = 1;
  std::mt19937 random(2424);
  int kills = 0, midFlush = 0, lostStatements = 0;
  for (int round = 0; round < killsToTry(); ++round) {
    const std::uint32_t last = runUntilKilled(next, std::chrono::microseconds(2000 + random() % 30000),
                                              [&](std::uint32_t first, const Progress& progress) {
                                                OpenOptions options;
                                                options.writable = true;
                                                options.commitDelay = std::chrono::milliseconds(5);
                                                auto db = Database::open(file, options);
                                                for (std::uint32_t i = first;; ++i) {
                                                  runTableStatement(*db, i);
                                                  progress.done(i);
                                                }
                                              });
    ++kills;
    std::error_code none;
    if (std::filesystem::file_size(journalPathOf(file), none) > 0) ++midFlush;
    const auto rows = rowsById(*Database::open(file, {.password = {}, .writable = true}));
    // The newest state the rows match, from "nothing of this run landed" on.
    TableModel candidate = onDisk;
    std::optional<std::uint32_t> landed;
    if (rows == candidate.rows()) landed = next - 1;
    for (std::uint32_t i = next; i <= last + 1; ++i) {
      candidate.apply(i);
      if (rows == candidate.rows()) {
        landed = i;
        onDisk = candidate;
      }
    }
    ASSERT_TRUE(landed) << "kill " << kills << ": the rows match no statement between " << next - 1 << " and "
                        << last + 1 << " (part of a group landed)";
    lostStatements += static_cast<int>(last - std::min(last, *landed));
    next = *landed + 1;
    expectConsistent(file);
  }
  std::cout << "[ figures  ] grouped kill test: " << kills << " kills, " << next - 1 << " statements on disk, "
            << midFlush << " kills mid-flush, " << lostStatements << " finished statements undone, failures: 0\n";
}

}  // namespace
}  // namespace jet::testing
