// The batch replacement through the real window: its guards, the search and
// replacement rule as one table of cases (letters A-Z match either case, the
// replacement goes in as typed), the log, the failures and where they leave
// the table, and the refusals made before anything is written. Every case
// runs on a database held in memory, and again on a file our engine writes,
// read back afterwards by the engine and by mdb-reader. The walk's writes
// reach the disk together once the click's handler has returned, and a
// failure to put them there is shown.
#include <QtTest>

#include <functional>

#include "jet/database.h"
#include "support/reference_readers.h"
#include "vcl_test_main.h"
#include "window_harness.h"

using namespace apptest;
using adotest::column;
using T = jet::ColumnType;

namespace {


jet::Value text(const QString& s) { return jet::Text(s.toStdU16String()); }

// One table "Words": ID (long), Word (text), Notes (memo), Qty (double).
std::shared_ptr<adotest::FakeStore> wordsStore(const std::vector<std::vector<jet::Value>>& rows) {
  auto store = std::make_shared<adotest::FakeStore>();
  store->add(u"Words", {column(u"ID", T::Long), column(u"Word", T::Text), column(u"Notes", T::Memo), column(u"Qty", T::Double)},
             rows);
  return store;
}

struct Batch {
  testfixtures::TempDir dir;
  std::shared_ptr<adotest::FakeStore> store;
  Window w;
  explicit Batch(std::shared_ptr<adotest::FakeStore> s) : store(std::move(s)) {
    w.useStore(store);
    w.choose(placeholderFile(dir.path(), "words.mdb"));
    w.pick(QString::fromStdU16String(store->tables.front().first));
  }
  jet::Value stored(int row, int column) const {
    return store->tables.front().second.rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  }
  std::size_t writes() const { return store->updateWhereCalls.size(); }
};

// The file of the file-backed cases: the same "Words" table.
fs::path wordsFile(const fs::path& dir, const std::vector<std::vector<jet::Value>>& rows) {
  jet::TableSpec t;
  t.name = u"Words";
  t.columns = {{u"ID", T::Long}, {u"Word", T::Text, 100}, {u"Notes", T::Memo}, {u"Qty", T::Double}};
  t.rows = rows;
  return testfixtures::createDatabase(dir, "words.mdb", {t});
}

std::vector<jet::Value> row(std::int32_t id, jet::Value word, jet::Value notes = jet::Null{}, jet::Value qty = jet::Null{}) {
  return {id, std::move(word), std::move(notes), std::move(qty)};
}

// Column `column` of every row as mdb-reader reads the file, in the order of
// the rows' IDs (a row that grew may have moved on its page, and readers
// differ in where they list it); nothing when mdb-reader is not installed.
std::optional<QStringList> readerColumn(const fs::path& file, int column) {
  if (!testfixtures::mdbreader::available()) return std::nullopt;
  auto cells = testfixtures::mdbreader::readTable(file, "Words");
  if (!cells) return QStringList{"<mdb-reader failed>"};
  std::vector<std::pair<double, QString>> rows;
  for (std::size_t r = 1; r < cells->size(); ++r) {
    const std::string& id = (*cells)[r][0];
    rows.emplace_back(id == "<null>" ? -1e300 : std::stod(id), QString::fromStdString((*cells)[r][static_cast<std::size_t>(column)]));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList out;
  for (const auto& r : rows) out << r.second;
  return out;
}

// The same as our engine reads it, in the same order.
QStringList engineColumn(const fs::path& file, int column) {
  auto idOf = [](const jet::Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* n = std::get_if<std::int32_t>(&v)) return double(*n);
    return -1e300;  // Null first, as above
  };
  std::vector<std::pair<double, QString>> rows;
  for (const auto& r : jet::Database::open(file, {})->select(u"Words").rows) {
    const auto* t = std::get_if<jet::Text>(&r[static_cast<std::size_t>(column)]);
    rows.emplace_back(idOf(r[0]), t ? QString::fromStdU16String(*t) : QStringLiteral("<null>"));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  QStringList out;
  for (const auto& r : rows) out << r.second;
  return out;
}

// A database that loses row 2 of "Words" to another program just before
// the first update reaches it.
class DeletesBehindTheWalk : public adotest::ForwardingDatabase {
 public:
  DeletesBehindTheWalk(std::unique_ptr<jet::Database> inner, std::shared_ptr<adotest::FakeStore> store)
      : ForwardingDatabase(std::move(inner)), store_(std::move(store)) {}
  std::size_t updateWhere(const jet::Text& t, const jet::Text& s, const jet::Value& v, const jet::Text& k,
                          const jet::Value& key) override {
    if (key == jet::Value(std::int32_t{2})) {
      adotest::FakeTable& words = *store_->find(u"Words");
      words.rows.erase(words.rows.begin() + 1);
      words.ids.erase(words.ids.begin() + 1);
    }
    return ForwardingDatabase::updateWhere(t, s, v, k, key);
  }

 private:
  std::shared_ptr<adotest::FakeStore> store_;
};

// Lets a test look at the file just before each update the walk makes.
class BeforeEachUpdate : public adotest::ForwardingDatabase {
 public:
  using Hook = std::function<void(const jet::Database& db, const jet::Value& key)>;
  BeforeEachUpdate(std::unique_ptr<jet::Database> inner, Hook hook) : ForwardingDatabase(std::move(inner)), hook_(std::move(hook)) {}
  std::size_t updateWhere(const jet::Text& t, const jet::Text& s, const jet::Value& v, const jet::Text& k,
                          const jet::Value& key) override {
    hook_(*this, key);
    return ForwardingDatabase::updateWhere(t, s, v, k, key);
  }

 private:
  Hook hook_;
};

void replacementCases() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("search");
  QTest::addColumn<QString>("replacement");
  QTest::addColumn<QString>("expected");
  auto c = [](const char* name, const char* v, const char* a, const char* b, const char* e) {
    QTest::newRow(name) << QString::fromUtf8(v) << QString::fromUtf8(a) << QString::fromUtf8(b) << QString::fromUtf8(e);
  };
  c("letters match either case, the replacement goes in as typed", "FooABCbar", "abc", "XyZ", "FooXyZbar");
  c("Chinese matches itself, the rest keeps its case", "数据ABC", "据a", "x", "数xBC");
  c("every case of the search", "ABC Abc abc", "abc", "-", "- - -");
  c("replacement in capitals stays in capitals", "xabcYAbC", "ABC", "ABC", "xABCYABC");
  c("accented letters match only themselves", "café CAFÉ", "É", "E", "café CAFE");
  c("full-width letters match only themselves", "ＡAａ", "Ａ", "x", "xAａ");
  c("occurrences do not overlap", "aaaa", "aa", "b", "bb");
  c("an odd rest stays", "aaa", "aa", "b", "ba");
  c("the inserted text is not searched again", "ab", "a", "aa", "aab");
  c("an empty replacement removes", "a-b-c", "-", "", "abc");
  c("one blank as the search", "a b  c", " ", "_", "a_b__c");
  c("no occurrence: written back unchanged", "hello", "zz", "q", "hello");
  c("the whole value", "Old", "OLD", "新", "新");
}

}  // namespace

class BatchTest : public QObject {
  Q_OBJECT

 private slots:
  void guardsComeInOrderAndChangeNothing() {
    Window none;
    none.click(none->Button1);
    QCOMPARE(none.shown(), QStringList{kLoad});

    Batch b(wordsStore({row(1, text("abc"))}));
    b.w->Memo_EnCryptPass->setPlainText("kept");
    const QString filled[] = {"Words", "ID", "Word", "a"};
    for (int empty = 0; empty < 4; ++empty) {
      b.w.boxes.clear();
      b.w->ComboBox_DataName->setText(empty == 0 ? QString() : filled[0]);
      b.w->ComboBox_ID->setText(empty == 1 ? QString() : filled[1]);
      b.w->ComboBox_DB_Words->setText(empty == 2 ? QString() : filled[2]);
      b.w->Edit_Str_A->setText(empty == 3 ? QString() : filled[3]);
      b.w.click(b.w->Button1);
      QCOMPARE(b.w.shown(), QStringList{kEmpty});
    }
    QCOMPARE(b.w.log(), QStringList{"kept"});
    QCOMPARE(b.writes(), std::size_t{0});

    // An empty replacement passes; a search of blanks is no empty search.
    b.w.boxes.clear();
    b.w.replace("Words", "ID", "Word", "b", "");
    QCOMPARE(b.w.shown(), QStringList{});
    QCOMPARE(b.stored(0, 1), text("ac"));
  }

  void replacement_data() { replacementCases(); }
  void replacement() {
    QFETCH(QString, value);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    Batch b(wordsStore({row(1, text(value)), row(2, text(""), text(value))}));
    b.w.replace("Words", "ID", "Word", search, replacement);
    QCOMPARE(b.w.shown(), QStringList{});
    QCOMPARE(b.stored(0, 1), text(expected));
    QCOMPARE(b.stored(1, 1), text(""));  // the empty text is skipped
    QCOMPARE(b.writes(), std::size_t{1});
    QCOMPARE(b.w.log(), QStringList{value});
    // The final reload shows the table as it now is, with its count.
    QCOMPARE(b.w.cell(0, 1), expected);
    QCOMPARE(b.w.countText(), QString::fromUtf8("共2条信息"));
    QCOMPARE(b.w->DBGrid1->currentIndex().row(), 0);
  }

  void replacementOnAFile_data() { replacementCases(); }
  void replacementOnAFile() {
    if (!engineWrites()) QSKIP("the engine does not write files yet");
    QFETCH(QString, value);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    testfixtures::TempDir dir;
    const fs::path file = wordsFile(dir.path(), {row(1, text(value), text(value)), row(2, text(""), text("x"))});
    {
      Window w;
      w.choose(file);
      w.replace("Words", "ID", "Word", search, replacement);
      QCOMPARE(w.shown(), QStringList{});
      QCOMPARE(w.log(), QStringList{value});
    }
    QCOMPARE(engineColumn(file, 1), (QStringList{expected, ""}));
    QCOMPARE(engineColumn(file, 2), (QStringList{value, "x"}));  // other fields untouched
    if (auto reader = readerColumn(file, 1)) QCOMPARE(*reader, (QStringList{expected, ""}));
  }

  // --- what ends a batch, and where it leaves the table ---------------------

  void failures_data() {
    QTest::addColumn<QString>("idField");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariantList>("ids");    // the ID column's values
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("logged");          // log lines
    QTest::addColumn<int>("written");         // rows written
    const QVariantList plain{1, 2, 3};
    QTest::newRow("no field to modify of that name")
        << "ID" << "Nope" << plain << "ADOQuery1: Field 'Nope' not found." << 0 << 0;
    QTest::newRow("a number field to modify")
        << "ID" << "Qty" << plain << "Could not convert variant of type (String) into type (Double)" << 0 << 0;
    QTest::newRow("no ID field of that name")
        << "Nope" << "Word" << plain << "ADOQuery1: Field 'Nope' not found." << 1 << 0;
    QTest::newRow("a Null ID")
        << "ID" << "Word" << QVariantList{1, 2, QVariant()} << "Could not convert variant of type (Null) into type (Integer)"
        << 3 << 2;
    QTest::newRow("an ID with a fractional part ends the batch at its row")
        << "ID" << "Word" << QVariantList{1.0, 2.5, 3.0}
        << QString::fromUtf8("编号字段的值 2.5 带有小数部分，不能作为记录编号.") << 2 << 1;
    QTest::newRow("an ID beyond 32 bits")
        << "ID" << "Word" << QVariantList{1.0, 3e10, 3.0}
        << "Overflow while converting variant of type (Double) into type (Integer)" << 2 << 1;
    QTest::newRow("two rows sharing an ID are refused before anything")
        << "ID" << "Word" << QVariantList{1.0, 7.0, 7.0}
        << QString::fromUtf8("编号字段“ID”中有多行的值为 7，按编号写回会改动不止一行；批量替换已取消，没有写入任何数据.")
        << 0 << 0;
  }
  void failures() {
    QFETCH(QString, idField);
    QFETCH(QString, field);
    QFETCH(QVariantList, ids);
    QFETCH(QString, message);
    QFETCH(int, logged);
    QFETCH(int, written);
    auto store = std::make_shared<adotest::FakeStore>();
    std::vector<std::vector<jet::Value>> rows;
    for (int i = 0; i < ids.size(); ++i) {
      const jet::Value id = ids[i].isNull() ? jet::Value(jet::Null{}) : jet::Value(ids[i].toDouble());
      rows.push_back({id, text(QStringLiteral("w%1").arg(i)), jet::Null{}, 1.5});
    }
    store->add(u"Words", {column(u"ID", T::Double), column(u"Word", T::Text), column(u"Notes", T::Memo), column(u"Qty", T::Double)},
               rows);
    Batch b(store);
    b.w.replace("Words", idField, field, "w", "W");
    QCOMPARE(b.w.shown(), QStringList{message});
    QCOMPARE(b.w.boxes.shown().front().icon, vcl::MessageIcon::Error);
    QCOMPARE(b.w.log().size(), logged);
    QCOMPARE(b.writes(), std::size_t(written));
    for (int i = 0; i < ids.size(); ++i)
      QCOMPARE(b.stored(i, 1), text(QStringLiteral("%1%2").arg(i < written ? "W" : "w").arg(i)));
    // The view stays on the row that failed, as read at the start; the count is the start's.
    if (logged > 0) QCOMPARE(b.w->ADOQuery1->CurrentRow(), logged - 1);
    QVERIFY(b.w->ADOQuery1->Active());
    QCOMPARE(b.w.countText(), QString::fromUtf8("共3条信息"));
  }

  void aMissingTableEndsTheBatchAtItsFirstReload() {
    Batch b(wordsStore({row(1, text("abc"))}));
    b.w->Memo_EnCryptPass->setPlainText("kept");
    b.w->ComboBox_DataName->setText("Nope");
    b.w.replace("Nope", "ID", "Word", "a", "b");
    QCOMPARE(b.w.shown(), QStringList{QString::fromUtf8("数据库中没有名为“Nope”的表或查询.")});
    QCOMPARE(b.w.log(), QStringList{"kept"});
    QVERIFY(!b.w->ADOQuery1->Active());
    QCOMPARE(b.writes(), std::size_t{0});
  }

  void nullsInTextFieldsAreSkippedLikeTheEmptyText() {
    Batch b(wordsStore({row(1, text("a1"), text("n1")), row(2, jet::Null{}, jet::Null{}), row(3, text(""), text("")),
                        row(4, text("a4"), text("n4"))}));
    b.w.replace("Words", "ID", "Word", "a", "b");  // short text
    QCOMPARE(b.w.shown(), QStringList{});
    QCOMPARE(b.w.log(), (QStringList{"a1", "a4"}));
    QCOMPARE(b.stored(0, 1), text("b1"));
    QCOMPARE(b.stored(1, 1), jet::Value(jet::Null{}));
    QCOMPARE(b.stored(3, 1), text("b4"));
    b.store->updateWhereCalls.clear();
    b.w.replace("Words", "ID", "Notes", "n", "m");  // long text
    QCOMPARE(b.w.log(), (QStringList{"n1", "n4"}));
    QCOMPARE(b.writes(), std::size_t{2});
  }

  void idValuesOfEveryKindAddressTheirRow() {
    struct Case {
      const char* name;
      jet::ColumnInfo idColumn;
      std::vector<jet::Value> ids;
      std::vector<jet::Value> keys;  // what each update was addressed by
    };
    const std::vector<Case> cases = {
        {"text", column(u"Code", T::Text), {text("12"), text("-3")}, {text("12"), text("-3")}},
        {"whole double", column(u"Code", T::Double), {7.0, 8.0}, {7.0, 8.0}},
        {"yes/no", column(u"Code", T::Boolean), {true, false}, {true, false}},
        {"currency", column(u"Code", T::Currency), {jet::Currency{50000}, jet::Currency{-10000}},
         {jet::Currency{50000}, jet::Currency{-10000}}},
    };
    for (const Case& c : cases) {
      auto store = std::make_shared<adotest::FakeStore>();
      store->add(u"Words", {c.idColumn, column(u"Word", T::Text)}, {{c.ids[0], text("x1")}, {c.ids[1], text("x2")}});
      Batch b(store);
      b.w.replace("Words", "Code", "Word", "x", "y");
      QVERIFY2(b.w.shown().isEmpty(), c.name);
      QCOMPARE(b.writes(), std::size_t{2});
      for (int i = 0; i < 2; ++i) {
        QVERIFY2(b.store->updateWhereCalls[static_cast<std::size_t>(i)].key == c.keys[static_cast<std::size_t>(i)], c.name);
        QCOMPARE(b.stored(i, 1), text(QStringLiteral("y%1").arg(i + 1)));
      }
    }
  }

  void sharedIdsAmongSkippedRowsHarmNothing() {
    Batch b(wordsStore({row(1, text("a")), row(2, text("")), row(2, text(""))}));
    b.w.replace("Words", "ID", "Word", "a", "b");
    QCOMPARE(b.w.shown(), QStringList{});
    QCOMPARE(b.stored(0, 1), text("b"));
  }

  void aSharedIdOfAProcessedAndASkippedRowIsRefused() {
    Batch b(wordsStore({row(1, text("")), row(1, text("a"))}));
    b.w.replace("Words", "ID", "Word", "a", "b");
    QCOMPARE(b.w.shown().size(), 1);
    QVERIFY(b.w.shown().front().contains(QString::fromUtf8("值为 1，")));
    QCOMPARE(b.writes(), std::size_t{0});
    QCOMPARE(b.w.log(), QStringList{});
  }

  void anIdFieldRewrittenByTheBatchNeverReachesAnotherRow() {
    auto store = std::make_shared<adotest::FakeStore>();
    store->add(u"Codes", {column(u"Code", T::Text), column(u"Other", T::Text)},
               {{text("21"), text("first")}, {text("1"), text("second")}});
    {
      Batch b(store);  // the first write turns 21 into 1, which the second would then reach too
      b.w.replace("Codes", "Code", "Code", "2", "");
      QCOMPARE(b.w.shown().size(), 1);
      QVERIFY(b.w.shown().front().contains(QString::fromUtf8("值为 1，")));
      QCOMPARE(b.writes(), std::size_t{0});
    }
    store->find(u"Codes")->rows = {{text("10"), text("a")}, {text("20"), text("b")}};
    Batch b(store);  // the same field as ID and field to modify is no fault of itself
    b.w.replace("Codes", "code", "CODE", "0", "5");
    QCOMPARE(b.w.shown(), QStringList{});
    QCOMPARE(b.stored(0, 0), text("15"));
    QCOMPARE(b.stored(1, 0), text("25"));
  }

  void anUpdateThatReachesNoRowEndsTheBatchAtItsRow() {
    // Another program deletes row 2 once the walk has read the table.
    auto store = wordsStore({row(1, text("a1")), row(2, text("a2")), row(3, text("a3"))});
    Batch b(store);
    b.w->ADOConnection1->setOpener([store](const fs::path& path, const jet::OpenOptions& options) {
      return std::make_unique<DeletesBehindTheWalk>(adotest::opener(store)(path, options), store);
    });
    b.w->ADOConnection1->Close();
    b.w.replace("Words", "ID", "Word", "a", "b");
    QCOMPARE(b.w.shown(), QStringList{QString::fromUtf8(
                              "表中找不到编号字段“ID”等于 2 的行（该行已被删除，或编号的写法不同），这一行没有写回；批量替换在此停止.")});
    QCOMPARE(b.w.log(), (QStringList{"a1", "a2"}));
    QCOMPARE(b.stored(0, 1), text("b1"));
    QCOMPARE(b.stored(1, 1), text("a3"));
  }

  void anObjectFieldIsRefusedBeforeAnythingIsWritten() {
    auto store = std::make_shared<adotest::FakeStore>();
    store->add(u"Pics", {column(u"ID", T::Long), column(u"Picture", T::OLE)},
               {{std::int32_t{1}, jet::Bytes{'a', 'b'}}, {std::int32_t{2}, jet::Bytes{'c'}}});
    Batch b(store);
    b.w.replace("Pics", "ID", "picture", "a", "b");
    QCOMPARE(b.w.shown(),
             QStringList{QString::fromUtf8("字段“Picture”保存的是 OLE 对象或二进制数据，不能做文本替换；没有写入任何数据.")});
    QCOMPARE(b.writes(), std::size_t{0});
    QCOMPARE(b.w.log(), QStringList{});
  }

  void aRefusedUpdateEndsTheBatchWithItsRowLogged() {
    Batch b(wordsStore({row(1, text("a1")), row(2, text("a2"))}));
    b.store->writeError = jet::Error(jet::ErrorCode::Locked, "locked");
    b.w.replace("Words", "ID", "Word", "a", "b");
    QCOMPARE(b.w.shown().size(), 1);
    QVERIFY2(b.w.shown().front().contains(QString::fromUtf8("正被其他程序使用")), qPrintable(b.w.shown().front()));
    QCOMPARE(b.w.log(), QStringList{"a1"});
    QCOMPARE(b.stored(0, 1), text("a1"));
  }

  void theLogHoldsEveryOldValueAndTheViewIsReloaded() {
    Batch b(wordsStore({row(1, text("one\r\ntwo")), row(2, text("")), row(3, text("three"))}));
    b.w->Memo_EnCryptPass->setPlainText("an earlier batch");
    b.w.replace("Words", "ID", "Word", "t", "T");
    QCOMPARE(b.w.log(), (QStringList{"one", "two", "three"}));  // a line break takes two lines
    QCOMPARE(b.stored(0, 1), text("one\r\nTwo"));
    QCOMPARE(b.stored(2, 1), text("Three"));
    QCOMPARE(b.w.cell(2, 1), QStringLiteral("Three"));

    Batch empty(wordsStore({}));
    empty.w->Memo_EnCryptPass->setPlainText("old");
    empty.w.replace("Words", "ID", "Word", "a", "b");
    QCOMPARE(empty.w.shown(), QStringList{});
    QCOMPARE(empty.w.log(), QStringList{});
    QCOMPARE(empty.w.countText(), QString::fromUtf8("共0条信息"));
  }

  void anUnpostedGridEditIsDroppedBeforeTheWalk() {
    Batch b(wordsStore({row(1, text("abc"))}));
    ado::TDBGrid* grid = b.w->DBGrid1;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    b.w->ADOQuery1->Edit();
    b.w->ADOQuery1->SetFieldValue(1, text("typed"));
    b.w.replace("Words", "ID", "Word", "b", "X");
    QCOMPARE(b.w.log(), QStringList{"abc"});
    QCOMPARE(b.stored(0, 1), text("aXc"));
  }

  void anIdleWriteFailureIsShownOnceTheHandlerHasReturned() {
    Batch b(wordsStore({row(1, text("a1")), row(2, text("a2"))}));
    const std::string engine =
        "The last 2 changes to \"words.mdb\" were not made: the disk is full. The file is as it was before them.";
    b.store->flushError = jet::Error(jet::ErrorCode::Io, engine);
    b.w.replace("Words", "ID", "Word", "a", "b");
    QCOMPARE(b.w.shown(), QStringList{});  // the walk itself went well
    QCOMPARE(b.store->flushes, 0);
    QApplication::processEvents();
    QCOMPARE(b.store->flushes, 1);
    QCOMPARE(b.w.shown(), QStringList{QString::fromUtf8("无法读写数据库文件“%1”（%2）.")
                                          .arg(qpath(b.dir / "words.mdb"), QString::fromStdString(engine))});
    QCOMPARE(b.w.boxes.shown().front().icon, vcl::MessageIcon::Error);
  }

  // --- the same on files, read back ------------------------------------------

  void theWalkOnAFileIsOneWriteOnDiskOnceTheHandlerHasReturned() {
    if (!engineWrites()) QSKIP("the engine does not write files yet");
    constexpr int kRows = 30;
    std::vector<std::vector<jet::Value>> rows;
    QStringList before, after;
    for (int i = 1; i <= kRows; ++i) {
      rows.push_back(row(i, text(QStringLiteral("a%1").arg(i))));
      before << QStringLiteral("a%1").arg(i);
      after << QStringLiteral("b%1").arg(i);
    }
    testfixtures::TempDir dir;
    const fs::path file = wordsFile(dir.path(), rows);
    Window w;
    std::optional<QStringList> onDiskBeforeTheLast;
    std::size_t waitingBeforeTheLast = 0;
    w->ADOConnection1->setOpener([&](const fs::path& path, const jet::OpenOptions& options) {
      return std::make_unique<BeforeEachUpdate>(jet::Database::open(path, options),
                                                [&](const jet::Database& db, const jet::Value& key) {
                                                  if (key != jet::Value(std::int32_t{kRows})) return;
                                                  onDiskBeforeTheLast = engineColumn(file, 1);
                                                  waitingBeforeTheLast = db.unflushedWrites();
                                                });
    });
    w.choose(file);
    w.replace("Words", "ID", "Word", "a", "b");
    QCOMPARE(w.shown(), QStringList{});
    QVERIFY(onDiskBeforeTheLast);
    QCOMPARE(*onDiskBeforeTheLast, before);
    QCOMPARE(waitingBeforeTheLast, std::size_t{kRows - 1});
    QApplication::processEvents();
    QCOMPARE(engineColumn(file, 1), after);
    if (auto reader = readerColumn(file, 1)) QCOMPARE(*reader, after);
  }

  void aFileUnderAnAwkwardPathIsRewrittenInItsLongTexts() {
    testfixtures::TempDir root;
    const fs::path folder = root / "目录;'q\"";
    fs::create_directory(folder);
    const fs::path file = wordsFile(folder, {row(1, text("x"), text("长文本 ABC abc")), row(2, text("y"), jet::Null{}),
                                             row(3, text("z"), text(QStringLiteral("aBc").repeated(1000)))});
    {
      Window w;
      w.choose(file);
      w.replace("Words", "ID", "Notes", "abc", "Ö");
      QCOMPARE(w.shown(), QStringList{});
      QCOMPARE(w.log(), (QStringList{QString::fromUtf8("长文本 ABC abc"), QStringLiteral("aBc").repeated(1000)}));
    }
    const QStringList expected{QString::fromUtf8("长文本 Ö Ö"), "<null>", QString(1000, u'Ö')};
    QCOMPARE(engineColumn(file, 2), expected);
    if (auto reader = readerColumn(file, 2)) QCOMPARE(*reader, expected);
    QVERIFY(fs::exists(folder / "bak_20120101000507words.mdb"));
  }

  void failuresOnAFileLeaveItReadable() {
    if (!engineWrites()) QSKIP("the engine does not write files yet");
    testfixtures::TempDir dir;
    jet::TableSpec t;
    t.name = u"Words";
    t.columns = {{u"ID", T::Double}, {u"Word", T::Text, 100}, {u"Pic", T::OLE}};
    t.rows = {{1.0, text("a1"), jet::Null{}}, {jet::Null{}, jet::Null{}, jet::Null{}}, {2.0, text("a2"), jet::Null{}},
              {2.5, text("a3"), jet::Null{}}, {4.0, text("a4"), jet::Null{}}};
    const fs::path file = testfixtures::createDatabase(dir.path(), "words.mdb", {t});
    Window w;
    w.choose(file);
    w.replace("Words", "ID", "Pic", "a", "b");  // refused before anything
    QCOMPARE(w.shown().size(), 1);
    w.boxes.clear();
    w.replace("Words", "ID", "Word", "a", "b");  // the Null is skipped, 2.5 ends it
    QCOMPARE(w.shown(), QStringList{QString::fromUtf8("编号字段的值 2.5 带有小数部分，不能作为记录编号.")});
    QCOMPARE(w.log(), (QStringList{"a1", "a2", "a3"}));
    QApplication::processEvents();  // the click's handler has returned: the loop runs
    const QStringList expected{"<null>", "b1", "b2", "a3", "a4"};  // by ID, the Null first
    QCOMPARE(engineColumn(file, 1), expected);
    if (auto reader = readerColumn(file, 1)) QCOMPARE(*reader, expected);
  }
};

VCL_TEST_MAIN(BatchTest)
#include "tst_batch.moc"
