// Rebuild and pack of 1,000,000 generated demonstration records (40-byte
// records: PARTNO 8, DESC 20, COST 8, PKGQTY 2, STATUS 1 after the delete
// flag; part numbers repeat). The table is created once per benchmark in a
// temporary directory; each iteration then rebuilds the index by sort, or
// packs the table with its index. Reported: records per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "generated_catalog.h"
#include "korval.h"

namespace {

using korval_bench::BenchDirectory;
using korval_bench::CloseCatalog;
using korval_bench::CreateCatalog;
using korval_bench::kRecords;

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
