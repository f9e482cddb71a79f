// Jet 4 row packing.
#include "jet/write/row_encoder.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "jet/error.h"
#include "jet/write/put.h"
#include "jet/text.h"

namespace jet {

namespace {

// Jet 4 text columns hold at most 255 characters; memo values compress only
// up to this many characters.
constexpr std::size_t kMaxTextCharacters = 255;
constexpr std::size_t kMaxCompressedMemoCharacters = 1024;

[[noreturn]] void refuse(const Text& table, const ColumnDefinition& column, const std::string& why) {
  throw Error(ErrorCode::Constraint, "cannot write column [" + toUtf8(column.name) + "] of table [" + toUtf8(table) + "]: " + why);
}

template <class T>
const T& expect(const Value& value, const ColumnDefinition& column, const Text& table, const char* what) {
  if (auto v = std::get_if<T>(&value)) return *v;
  refuse(table, column, std::string("the value is not ") + what);
}

// Jet 3 text: one byte per character in the file's code page.
std::vector<std::uint8_t> inCodePage(const CodePage& codePage, const Text& text, const ColumnDefinition& column,
                                     const Text& table) {
  std::vector<std::uint8_t> bytes;
  if (!codePage.encode(text, bytes))
    throw Error(ErrorCode::Unsupported, "cannot write column [" + toUtf8(column.name) + "] of table [" + toUtf8(table) +
                                            "]: the text has characters code page " + std::to_string(codePage.number()) +
                                            " cannot hold");
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> encodeColumnValue(const ColumnDefinition& column, const Value& value, const Text& table,
                                            const CodePage* jet3CodePage) {
  std::vector<std::uint8_t> out(fixedColumnSize(column.type));
  switch (column.type) {
    case ColumnType::Boolean:
      expect<bool>(value, column, table, "yes/no");
      break;
    case ColumnType::Byte:
      out[0] = expect<std::uint8_t>(value, column, table, "a byte");
      break;
    case ColumnType::Integer:
      put16(out.data(), static_cast<std::uint16_t>(expect<std::int16_t>(value, column, table, "an integer")));
      break;
    case ColumnType::Long:
      put32(out.data(), static_cast<std::uint32_t>(expect<std::int32_t>(value, column, table, "a long integer")));
      break;
    case ColumnType::Currency:
      put64(out.data(), static_cast<std::uint64_t>(expect<Currency>(value, column, table, "currency").scaled));
      break;
    case ColumnType::Single:
      putFloat(out.data(), expect<float>(value, column, table, "a single"));
      break;
    case ColumnType::Double:
      putDouble(out.data(), expect<double>(value, column, table, "a double"));
      break;
    case ColumnType::DateTime:
      putDouble(out.data(), expect<DateTime>(value, column, table, "a date").days);
      break;
    case ColumnType::GUID: {
      const Guid& g = expect<Guid>(value, column, table, "a GUID");
      std::copy(g.bytes.begin(), g.bytes.end(), out.begin());
      break;
    }
    case ColumnType::Numeric: {
      // A sign byte, then the 96-bit magnitude as four 32-bit words, the
      // most significant first; precision and scale are the column's.
      const Decimal& d = expect<Decimal>(value, column, table, "a decimal");
      if (d.scale != column.scale) refuse(table, column, "the decimal has another scale than the column");
      out[0] = d.negative ? 0x80 : 0x00;
      put32(out.data() + 1, static_cast<std::uint32_t>(d.high >> 32));
      put32(out.data() + 5, static_cast<std::uint32_t>(d.high));
      put32(out.data() + 9, static_cast<std::uint32_t>(d.low >> 32));
      put32(out.data() + 13, static_cast<std::uint32_t>(d.low));
      break;
    }
    case ColumnType::Text: {
      const Text& t = expect<Text>(value, column, table, "text");
      if (t.size() > kMaxTextCharacters) refuse(table, column, "a text value holds at most 255 characters");
      if (jet3CodePage) {
        std::vector<std::uint8_t> bytes = inCodePage(*jet3CodePage, t, column, table);
        if (bytes.size() > column.length)
          refuse(table, column, "the text (" + std::to_string(t.size()) + " characters) is longer than the column's size (" +
                                    std::to_string(column.length) + ")");
        return bytes;
      }
      if (t.size() * 2 > column.length)
        refuse(table, column, "the text (" + std::to_string(t.size()) + " characters) is longer than the column's size (" +
                                  std::to_string(column.length / 2) + ")");
      return encodeJet4Text(t, (column.extFlags & kColumnExtCompressedUnicode) != 0);
    }
    case ColumnType::Memo: {
      const Text& t = expect<Text>(value, column, table, "text");
      if (jet3CodePage) return inCodePage(*jet3CodePage, t, column, table);
      return encodeJet4Text(t, (column.extFlags & kColumnExtCompressedUnicode) != 0 && t.size() <= kMaxCompressedMemoCharacters);
    }
    case ColumnType::Binary: {
      const Bytes& b = expect<Bytes>(value, column, table, "binary");
      if (b.size() > column.length) refuse(table, column, "the value is longer than the column's size");
      return b;
    }
    case ColumnType::OLE:
      return expect<Bytes>(value, column, table, "binary");
    default:
      refuse(table, column, "this column type cannot be written");
  }
  return out;
}

std::optional<Value> coerceToColumn(const ColumnDefinition& column, const Value& value) {
  if (isNull(value)) return value;
  std::optional<std::int64_t> integer;
  if (auto v = std::get_if<std::uint8_t>(&value)) integer = *v;
  if (auto v = std::get_if<std::int16_t>(&value)) integer = *v;
  if (auto v = std::get_if<std::int32_t>(&value)) integer = *v;
  std::optional<double> real;
  if (auto v = std::get_if<float>(&value)) real = *v;
  if (auto v = std::get_if<double>(&value)) real = *v;
  switch (column.type) {
    case ColumnType::Byte:
      if (integer && *integer >= 0 && *integer <= 255) return Value(static_cast<std::uint8_t>(*integer));
      break;
    case ColumnType::Integer:
      if (integer && *integer >= INT16_MIN && *integer <= INT16_MAX) return Value(static_cast<std::int16_t>(*integer));
      break;
    case ColumnType::Long:
      if (integer) return Value(static_cast<std::int32_t>(*integer));
      break;
    case ColumnType::Currency:
      if (integer) return Value(Currency{*integer * 10000});
      break;
    case ColumnType::Double:
      if (integer) return Value(static_cast<double>(*integer));
      if (real) return Value(*real);
      break;
    case ColumnType::Single:
      if (integer && *integer >= -(1 << 24) && *integer <= (1 << 24)) return Value(static_cast<float>(*integer));
      if (auto v = std::get_if<double>(&value); v && static_cast<double>(static_cast<float>(*v)) == *v)
        return Value(static_cast<float>(*v));
      break;
    default:
      break;
  }
  auto sameKind = [&]() {
    switch (column.type) {
      case ColumnType::Boolean: return std::holds_alternative<bool>(value);
      case ColumnType::Byte: return std::holds_alternative<std::uint8_t>(value);
      case ColumnType::Integer: return std::holds_alternative<std::int16_t>(value);
      case ColumnType::Long: return std::holds_alternative<std::int32_t>(value);
      case ColumnType::Currency: return std::holds_alternative<Currency>(value);
      case ColumnType::Single: return std::holds_alternative<float>(value);
      case ColumnType::Double: return std::holds_alternative<double>(value);
      case ColumnType::DateTime: return std::holds_alternative<DateTime>(value);
      case ColumnType::GUID: return std::holds_alternative<Guid>(value);
      case ColumnType::Numeric: return std::holds_alternative<Decimal>(value);
      case ColumnType::Text:
      case ColumnType::Memo: return std::holds_alternative<Text>(value);
      case ColumnType::Binary:
      case ColumnType::OLE: return std::holds_alternative<Bytes>(value);
    }
    return false;
  };
  if (sameKind()) return value;
  return std::nullopt;
}

std::uint16_t fixedColumnSize(ColumnType type) {
  switch (type) {
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Currency: return 8;
    case ColumnType::Single: return 4;
    case ColumnType::Double: return 8;
    case ColumnType::DateTime: return 8;
    case ColumnType::GUID: return 16;
    case ColumnType::Numeric: return 17;
    default: return 0;
  }
}

std::uint16_t fixedColumnSize(const ColumnDefinition& column) {
  std::uint16_t size = fixedColumnSize(column.type);
  return size != 0 || column.type == ColumnType::Boolean ? size : column.length;
}

namespace {

// Jet 3 keeps one byte per variable offset: the high bits come from a jump
// table with one entry per 256 bytes of row, naming the first offset at or
// past each boundary. Laid out from low to high: the end of data, the
// offsets last to first, the jump table last to first, the variable column
// count, the null mask. Entries past the end of data name no offset (0xFF).
void appendJet3Trailer(ByteSink& row, const std::vector<std::uint16_t>& offsets, std::uint16_t endOfData,
                       const std::vector<std::uint8_t>& nullMask) {
  std::vector<std::uint16_t> all = offsets;
  all.push_back(endOfData);
  std::size_t fixedPart = row.size() + all.size() + 1 + nullMask.size();
  std::size_t jumps = 0;
  while ((fixedPart + jumps - 1) / 256 > jumps) ++jumps;
  for (std::size_t k = all.size(); k-- > 0;) row.u8(static_cast<std::uint8_t>(all[k] & 0xFF));
  for (std::size_t j = jumps; j-- > 0;) {
    std::size_t boundary = (j + 1) * 256, first = 0xFF;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] >= boundary) {
        first = i;
        break;
      }
    row.u8(static_cast<std::uint8_t>(first));
  }
  row.u8(static_cast<std::uint8_t>(offsets.size()));
  row.append(nullMask);
}

}  // namespace

std::vector<std::uint8_t> encodeRow(const Format& format, const TableDefinition& table, const std::vector<Value>& values,
                                    LongValueStore& longValues, const Text& tableName, const RowEncoding& how) {
  const bool jet4 = format.version == Version::Jet4;
  if (!jet4 && !how.jet3CodePage) throw std::logic_error("Jet 3 rows need the file's code page");
  if (values.size() != table.columns.size()) throw std::invalid_argument("one value per column expected");
  // The fixed area reaches the end of the last fixed column; variable slots
  // run up to the highest slot in use (deleted columns leave empty ones).
  std::size_t fixedSize = 0, varSlots = table.varColumns;
  for (const auto& c : table.columns) {
    if (c.type == ColumnType::Boolean) continue;
    if (c.isFixed()) fixedSize = std::max<std::size_t>(fixedSize, c.fixedOffset + fixedColumnSize(c));
    else varSlots = std::max<std::size_t>(varSlots, c.varIndex + 1u);
  }
  std::size_t columnCount = table.maxColumns;
  for (const auto& c : table.columns) columnCount = std::max<std::size_t>(columnCount, c.number + 1u);

  std::vector<std::uint8_t> nullMask((columnCount + 7) / 8, 0);
  auto setPresent = [&](const ColumnDefinition& c) { nullMask[c.number / 8] |= static_cast<std::uint8_t>(1 << (c.number % 8)); };
  if (!jet4 && columnCount > 255) throw Error(ErrorCode::Unsupported, "a Jet 3 row holds at most 255 columns");
  const std::size_t countSize = jet4 ? 2 : 1;
  ByteSink row;
  row.bytes().reserve(std::max<std::size_t>(how.minimumSize, 256));  // most rows, without regrowing
  if (jet4) row.u16(static_cast<std::uint16_t>(columnCount));
  else row.u8(static_cast<std::uint8_t>(columnCount));
  row.zeros(fixedSize);

  std::vector<std::ptrdiff_t> varColumns(varSlots, -1);  // column position per variable slot
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDefinition& c = table.columns[i];
    const Value& v = values[i];
    if (c.type == ColumnType::Boolean) {
      if (!isNull(v) && expect<bool>(v, c, tableName, "yes/no")) setPresent(c);
      continue;
    }
    if (!c.isFixed()) {
      varColumns[c.varIndex] = static_cast<std::ptrdiff_t>(i);
      continue;
    }
    if (isNull(v)) continue;
    const std::vector<std::uint8_t>* kept = how.keepRaw ? (*how.keepRaw)[i] : nullptr;
    if (!kept && fixedColumnSize(c.type) == 0)
      throw Error(ErrorCode::Unsupported, "cannot write column [" + toUtf8(c.name) + "] of table [" + toUtf8(tableName) +
                                              "]: fixed-length text and binary columns are not written");
    std::vector<std::uint8_t> encoded;
    if (!kept) encoded = encodeColumnValue(c, v, tableName, how.jet3CodePage);
    const std::vector<std::uint8_t>& bytes = kept ? *kept : encoded;
    if (bytes.size() != fixedColumnSize(c)) throw std::logic_error("a fixed column kept with another size");
    std::copy(bytes.begin(), bytes.end(), row.bytes().begin() + static_cast<std::ptrdiff_t>(countSize + c.fixedOffset));
    setPresent(c);
  }

  std::vector<std::uint16_t> offsets;
  for (std::ptrdiff_t position : varColumns) {
    offsets.push_back(static_cast<std::uint16_t>(row.size()));
    if (position < 0) continue;
    const ColumnDefinition& c = table.columns[static_cast<std::size_t>(position)];
    const Value& v = values[static_cast<std::size_t>(position)];
    if (isNull(v)) continue;
    setPresent(c);
    if (how.keepRaw && (*how.keepRaw)[static_cast<std::size_t>(position)]) {
      row.append(*(*how.keepRaw)[static_cast<std::size_t>(position)]);
      continue;
    }
    auto bytes = encodeColumnValue(c, v, tableName, how.jet3CodePage);
    if (c.isLongValue()) {
      if (bytes.size() <= kInlineLongValueLimit) {
        row.u32(static_cast<std::uint32_t>(bytes.size()) | kLongValueInline);
        row.u32(0);
        row.u32(0);
        row.append(bytes);
      } else {
        row.append(longValues.store(c, bytes));
      }
    } else {
      row.append(bytes);
    }
    if (row.size() > format.maxRowSize) break;  // refused below
  }
  const std::uint16_t endOfData = static_cast<std::uint16_t>(row.size());
  if (!jet4) {
    if (varColumns.empty()) {
      if (row.size() + nullMask.size() < how.minimumSize) row.zeros(how.minimumSize - row.size() - nullMask.size());
      row.append(nullMask);
    } else {
      // Padding changes the jump table's length, so grow until the row fills its slot.
      ByteSink probe = row;
      appendJet3Trailer(probe, offsets, endOfData, nullMask);
      while (probe.size() < how.minimumSize) {
        row.zeros(how.minimumSize - probe.size());
        probe = row;
        appendJet3Trailer(probe, offsets, endOfData, nullMask);
      }
      row = std::move(probe);
    }
    if (row.size() > format.maxRowSize)
      throw Error(ErrorCode::Constraint, "cannot write a row of table [" + toUtf8(tableName) + "]: it needs more than the " +
                                             std::to_string(format.maxRowSize) + " bytes a row can hold");
    return std::move(row.bytes());
  }
  std::size_t trailer = nullMask.size() + (varColumns.empty() ? 0 : 4 + 2 * varColumns.size());
  if (row.size() + trailer < how.minimumSize) row.zeros(how.minimumSize - row.size() - trailer);
  if (!varColumns.empty()) {
    row.u16(endOfData);  // end of the variable data
    for (std::size_t k = offsets.size(); k-- > 0;) row.u16(offsets[k]);
    row.u16(static_cast<std::uint16_t>(varColumns.size()));
  }
  row.append(nullMask);
  if (row.size() > format.maxRowSize)
    throw Error(ErrorCode::Constraint, "cannot write a row of table [" + toUtf8(tableName) + "]: it needs more than the " +
                                           std::to_string(format.maxRowSize) + " bytes a row can hold");
  return std::move(row.bytes());
}

}  // namespace jet
