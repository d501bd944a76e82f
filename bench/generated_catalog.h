// The generated million-record demonstration table that the bulk and key
// maintenance benchmarks work on, and the temporary directory it lives in.
#ifndef KORVAL_BENCH_GENERATED_CATALOG_H
#define KORVAL_BENCH_GENERATED_CATALOG_H

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korval.h"

namespace korval_bench {

inline constexpr int kRecords = 1'000'000;
inline constexpr std::uint32_t kSeed = 20240305;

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
inline std::vector<std::uint8_t> GeneratedRecord(int i, std::uint32_t& random) {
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
inline bool CreateCatalog() {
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

inline void CloseCatalog() {
  korval::CloseIndex(0);
  korval::CloseTable(0);
  korval::ShutdownLibrary();
}

}  // namespace korval_bench

#endif
