// A maintained append: 100,000 generated demonstration records appended to a
// table in a temporary directory, each followed by AddKey on UPPER(PARTNO).
// Reports records per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "korval.h"

namespace {

// Records appended in each iteration; this number also scales the iteration count in the
// records-per-second counter.
constexpr int kRecords = 100000;
// One delete-flag byte plus the field widths 8 + 20 + 8 + 2 + 1 gives 40 bytes per record.
constexpr std::size_t kRecordLength = 40;

// PARTNO C 8, DESC C 20, COST N 8.2, PKGQTY N 2, STATUS C 1.
std::vector<korval::FieldDef> DemonstrationFields() {
  return {{"PARTNO", 'C', 8, 0},
          {"DESC", 'C', 20, 0},
          {"COST", 'N', 8, 2},
          {"PKGQTY", 'N', 2, 0},
          {"STATUS", 'C', 1, 0}};
}

// Records in arrival order with mixed-case part numbers, about one in five
// repeating an earlier one. Seeded, so every run appends the same records.
std::vector<std::vector<std::uint8_t>> GenerateRecords() {
  std::mt19937 random(20240305);
  // The sizeof letters - 1 below leaves out the terminating null, so the modulo only ever picks a
  // letter.
  const char letters[] = "ABCDEFGHJKLMNPRSTVWXYZabcdefghjkmnprstvwxyz";
  std::vector<std::vector<std::uint8_t>> records;
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    char part[9];
    // Two letters and six zero-padded digits make 8 characters, the PARTNO width, plus the null
    // that part[9] leaves room for.
    std::snprintf(part, sizeof part, "%c%c%06u", letters[random() % (sizeof letters - 1)],
                  letters[random() % (sizeof letters - 1)],
                  static_cast<unsigned>(random() % 80000));
    char text[64];
    // The leading blank is the delete flag, and each field is padded to its width. The widest
    // values, "part no 99999", 999.99 and 99, still fit, so the text is exactly 40 characters.
    std::snprintf(text, sizeof text, " %-8s%-20s%8.2f%2u%c", part,
                  ("part no " + std::to_string(i)).c_str(),
                  static_cast<double>(random() % 100000) / 100.0,
                  static_cast<unsigned>(random() % 100), 'A' + static_cast<int>(random() % 3));
    // Keeps only the first 40 bytes, which drops the terminating null.
    records.emplace_back(text, text + kRecordLength);
  }
  return records;
}

void AppendWithAddKey(benchmark::State& state) {
  const auto records = GenerateRecords();
  const auto fields = DemonstrationFields();
  const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                          ("korval_add_key_bench_" + std::to_string(::getpid()));
  const std::string table = (directory / "catalog.dbf").string();
  const std::string index = (directory / "catalog.dex").string();

  for (auto _ : state) {
    state.PauseTiming();
    // Setup is untimed and starts from an empty directory, so every iteration appends into a new
    // table and index.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::string expression = "upper(partno)";
    // The || chain stops at the first step that fails. The table and index are opened in slot 0,
    // which the append loop uses.
    if (korval::InitLibrary(1, 1, 5) != 0 || korval::CreateTable(table, 5, fields) != 0 ||
        korval::OpenTable(table, 0, 2) != 0 || korval::CreateIndex(index, expression, 0) != 0 ||
        korval::OpenIndex(index, 0, 0, 2) != 0) {
      state.SkipWithError("could not set up the table and index");
      break;
    }
    state.ResumeTiming();

    korval::StatusCode status = 0;
    for (const auto& record : records) {
      korval::RecordNumber n = 0;
      // AppendRecord fills n with the new record's number, and AddKey needs that number to key the
      // same record image, so the append must come first.
      status = korval::AppendRecord(0, record, n);
      if (status == 0) status = korval::AddKey(0, n, record);
      if (status != 0) break;
    }

    state.PauseTiming();
    // The library is shut down, untimed, before the status is tested, so this happens on failure
    // too.
    korval::ShutdownLibrary();
    if (status != 0) {
      state.SkipWithError(("append failed with status " + std::to_string(status)).c_str());
      break;
    }
    state.ResumeTiming();
  }
  std::filesystem::remove_all(directory);
  // Because this is a rate, the total is divided by the elapsed time. With three iterations that
  // is 300,000 records over the timed span.
  state.counters["records"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(AppendWithAddKey)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
