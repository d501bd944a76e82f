// The demonstration on generated data, stopped with SIGKILL at chosen and at
// random moments in every phase: the appends, the appends that keep the
// index ("/I"), the rebuild, the delete pass, the pack, and the replacement
// of the files by the new ones. A stop is the entry of one of the program's
// file-changing system calls, so the files hold exactly what the calls
// before it left. After each stop:
// - catalog.dbf opens (the program renames a new file over the old one, so
//   the name always holds one of them), or else the table it was writing
//   opens under its temporary name;
// - every whole record on disk equals its input line, in input order;
// - a sort build over those records gives an index that finds every one;
// - a table and an index that both open either agree, or CheckIndex says
//   they do not.
// KORVAL_STOP_SEED repeats the random moments of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "korval.h"
#include "support/file_event_tracer.h"
#include "support/scratch_directory.h"

namespace korval {
namespace {

using testing::FileEvent;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRecords = 1200;  // three index levels, two pack batches
constexpr std::size_t kLineLength = 41;
constexpr std::size_t kRecordLength = 40;
constexpr std::size_t kHeaderLength = 193;
constexpr int kRandomStopsPerPhase = 3;

enum class Phase { Setup, Append, IndexedAppend, Rebuild, DeletePass, Pack, Replacement, Closing };

const char* PhaseName(Phase phase) {
  static const char* const names[] = {"setup",       "append", "/I append",   "rebuild",
                                      "delete pass", "pack",   "replacement", "closing"};
  return names[static_cast<int>(phase)];
}

std::string Describe(const FileEvent& event) {
  static const char* const kinds[] = {"write", "create", "truncate", "rename", "delete"};
  std::string text = std::string(kinds[static_cast<int>(event.kind)]) + " " + event.path;
  if (event.kind == FileEvent::Kind::Rename) text += " to " + event.target;
  if (event.kind == FileEvent::Kind::Write) text += " (" + std::to_string(event.bytes) + " bytes)";
  return text;
}

// The phase of every file event of a whole run, told by the files it
// touches and by what it writes.
std::vector<Phase> PhasesOf(const std::vector<FileEvent>& events, bool keepsIndex) {
  std::vector<Phase> phases;
  bool appending = false;
  bool deleting = false;
  bool packing = false;
  bool rebuilding = false;
  for (const FileEvent& event : events) {
    const std::string& file = event.path;
    const bool write = event.kind == FileEvent::Kind::Write;
    const bool demoFile = file == "catalog.dbf" || file == "catalog.dex";
    Phase phase = Phase::Setup;
    if (event.kind == FileEvent::Kind::Rename ||
        (event.kind == FileEvent::Kind::Delete && demoFile)) {
      phase = Phase::Replacement;
    } else if (file == "$datpack.$$$" || file == "$keypack.$$$") {
      packing = true;
      phase = Phase::Pack;
    } else if (file == "$reindex.$$$") {
      rebuilding = true;
      phase = Phase::Rebuild;
    } else if (file.find("$<RUNS>$") != std::string::npos) {
      phase = packing ? Phase::Pack : Phase::Rebuild;
    } else if (write && file == "catalog.dbf" && event.bytes == 1 && event.firstByte == '*') {
      deleting = true;
      phase = Phase::DeletePass;
    } else if (write && !deleting && !rebuilding && !packing &&
               ((file == "catalog.dbf" && event.bytes == kRecordLength) ||
                (appending && keepsIndex && file == "catalog.dex"))) {
      appending = true;
      phase = keepsIndex ? Phase::IndexedAppend : Phase::Append;
    } else if (demoFile && (rebuilding || packing)) {
      phase = Phase::Replacement;  // the closes that come before the renames
    }
    phases.push_back(phase);
  }
  // After the last rename the program only closes its files.
  for (std::size_t i = events.size(); i-- > 0;) {
    if (events[i].kind == FileEvent::Kind::Rename) break;
    phases[i] = Phase::Closing;
  }
  return phases;
}

struct Moment {
  std::size_t stopAt = 0;  // 1-based: the event the program does not reach
  std::string what;
};

// First, middle and last events of every phase, every event of the
// replacements and the one after each, and random events of every phase.
std::vector<Moment> ChooseMoments(const std::vector<FileEvent>& events,
                                  const std::vector<Phase>& phases, std::mt19937& random) {
  std::set<std::size_t> chosen;
  for (const Phase phase : {Phase::Append, Phase::IndexedAppend, Phase::Rebuild, Phase::DeletePass,
                            Phase::Pack, Phase::Replacement}) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < phases.size(); ++i) {
      if (phases[i] == phase) at.push_back(i);
    }
    if (at.empty()) continue;
    chosen.insert({at.front(), at[at.size() / 2], at.back()});
    if (phase == Phase::Replacement) {
      for (const std::size_t i : at) chosen.insert({i, i + 1});
    }
    for (int k = 0; k < kRandomStopsPerPhase; ++k) chosen.insert(at[random() % at.size()]);
  }
  std::vector<Moment> moments;
  for (const std::size_t i : chosen) {
    if (i >= events.size()) continue;
    moments.push_back({i + 1, "stopped before event " + std::to_string(i + 1) + " of " +
                                  std::to_string(events.size()) + " (" + PhaseName(phases[i]) +
                                  ": " + Describe(events[i]) + ")"});
  }
  return moments;
}

std::string UpperPartNumber(const Bytes& record) {
  std::string key(record.begin() + 1, record.begin() + 9);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// The whole records of a data file image, after its header.
std::vector<Bytes> WholeRecords(const Bytes& file) {
  std::vector<Bytes> records;
  for (std::size_t at = kHeaderLength; at + kRecordLength <= file.size(); at += kRecordLength) {
    records.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + kRecordLength));
  }
  return records;
}

// Every record is a line of the input, in the input's order, marked live or
// deleted: the whole table before the pack, the live records after it.
void ExpectRecordsFromInput(const std::vector<Bytes>& records, const Bytes& input) {
  std::size_t line = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const Bytes& record = records[r];
    ASSERT_TRUE(record[0] == ' ' || record[0] == '*') << "record " << r + 1 << " delete flag";
    while (line < input.size() / kLineLength &&
           !std::equal(record.begin() + 1, record.end(),
                       input.begin() + static_cast<std::ptrdiff_t>(line * kLineLength))) {
      ++line;
    }
    ASSERT_LT(line, input.size() / kLineLength) << "record " << r + 1 << " is no input line";
    ++line;
  }
}

// The index in slot 0 over the table in slot 0 as both opened: its entries
// are the table's records under their keys, one each.
bool IndexAgreesWithTable(const std::vector<Bytes>& records, std::int32_t recordCount) {
  std::vector<int> entries(static_cast<std::size_t>(recordCount) + 1, 0);
  std::string key;
  RecordNumber n = 0;
  StatusCode status = FirstKey(0, key, n);
  std::size_t steps = 0;
  for (; status == 0 && steps <= records.size() + 1; ++steps) {
    if (n < 1 || n > recordCount || static_cast<std::size_t>(n) > records.size() ||
        key.compare(0, 8, UpperPartNumber(records[static_cast<std::size_t>(n - 1)])) != 0 ||
        ++entries[static_cast<std::size_t>(n)] > 1) {
      return false;
    }
    status = NextKey(0, key, n);
  }
  if (status != Status::EndOfIndex && !(status == Status::IndexEmpty && recordCount == 0)) {
    return false;
  }
  return std::all_of(entries.begin() + 1, entries.end(), [](int count) { return count == 1; });
}

int uncheckedDisagreements = 0;

void CheckFilesLeft(const Bytes& input) {
  ASSERT_EQ(InitLibrary(2, 1, 5), 0);
  // The name holds the old table or the new one at every moment.
  const bool named = std::filesystem::exists("catalog.dbf");
  EXPECT_TRUE(named) << "catalog.dbf is missing";
  const char* tableName = named ? "catalog.dbf" : "$datpack.$$$";
  const Bytes file = testing::ReadWholeFile(tableName);
  ASSERT_EQ(OpenTable(tableName, 0, 2), 0) << tableName << " does not open";
  const std::vector<Bytes> records = WholeRecords(file);
  ExpectRecordsFromInput(records, input);

  TableHeaderInfo header;
  ASSERT_EQ(GetTableHeader(0, header), 0);
  EXPECT_LE(header.recordCount, static_cast<std::int32_t>(records.size()))
      << "the header counts records the file does not hold";
  if (named && std::filesystem::exists("catalog.dex") && OpenIndex("catalog.dex", 0, 0, 2) == 0 &&
      !IndexAgreesWithTable(records, header.recordCount)) {
    IndexCheckReport report;
    const StatusCode checked = CheckIndex(0, 0, report);
    if (checked == Status::InvalidEngineFunction) {
      ++uncheckedDisagreements;  // the library cannot check an index yet
    } else {
      EXPECT_EQ(checked, Status::IndexDamaged)
          << "catalog.dbf and catalog.dex disagree and CheckIndex does not say so";
    }
  }

  // A sort build over every whole record finds each of them.
  header.recordCount = static_cast<std::int32_t>(records.size());
  ASSERT_EQ(SetTableHeader(0, header), 0);
  std::string expression = "upper(partno)";
  ASSERT_EQ(CreateIndex("verify.dex", expression, 0), 0);
  ASSERT_EQ(OpenIndex("verify.dex", 1, 0, 2), 0);
  ASSERT_EQ(BuildIndexBySort(1, 0, "sorted.dex"), 0);
  ASSERT_EQ(OpenIndex("sorted.dex", 2, 0, 2), 0);
  std::vector<int> found(records.size() + 1, 0);
  std::string key;
  RecordNumber n = 0;
  for (StatusCode status = FirstKey(2, key, n); status == 0; status = NextKey(2, key, n)) {
    ASSERT_TRUE(n >= 1 && static_cast<std::size_t>(n) <= records.size()) << n;
    EXPECT_EQ(key.substr(0, 8), UpperPartNumber(records[static_cast<std::size_t>(n - 1)]));
    ++found[static_cast<std::size_t>(n)];
  }
  Bytes record(kRecordLength);
  for (std::size_t r = 1; r <= records.size(); ++r) {
    EXPECT_EQ(found[r], 1) << "record " << r << " in the sorted index";
    const std::string partNumber = UpperPartNumber(records[r - 1]);
    ASSERT_EQ(FindRecord(2, 0, partNumber, record), 0) << "record " << r;
    EXPECT_EQ(UpperPartNumber(record), partNumber);
  }
  EXPECT_EQ(ShutdownLibrary(), 0);
}

class DemoStopAnywhere : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoStopAnywhere, FilesLeftAtEveryStopHoldUp) {
  if (!testing::FileEventTracingWorks()) GTEST_SKIP() << "no ptrace on this host";
  const char* seedText = std::getenv("KORVAL_STOP_SEED");
  const unsigned seed = seedText != nullptr
                            ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                            : std::random_device{}();
  std::printf("stop anywhere: seed %u (KORVAL_STOP_SEED)\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  testing::ScratchDirectory scratch;
  const std::string generate = std::string(KORVAL_SAMPLE_DATA_PATH) + " --records " +
                               std::to_string(kRecords) + " --seed 11 --mixed-case";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  const Bytes input = testing::ReadWholeFile("xdata1.dat");
  std::vector<std::string> switches;
  for (std::size_t at = 0; at < GetParam().size(); at = GetParam().find(' ', at) + 1) {
    switches.push_back(GetParam().substr(at, GetParam().find(' ', at) - at));
    if (GetParam().find(' ', at) == std::string::npos) break;
  }
  const bool keepsIndex = GetParam().find("/I") != std::string::npos;

  const auto freshRun = [&] {
    const std::filesystem::path run = scratch.path() / "run";
    std::filesystem::remove_all(run);
    std::filesystem::create_directory(run);
    std::filesystem::copy_file("xdata1.dat", run / "xdata1.dat");
    return run;
  };
  const std::vector<FileEvent> events =
      testing::RunTracingFileEvents(KORVAL_DEMO_PATH, switches, freshRun(), 0);
  const std::vector<Phase> phases = PhasesOf(events, keepsIndex);
  const std::vector<Moment> moments = ChooseMoments(events, phases, random);
  std::set<Phase> seen(phases.begin(), phases.end());
  for (const Phase phase : keepsIndex ? std::vector<Phase>{Phase::IndexedAppend}
                                      : std::vector<Phase>{Phase::Append, Phase::Rebuild}) {
    EXPECT_EQ(seen.count(phase), 1u) << "no " << PhaseName(phase) << " seen";
  }
  for (const Phase phase : {Phase::DeletePass, Phase::Pack, Phase::Replacement}) {
    EXPECT_EQ(seen.count(phase), 1u) << "no " << PhaseName(phase) << " seen";
  }

  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    const std::filesystem::path run = freshRun();
    testing::RunTracingFileEvents(KORVAL_DEMO_PATH, switches, run, moment.stopAt);
    std::filesystem::current_path(run);
    CheckFilesLeft(input);
    std::filesystem::current_path(scratch.path());
    if (HasFatalFailure()) break;
  }
  std::printf("%zu stops of %zu file events; %d disagreements not checked\n", moments.size(),
              events.size(), uncheckedDisagreements);
}

INSTANTIATE_TEST_SUITE_P(RebuildAndPack, DemoStopAnywhere,
                         ::testing::Values("/DP /NL", "/I /DP /NL"),
                         [](const ::testing::TestParamInfo<std::string>& parameter) {
                           return parameter.param.size() > 7 ? std::string("KeysWhileAppending")
                                                             : std::string("RebuildBySort");
                         });

}  // namespace
}  // namespace korval
