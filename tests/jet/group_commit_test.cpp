// Statements grouped by a commit delay: they wait in memory, reads see them,
// and the group reaches the file whole or not at all, also when the power
// fails or a write fails in the middle of putting it there.
#include <gtest/gtest.h>

#include <thread>

#include "fault_file_system.h"
#include "page_statements.h"

namespace jet::testing {
namespace {

const std::filesystem::path kDb = "/db/group.mdb";
constexpr std::uint32_t kInitialPages = 8;
// Overwrites, appends past a gap, and pages that two statements of the group share.
const std::vector<std::vector<std::uint32_t>> kGroup = {{1, 3}, {0, 8, 9}, {9, 2, 12}, {3}};
constexpr std::chrono::hours kLongDelay{1};

std::vector<std::uint8_t> imageAfter(std::size_t statements) {
  auto image = initialImage(kInitialPages);
  for (std::size_t s = 0; s < statements; ++s) applyStatement(image, static_cast<std::uint32_t>(s + 1), kGroup[s]);
  return image;
}

std::unique_ptr<DatabaseFile> openGrouped(FaultFileSystem& fs, std::chrono::milliseconds delay = kLongDelay) {
  auto file = DatabaseFile::open(kDb, OpenMode::ReadWrite, fs);
  file->setCommitDelay(delay);
  return file;
}

void runGroup(DatabaseFile& file) {
  for (std::size_t s = 0; s < kGroup.size(); ++s) runStatement(file, static_cast<std::uint32_t>(s + 1), kGroup[s]);
}

std::vector<std::uint8_t> readAll(DatabaseFile& file) {
  std::vector<std::uint8_t> out(file.size());
  EXPECT_EQ(file.read(0, out), out.size());
  return out;
}

// How many file operations putting the whole group on disk takes.
std::size_t operationsOfAFlush() {
  FaultFileSystem fs;
  fs.put(kDb, initialImage(kInitialPages));
  auto file = openGrouped(fs);
  runGroup(*file);
  const std::size_t before = fs.operations();
  file->flush();
  return fs.operations() - before;
}

TEST(GroupCommit, StatementsWaitInMemoryReadsSeeThemAndFlushWritesThemAll) {
  FaultFileSystem fs;
  fs.put(kDb, initialImage(kInitialPages));
  auto file = openGrouped(fs);
  runGroup(*file);
  EXPECT_EQ(file->unflushedStatements(), kGroup.size());
  EXPECT_EQ(fs.contents(kDb), imageAfter(0)) << "the file changed before the group was flushed";
  EXPECT_EQ(readAll(*file), imageAfter(kGroup.size()));

  // An aborted statement takes nothing of the group with it.
  file->beginStatement();
  file->writePage(3, pageImage(99, 3));
  file->abortStatement();
  EXPECT_EQ(readAll(*file), imageAfter(kGroup.size()));

  file->flush();
  EXPECT_EQ(file->unflushedStatements(), 0u);
  EXPECT_EQ(fs.contents(kDb), imageAfter(kGroup.size()));
  file->flush();  // nothing waits: nothing happens
  EXPECT_EQ(fs.contents(kDb), imageAfter(kGroup.size()));
}

TEST(GroupCommit, ClosingFlushesTheGroup) {
  FaultFileSystem fs;
  fs.put(kDb, initialImage(kInitialPages));
  openGrouped(fs)->beginStatement();  // an open statement is dropped on close
  {
    auto file = openGrouped(fs);
    runGroup(*file);
  }
  EXPECT_EQ(fs.contents(kDb), imageAfter(kGroup.size()));
  EXPECT_FALSE(fs.exists(journalPathOf(kDb)));
}

TEST(GroupCommit, TheFirstCommitAfterTheDelayFlushes) {
  FaultFileSystem fs;
  fs.put(kDb, initialImage(kInitialPages));
  auto file = openGrouped(fs, std::chrono::milliseconds(20));
  runStatement(*file, 1, kGroup[0]);
  EXPECT_EQ(fs.contents(kDb), imageAfter(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  runStatement(*file, 2, kGroup[1]);
  EXPECT_EQ(file->unflushedStatements(), 0u);
  EXPECT_EQ(fs.contents(kDb), imageAfter(2));
}

TEST(GroupCommit, PowerLossWhileAGroupIsFlushedLeavesAllOrNoneOfIt) {
  const std::size_t total = operationsOfAFlush();
  ASSERT_GT(total, 3u);
  for (std::size_t n = 1; n <= total; ++n) {
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      FaultFileSystem fs;
      fs.put(kDb, initialImage(kInitialPages));
      auto file = openGrouped(fs);
      runGroup(*file);
      fs.injectFault(fs.operations() + n, FaultFileSystem::Fault::Crash);
      bool crashed = false;
      try {
        file->flush();
      } catch (const SimulatedCrash&) {
        crashed = true;
      }
      EXPECT_TRUE(crashed) << "operation " << n;
      file.reset();
      fs.clearFault();
      fs.crash(seed * 7919 + static_cast<std::uint32_t>(n));
      DatabaseFile::open(kDb, OpenMode::ReadWrite, fs);
      const auto contents = fs.contents(kDb);
      EXPECT_TRUE(contents == imageAfter(0) || contents == imageAfter(kGroup.size()))
          << "power loss at operation " << n << " of the flush left part of the group";
    }
  }
}

TEST(GroupCommit, AFailedFlushUndoesTheWholeGroupAndSaysSo) {
  const std::size_t total = operationsOfAFlush();
  for (std::size_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    FaultFileSystem fs;
    fs.put(kDb, initialImage(kInitialPages));
    auto file = openGrouped(fs);
    runGroup(*file);
    fs.injectFault(fs.operations() + n, FaultFileSystem::Fault::Fail, ENOSPC);
    try {
      file->flush();
      // Only the tidying after the commit point may fail unseen.
      EXPECT_EQ(fs.contents(kDb), imageAfter(kGroup.size()));
      continue;
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("The last 4 changes to"), std::string::npos) << message;
      EXPECT_NE(message.find("the disk is full"), std::string::npos) << message;
      EXPECT_TRUE(message.find("was not changed") != std::string::npos ||
                  message.find("as it was before them") != std::string::npos)
          << message;
    }
    EXPECT_EQ(file->unflushedStatements(), 0u);
    EXPECT_EQ(fs.contents(kDb), imageAfter(0));
    EXPECT_EQ(readAll(*file), imageAfter(0)) << "reads still see the undone group";
    // The connection goes on: the same statements now reach the file.
    runGroup(*file);
    file->flush();
    EXPECT_EQ(fs.contents(kDb), imageAfter(kGroup.size()));
  }
}

}  // namespace
}  // namespace jet::testing
