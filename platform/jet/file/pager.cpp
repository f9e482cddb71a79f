// Page reads with bounds checks, the RC4 page coding of encoded databases, and
// page writes handed to the database file's journaled statements.
#include "jet/file/pager.h"

#include "jet/error.h"
#include "jet/file/rc4.h"

namespace jet {

namespace {
constexpr std::size_t kCacheCapacity = 1024;  // pages; a few MB at most
}

Pager::Pager(const std::filesystem::path& file, OpenMode mode, FileSystem& fileSystem) : path_(file) {
  // The file layer refuses folders, other non-files and missing files.
  file_ = DatabaseFile::open(file, mode, fileSystem);
  fileSize_ = file_->size();
}

Pager::~Pager() = default;

void Pager::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
  if (file_->read(offset, {out, length}) != length) throw Error(ErrorCode::Corrupt, "the file ends early (truncated)");
}

std::vector<std::uint8_t> Pager::readPrefix(std::size_t length) const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>(length, fileSize_)));
  readAt(0, out.data(), out.size());
  return out;
}

void Pager::configure(std::size_t pageSize, std::uint32_t encodingKey) {
  pageSize_ = pageSize;
  encodingKey_ = encodingKey;
  updateSize();
  cache_.clear();
}

void Pager::updateSize() {
  fileSize_ = file_->size();
  pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(fileSize_ / pageSize_, 0xFFFFFFu + 1));
}

void Pager::read(std::uint32_t number, std::vector<std::uint8_t>& out) const {
  if (number >= pageCount_) {
    // Callers add the file and the structure that led here.
    throw Error(ErrorCode::Corrupt, "page " + std::to_string(number) + " lies beyond the end of the file (" +
                                        std::to_string(pageCount_) + " pages: truncated or damaged)");
  }
  out.resize(pageSize_);
  readAt(static_cast<std::uint64_t>(number) * pageSize_, out.data(), pageSize_);
  applyPageCode(number, out);
}

// RC4 is its own inverse: the same call encodes and decodes a page.
void Pager::applyPageCode(std::uint32_t number, std::vector<std::uint8_t>& bytes) const {
  if (encodingKey_ == 0 || number == 0) return;
  std::uint32_t k = encodingKey_ ^ number;
  std::uint8_t key[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                         static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
  Rc4(key, 4).apply(bytes.data(), bytes.size());
}

void Pager::writePages(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages) {
  std::map<std::uint32_t, std::shared_ptr<Page>> wrapped;
  for (const auto& [number, bytes] : pages) {
    auto page = std::make_shared<Page>();
    page->number = number;
    page->bytes = bytes;
    wrapped.emplace(number, std::move(page));
  }
  writePages(wrapped);
}

void Pager::writePages(const std::map<std::uint32_t, std::shared_ptr<Page>>& pages) {
  if (pageSize_ == 0) throw std::logic_error("pages written before the header was read");
  file_->beginStatement();
  try {
    std::vector<std::uint8_t> coded;
    for (const auto& [number, page] : pages) {
      const auto& bytes = page->bytes;
      if (bytes.size() != pageSize_) throw std::invalid_argument("a page of the wrong size for " + name());
      if (number > pageCount_ + pages.size()) throw std::invalid_argument("a page far past the end of " + name());
      if (encodingKey_ == 0 || number == 0) {
        file_->writePage(number, bytes);
        continue;
      }
      coded = bytes;
      applyPageCode(number, coded);
      file_->writePage(number, coded);
    }
    file_->commitStatement();
  } catch (...) {
    file_->abortStatement();
    forgetUnwritten();
    throw;
  }
  // The statement's pages are read again soon (the next row goes to the
  // same page): the cache keeps their new images.
  if (cache_.size() + pages.size() > kCacheCapacity) cache_.clear();
  for (const auto& [number, page] : pages) {
    page->number = number;
    page->derived.reset();
    cache_[number] = page;
  }
  updateSize();
}

void Pager::flush() {
  try {
    file_->flush();
  } catch (...) {
    forgetUnwritten();
    throw;
  }
}

void Pager::forgetUnwritten() {
  cache_.clear();
  updateSize();
}

PageRef Pager::page(std::uint32_t number) {
  if (auto it = cache_.find(number); it != cache_.end()) return it->second;
  auto p = std::make_shared<Page>();
  p->number = number;
  read(number, p->bytes);
  if (cache_.size() >= kCacheCapacity) cache_.clear();
  cache_.emplace(number, p);
  return p;
}

}  // namespace jet
