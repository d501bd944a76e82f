// Keeping an index of 1,000,000 keys in step with its table: 100,000
// ReplaceKey calls (every tenth record moved to a new part number), and for
// comparison as many AddKey calls (keys of new records) and RemoveKey calls,
// each iteration on a fresh copy of the sort-built index of the generated
// table; and CheckIndex of that index with its table. Reported: calls per
// second, and the time of one check.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "generated_catalog.h"
#include "korval.h"

namespace {

constexpr int kCalls = 100'000;
using Record = std::vector<std::uint8_t>;

// The table, its sort-built index and the record images of the calls, made
// once for every benchmark of the program.
struct MillionKeys {
  MillionKeys() {
    ready = korval_bench::CreateCatalog() && korval::BuildIndexBySort(0, 0, "sorted.dex") == 0 &&
            korval::CloseIndex(0) == 0;
    Record record(40);
    for (int k = 0; ready && k < kCalls; ++k) {
      const korval::RecordNumber n = 1 + 10 * k;
      ready = korval::ReadRecord(0, n, record) == 0;
      numbers.push_back(n);
      current.push_back(record);
      char part[16];
      std::snprintf(part, sizeof part, "Q%07d", k);
      std::copy(part, part + 8, record.begin() + 1);
      moved.push_back(record);
    }
  }
  ~MillionKeys() { korval_bench::CloseCatalog(); }

  korval_bench::BenchDirectory directory;
  bool ready = false;
  std::vector<korval::RecordNumber> numbers;
  std::vector<Record> current;  // the records as the table holds them
  std::vector<Record> moved;    // the same with a new part number
};

MillionKeys& Shared() {
  static MillionKeys keys;
  return keys;
}

// Runs call(k) for k = 0 .. kCalls - 1 on a fresh copy of the index in
// every iteration; only the calls are timed.
void TimeCalls(benchmark::State& state, const std::function<korval::StatusCode(int)>& call) {
  if (!Shared().ready) {
    state.SkipWithError("could not make the table and its index");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file("sorted.dex", "work.dex",
                               std::filesystem::copy_options::overwrite_existing);
    if (korval::OpenIndex("work.dex", 0, 0, 2) != 0) {
      state.SkipWithError("could not open the index");
      break;
    }
    state.ResumeTiming();
    korval::StatusCode status = 0;
    for (int k = 0; k < kCalls && status == 0; ++k) status = call(k);
    state.PauseTiming();
    korval::CloseIndex(0);
    state.ResumeTiming();
    if (status != 0) {
      state.SkipWithError(("a call failed with status " + std::to_string(status)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ReplaceKey(benchmark::State& state) {
  TimeCalls(state, [](int k) {
    const MillionKeys& keys = Shared();
    const auto i = static_cast<std::size_t>(k);
    return korval::ReplaceKey(0, keys.numbers[i], keys.current[i], keys.moved[i]);
  });
}
BENCHMARK(BM_ReplaceKey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AddKey(benchmark::State& state) {
  TimeCalls(state, [](int k) {
    const auto i = static_cast<std::size_t>(k);
    return korval::AddKey(0, korval_bench::kRecords + 1 + k, Shared().moved[i]);
  });
}
BENCHMARK(BM_AddKey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RemoveKey(benchmark::State& state) {
  TimeCalls(state, [](int k) {
    const MillionKeys& keys = Shared();
    const auto i = static_cast<std::size_t>(k);
    return korval::RemoveKey(0, keys.numbers[i], keys.current[i]);
  });
}
BENCHMARK(BM_RemoveKey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CheckIndexWithTable(benchmark::State& state) {
  if (!Shared().ready || korval::OpenIndex("sorted.dex", 0, 0, 2) != 0) {
    state.SkipWithError("could not make the table and its index");
    return;
  }
  for (auto _ : state) {
    korval::IndexCheckReport report;
    const korval::StatusCode status = korval::CheckIndex(0, 0, report);
    if (status != 0 || report.keys != korval_bench::kRecords) {
      state.SkipWithError(
          ("the check answered " + std::to_string(status) + ": " + report.firstFault).c_str());
      break;
    }
  }
  korval::CloseIndex(0);
  state.SetItemsProcessed(state.iterations() * korval_bench::kRecords);
}
BENCHMARK(BM_CheckIndexWithTable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
