// The test driver of the main window.
#include "window_harness.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <fstream>

#include "Backup.h"
#include "ado/connection.h"
#include "jet/database.h"
#include "vcl/events.h"
#include "vcl/opendialog.h"

namespace apptest {

QDateTime earlyNewYear() { return QDateTime(QDate(2012, 1, 1), QTime(0, 5, 7)); }

Window::Window() {
  vcl::OpenDialog::setAnswerer([this](const vcl::OpenDialog::Request& request) -> std::optional<vcl::OpenDialog::Answer> {
    ++dialogRuns_;
    last_ = request;
    if (!answer_) return std::nullopt;
    return vcl::OpenDialog::Answer{*answer_, request.filterIndex};
  });
  app::setClock([this] { return now; });
  ado::setBackgroundErrorHandler(vcl::deliverError);  // as the program's start does
  form_ = std::make_unique<TForm1>();
  form_->show();
  QTest::qWaitForWindowExposed(form_.get());
}

Window::~Window() {
  form_.reset();
  app::setClock({});
  vcl::OpenDialog::setAnswerer({});
}

void Window::choose(const QString& path) {
  answer_ = path;
  click(form_->Button5);
}

void Window::cancelDialog() {
  answer_.reset();
  click(form_->Button5);
}

void Window::useStore(std::shared_ptr<adotest::FakeStore> store) { form_->ADOConnection1->setOpener(adotest::opener(store)); }

void Window::click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void Window::pick(const QString& table) {
  vcl::ComboBox* list = form_->ComboBox_DataName;
  const int index = list->findText(table, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  QVERIFY2(index >= 0, qPrintable(table));
  list->showPopup();
  QAbstractItemView* view = list->view();
  QVERIFY(QTest::qWaitForWindowExposed(view->window()));
  view->scrollTo(view->model()->index(index, 0));
  const QPoint at = view->visualRect(view->model()->index(index, 0)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTRY_VERIFY(!view->isVisible());
}

void Window::type(const QString& keys) {
  vcl::ComboBox* list = form_->ComboBox_DataName;
  list->setFocus();
  for (QChar c : keys) {
    if (c == u'\b') {
      QTest::keyClick(list, Qt::Key_Backspace);
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(list, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(list, &release);
  }
}

void Window::typeIntoCell(const QString& text) {
  QTest::keyClicks(form_->DBGrid1, text.left(1));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits on a queued call
}

QStringList Window::log() const {
  const QString text = form_->Memo_EnCryptPass->toPlainText();
  return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

QString Window::countText() const { return form_->StatusBar1->panelText(0); }

static QStringList itemsOf(const QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

QStringList Window::idItems() const { return itemsOf(form_->ComboBox_ID); }
QStringList Window::fieldItems() const { return itemsOf(form_->ComboBox_DB_Words); }
QStringList Window::tableItems() const { return itemsOf(form_->ComboBox_DataName); }

QStringList Window::gridColumns() const {
  QStringList out;
  const QAbstractItemModel* m = form_->DBGrid1->model();
  for (int c = 0; c < m->columnCount(); ++c) out << m->headerData(c, Qt::Horizontal).toString();
  return out;
}

int Window::gridRows() const { return form_->DBGrid1->model()->rowCount(); }

QString Window::cell(int row, int column) const {
  const QAbstractItemModel* m = form_->DBGrid1->model();
  return m->data(m->index(row, column)).toString();
}

void Window::replace(const QString& table, const QString& id, const QString& field, const QString& search,
                     const QString& replacement) {
  if (form_->ComboBox_DataName->text() != table) pick(table);
  form_->ComboBox_ID->setText(id);
  form_->ComboBox_DB_Words->setText(field);
  form_->Edit_Str_A->setText(search);
  form_->Edit_Str_B->setText(replacement);
  click(form_->Button1);
}

QStringList filesIn(const fs::path& dir) {
  QStringList out;
  for (const auto& entry : fs::directory_iterator(dir)) out << qpath(entry.path().filename());
  out.sort();
  return out;
}

bool engineWrites() {
  static const bool writes = [] {
    testfixtures::TempDir dir;
    jet::TableSpec t;
    t.name = u"Probe";
    t.columns = {{u"ID", jet::ColumnType::Long}, {u"Word", jet::ColumnType::Text, 20}};
    t.rows = {{std::int32_t{1}, jet::Text(u"a")}};
    const fs::path file = testfixtures::createDatabase(dir.path(), "probe.mdb", {t});
    try {
      auto db = jet::Database::open(file, {.writable = true});
      db->updateWhere(u"Probe", u"Word", jet::Text(u"b"), u"ID", std::int32_t{1});
      return true;
    } catch (const jet::Error& e) {
      return e.code() != jet::ErrorCode::Unsupported;
    }
  }();
  return writes;
}

fs::path placeholderFile(const fs::path& dir, const std::string& name) {
  const fs::path file = dir / name;
  std::ofstream(file) << "a database held in memory";
  return file;
}

}  // namespace apptest
