// The database file as the pager sees it: opened read-only or for writing
// (then locked against other writers), rolled back when a cut-off statement
// left a hot journal, and changed only one statement at a time through the
// rollback journal, so that every statement lands whole or not at all.
//
// A statement, as the writer's flush point drives it:
//   file.beginStatement();
//   file.writePage(n, image);   // once or more per page, raw bytes as on disk
//   file.commitStatement();     // or abortStatement(): nothing was written
// Pages are staged in memory until the commit, which journals the original
// image of every page that already exists, syncs the journal (and its folder
// when the journal is new), writes and syncs the pages, then empties and syncs
// the journal: the commit point, as an empty journal rolls nothing back. The
// empty journal is kept for the next statement and removed on close.
//
// With a commit delay, statements that follow each other closely share one
// such write (a group): each commit adds its pages to the group, which goes to
// disk once it is as old as the delay, when it grows large, on flush() and on
// close. Every statement still lands whole or not at all; a crash or a failed
// write undoes the statements of the group that was not yet on disk, never a
// part of one. Jet itself commits implicit transactions this way.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "jet/file/journal.h"
#include "jet/file/os_file.h"

namespace jet {

class DatabaseFile {
 public:
  // Opens the file. For writing: Error(ReadOnly) when the file or its folder
  // cannot be written, Error(Locked) when another connection writes it or
  // Access has it open (its .ldb lock file is in use); nothing is touched
  // before these checks. Either way a hot journal is rolled back first; a
  // read-only open refuses a file that needs that and cannot be written.
  static std::unique_ptr<DatabaseFile> open(const std::filesystem::path& file, OpenMode mode,
                                            FileSystem& fileSystem = posixFileSystem());
  ~DatabaseFile();
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool writable() const { return mode_ == OpenMode::ReadWrite; }

  // Size in bytes, with the pages the open statement appends.
  std::uint64_t size();
  // Reads bytes as the open statement would leave them; fewer only past the end.
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out);

  void beginStatement();
  // Stages the new image of one page. All pages of a file have the size of
  // the first page written; a page past the end extends the file.
  void writePage(std::uint32_t number, std::span<const std::uint8_t> image);
  // Ends the statement: its pages join the group, which is put on disk now
  // when there is no commit delay or the group is due. On failure the file is
  // as it was before the group, whose statements are all dropped, and the
  // Error says what happened and how many changes that undid.
  void commitStatement();
  void abortStatement();
  bool inStatement() const { return inStatement_; }

  // Puts the group on disk, all or nothing, as commitStatement() does.
  void flush();
  // Statements committed but not yet on disk.
  std::size_t unflushedStatements() const { return groupStatements_; }

  // Without syncs a statement still lands whole when the process dies, but
  // not when the machine stops. For generated fixtures and benchmarks.
  void setSynchronous(bool synchronous) { synchronous_ = synchronous; }
  // Zero (the default): every statement is on disk when its commit returns.
  void setCommitDelay(std::chrono::milliseconds delay) { commitDelay_ = delay; }

 private:
  DatabaseFile(std::filesystem::path path, std::filesystem::path journalPath, OpenMode mode, FileSystem& fileSystem,
               std::unique_ptr<File> file);

  void writeJournal(const JournalHeader& header, const std::vector<JournalPage>& originals);
  [[noreturn]] void undo(const Error& cause, std::uint64_t originalSize, const std::vector<JournalPage>& originals);
  void commitJournal(std::uint64_t originalSize, const std::vector<JournalPage>& originals);
  void discardJournal();
  Error statementFailed(const Error& cause, const std::string& outcome) const;
  void overlay(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages, std::uint64_t offset,
               std::span<std::uint8_t> out, std::size_t& got) const;
  const std::vector<std::uint8_t>* stagedPage(std::uint32_t number) const;
  bool groupDue() const;

  std::filesystem::path path_;
  std::filesystem::path journalPath_;
  std::filesystem::path folder_;
  OpenMode mode_;
  FileSystem& fileSystem_;
  std::unique_ptr<File> file_;
  std::unique_ptr<File> journal_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> staged_;  // the open statement's pages
  std::map<std::uint32_t, std::vector<std::uint8_t>> group_;   // committed, not yet on disk
  std::size_t groupStatements_ = 0;
  std::chrono::steady_clock::time_point groupStart_;
  std::chrono::milliseconds commitDelay_{0};
  std::optional<std::uint64_t> fileSize_;  // known since the last flush
  std::uint32_t pageSize_ = 0;
  std::uint32_t salt_ = 0;
  bool inStatement_ = false;
  bool synchronous_ = true;
  bool broken_ = false;  // a failed statement could not be undone: its journal is hot
};

}  // namespace jet
