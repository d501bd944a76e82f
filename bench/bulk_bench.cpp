// Rebuild and pack of 1,000,000 generated demonstration records (40-byte
// records: PARTNO 8, DESC 20, COST 8, PKGQTY 2, STATUS 1 after the delete
// flag; part numbers repeat). The table is created once per benchmark in a
// temporary directory; each iteration then rebuilds the index by sort, or
// packs the table with its index. Reported: records per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korval.h"

namespace {

constexpr int kRecords = 1'000'000;
constexpr std::uint32_t kSeed = 20240305;

// A temporary directory that is the current directory while it lives.
class BenchDirectory {
 public:
  BenchDirectory() : previous_(std::filesystem::current_path()) {
    path_ = std::filesystem::temp_directory_path() / ("korval_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~BenchDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Record i of the generated table: part numbers from a pool of 250,000
// (each about four times), in mixed case so that upper() has work to do;
// every tenth record is marked deleted.
std::vector<std::uint8_t> GeneratedRecord(int i, std::uint32_t& random) {
  random = random * 1664525u + 1013904223u;  // fixed-seed linear congruential generator
  const unsigned part = (random >> 8) % 250'000;
  char text[64];
  std::snprintf(text, sizeof text, "%c%c%07u%-20s%8.2f%2u%c", i % 10 == 0 ? '*' : ' ',
                part % 2 == 0 ? 'p' : 'P', part, "generated part", (part % 10000) * 0.25,
                part % 100, 'A' + static_cast<char>(part % 26));
  return std::vector<std::uint8_t>(text, text + 40);
}

// Creates catalog.dbf with the generated records and catalog.dex on
// upper(partno), both left open in slot 0.
bool CreateCatalog() {
  if (korval::InitLibrary(1, 1, 5) != 0) return false;
  const std::vector<korval::FieldDef> fields = {{"PARTNO", 'C', 8, 0},
                                                {"DESC", 'C', 20, 0},
                                                {"COST", 'N', 8, 2},
                                                {"PKGQTY", 'N', 2, 0},
                                                {"STATUS", 'C', 1, 0}};
  if (korval::CreateTable("catalog.dbf", 5, fields) != 0) return false;
  if (korval::OpenTable("catalog.dbf", 0, 2) != 0) return false;
  std::uint32_t random = kSeed;
  for (int i = 1; i <= kRecords; ++i) {
    korval::RecordNumber n = 0;
    if (korval::AppendRecord(0, GeneratedRecord(i, random), n) != 0) return false;
  }
  std::string expression = "upper(partno)";
  return korval::FlushTable(0, 0) == 0 && korval::CreateIndex("catalog.dex", expression, 0) == 0 &&
         korval::OpenIndex("catalog.dex", 0, 0, 2) == 0;
}

void CloseCatalog() {
  korval::CloseIndex(0);
  korval::CloseTable(0);
  korval::ShutdownLibrary();
}

void BM_RebuildIndexBySort(benchmark::State& state) {
  BenchDirectory directory;
  if (!CreateCatalog()) {
    state.SkipWithError("could not create the table");
    return;
  }
  for (auto _ : state) {
    const korval::StatusCode status = korval::BuildIndexBySort(0, 0, "new.dex");
    if (status != 0) {
      state.SkipWithError(("build failed: " + std::to_string(status)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  CloseCatalog();
}
BENCHMARK(BM_RebuildIndexBySort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackTable(benchmark::State& state) {
  BenchDirectory directory;
  if (!CreateCatalog()) {
    state.SkipWithError("could not create the table");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove("pack.dbf");
    std::filesystem::remove("pack.dex");
    state.ResumeTiming();
    const korval::StatusCode status = korval::PackTable(0, 0, "pack.dbf", "pack.dex");
    if (status != 0) {
      state.SkipWithError(("pack failed: " + std::to_string(status)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  CloseCatalog();
}
BENCHMARK(BM_PackTable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
