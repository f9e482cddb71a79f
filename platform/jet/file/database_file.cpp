// Opening, locking, recovery and the statement protocol of the database file.
#include "jet/file/database_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace jet {

namespace {

std::filesystem::path folderOf(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::uint32_t freshSalt() {
  std::uint32_t salt = 0;
  try {
    salt = std::random_device{}();
  } catch (const std::exception&) {
  }
  return salt ^ static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

Error lockedByWriter(const std::filesystem::path& file) {
  return Error(ErrorCode::Locked, quoted(file) +
                                      " is locked: another program, or another connection of this one, is writing it");
}

// Access keeps "<name>.ldb" beside a database it has open, holding locks on
// it, and leaves it behind when it stops abruptly. A lock file that nobody
// holds is stale, as Access itself treats it; one in use means Access is
// writing the database under rules we cannot follow.
void refuseWhileAccessHasItOpen(FileSystem& fileSystem, const std::filesystem::path& file,
                                const std::filesystem::path& real) {
  for (const char* extension : {".ldb", ".LDB"}) {
    auto lockFile = real;
    lockFile.replace_extension(extension);
    if (lockFile == real || !fileSystem.exists(lockFile)) continue;
    bool inUse = true;
    try {
      inUse = fileSystem.open(lockFile, OpenMode::ReadOnly)->lockedElsewhere();
    } catch (const Error&) {
      // Unreadable: we cannot tell whether Access holds it, so we do not write.
    }
    if (inUse)
      throw Error(ErrorCode::Locked, quoted(file) + " is open in Microsoft Access or another program: its lock file " +
                                         quoted(lockFile) + " is in use");
  }
}

// Called with the writer's lock held, so no live statement owns the journal.
void recoverJournal(FileSystem& fileSystem, File& database, const std::filesystem::path& journalPath) {
  if (!fileSystem.exists(journalPath)) return;
  if (auto why = fileSystem.whyJournalNotTrusted(journalPath, database))
    throw Error(ErrorCode::Io, quoted(database.path()) + " was not opened and nothing in it was changed: the journal " +
                                   quoted(journalPath) + " beside it is not one this program wrote (" + *why +
                                   "); remove it if no change to the file was cut off");
  try {
    {
      auto journal = fileSystem.open(journalPath, OpenMode::ReadOnly);
      // A journal that does not check out was never complete, so the database
      // was not yet touched by its statement: it is simply dropped.
      if (auto header = checkJournal(*journal)) rollBack(database, *journal, *header);
    }
    fileSystem.remove(journalPath);
    fileSystem.syncFolder(folderOf(journalPath));
  } catch (const Error& e) {
    throw Error(e.code(), quoted(database.path()) + " was cut off in the middle of a change, and undoing it failed: " +
                              lowerFirst(e.what()));
  }
}

// A read-only connection must not read a half-written file: it rolls the
// journal back when it may write the file, and refuses it otherwise.
void recoverForReading(FileSystem& fileSystem, File& database, const std::filesystem::path& journalPath) {
  const auto& file = database.path();
  if (!fileSystem.exists(journalPath)) return;
  if (database.lockedElsewhere()) {
    // A live writer: between its statements its journal is empty (or gone).
    std::unique_ptr<File> journal;
    try {
      journal = fileSystem.open(journalPath, OpenMode::ReadOnly);
    } catch (const Error&) {
      return;
    }
    if (journal->size() == 0) return;
    throw lockedByWriter(file);
  }
  auto whyNot = fileSystem.whyNotWritable(file);
  if (!whyNot) {
    std::unique_ptr<File> writer;
    try {
      writer = fileSystem.open(file, OpenMode::ReadWrite);
    } catch (const Error& e) {
      if (e.code() != ErrorCode::ReadOnly) throw;
      whyNot = lowerFirst(e.what());
    }
    if (writer) {
      if (!writer->tryLockForWriting()) throw lockedByWriter(file);
      recoverJournal(fileSystem, *writer, journalPath);
      return;
    }
  }
  auto journal = fileSystem.open(journalPath, OpenMode::ReadOnly);
  if (checkJournal(*journal))
    throw Error(ErrorCode::ReadOnly, quoted(file) + " was cut off in the middle of a change, which must be undone from " +
                                         quoted(journalPath) + " before it can be read, but " + *whyNot +
                                         "; open it once where it can be written");
}

// The journal and the lock file lie beside the real file, whichever link
// led to it, so that every way of opening the file finds them.
std::filesystem::path besideTheRealFile(const std::filesystem::path& file) {
  std::error_code unresolved;
  auto real = std::filesystem::canonical(file, unresolved);
  return unresolved ? file : real;
}

}  // namespace

std::unique_ptr<DatabaseFile> DatabaseFile::open(const std::filesystem::path& file, OpenMode mode,
                                                 FileSystem& fileSystem) {
  const auto real = besideTheRealFile(file);
  const auto journalPath = journalPathOf(real);
  std::unique_ptr<File> database;
  if (mode == OpenMode::ReadOnly) {
    database = fileSystem.open(file, OpenMode::ReadOnly);
    recoverForReading(fileSystem, *database, journalPath);
  } else {
    if (!fileSystem.exists(file)) fileSystem.open(file, OpenMode::ReadOnly);  // raises the "does not exist" error
    if (auto whyNot = fileSystem.whyNotWritable(real))
      throw Error(ErrorCode::ReadOnly, "Cannot open " + quoted(file) + " for writing: " + *whyNot);
    database = fileSystem.open(file, OpenMode::ReadWrite);
    if (!database->tryLockForWriting()) throw lockedByWriter(file);
    refuseWhileAccessHasItOpen(fileSystem, file, real);
    recoverJournal(fileSystem, *database, journalPath);
  }
  return std::unique_ptr<DatabaseFile>(new DatabaseFile(file, journalPath, mode, fileSystem, std::move(database)));
}

DatabaseFile::DatabaseFile(std::filesystem::path path, std::filesystem::path journalPath, OpenMode mode,
                           FileSystem& fileSystem, std::unique_ptr<File> file)
    : path_(std::move(path)),
      journalPath_(std::move(journalPath)),
      folder_(folderOf(journalPath_)),
      mode_(mode),
      fileSystem_(fileSystem),
      file_(std::move(file)),
      salt_(freshSalt()) {}

DatabaseFile::~DatabaseFile() {
  // A group still waiting goes to disk now; whoever must hear of a failure
  // calls flush() before closing. Between statements the journal is empty and
  // removing it is tidiness; a journal that is not empty (a statement cut
  // off) stays for the next open.
  try {
    if (!group_.empty() && !broken_) flush();
  } catch (...) {
  }
  try {
    if (journal_ && journal_->size() == 0) {
      journal_.reset();
      fileSystem_.remove(journalPath_);
    }
  } catch (...) {
  }
}

namespace {

// One past the last page of `pages`, in bytes.
std::uint64_t endOf(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages, std::uint32_t pageSize) {
  return pages.empty() ? 0 : (std::uint64_t(pages.rbegin()->first) + 1) * pageSize;
}

}  // namespace

std::uint64_t DatabaseFile::size() {
  // We hold the writer's lock: only our flushes change the file's size.
  if (!fileSize_) fileSize_ = file_->size();
  return std::max({*fileSize_, endOf(group_, pageSize_), endOf(staged_, pageSize_)});
}

const std::vector<std::uint8_t>* DatabaseFile::stagedPage(std::uint32_t number) const {
  if (auto it = staged_.find(number); it != staged_.end()) return &it->second;
  if (auto it = group_.find(number); it != group_.end()) return &it->second;
  return nullptr;
}

void DatabaseFile::overlay(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages, std::uint64_t offset,
                           std::span<std::uint8_t> out, std::size_t& got) const {
  const std::uint64_t end = offset + out.size();
  for (auto it = pages.lower_bound(static_cast<std::uint32_t>(offset / pageSize_));
       it != pages.end() && std::uint64_t(it->first) * pageSize_ < end; ++it) {
    const std::uint64_t pageStart = std::uint64_t(it->first) * pageSize_;
    const std::uint64_t from = std::max(offset, pageStart);
    const std::uint64_t to = std::min(end, pageStart + pageSize_);
    if (from >= to) continue;
    std::memcpy(out.data() + (from - offset), it->second.data() + (from - pageStart), to - from);
    got = std::max<std::size_t>(got, to - offset);
  }
}

std::size_t DatabaseFile::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (staged_.empty() && group_.empty()) return file_->read(offset, out);
  // A whole page that is staged needs no read of the file.
  if (out.size() == pageSize_ && offset % pageSize_ == 0) {
    if (const auto* page = stagedPage(static_cast<std::uint32_t>(offset / pageSize_))) {
      std::memcpy(out.data(), page->data(), pageSize_);
      return pageSize_;
    }
  }
  std::size_t got = file_->read(offset, out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
  overlay(group_, offset, out, got);
  overlay(staged_, offset, out, got);
  return got;
}

void DatabaseFile::beginStatement() {
  if (!writable()) throw Error(ErrorCode::ReadOnly, quoted(path_) + " is open for reading only");
  if (broken_)
    throw Error(ErrorCode::Io, "Cannot write " + quoted(path_) +
                                   ": an earlier change could not be undone; open the file again to restore it");
  if (inStatement_) throw std::logic_error("a statement is already open on " + quoted(path_));
  inStatement_ = true;
}

void DatabaseFile::writePage(std::uint32_t number, std::span<const std::uint8_t> image) {
  if (!inStatement_) throw std::logic_error("writePage outside a statement on " + quoted(path_));
  if (pageSize_ == 0) pageSize_ = static_cast<std::uint32_t>(image.size());
  if (image.size() != pageSize_) throw std::invalid_argument("a page of another size written to " + quoted(path_));
  staged_[number].assign(image.begin(), image.end());
}

void DatabaseFile::abortStatement() {
  staged_.clear();
  inStatement_ = false;
}

Error DatabaseFile::statementFailed(const Error& cause, const std::string& outcome) const {
  const std::string what = groupStatements_ > 1 ? "The last " + std::to_string(groupStatements_) + " changes to " +
                                                      quoted(path_) + " were not made: "
                                                : "The change to " + quoted(path_) + " was not made: ";
  return Error(cause.code(), what + lowerFirst(cause.what()) + ". " + outcome);
}

bool DatabaseFile::groupDue() const {
  // A group of this many pages goes to disk whatever its age: it bounds the
  // memory it takes and the journal it needs.
  constexpr std::size_t kLargestGroup = 4096;
  return commitDelay_.count() <= 0 || group_.size() >= kLargestGroup ||
         std::chrono::steady_clock::now() - groupStart_ >= commitDelay_;
}

void DatabaseFile::commitStatement() {
  if (!inStatement_) throw std::logic_error("commit outside a statement on " + quoted(path_));
  inStatement_ = false;
  if (staged_.empty()) return;
  if (group_.empty()) {
    group_ = std::move(staged_);
    groupStart_ = std::chrono::steady_clock::now();
  } else {
    for (auto& [number, image] : staged_) group_[number] = std::move(image);
  }
  staged_.clear();
  ++groupStatements_;
  if (groupDue()) flush();
}

void DatabaseFile::flush() {
  if (inStatement_) throw std::logic_error("flush inside a statement on " + quoted(path_));
  if (group_.empty()) return;
  // Whatever happens below, the group is done with: on disk, or undone.
  const auto group = std::move(group_);
  group_.clear();
  struct Forget {
    DatabaseFile& file;
    ~Forget() {
      file.groupStatements_ = 0;
      file.fileSize_.reset();
    }
  } forget{*this};

  JournalHeader header{.pageSize = pageSize_, .originalSize = 0, .pageCount = 0, .salt = ++salt_};
  std::vector<JournalPage> originals;
  try {
    header.originalSize = file_->size();
    for (const auto& [number, image] : group) {
      const std::uint64_t offset = std::uint64_t(number) * pageSize_;
      if (offset >= header.originalSize) break;  // appended: undone by cutting the file back
      JournalPage original{number, std::vector<std::uint8_t>(pageSize_, 0)};
      file_->read(offset, original.image);
      originals.push_back(std::move(original));
    }
  } catch (const Error& e) {
    throw statementFailed(e, "The file was not changed.");
  }
  header.pageCount = static_cast<std::uint32_t>(originals.size());
  writeJournal(header, originals);

  try {
    for (const auto& [number, image] : group) file_->write(std::uint64_t(number) * pageSize_, image);
    if (synchronous_) file_->sync();
  } catch (const Error& e) {
    undo(e, header.originalSize, originals);
  }
  commitJournal(header.originalSize, originals);
}

void DatabaseFile::writeJournal(const JournalHeader& header, const std::vector<JournalPage>& originals) {
  try {
    bool created = false;
    if (!journal_) {
      // We hold the writer's lock and recovered at open: a journal here is
      // one an earlier failure of ours left, with the database consistent.
      if (fileSystem_.exists(journalPath_)) fileSystem_.remove(journalPath_);
      journal_ = fileSystem_.create(journalPath_, *file_);
      created = true;
    } else if (journal_->size() != 0) {
      journal_->truncate(0);
    }
    journal_->write(0, encodeJournal(header, originals));
    if (synchronous_) {
      journal_->sync();
      if (created) fileSystem_.syncFolder(folder_);  // the journal's name must survive as surely as its bytes
    }
  } catch (const Error& e) {
    discardJournal();  // what of it reached the disk can only restore pages the database still holds
    throw statementFailed(e, "The file was not changed.");
  }
}

void DatabaseFile::undo(const Error& cause, std::uint64_t originalSize, const std::vector<JournalPage>& originals) {
  try {
    rollBack(*file_, originalSize, originals);
  } catch (const Error& e) {
    broken_ = true;
    journal_.reset();
    throw statementFailed(cause, "Undoing it failed too (" + lowerFirst(e.what()) + "); the file will be restored from " +
                                     quoted(journalPath_) + " when it is opened again.");
  }
  // The database holds its old pages again: the journal, should it stay or
  // come back after a power loss, can only restore them once more.
  discardJournal();
  throw statementFailed(cause, groupStatements_ > 1 ? "The file is as it was before them."
                                                    : "The file is as it was before this change.");
}

// The commit point. A journal that does not check out is never rolled back,
// so once the emptied journal is on disk the statement stays. The empty
// journal waits for the next statement, which saves creating, removing and
// syncing its folder every time; it goes when the file is closed.
void DatabaseFile::commitJournal(std::uint64_t originalSize, const std::vector<JournalPage>& originals) {
  try {
    journal_->truncate(0);
    if (synchronous_) journal_->sync();
  } catch (const Error& e) {
    undo(e, originalSize, originals);
  }
}

void DatabaseFile::discardJournal() {
  journal_.reset();
  try {
    fileSystem_.remove(journalPath_);
  } catch (const Error&) {
    // Inert where it stays; the next statement or open removes it.
  }
}

}  // namespace jet
