// Page access to one .mdb file: bounds-checked reads of whole pages, decoding
// of RC4-encoded databases, a small cache for the pages the engine keeps
// coming back to (table definitions, usage maps, long values), and the
// writing of one statement's pages through the file's rollback journal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/bytes.h"
#include "jet/file/database_file.h"

namespace jet {

// What a reader works out from a page's bytes (an index page's entry
// boundaries, say), kept with that image of the page so that it is worked out
// once, not at every visit. A page's bytes never change once it is cached: a
// write brings a new Page, without it.
struct PageDerived {
  virtual ~PageDerived() = default;
};

struct Page {
  std::uint32_t number = 0;
  std::vector<std::uint8_t> bytes;
  mutable std::shared_ptr<const PageDerived> derived;
  ByteView view() const { return ByteView{bytes.data(), bytes.size()}; }
};
using PageRef = std::shared_ptr<const Page>;

class Pager {
 public:
  // Opens the file for reading, or for writing (locked against other
  // writers). Refuses folders and files that cannot be read; rolls back a
  // statement that a crash cut off.
  explicit Pager(const std::filesystem::path& file, OpenMode mode = OpenMode::ReadOnly,
                 FileSystem& fileSystem = posixFileSystem());
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return path_.string(); }
  std::uint64_t fileSize() const { return fileSize_; }

  // Reads raw bytes from the start of the file (for recognising the format).
  std::vector<std::uint8_t> readPrefix(std::size_t length) const;

  // Fixes the page size and the page encoding key (0 = pages are plain).
  void configure(std::size_t pageSize, std::uint32_t encodingKey);
  std::size_t pageSize() const { return pageSize_; }
  std::uint32_t pageCount() const { return pageCount_; }

  // A decoded page, from the cache when it is there.
  PageRef page(std::uint32_t number);
  // A decoded page into the caller's buffer, bypassing the cache: for scans
  // that visit every page once.
  void read(std::uint32_t number, std::vector<std::uint8_t>& out) const;

  // The one place where pages reach the file: every page of one statement,
  // decoded (each page size long; numbers from pageCount() on append), is
  // written whole or not at all. On Error the file is as it was before.
  void writePages(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages);
  // The same for pages already in Page form; on success the cache takes
  // them as they are, so the caller must not change them afterwards.
  void writePages(const std::map<std::uint32_t, std::shared_ptr<Page>>& pages);
  // Puts statements that wait in the file's group on disk; on Error they
  // are undone, as the file is, and the cache forgets them.
  void flush();
  bool writable() const { return file_->writable(); }
  DatabaseFile& file() { return *file_; }
  const DatabaseFile& file() const { return *file_; }

 private:
  void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;
  void applyPageCode(std::uint32_t number, std::vector<std::uint8_t>& bytes) const;
  void updateSize();
  void forgetUnwritten();

  std::filesystem::path path_;
  std::unique_ptr<DatabaseFile> file_;
  std::uint64_t fileSize_ = 0;
  std::size_t pageSize_ = 0;
  std::uint32_t pageCount_ = 0;
  std::uint32_t encodingKey_ = 0;
  std::unordered_map<std::uint32_t, PageRef> cache_;
};

}  // namespace jet
