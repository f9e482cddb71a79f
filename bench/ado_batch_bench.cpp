// The batch's chain through the data layer over a generated table: for every
// row, the ID field's value as a row ID and one update statement with its two
// parameters. Times the chain with the engine's writes and without them (the
// layer's own share), and prints both per row.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "ado/connection_string.h"
#include "ado/query.h"
#include "ado/sql.h"
#include "jet/create.h"

namespace {

jet::TableSpec table(int rows) {
  using T = jet::ColumnType;
  jet::TableSpec t;
  t.name = u"Big";
  t.columns = {{u"ID", T::Long, 0, true}, {u"Name", T::Text, 50}};
  t.indexes = {{u"PrimaryKey", {u"ID"}, true, false}};
  int i = 0;
  t.generate = [rows, i](std::vector<jet::Value>& row) mutable {
    if (i++ == rows) return false;
    row = {jet::Null{}, jet::Text(u"Name abc")};
    return true;
  };
  return t;
}

// Walks the whole record view; runs the statement for each row when `write`.
double walkMs(const QString& path, bool write) {
  ado::TADOConnection connection;
  connection.setConnectionString(ado::jetConnectionString(path, "mvq.5102.zxk"));
  ado::TADOQuery view, update;
  view.setConnection(&connection);
  update.setConnection(&connection);
  view.setSQL(ado::sql::selectAll("Big"));
  view.Open();
  const auto start = std::chrono::steady_clock::now();
  const int n = view.RecordCount();
  for (int r = 0; r < n; ++r) {
    const std::int32_t id = view.FieldByName("ID").AsRowId();
    update.Close();
    update.setSQL(ado::sql::updateByKey("Big", "Name", "ID"));
    // The value as the batch replaces it: every row really changes.
    QString value = ado::toText(view.FieldByName("Name").Value());
    value.replace(QStringLiteral("abc"), QStringLiteral("xyz"));
    update.Parameters()[0].Value = ado::Variant::oleStr(value);
    update.Parameters()[1].Value = ado::Variant::integer(id);
    if (write) update.ExecSQL();
    if (!view.Eof()) view.Next();
  }
  QCoreApplication::processEvents();  // as after the window's handler: the last group goes to disk
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 5000;
  QTemporaryDir dir;
  const QString path = dir.filePath("batch.mdb");
  jet::createDatabase(QFile::encodeName(path).toStdString(), {table(rows)});
  const double layer = walkMs(path, false);
  const double total = walkMs(path, true);
  std::printf("rows: %d\nlayer alone: %.1f ms (%.1f us per row)\nwith the engine's writes: %.1f ms (%.3f ms per row)\n",
              rows, layer, 1000.0 * layer / rows, total, total / rows);
  return 0;
}
