// korval reindex and korval pack stopped with SIGKILL at their
// file-changing system calls (the call does not happen; the files hold what
// the calls before it left). After each stop:
// - the table and every index still open under their own names;
// - the table holds the old records or the packed ones, never a mix;
// - an index that opens either agrees with the table (every record once,
//   under its key) or a check of it reports a fault, so that nothing can
//   take a stale index for a sound one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "korval.hpp"
#include "support/file_event_tracer.h"
#include "support/scratch_directory.h"

namespace korval {
namespace {

using testing::FileEvent;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRecords = 1500;  // three index levels for 8-byte keys

// The records of the table in file order, delete marks included.
std::vector<Bytes> RecordsOf(const Table& table) {
  std::vector<Bytes> records;
  for (const Record& record : table)
    records.emplace_back(record.bytes().begin(), record.bytes().end());
  return records;
}

// Every record once, under the key the index makes of it; false also when
// the walk cannot read what an entry names.
bool IndexAgrees(const Table& table, const Index& index) {
  try {
    std::vector<int> entries(table.size() + 1, 0);
    for (auto entry = index.begin(); entry != index.end(); ++entry) {
      const auto n = static_cast<std::size_t>(entry->record_number());
      if (n < 1 || n > table.size() || ++entries[n] > 1 || entry.key() != index.key_of(*entry)) {
        return false;
      }
    }
    return std::all_of(entries.begin() + 1, entries.end(), [](int count) { return count == 1; });
  } catch (const Error&) {
    return false;
  }
}

class CliStopAnywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::FileEventTracingWorks()) GTEST_SKIP() << "no ptrace on this host";
    std::filesystem::create_directory(original_);
    Library library;
    Table table = Table::create(
        library, (original_ / "catalog.dbf").string(),
        {Field::text("PARTNO", 8), Field::text("DESC", 20), Field::number("COST", 9, 2)});
    for (int i = 1; i <= kRecords; ++i) {
      const int part = i * 7919 % 100003;
      table.append(table.record()
                       .set("PARTNO", "P" + std::to_string(part))
                       .set("DESC", "ITEM " + std::to_string(part % 97))
                       .set("COST", part / 100.0));
      if (i % 3 == 0) table.erase(i);
    }
    for (const char* name : {"partno", "desc"}) {
      static_cast<void>(
          Index::create(table, (original_ / (std::string(name) + ".dex")).string(), name));
    }
    before_ = RecordsOf(table);
    for (const Bytes& record : before_) {
      if (record[0] != '*') packed_.push_back(record);
    }
  }

  // A fresh copy of the original files to run the tool on.
  std::filesystem::path FreshRun() {
    const std::filesystem::path run = scratch_.path() / "run";
    std::filesystem::remove_all(run);
    std::filesystem::copy(original_, run);
    return run;
  }

  // Runs the tool once whole, then once stopped at each of its file events;
  // of a run of alike events (the pack's record writes) at its first,
  // middle and last.
  void StopAnywhere(const std::vector<std::string>& arguments, bool packs) {
    const std::vector<FileEvent> events =
        testing::RunTracingFileEvents(KORVAL_CLI_PATH, arguments, FreshRun(), 0);
    ASSERT_GT(events.size(), 10u);
    const auto alike = [&](std::size_t a, std::size_t b) {
      return events[a].kind == events[b].kind && events[a].path == events[b].path &&
             events[a].bytes == events[b].bytes;
    };
    std::set<std::size_t> stops;
    for (std::size_t first = 0, last = 0; first < events.size(); first = last + 1) {
      for (last = first; last + 1 < events.size() && alike(last + 1, first);) ++last;
      stops.insert({first + 1, (first + last) / 2 + 1, last + 1});
    }
    for (const std::size_t stopAt : stops) {
      SCOPED_TRACE("stopped before event " + std::to_string(stopAt) + " of " +
                   std::to_string(events.size()) + ": " + events[stopAt - 1].path);
      const std::filesystem::path run = FreshRun();
      testing::RunTracingFileEvents(KORVAL_CLI_PATH, arguments, run, stopAt);
      CheckFilesLeft(run, packs);
      if (HasFatalFailure()) return;
    }
  }

  void CheckFilesLeft(const std::filesystem::path& run, bool packs) {
    Library library;
    Table table = Table::open(library, (run / "catalog.dbf").string(), OpenMode::ReadOnly);
    const std::vector<Bytes> records = RecordsOf(table);
    if (packs) {
      ASSERT_TRUE(records == before_ || records == packed_) << records.size() << " records";
    } else {
      ASSERT_TRUE(records == before_) << records.size() << " records";
    }
    for (const char* name : {"partno.dex", "desc.dex"}) {
      const Index index = Index::open(table, (run / name).string());
      if (!IndexAgrees(table, index)) {
        EXPECT_FALSE(index.check().firstFault.empty())
            << name << " disagrees with the table and its check does not say so";
      }
    }
  }

  testing::ScratchDirectory scratch_;
  std::filesystem::path original_ = scratch_.path() / "original";
  std::vector<Bytes> before_;
  std::vector<Bytes> packed_;
};

TEST_F(CliStopAnywhere, Reindex) { StopAnywhere({"reindex", "catalog.dbf", "desc.dex"}, false); }

TEST_F(CliStopAnywhere, PackWithTwoIndexes) {
  StopAnywhere({"pack", "catalog.dbf", "-i", "partno.dex", "-i", "desc.dex"}, true);
}

}  // namespace
}  // namespace korval
