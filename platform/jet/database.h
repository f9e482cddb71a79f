// The engine's front door: one open .mdb file. The data layer above uses only
// this header; pages, rows and indexes stay inside the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jet/error.h"
#include "jet/format.h"
#include "jet/row_store.h"
#include "jet/value.h"

namespace jet {

// Where a row lives: its page and its slot on that page. A row keeps its id
// for its whole life, also when an update moves its bytes to another page.
struct RowId {
  std::uint32_t page = 0;
  std::uint8_t row = 0;
  friend bool operator==(RowId, RowId) = default;
};

// One catalogue object, classified as the Jet provider's TABLES rowset does:
// "TABLE", "VIEW", "SYSTEM TABLE", "ACCESS TABLE", "LINK", "PASS-THROUGH".
// Objects that rowset does not list (forms, other queries, containers) have
// an empty kind.
struct CatalogObject {
  Text name;
  std::string kind;
};

struct ColumnInfo {
  Text name;
  ColumnType type = ColumnType::Text;
  std::uint16_t size = 0;     // bytes of a fixed or text column (text: characters x 2 in Jet 4)
  bool autoNumber = false;
  bool required = false;
};

// The result of selecting every column of every row of a table or a view:
// a static snapshot. For a table, rowIds[i] addresses rows[i]; a view's
// snapshot has no row ids and cannot be written through.
struct Snapshot {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
  std::vector<RowId> rowIds;
  bool isView = false;
};

// A table's rows as select() gives them, kept packed: in memory about the
// size of the table's pages in the file, where a Snapshot takes several times
// that. For large tables; rows.row(i) gives the Values of row i.
struct PackedSnapshot {
  std::vector<ColumnInfo> columns;
  RowStore rows;
  std::vector<RowId> rowIds;
};

class FileSystem;

struct OpenOptions {
  std::string password;   // UTF-8; compared with the stored database password
  bool writable = false;  // open for writing (takes the writer's lock)
  FileSystem* fileSystem = nullptr;  // the file layer underneath; null: the real one (tests put others)
  // false: each statement still lands whole when the process dies, but not
  // when the machine stops (no syncs). For generated fixtures and benchmarks.
  bool synchronous = true;
  // Zero: every write is on disk when it returns. Otherwise writes that come
  // within this time of the first one not yet on disk go to disk together
  // (at the latest with the first write after the delay, or on flush() or
  // close), each still whole or not at all: a crash may undo the writes of
  // that last stretch, never a part of one. Jet commits implicit
  // transactions in the same way.
  std::chrono::milliseconds commitDelay{0};
  // Jet 3 text is stored in a code page; 0 takes the one the header names.
  // Files written on a system of another code page (e.g. GBK text under a
  // header that says 1252) read right with the code page given here.
  std::uint16_t codePage = 0;
};

struct DatabaseInfo {
  Version version = Version::Jet4;
  std::uint16_t codePage = 0;
  std::uint16_t sortOrder = 0;
  double creationDate = 0;
  bool encoded = false;   // RC4-encoded pages
};

class Database {
 public:
  // Opens a Jet 3 or Jet 4 file. Raises Error (NotADatabase, Unsupported,
  // WrongPassword, Io, ...) with a message that names the file.
  static std::unique_ptr<Database> open(const std::filesystem::path& file, const OpenOptions& options);

  virtual ~Database();

  virtual const DatabaseInfo& info() const = 0;

  // Every catalogue object in catalogue order.
  virtual std::vector<CatalogObject> objects() = 0;

  // SELECT * FROM [name]: a table or a view, name compared without regard to case.
  virtual Snapshot select(const Text& name) = 0;

  // Every row of a local table, system tables included (MSysQueries for the
  // query decoder), in SELECT * order. Never a view.
  virtual Snapshot readTable(const Text& name) = 0;

  // The same rows as readTable, packed.
  virtual PackedSnapshot readTablePacked(const Text& name) = 0;

  // --- writing (needs OpenOptions::writable) ---------------------------
  // Writes keep the table's relationships whole (as Access enforces them):
  // a foreign key must be Null or name an existing row, a row referred to
  // cannot go or change its key; nothing cascades. A write that would break
  // one raises Error(Constraint); one whose relationship cannot be checked
  // with certainty, Error(Unsupported). Either way nothing is written.

  // Changes columns of one row. When `expected` is given, the row must still
  // hold exactly those values (all columns, in column order), otherwise
  // Error(Constraint) and nothing is written.
  virtual void updateRow(const Text& table, RowId row, const std::vector<std::pair<Text, Value>>& changes,
                         const std::vector<Value>* expected = nullptr) = 0;

  // Adds a row; columns not named take Null (auto-numbers are assigned).
  virtual RowId insertRow(const Text& table, const std::vector<std::pair<Text, Value>>& values) = 0;

  virtual void deleteRow(const Text& table, RowId row, const std::vector<Value>* expected = nullptr) = 0;

  // UPDATE [table] SET [setColumn] = newValue WHERE [keyColumn] = key.
  // Returns the number of rows changed.
  virtual std::size_t updateWhere(const Text& table, const Text& setColumn, const Value& newValue,
                                  const Text& keyColumn, const Value& key) = 0;

  // Puts writes that wait for their commit delay on disk. On Error they are
  // all undone (the message says how many) and the file is as it was before
  // them. Closing the database flushes too, but cannot report a failure.
  virtual void flush() = 0;
  // Writes done that are not yet on disk.
  virtual std::size_t unflushedWrites() const = 0;
};

}  // namespace jet
