// The record view, the field lists and the table list's typing through the
// real window: the reload's guards and their order, the row-count text, the
// field lists rebuilt after every reported change (also after a guard, not
// after an error), key by key typing with completion, and the grid's editing.
#include <QLineEdit>
#include <QtTest>

#include "jet/database.h"
#include "support/reference_readers.h"
#include "vcl_test_main.h"
#include "window_harness.h"

using namespace apptest;
using adotest::column;
using T = jet::ColumnType;

namespace {


QString noTable(const QString& name) { return QString::fromUtf8("数据库中没有名为“%1”的表或查询.").arg(name); }

std::shared_ptr<adotest::FakeStore> shopStore() {
  auto store = std::make_shared<adotest::FakeStore>();
  store->add(u"Orders", {column(u"OrderNo", T::Long), column(u"Item", T::Text), column(u"Qty", T::Integer)},
             {{std::int32_t{7}, jet::Text(u"pen"), std::int16_t{2}}});
  store->add(u"order_lines", {column(u"LineID", T::Long), column(u"Text", T::Text)},
             {{std::int32_t{1}, jet::Text(u"a")}, {std::int32_t{2}, jet::Text(u"b")}});
  store->add(u"Customers", {column(u"ID", T::Long, true), column(u"Name", T::Text), column(u"Notes", T::Memo)},
             {{std::int32_t{1}, jet::Text(u"Alice"), jet::Text(u"x")},
              {std::int32_t{2}, jet::Text(u"Bob"), jet::Null{}},
              {std::int32_t{3}, jet::Text(u"Chen 陈"), jet::Text(u"")}});
  store->add(u"Empty", {column(u"Key", T::Long), column(u"Label", T::Text)}, {});
  return store;
}

// A window on the shop store, opened.
struct Shop {
  testfixtures::TempDir dir;
  std::shared_ptr<adotest::FakeStore> store = shopStore();
  Window w;
  Shop() {
    w.useStore(store);
    w.choose(placeholderFile(dir.path(), "shop.mdb"));
  }
  const std::vector<jet::Value>& stored(const std::u16string& table, int row) {
    return store->find(table)->rows.at(static_cast<std::size_t>(row));
  }
};

}  // namespace

class RecordViewTest : public QObject {
  Q_OBJECT

 private slots:
  void guardsComeInOrderAndOneAtATime() {
    Window w;
    w.click(w->Button_Refresh);
    QCOMPARE(w.shown(), QStringList{kLoad});  // path and table both empty: only the first

    Shop s;
    s.w.click(s.w->Button_Refresh);
    QCOMPARE(s.w.shown(), QStringList{kEmpty});
    s.w.boxes.clear();
    s.w.pick("Customers");
    s.w->ComboBox_DataName->setText(QString());
    s.w.click(s.w->Button_Refresh);
    QCOMPARE(s.w.shown(), QStringList{kEmpty});
    QCOMPARE(s.w.gridRows(), 3);  // the view and the count stay as they were
    QCOMPARE(s.w.countText(), QString::fromUtf8("共3条信息"));
  }

  void choosingATableShowsItsRowsCountAndFields() {
    Shop s;
    s.w.pick("Customers");
    QCOMPARE(s.w.shown(), QStringList{});
    QCOMPARE(s.w.gridColumns(), (QStringList{"ID", "Name", "Notes"}));
    QCOMPARE(s.w.gridRows(), 3);
    QCOMPARE(s.w.cell(2, 1), QString::fromUtf8("Chen 陈"));
    QCOMPARE(s.w.countText(), QString::fromUtf8("共3条信息"));
    QCOMPARE(s.w.idItems(), QStringList{"ID"});
    QCOMPARE(s.w->ComboBox_ID->text(), QStringLiteral("ID"));
    QCOMPARE(s.w.fieldItems(), (QStringList{"ID", "Name", "Notes"}));
    QCOMPARE(s.w->ComboBox_DB_Words->text(), QString());

    s.w.pick("Empty");  // no rows: columns, a count of 0, field lists all the same
    QCOMPARE(s.w.gridColumns(), (QStringList{"Key", "Label"}));
    QCOMPARE(s.w.gridRows(), 0);
    QCOMPARE(s.w.countText(), QString::fromUtf8("共0条信息"));
    QCOMPARE(s.w.idItems(), QStringList{"Key"});
    QCOMPARE(s.w.fieldItems(), (QStringList{"Key", "Label"}));
  }

  void theRefreshButtonReloadsWithoutTouchingTheFieldLists() {
    Shop s;
    s.w.pick("Customers");
    s.w->ComboBox_ID->setText("Name");
    s.w->ComboBox_DB_Words->setText("Notes");
    s.store->find(u"Customers")->rows.pop_back();  // changed behind the window
    s.store->find(u"Customers")->ids.pop_back();
    s.w.click(s.w->Button_Refresh);
    QCOMPARE(s.w.countText(), QString::fromUtf8("共2条信息"));
    QCOMPARE(s.w->ComboBox_ID->text(), QStringLiteral("Name"));
    QCOMPARE(s.w->ComboBox_DB_Words->text(), QStringLiteral("Notes"));
    QCOMPARE(s.store->selects.size(), std::size_t{2});  // one select per reload, no count statement
  }

  void aFailedOpenClosesTheViewKeepsTheCountAndTheFieldLists() {
    Shop s;
    s.w.pick("Customers");
    s.w->ComboBox_DataName->setText("   ");  // blanks pass the guards and fail at the open
    s.w.click(s.w->Button_Refresh);
    QCOMPARE(s.w.shown(), QStringList{noTable("   ")});
    QCOMPARE(s.w.gridColumns(), QStringList{});
    QCOMPARE(s.w.countText(), QString::fromUtf8("共3条信息"));
    QCOMPARE(s.w.idItems(), QStringList{"ID"});
  }

  void typingIntoTheTableListKeyByKey() {
    Window before;  // before any database: each report gives the first guard, lists stay empty
    before.type("ab");
    QCOMPARE(before.shown(), (QStringList{kLoad, kLoad}));
    QCOMPARE(before.idItems(), QStringList{});

    Shop s;
    s.w.type("o");  // completes to the first table beginning with o or O, as typed
    QCOMPARE(s.w->ComboBox_DataName->text(), QStringLiteral("orders"));
    QCOMPARE(s.w.gridColumns(), (QStringList{"OrderNo", "Item", "Qty"}));
    QCOMPARE(s.w.idItems(), QStringList{"OrderNo"});
    const std::size_t selects = s.store->selects.size();
    s.w.type("rder");  // along the same item: nothing reloads
    QCOMPARE(s.store->selects.size(), selects);
    s.w.type("_");
    QCOMPARE(s.w->ComboBox_DataName->text(), QStringLiteral("order_lines"));
    QCOMPARE(s.w.idItems(), QStringList{"LineID"});
    QCOMPARE(s.w.shown(), QStringList{});

    s.w.type("x");  // completes nothing: the reload fails, the field lists stay
    QCOMPARE(s.w->ComboBox_DataName->text(), QStringLiteral("order_x"));
    QCOMPARE(s.w.shown(), QStringList{noTable("order_x")});
    QCOMPARE(s.w.gridColumns(), QStringList{});
    QCOMPARE(s.w.idItems(), QStringList{"LineID"});
  }

  void emptyingTheTableListInOneEditRebuildsTheListsFromTheGrid() {
    Shop s;
    s.w.pick("Customers");
    s.w->ComboBox_ID->setText("Name");
    s.w->ComboBox_DB_Words->setText("Notes");
    s.w->ComboBox_DataName->setFocus();
    s.w->ComboBox_DataName->lineEdit()->selectAll();
    s.w.type("\b");
    QCOMPARE(s.w.shown(), QStringList{kEmpty});
    QCOMPARE(s.w.gridRows(), 3);  // still the table loaded before
    QCOMPARE(s.w->ComboBox_ID->text(), QStringLiteral("ID"));
    QCOMPARE(s.w->ComboBox_DB_Words->text(), QString());
    QCOMPARE(s.w.fieldItems(), (QStringList{"ID", "Name", "Notes"}));
    s.w.boxes.clear();
    s.w.type("\b");  // Backspace in the empty list reports again
    QCOMPARE(s.w.shown(), QStringList{kEmpty});
  }

  void erasingCharacterByCharacterEndsWithEmptyFieldLists() {
    Shop s;
    s.w.pick("Empty");
    s.w->ComboBox_DataName->lineEdit()->end(false);
    s.w.type("\b\b\b\b\b");
    QCOMPARE(s.w.shown(), (QStringList{noTable("Empt"), noTable("Emp"), noTable("Em"), noTable("E"), kEmpty}));
    QCOMPARE(s.w.idItems(), QStringList{});
    QCOMPARE(s.w.fieldItems(), QStringList{});
    QCOMPARE(s.w->ComboBox_ID->text(), QString());
  }

  void namesWithBlanksBracketsAndStatementCharactersAreOneTable() {
    Shop s;
    for (const std::u16string name : {u"Order Details", u"a]b", u"x; DROP TABLE Orders", u"[Customers]"})
      s.store->add(name, {column(u"N", T::Long)}, {{std::int32_t{1}}, {std::int32_t{2}}});
    for (const QString name : {"Order Details", "a]b", "x; DROP TABLE Orders", "[Customers]"}) {
      s.w->ComboBox_DataName->setText(name);
      s.w.click(s.w->Button_Refresh);
      QCOMPARE(s.w.shown(), QStringList{});
      QCOMPARE(s.w.countText(), QString::fromUtf8("共2条信息"));
      QCOMPARE(s.store->selects.back(), name.toStdU16String());
    }
    QVERIFY(s.store->find(u"Orders"));
  }

  void aThousandRowsCountWithoutSeparators() {
    testfixtures::TempDir dir;
    jet::TableSpec t;
    t.name = u"Big Table; x";
    t.columns = {{u"ID", T::Long}, {u"Word", T::Text, 20}};
    for (int i = 0; i < 1234; ++i) t.rows.push_back({std::int32_t(i), jet::Text(u"w")});
    Window w;
    w.choose(testfixtures::createDatabase(dir.path(), "big.mdb", {t}));
    w.pick("Big Table; x");
    QCOMPARE(w.countText(), QString::fromUtf8("共1234条信息"));
    QCOMPARE(w.gridRows(), 1234);
  }

  // --- the grid ----------------------------------------------------------

  void gridEditsInsertsDeletesAndEscapes() {
    Shop s;
    s.w.pick("Customers");
    ado::TDBGrid* grid = s.w->DBGrid1;
    grid->setFocus();
    auto type = [&](const QString& text) { s.w.typeIntoCell(text); };

    // A change is written when the row is left.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    type("Alicia");
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(s.stored(u"Customers", 0)[1], jet::Value(jet::Text(u"Alicia")));

    // Esc drops the change being made.
    grid->setCurrentIndex(grid->model()->index(1, 1));
    type("Robert");
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(s.w.cell(1, 1), QStringLiteral("Bob"));
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(s.stored(u"Customers", 1)[1], jet::Value(jet::Text(u"Bob")));

    // Insert: an empty row, written once it holds something and is left.
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(s.w.gridRows(), 4);
    grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), 1));
    type("Dora");
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(s.store->find(u"Customers")->rows.size(), std::size_t{4});
    QCOMPARE(s.w.countText(), QString::fromUtf8("共3条信息"));  // until the next reload

    // Ctrl+Delete asks; Cancel keeps the row, OK deletes it.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    const QString doomed = s.w.cell(2, 1);
    s.w.boxes.setAnswer(vcl::MessageResult::Cancel);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(s.w.boxes.shown().back().text, QStringLiteral("Delete record?"));
    QCOMPARE(s.w.boxes.shown().back().caption, QStringLiteral("Confirm"));
    QCOMPARE(s.w.boxes.shown().back().buttons, vcl::MessageButtons::OkCancel);
    QCOMPARE(s.store->find(u"Customers")->rows.size(), std::size_t{4});
    s.w.boxes.setAnswer(vcl::MessageResult::Ok);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(s.store->find(u"Customers")->rows.size(), std::size_t{3});
    for (const auto& row : s.store->find(u"Customers")->rows) QVERIFY(row[1] != jet::Value(doomed.toStdU16String()));
    s.w.click(s.w->Button_Refresh);
    QCOMPARE(s.w.countText(), QString::fromUtf8("共3条信息"));
  }

  void gridChangesReachTheFile() {
    testfixtures::TempDir dir;
    jet::TableSpec t;
    t.name = u"People";
    t.columns = {{u"ID", T::Long, 0, true}, {u"Name", T::Text, 50}};
    t.indexes = {{u"PrimaryKey", {u"ID"}, true}};
    t.rows = {{jet::Null{}, jet::Text(u"Ann")}, {jet::Null{}, jet::Text(u"Ben")}, {jet::Null{}, jet::Text(u"Cy")}};
    const fs::path file = testfixtures::createDatabase(dir.path(), "people.mdb", {t});
    {
      Window w;
      w.choose(file);
      w.pick("People");
      ado::TDBGrid* grid = w->DBGrid1;
      grid->setFocus();
      auto type = [&](const QString& text) { w.typeIntoCell(text); };
      grid->setCurrentIndex(grid->model()->index(0, 1));
      type(QString::fromUtf8("Anna 安"));
      QTest::keyClick(grid, Qt::Key_Down);
      // Leaving the row wrote it; it is on disk once the key's handling has returned.
      QApplication::processEvents();
      QCOMPARE(jet::Database::open(file, {})->select(u"People").rows[0][1], jet::Value(jet::Text(u"Anna 安")));
      grid->setCurrentIndex(grid->model()->index(2, 1));
      QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);  // OK: Cy goes
      QTest::keyClick(grid, Qt::Key_Insert);
      grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), 1));
      type("Dee");
      QTest::keyClick(grid, Qt::Key_Up);
      QCOMPARE(w.shown(), QStringList{"Delete record?"});
      w.click(w->Button_Refresh);
      QCOMPARE(w.countText(), QString::fromUtf8("共3条信息"));
    }
    QStringList names;
    for (const auto& r : jet::Database::open(file, {})->select(u"People").rows)
      names << QString::fromStdU16String(std::get<jet::Text>(r[1]));
    names.sort();
    QCOMPARE(names, (QStringList{QString::fromUtf8("Anna 安"), "Ben", "Dee"}));
    if (testfixtures::mdbreader::available()) {
      auto cells = testfixtures::mdbreader::readTable(file, "People");
      QVERIFY(cells);
      QStringList read;
      for (std::size_t r = 1; r < cells->size(); ++r) read << QString::fromStdString((*cells)[r][1]);
      read.sort();
      QCOMPARE(read, names);
    }
  }

  void aReloadDropsAnUnpostedEdit() {
    Shop s;
    s.w.pick("Customers");
    ado::TDBGrid* grid = s.w->DBGrid1;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClicks(grid, "Z");
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);  // in the row buffer, not posted
    s.w.click(s.w->Button_Refresh);
    QCOMPARE(s.stored(u"Customers", 0)[1], jet::Value(jet::Text(u"Alice")));
    QCOMPARE(s.w.cell(0, 1), QStringLiteral("Alice"));
  }
};

VCL_TEST_MAIN(RecordViewTest)
#include "tst_record_view.moc"
