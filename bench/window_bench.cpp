// The main window over a table of 100 000 rows: choosing the table from the
// table list (reload, row count, field lists, the grid painted) against the
// engine's own load, and the batch replacement over every row (one update
// statement per row, the log, both reloads) against the engine's read of the
// table. Prints medians and ratios; exits 1 when a run shows a message box
// or the rows do not add up.
//   build/bench/window_bench [ROWS] [--no-sync]
// --no-sync: the window's connection opens the file without the syncs that
//            make each statement survive a power loss (as the writing
//            benchmark's option of that name), to see the window's own share.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "Unit1.h"
#include "ado/connection.h"
#include "big_table.h"
#include "jet/create.h"
#include "jet/database.h"
#include "vcl/application.h"
#include "vcl/events.h"
#include "vcl/messagebox.h"
#include "vcl/opendialog.h"

namespace {

int kRows = 100000;  // or the first argument
constexpr int kRuns = 5;
int kBatchRuns = 3;  // one with syncs: each statement waits for the disk

using bench::median;
using bench::timeMs;

// Picks the table as a user's choice from the drop-down list reports it.
void pick(TForm1& form, const QString& table) {
  const int index = form.ComboBox_DataName->findText(table);
  form.ComboBox_DataName->setCurrentIndex(index);
  emit form.ComboBox_DataName->activated(index);
  form.DBGrid1->viewport()->repaint();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vcl::Application app(argc, argv);
  ado::setBackgroundErrorHandler(vcl::deliverError);  // as the program does: a failed write is a box
  bool synchronous = true;
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--no-sync") synchronous = false;
    else kRows = std::atoi(argv[i]);
  }
  if (synchronous) kBatchRuns = 1;
  vcl::Application::setTitle("Velmont");
  vcl::MessageCapture boxes;
  QTemporaryDir dir;
  const QString path = dir.filePath("big.mdb");
  const std::filesystem::path file(QFile::encodeName(path).toStdString());
  jet::createDatabase(file, {bench::bigTable(kRows)});
  vcl::OpenDialog::setAnswerer([&](const vcl::OpenDialog::Request&) {
    return std::optional<vcl::OpenDialog::Answer>({path, 3});
  });

  TForm1 form;
  if (!synchronous)
    form.ADOConnection1->setOpener([](const std::filesystem::path& f, const jet::OpenOptions& given) {
      jet::OpenOptions options = given;
      options.synchronous = false;
      return jet::Database::open(f, options);
    });
  form.show();
  QApplication::processEvents();
  form.Button5->click();

  std::size_t engineRows = 0;
  const auto engineLoad = [&] {
    auto db = jet::Database::open(file, {});
    engineRows = db->select(u"Big").rows.size();
  };

  const auto enginePackedLoad = [&] {
    auto db = jet::Database::open(file, {});
    engineRows = db->readTablePacked(u"Big").rows.size();
  };

  // Choosing the table: alternate with the engine so both see the same cache.
  std::vector<double> engineTimes, packedTimes, chooseTimes;
  for (int r = 0; r < kRuns; ++r) {
    engineTimes.push_back(timeMs(engineLoad));
    packedTimes.push_back(timeMs(enginePackedLoad));
    form.ADOQuery1->Close();
    form.ComboBox_DataName->setText(QString());
    chooseTimes.push_back(timeMs([&] { pick(form, "Big"); }));
  }
  const bool shown = form.StatusBar1->panelText(0) == QString::fromUtf8("共%1条信息").arg(kRows) &&
                     form.DBGrid1->model()->rowCount() == kRows && form.ComboBox_ID->text() == "ID";

  // The batch: every row rewritten (the search occurs in every value), then back.
  std::vector<double> batchTimes;
  form.ComboBox_DB_Words->setText("Name");
  for (int r = 0; r < kBatchRuns; ++r) {
    form.Edit_Str_A->setText(r % 2 == 0 ? "Name" : "Nom");
    form.Edit_Str_B->setText(r % 2 == 0 ? "Nom" : "Name");
    // The loop runs once the click's handler returns: the walk's last writes go to disk then.
    batchTimes.push_back(timeMs([&] {
      form.Button1->click();
      QApplication::processEvents();
    }));
  }
  const bool logged = form.Memo_EnCryptPass->blockCount() == kRows;

  // The same rewrite by the engine alone, one statement per row, on a copy.
  double engineRewrite = 0;
  if (!synchronous) {
    const std::filesystem::path copy = file.parent_path() / "copy.mdb";
    std::filesystem::copy_file(file, copy);
    engineRewrite = timeMs([&] {
      auto db = jet::Database::open(copy, {.writable = true, .synchronous = false});
      for (int i = 0; i < kRows; ++i) {
        std::u16string n;
        for (char c : std::to_string(i)) n += static_cast<char16_t>(c);
        db->updateWhere(u"Big", u"Name", jet::Text(u"Nom " + n), u"ID", std::int32_t(i + 1));
      }
    });
  }

  const double engine = median(engineTimes), packed = median(packedTimes), choose = median(chooseTimes),
               batch = median(batchTimes);
  const double fastest = std::min(engine, packed);
  std::printf("rows: engine %zu; window shows the count and %d grid rows: %s; log lines %d\n", engineRows,
              form.DBGrid1->model()->rowCount(), shown ? "yes" : "NO", form.Memo_EnCryptPass->blockCount());
  std::printf("engine open+select: %.1f ms, open+packed read: %.1f ms\n", engine, packed);
  std::printf("choosing the table (reload, count, field lists, grid painted): %.1f ms, ratio to the faster %.2f (target <= 2)\n",
              choose, choose / fastest);
  std::printf("batch over every row%s: %.1f ms, ratio to the engine's read %.2f (writing bound <= 3)\n", synchronous ? "" : " (no sync)", batch,
              batch / engine);
  if (!synchronous) std::printf("the engine alone, the same statements (no sync): %.1f ms\n", engineRewrite);
  for (const QString& text : boxes.texts()) std::printf("message box: %s\n", qPrintable(text));
  return shown && logged && boxes.shown().empty() && engineRows == kRows ? 0 : 1;
}
