// The batch rewrite, measured: one text column of every row of a generated
// table rewritten one statement per row (UPDATE [T] SET [F] = ? WHERE [K] = ?
// through updateWhere, the key an indexed auto-number), against reading the
// whole table. Prints the times and their ratio.
//   build/bench/jet_rewrite_bench [ROWS] [--no-sync] [--indexed] [folder]
// --no-sync: statements land whole on a process crash but skip the syncs
//            that survive a power loss; --indexed: the rewritten column has
//            an index of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/create.h"
#include "jet/database.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

jet::Text number(long n) {
  jet::Text t;
  for (char c : std::to_string(n)) t += static_cast<char16_t>(c);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 100000;
  bool synchronous = true, indexed = false;
  std::chrono::milliseconds commitDelay{0};
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-sync") == 0) synchronous = false;
    else if (std::strcmp(argv[i], "--indexed") == 0) indexed = true;
    else if (std::strncmp(argv[i], "--commit-delay=", 15) == 0) commitDelay = std::chrono::milliseconds(std::stol(argv[i] + 15));
    else if (argv[i][0] >= '0' && argv[i][0] <= '9') rows = std::stol(argv[i]);
    else folder = argv[i];
  }
  const auto file = folder / ("rewrite-bench-" + std::to_string(rows) + ".mdb");
  std::filesystem::remove(file);

  jet::TableSpec t;
  t.name = u"Customers";
  t.columns = {{u"ID", jet::ColumnType::Long, 0, true},
               {u"Company", jet::ColumnType::Text, 60},
               {u"City", jet::ColumnType::Text, 30},
               {u"Balance", jet::ColumnType::Currency},
               {u"Since", jet::ColumnType::DateTime}};
  t.indexes = {{u"PrimaryKey", {u"ID"}, true}};
  if (indexed) t.indexes.push_back({u"Company", {u"Company"}});
  long made = 0;
  t.generate = [&](std::vector<jet::Value>& row) {
    if (made == rows) return false;
    ++made;
    row[1] = jet::Text(u"Company ") + number(made) + u" Ltd";
    row[2] = jet::Text(u"Springfield");
    row[3] = jet::Currency{made * 1234};
    row[4] = jet::DateTime{36526.0 + made % 5000};
    return true;
  };
  auto start = Clock::now();
  jet::createDatabase(file, {t});
  double create = seconds(start);

  std::vector<double> reads;
  for (int k = 0; k < 3; ++k) {
    start = Clock::now();
    auto db = jet::Database::open(file, {});
    auto snap = db->select(u"Customers");
    reads.push_back(seconds(start));
    if (static_cast<long>(snap.rows.size()) != rows) {
      std::fprintf(stderr, "read %zu rows, expected %ld\n", snap.rows.size(), rows);
      return 1;
    }
  }
  std::sort(reads.begin(), reads.end());

  jet::OpenOptions options;
  options.writable = true;
  options.synchronous = synchronous;
  options.commitDelay = commitDelay;
  double lastFlush = 0;
  start = Clock::now();
  {
    auto db = jet::Database::open(file, options);
    for (long id = 1; id <= rows; ++id) {
      // "Ltd" becomes "Limited": every row grows, as a replacement often makes it.
      jet::Text value = jet::Text(u"Company ") + number(id) + u" Limited";
      if (db->updateWhere(u"Customers", u"Company", value, u"ID", static_cast<std::int32_t>(id)) != 1) {
        std::fprintf(stderr, "row %ld not updated\n", id);
        return 1;
      }
    }
    const auto flushStart = Clock::now();
    db->flush();
    lastFlush = seconds(flushStart);
  }
  double rewrite = seconds(start);
  std::printf("rows %ld%s%s, commit delay %lld ms: create %.2f s, read %.3f s (median of 3), rewrite %.3f s "
              "(of which the last flush %.3f s), rewrite/read %.1fx, %.0f statements/s\n",
              rows, synchronous ? "" : " (no sync)", indexed ? " (indexed column)" : "",
              static_cast<long long>(commitDelay.count()), create, reads[1], rewrite, lastFlush, rewrite / reads[1],
              rows / rewrite);
  std::filesystem::remove(file);
  return 0;
}
