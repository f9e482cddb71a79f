// The connection to one database file, named by a connection string. It
// opens on first use without asking for anything (the password comes from the
// connection string), lists the tables and views, and closes together with
// every dataset opened through it. Writes that follow each other closely go
// to disk together, as soon as the program is idle.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "ado/errors.h"
#include "jet/database.h"

namespace ado {

class TADOQuery;

// Writes that follow each other within this time share one synced write to
// disk. One synced write per statement costs about three disk syncs, which
// made a batch over a large table take minutes; grouped it takes seconds.
// Each write still lands whole or not at all: a crash can undo the writes of
// the last second, never damage the file. Jet commits implicit transactions
// in the same way. The connection also puts a group on disk as soon as the
// event loop runs again, so the delay only matters inside one long handler.
inline constexpr std::chrono::milliseconds kCommitDelay{1000};

// Who hears of a failure to put writes on disk while no handler runs (the
// group goes to disk from the event loop). The application's error display,
// usually; it must not throw. Without one, the error is kept and raised by
// the next call that uses the connection, or by its Close().
using BackgroundErrorHandler = std::function<void(std::exception_ptr)>;
void setBackgroundErrorHandler(BackgroundErrorHandler handler);

class TADOConnection : public QObject {
  Q_OBJECT

 public:
  // How a database file is opened; the engine's own open unless replaced.
  using Opener = std::function<std::unique_ptr<jet::Database>(const std::filesystem::path&, const jet::OpenOptions&)>;

  explicit TADOConnection(QObject* parent = nullptr);
  ~TADOConnection() override;

  void setOpener(Opener opener);

  QString ConnectionString() const { return connectionString_; }
  // Raises when the connection is open: close it first.
  void setConnectionString(const QString& text);

  bool Connected() const { return db_ != nullptr; }
  void Open();
  // Closes every dataset opened through the connection, puts the writes
  // that wait on disk, then closes the file. Does nothing when closed. A
  // failure to write them (or one kept from the event loop) is raised after
  // the file is closed.
  void Close();

  // Replaces `list` with the names of the tables and views (and of the
  // system tables when asked), in catalogue order. Opens the connection
  // first. On failure the list is left as it was.
  void GetTableNames(QStringList& list, bool systemTables = false);

  // --- for the datasets over this connection ---------------------------
  // Opens first when closed; raises first a write failure kept from the
  // event loop.
  jet::Database& database();
  // Called after every write through database(): the writes go to disk as
  // soon as the event loop runs again, i.e. once the current handler returns.
  void noteWrite();
  QString fileName() const { return fileName_; }
  ErrorContext context(const QString& table = {}, const QString& field = {}, bool row = false) const;
  // The columns of a table, from its last select through this connection,
  // or read now. Raises when there is no such table.
  const std::vector<jet::ColumnInfo>& columnsOf(const QString& table);
  void rememberColumns(const QString& table, const std::vector<jet::ColumnInfo>& columns);
  // The catalogue's kind of an object ("TABLE", "VIEW", "SYSTEM TABLE", ...;
  // empty when the catalogue has no kind for that name).
  std::string kindOf(const QString& name);
  // A system table (of the engine or of Access): read, never written.
  bool isSystemTable(const QString& name);
  void attach(TADOQuery* dataset);
  void detach(TADOQuery* dataset);

 private:
  void flushWhenIdle();
  // Puts the waiting writes on disk; the failure, in our own words.
  std::optional<EDatabaseError> flushGroup();
  void raiseKeptError();

  Opener opener_;
  QString connectionString_;
  QString fileName_;
  std::unique_ptr<jet::Database> db_;
  QHash<QString, std::vector<jet::ColumnInfo>> columns_;  // by table name in lower case
  std::optional<QHash<QString, std::string>> kinds_;       // catalogue kind by name in lower case
  std::vector<QPointer<TADOQuery>> datasets_;
  QTimer flushTimer_;                             // single shot, zero time: the next turn of the event loop
  std::optional<EDatabaseError> keptError_;       // an idle write's failure nobody has heard of yet
};

}  // namespace ado
