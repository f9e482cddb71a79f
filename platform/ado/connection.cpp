// Opening, listing and closing a database through its connection string, and
// putting grouped writes on disk once the event loop runs.
#include "ado/connection.h"

#include <QFile>

#include <utility>

#include "ado/connection_string.h"
#include "ado/query.h"
#include "ado/text.h"

namespace ado {

namespace {

std::unique_ptr<jet::Database> engineOpen(const std::filesystem::path& file, const jet::OpenOptions& options) {
  return jet::Database::open(file, options);
}

BackgroundErrorHandler& backgroundErrorHandler() {
  static BackgroundErrorHandler handler;
  return handler;
}

}  // namespace

void setBackgroundErrorHandler(BackgroundErrorHandler handler) { backgroundErrorHandler() = std::move(handler); }

TADOConnection::TADOConnection(QObject* parent) : QObject(parent), opener_(engineOpen) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  connect(&flushTimer_, &QTimer::timeout, this, &TADOConnection::flushWhenIdle);
}

TADOConnection::~TADOConnection() {
  try {
    Close();
  } catch (...) {
    // Nobody called us to hear it: the display is all that is left.
    if (backgroundErrorHandler()) backgroundErrorHandler()(std::current_exception());
  }
}

void TADOConnection::setOpener(Opener opener) { opener_ = opener ? std::move(opener) : Opener(engineOpen); }

void TADOConnection::setConnectionString(const QString& text) {
  if (Connected()) throw EDatabaseError(QStringLiteral("连接已打开，不能更改连接字符串"));
  connectionString_ = text;
}

void TADOConnection::Open() {
  if (Connected()) return;
  const ConnectionSettings settings = connectionSettings(connectionString_);
  if (settings.provider.compare(u"Microsoft.Jet.OLEDB.4.0", Qt::CaseInsensitive) != 0)
    throw EDatabaseError(QStringLiteral("找不到提供程序“%1”").arg(settings.provider));
  if (settings.dataSource.isEmpty()) throw EDatabaseError(QStringLiteral("连接字符串中没有指定数据库文件"));
  fileName_ = settings.dataSource;
  const std::filesystem::path path(QFile::encodeName(settings.dataSource).toStdString());
  jet::OpenOptions options;
  options.password = settings.password.toStdString();
  options.writable = true;
  options.commitDelay = kCommitDelay;
  try {
    try {
      db_ = opener_(path, options);
    } catch (const jet::Error& e) {
      // A file we may not write (or that another program is writing) can
      // still be read; writes through it then fail with their own error.
      if (e.code() != jet::ErrorCode::ReadOnly && e.code() != jet::ErrorCode::Locked) throw;
      options.writable = false;
      db_ = opener_(path, options);
    }
  } catch (const jet::Error& e) {
    raiseFromEngine(e, context());
  }
  if (!db_) throw EDatabaseError(QStringLiteral("无法打开数据库文件“%1”").arg(fileName_));
}

void TADOConnection::Close() {
  // Copy first: closing a dataset may change the list.
  const auto datasets = datasets_;
  for (const auto& dataset : datasets)
    if (dataset) dataset->Close();
  flushTimer_.stop();
  std::optional<EDatabaseError> failure = std::exchange(keptError_, std::nullopt);
  if (std::optional<EDatabaseError> now = flushGroup(); now && !failure) failure = std::move(now);
  db_.reset();
  columns_.clear();
  kinds_.reset();
  if (failure) throw *failure;
}

void TADOConnection::noteWrite() {
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void TADOConnection::flushWhenIdle() {
  std::optional<EDatabaseError> failure = flushGroup();
  if (!failure) return;
  if (backgroundErrorHandler()) backgroundErrorHandler()(std::make_exception_ptr(*failure));
  else if (!keptError_) keptError_ = std::move(failure);
}

std::optional<EDatabaseError> TADOConnection::flushGroup() {
  if (!db_) return std::nullopt;
  try {
    db_->flush();
  } catch (const jet::Error& e) {
    return EDatabaseError(describe(e, context()));
  }
  return std::nullopt;
}

void TADOConnection::raiseKeptError() {
  if (keptError_) throw *std::exchange(keptError_, std::nullopt);
}

void TADOConnection::GetTableNames(QStringList& list, bool systemTables) {
  jet::Database& db = database();
  QStringList names;
  try {
    for (const jet::CatalogObject& object : db.objects()) {
      if (object.kind == "TABLE" || object.kind == "VIEW" || (systemTables && object.kind == "SYSTEM TABLE"))
        names.append(fromJet(object.name));
    }
  } catch (const jet::Error& e) {
    raiseFromEngine(e, context());
  }
  list = names;
}

jet::Database& TADOConnection::database() {
  raiseKeptError();
  Open();
  return *db_;
}

ErrorContext TADOConnection::context(const QString& table, const QString& field, bool row) const {
  return ErrorContext{fileName_, table, field, row};
}

const std::vector<jet::ColumnInfo>& TADOConnection::columnsOf(const QString& table) {
  const QString key = table.toLower();
  auto it = columns_.find(key);
  if (it != columns_.end()) return *it;
  jet::Database& db = database();
  try {
    rememberColumns(table, db.select(toJet(table)).columns);
  } catch (const jet::Error& e) {
    raiseFromEngine(e, context(table));
  }
  return columns_[key];
}

void TADOConnection::rememberColumns(const QString& table, const std::vector<jet::ColumnInfo>& columns) {
  columns_[table.toLower()] = columns;
}

std::string TADOConnection::kindOf(const QString& name) {
  if (!kinds_) {
    jet::Database& db = database();
    QHash<QString, std::string> kinds;
    try {
      for (const jet::CatalogObject& object : db.objects()) {
        const QString key = fromJet(object.name).toLower();
        if (!object.kind.empty() && !kinds.contains(key)) kinds.insert(key, object.kind);
      }
    } catch (const jet::Error& e) {
      raiseFromEngine(e, context(name));
    }
    kinds_ = std::move(kinds);
  }
  return kinds_->value(name.toLower());
}

bool TADOConnection::isSystemTable(const QString& name) {
  const std::string kind = kindOf(name);
  return kind == "SYSTEM TABLE" || kind == "ACCESS TABLE";
}

void TADOConnection::attach(TADOQuery* dataset) {
  for (const auto& d : datasets_)
    if (d == dataset) return;
  datasets_.emplace_back(dataset);
}

void TADOConnection::detach(TADOQuery* dataset) {
  std::erase_if(datasets_, [dataset](const QPointer<TADOQuery>& d) { return d.isNull() || d == dataset; });
}

}  // namespace ado
