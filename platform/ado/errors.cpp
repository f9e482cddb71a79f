// Conversion errors with the platform's own wording, and our Chinese texts
// for the engine's error codes.
#include "ado/errors.h"

#include <QFileInfo>

namespace ado {

void raiseTypeCast(const QString& from, const QString& to) {
  throw EVariantError(EVariantError::Kind::TypeCast,
                      QStringLiteral("Could not convert variant of type (%1) into type (%2)").arg(from, to));
}

void raiseOverflow(const QString& from, const QString& to) {
  throw EVariantError(EVariantError::Kind::Overflow,
                      QStringLiteral("Overflow while converting variant of type (%1) into type (%2)").arg(from, to));
}

namespace {

QString quoted(const QString& name) { return QStringLiteral("“%1”").arg(name); }

// The engine's own English detail helps with a damaged or unusual file; its
// messages never hold the password. The file it begins with is named already.
QString withDetail(const QString& text, const jet::Error& error, const QString& file) {
  QString detail = QString::fromUtf8(error.what()).trimmed();
  for (const QString& prefix : {file, QFileInfo(file).fileName()}) {
    if (!prefix.isEmpty() && detail.startsWith(prefix + QStringLiteral(": "))) {
      detail = detail.mid(prefix.size() + 2);
      break;
    }
  }
  return detail.isEmpty() ? text : QStringLiteral("%1（%2）").arg(text, detail);
}

QString notFound(const ErrorContext& c) {
  if (c.row) return QStringLiteral("表%1中的这条记录已不存在，可能已被其他程序删除").arg(quoted(c.table));
  if (!c.field.isEmpty() && !c.table.isEmpty())
    return QStringLiteral("表%1中没有字段%2").arg(quoted(c.table), quoted(c.field));
  if (!c.field.isEmpty()) return QStringLiteral("找不到字段%1").arg(quoted(c.field));
  if (!c.table.isEmpty()) return QStringLiteral("数据库中没有名为%1的表或查询").arg(quoted(c.table));
  return QStringLiteral("找不到数据库文件%1").arg(quoted(c.file));
}

QString constraint(const jet::Error& error, const ErrorContext& c) {
  const QString text =
      c.row ? QStringLiteral("无法保存表%1中的记录：新的值不符合表的约束（唯一索引、必填字段、字段长度或与其他表的关系），未写入任何数据")
            : QStringLiteral("无法写入表%1：新的值不符合表的约束（唯一索引、必填字段、字段长度或与其他表的关系），未写入任何数据");
  return withDetail(text.arg(quoted(c.table)), error, c.file);
}

}  // namespace

QString describe(const jet::Error& error, const ErrorContext& c) {
  const QString file = quoted(c.file);
  switch (error.code()) {
    case jet::ErrorCode::Io:
      return withDetail(QStringLiteral("无法读写数据库文件%1").arg(file), error, c.file);
    case jet::ErrorCode::NotADatabase:
      return QStringLiteral("文件%1不是 Access 数据库文件").arg(file);
    case jet::ErrorCode::Unsupported:
      return withDetail(QStringLiteral("数据库文件%1中有本程序不支持的内容").arg(file), error, c.file);
    case jet::ErrorCode::WrongPassword:
      return QStringLiteral("数据库文件%1的密码不正确，无法打开").arg(file);
    case jet::ErrorCode::Corrupt:
      return withDetail(QStringLiteral("数据库文件%1已损坏").arg(file), error, c.file);
    case jet::ErrorCode::NotFound:
      return notFound(c);
    case jet::ErrorCode::Constraint:
      return constraint(error, c);
    case jet::ErrorCode::ReadOnly:
      return QStringLiteral("数据库文件%1是只读的，无法写入").arg(file);
    case jet::ErrorCode::Locked:
      return QStringLiteral("数据库文件%1正被其他程序使用，无法写入").arg(file);
  }
  return withDetail(QStringLiteral("数据库文件%1出错").arg(file), error, c.file);
}

void raiseRowChanged(const QString& table) {
  throw EDatabaseError(
      QStringLiteral("表%1中的这条记录自读取后已被其他程序更改，未写入任何数据；请刷新后再修改").arg(quoted(table)));
}

void raiseFromEngine(const jet::Error& error, const ErrorContext& context) {
  throw EDatabaseError(describe(error, context));
}

}  // namespace ado
