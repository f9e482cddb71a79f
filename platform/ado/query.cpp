// The record view's snapshot, its browsing and editing, and the execution of
// the update statement.
#include "ado/query.h"

#include "ado/connection.h"
#include "ado/sql.h"
#include "ado/text.h"

namespace ado {

namespace {

const jet::ColumnInfo* findColumn(const std::vector<jet::ColumnInfo>& columns, const QString& name) {
  for (const jet::ColumnInfo& c : columns)
    if (fromJet(c.name).compare(name, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

}  // namespace

TADOQuery::TADOQuery(QObject* parent) : QObject(parent) {}

TADOQuery::~TADOQuery() {
  if (connection_) connection_->detach(this);
}

void TADOQuery::setConnection(TADOConnection* connection) {
  if (connection_ == connection) return;
  Close();
  if (connection_) connection_->detach(this);
  connection_ = connection;
  if (connection_) connection_->attach(this);
}

void TADOQuery::setSQL(const QString& text) {
  Close();
  sql_ = text;
  parameters_.rebuild(sql::parameterMarkers(text));
}

void TADOQuery::fail(const QString& text) const { throw EDatabaseError(objectName() + QStringLiteral(": ") + text); }

void TADOQuery::requireActive() const {
  if (!Active()) fail(QStringLiteral("数据集没有打开，不能执行此操作"));
}

void TADOQuery::requireModifiable() const {
  requireActive();
  if (isView_) fail(QStringLiteral("查询“%1”的结果是只读的，不能修改").arg(table_));
  if (readOnly_) fail(QStringLiteral("“%1”是系统表，不能修改").arg(table_));
}

// --- the record view -----------------------------------------------------

void TADOQuery::Open() {
  if (Active()) return;
  if (!connection_) fail(QStringLiteral("没有连接"));
  const sql::Statement statement = sql::parse(sql_);
  const auto* select = std::get_if<sql::SelectAll>(&statement.shape);
  if (!select) fail(QStringLiteral("只有 SELECT 语句才能打开"));
  jet::Database& db = connection_->database();
  const jet::Text name = toJet(select->table);
  // A table is kept packed (about the room its pages take); anything else,
  // a view above all, comes as a plain snapshot.
  jet::PackedSnapshot packed;
  jet::Snapshot plain;
  bool isPacked = true;
  try {
    try {
      packed = db.readTablePacked(name);
    } catch (const jet::Error& e) {
      if (e.code() != jet::ErrorCode::NotFound) throw;
      isPacked = false;
      plain = db.select(name);
    }
  } catch (const jet::Error& e) {
    raiseFromEngine(e, connection_->context(select->table));
  }
  const std::size_t rows = isPacked ? packed.rows.size() : plain.rows.size();
  const bool isView = !isPacked && plain.isView;
  const std::vector<jet::RowId>& ids = isPacked ? packed.rowIds : plain.rowIds;
  if (!isView && ids.size() != rows) fail(QStringLiteral("表“%1”的记录位置不完整，不能打开").arg(select->table));
  std::vector<jet::ColumnInfo>& columns = isPacked ? packed.columns : plain.columns;
  if (isPacked && !packed.rows.empty() && packed.rows.columnCount() != columns.size())
    fail(QStringLiteral("表“%1”的记录与字段数不符，不能打开").arg(select->table));
  connection_->rememberColumns(select->table, columns);
  const bool readOnly = isView || connection_->isSystemTable(select->table);

  emit aboutToReset();
  table_ = select->table;
  isView_ = isView;
  readOnly_ = readOnly;
  isPacked_ = isPacked;
  columns_ = std::move(columns);
  rowIds_ = isView ? std::vector<jet::RowId>(rows) : std::move(isPacked ? packed.rowIds : plain.rowIds);
  packed_ = std::move(packed.rows);
  plain_ = std::move(plain.rows);
  for (auto& row : plain_) row.resize(columns_.size());
  own_.clear();
  order_.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) order_[i] = static_cast<std::int64_t>(i);
  fields_.clear();
  for (int i = 0; i < static_cast<int>(columns_.size()); ++i) fields_.emplace_back(*this, i);
  state_ = DataSetState::Browse;
  current_ = rows == 0 ? -1 : 0;
  eof_ = bof_ = rows == 0;
  buffer_.clear();
  editRow_ = -1;
  modified_ = false;
  emit reset();
  emit currentRowChanged(current_);
}

void TADOQuery::Close() {
  if (!Active()) return;
  emit aboutToReset();
  state_ = DataSetState::Inactive;
  table_.clear();
  isView_ = false;
  readOnly_ = false;
  columns_.clear();
  packed_ = jet::RowStore();
  plain_.clear();
  own_.clear();
  order_.clear();
  rowIds_.clear();
  fields_.clear();
  current_ = -1;
  eof_ = bof_ = true;
  buffer_.clear();
  editRow_ = -1;
  modified_ = false;
  emit reset();
}

int TADOQuery::RecordCount() const {
  requireActive();
  return static_cast<int>(order_.size());
}

void TADOQuery::setCurrent(int row) {
  if (row == current_) return;
  current_ = row;
  emit currentRowChanged(current_);
}

void TADOQuery::First() {
  requireActive();
  checkBrowseMode();
  setCurrent(order_.empty() ? -1 : 0);
  eof_ = bof_ = order_.empty();
}

void TADOQuery::Last() {
  requireActive();
  checkBrowseMode();
  setCurrent(static_cast<int>(order_.size()) - 1);
  eof_ = bof_ = order_.empty();
}

void TADOQuery::Next() {
  requireActive();
  checkBrowseMode();
  bof_ = false;
  if (current_ + 1 < static_cast<int>(order_.size())) setCurrent(current_ + 1);
  else eof_ = true;
}

void TADOQuery::Prior() {
  requireActive();
  checkBrowseMode();
  eof_ = false;
  if (current_ > 0) setCurrent(current_ - 1);
  else bof_ = true;
}

int TADOQuery::MoveTo(int row) {
  requireActive();
  if (row == current_) return current_;
  const int dropped = (state_ == DataSetState::Insert && !modified_) ? editRow_ : -1;
  checkBrowseMode();
  if (dropped >= 0 && dropped < row) --row;
  if (row < 0 || row >= static_cast<int>(order_.size())) row = order_.empty() ? -1 : static_cast<int>(order_.size()) - 1;
  eof_ = bof_ = false;
  setCurrent(row);
  return current_;
}

TField& TADOQuery::Fields(int i) {
  if (i < 0 || i >= FieldCount()) fail(QStringLiteral("字段序号 %1 超出范围").arg(i));
  return fields_[static_cast<std::size_t>(i)];
}

TField* TADOQuery::FindField(const QString& name) {
  for (TField& f : fields_)
    if (f.FieldName().compare(name, Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

TField& TADOQuery::FieldByName(const QString& name) {
  if (TField* f = FindField(name)) return *f;
  fail(QStringLiteral("Field '%1' not found").arg(name));
}

jet::Value TADOQuery::storedAt(int row, int column) const {
  const std::int64_t ref = order_[static_cast<std::size_t>(row)];
  const auto c = static_cast<std::size_t>(column);
  if (ref < 0) return own_[static_cast<std::size_t>(-1 - ref)][c];
  const auto r = static_cast<std::size_t>(ref);
  return isPacked_ ? packed_.at(r, c) : plain_[r][c];
}

std::vector<jet::Value> TADOQuery::storedRow(int row) const {
  std::vector<jet::Value> values;
  values.reserve(columns_.size());
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c) values.push_back(storedAt(row, c));
  return values;
}

void TADOQuery::setStoredRow(int row, std::vector<jet::Value> values) {
  std::int64_t& ref = order_[static_cast<std::size_t>(row)];
  values.resize(columns_.size());
  if (ref < 0) {
    own_[static_cast<std::size_t>(-1 - ref)] = std::move(values);
    return;
  }
  own_.push_back(std::move(values));
  ref = -static_cast<std::int64_t>(own_.size());
}

jet::Value TADOQuery::ValueAt(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= static_cast<int>(columns_.size())) return jet::Null{};
  if (row == editRow_) return buffer_[static_cast<std::size_t>(column)];
  return storedAt(row, column);
}

Variant TADOQuery::FieldValue(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return Variant::null();
  return fieldValue(columns_[static_cast<std::size_t>(column)], ValueAt(current_, column));
}

// --- editing ---------------------------------------------------------------

void TADOQuery::checkBrowseMode() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  if (modified_) Post();
  else Cancel();
}

void TADOQuery::Edit() {
  requireModifiable();
  if (state_ != DataSetState::Browse) return;
  if (order_.empty()) {
    Append();
    return;
  }
  editRow_ = current_;
  buffer_ = storedRow(current_);
  modified_ = false;
  state_ = DataSetState::Edit;
}

void TADOQuery::SetFieldValue(int column, const jet::Value& value) {
  requireModifiable();
  if (column < 0 || column >= FieldCount()) fail(QStringLiteral("字段序号 %1 超出范围").arg(column));
  if (state_ == DataSetState::Browse) Edit();
  buffer_[static_cast<std::size_t>(column)] = value;
  modified_ = true;
  emit rowChanged(editRow_);
}

void TADOQuery::insertAt(int row) {
  emit rowAboutToBeInserted(row);
  own_.emplace_back(columns_.size(), jet::Null{});
  order_.insert(order_.begin() + row, -static_cast<std::int64_t>(own_.size()));
  rowIds_.insert(rowIds_.begin() + row, jet::RowId{});
  editRow_ = row;
  buffer_.assign(columns_.size(), jet::Null{});
  modified_ = false;
  state_ = DataSetState::Insert;
  current_ = -2;  // so that the move below reports the new row
  eof_ = bof_ = false;
  emit rowInserted(row);
  setCurrent(row);
}

void TADOQuery::Insert() {
  requireModifiable();
  checkBrowseMode();
  insertAt(current_ < 0 ? 0 : current_);
}

void TADOQuery::Append() {
  requireModifiable();
  checkBrowseMode();
  insertAt(static_cast<int>(order_.size()));
}

void TADOQuery::removeRow(int row) {
  emit rowAboutToBeRemoved(row);
  order_.erase(order_.begin() + row);
  rowIds_.erase(rowIds_.begin() + row);
  emit rowRemoved(row);
  const int count = static_cast<int>(order_.size());
  int next = current_;
  if (next > row || next >= count) --next;
  if (count == 0) next = -1;
  current_ = -2;
  eof_ = bof_ = count == 0;
  setCurrent(next);
}

int TADOQuery::leaveEditState() {
  const int row = editRow_;
  state_ = DataSetState::Browse;
  editRow_ = -1;
  buffer_.clear();
  modified_ = false;
  return row;
}

void TADOQuery::Cancel() {
  if (state_ == DataSetState::Insert) removeRow(leaveEditState());
  else if (state_ == DataSetState::Edit) emit rowChanged(leaveEditState());
}

void TADOQuery::Post() {
  if (state_ == DataSetState::Edit) postEdit();
  else if (state_ == DataSetState::Insert) postInsert();
}

void TADOQuery::postEdit() {
  const int r = editRow_;
  const std::vector<jet::Value> read = storedRow(r);
  std::vector<std::pair<jet::Text, jet::Value>> changes;
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (!(buffer_[c] == read[c])) changes.emplace_back(columns_[c].name, buffer_[c]);
  if (!changes.empty()) {
    try {
      connection_->database().updateRow(toJet(table_), rowIds_[static_cast<std::size_t>(r)], changes, &read);
      connection_->noteWrite();
    } catch (const jet::Error& e) {
      raiseWriteError(e, r, read);
    }
    setStoredRow(r, buffer_);
  }
  leaveEditState();
  emit rowChanged(r);
}

void TADOQuery::postInsert() {
  const int r = editRow_;
  std::vector<std::pair<jet::Text, jet::Value>> values;
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (!columns_[c].autoNumber && !jet::isNull(buffer_[c])) values.emplace_back(columns_[c].name, buffer_[c]);
  jet::Database& db = connection_->database();
  bool written = false;
  try {
    const jet::RowId id = db.insertRow(toJet(table_), values);
    written = true;
    connection_->noteWrite();
    rowIds_[static_cast<std::size_t>(r)] = id;
    setStoredRow(r, buffer_);
    // Read the row back: the engine fills in its auto-number, and a later
    // change of this row is checked against what the table really holds.
    const jet::PackedSnapshot now = db.readTablePacked(toJet(table_));
    for (std::size_t k = 0; k < now.rowIds.size() && k < now.rows.size(); ++k) {
      if (now.rowIds[k] == id) {
        setStoredRow(r, now.rows.row(k));
        break;
      }
    }
  } catch (const jet::Error& e) {
    if (!written) raiseFromEngine(e, connection_->context(table_, {}, true));
    // The row is written; only reading it back failed. Keep what was typed.
  }
  leaveEditState();
  emit rowChanged(r);
}

// A refused write of a row read earlier: tell a row changed or deleted
// behind the grid from a value the table does not take.
void TADOQuery::raiseWriteError(const jet::Error& error, int row, const std::vector<jet::Value>& read) {
  if (error.code() == jet::ErrorCode::Constraint) {
    bool found = false;
    try {
      const jet::PackedSnapshot now = connection_->database().readTablePacked(toJet(table_));
      for (std::size_t k = 0; k < now.rowIds.size() && k < now.rows.size() && !found; ++k) {
        if (now.rowIds[k] != rowIds_[static_cast<std::size_t>(row)]) continue;
        found = true;
        if (now.rows.row(k) != read) raiseRowChanged(table_);
      }
    } catch (const jet::Error&) {
      found = true;  // cannot tell: report the engine's own reason
    }
    if (!found) raiseFromEngine(jet::Error(jet::ErrorCode::NotFound, {}), connection_->context(table_, {}, true));
  }
  raiseFromEngine(error, connection_->context(table_, {}, true));
}

void TADOQuery::Delete() {
  requireModifiable();
  if (state_ == DataSetState::Insert) {
    Cancel();
    return;
  }
  if (current_ < 0) fail(QStringLiteral("没有可删除的记录"));
  Cancel();
  const std::vector<jet::Value> read = storedRow(current_);
  try {
    connection_->database().deleteRow(toJet(table_), rowIds_[static_cast<std::size_t>(current_)], &read);
    connection_->noteWrite();
  } catch (const jet::Error& e) {
    raiseWriteError(e, current_, read);
  }
  removeRow(current_);
}

// --- the update statement ------------------------------------------------

int TADOQuery::ExecSQL() {
  if (!connection_) fail(QStringLiteral("没有连接"));
  const sql::Statement statement = sql::parse(sql_);
  const auto* update = std::get_if<sql::UpdateWhere>(&statement.shape);
  if (!update) fail(QStringLiteral("只能执行 UPDATE 语句"));

  // The data source's rule: a parameter named like a field of its dataset
  // takes that field's value in the current row. Positional parameters have
  // no name, so they keep what was bound to them.
  if (dataSource_ && dataSource_->DataSet() && dataSource_->DataSet()->Active()) {
    for (int i = 0; i < parameters_.Count(); ++i) {
      TParameter& p = parameters_[i];
      if (p.Name.isEmpty()) continue;
      if (TField* f = dataSource_->DataSet()->FindField(p.Name)) p.Value = f->Value();
    }
  }

  if (connection_->isSystemTable(update->table)) fail(QStringLiteral("“%1”是系统表，不能修改").arg(update->table));
  if (connection_->kindOf(update->table) == "VIEW")
    fail(QStringLiteral("查询“%1”的结果是只读的，不能修改").arg(update->table));
  const std::vector<jet::ColumnInfo>& columns = connection_->columnsOf(update->table);
  const jet::ColumnInfo* setColumn = findColumn(columns, update->setField);
  if (!setColumn) raiseFromEngine(jet::Error(jet::ErrorCode::NotFound, {}), connection_->context(update->table, update->setField));
  const jet::ColumnInfo* keyColumn = findColumn(columns, update->keyField);
  if (!keyColumn) raiseFromEngine(jet::Error(jet::ErrorCode::NotFound, {}), connection_->context(update->table, update->keyField));

  const Variant& keyParameter = parameters_[update->keyParameter].Value;
  const jet::Value newValue = toColumnValue(parameters_[update->valueParameter].Value, *setColumn);
  const jet::Value key = toColumnValue(keyParameter, *keyColumn);
  jet::Database& db = connection_->database();
  const jet::Text table = toJet(update->table);
  try {
    std::size_t changed = db.updateWhere(table, setColumn->name, newValue, keyColumn->name, key);
    connection_->noteWrite();
    const bool textKey = keyColumn->type == jet::ColumnType::Text || keyColumn->type == jet::ColumnType::Memo;
    if (changed == 0 && textKey && !keyParameter.isText() && !keyParameter.isNull())
      changed = updateWhereTextReadsAs(db, table, *setColumn, newValue, *keyColumn, keyParameter);
    return static_cast<int>(changed);
  } catch (const jet::Error& e) {
    raiseFromEngine(e, connection_->context(update->table, fromJet(setColumn->name)));
  }
}

// A number compared with a text column: the rows whose text reads as that
// number ("007", " 7", "+7.0" for 7), which the exact text "7" missed.
std::size_t TADOQuery::updateWhereTextReadsAs(jet::Database& db, const jet::Text& table, const jet::ColumnInfo& set,
                                              const jet::Value& newValue, const jet::ColumnInfo& key,
                                              const Variant& number) {
  std::int32_t wanted = 0;
  try {
    wanted = toRowId(number);
  } catch (const EVariantError&) {
    return 0;
  }
  const jet::PackedSnapshot rows = db.readTablePacked(table);
  const jet::ColumnInfo* column = findColumn(rows.columns, fromJet(key.name));
  if (!column) return 0;
  const auto at = static_cast<std::size_t>(column - rows.columns.data());
  std::size_t changed = 0;
  for (std::size_t r = 0; r < rows.rows.size() && r < rows.rowIds.size(); ++r) {
    try {
      if (toRowId(fieldValue(*column, rows.rows.at(r, at))) != wanted) continue;
    } catch (const EVariantError&) {
      continue;
    }
    const std::vector<jet::Value> read = rows.rows.row(r);
    db.updateRow(table, rows.rowIds[r], {{set.name, newValue}}, &read);
    ++changed;
  }
  return changed;
}

}  // namespace ado
