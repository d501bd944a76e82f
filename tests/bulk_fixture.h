// Shared by the bulk tests: the demonstration table and its index on
// upper(partno), records with chosen part numbers, walks over an index, and
// the count of open file descriptors for checking that nothing stays open.
#ifndef KORVAL_TESTS_BULK_FIXTURE_H
#define KORVAL_TESTS_BULK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/byte_codec.h"
#include "korval.h"
#include "table_fixture.h"

namespace korval::testing {

// A demonstration record whose PARTNO field is partNumber (blank-padded to 8).
inline std::vector<std::uint8_t> PartRecord(const std::string& partNumber, int i) {
  std::vector<std::uint8_t> record = DemoRecord(i);
  for (std::size_t k = 0; k < 8; ++k) {
    record[1 + k] = k < partNumber.size() ? static_cast<std::uint8_t>(partNumber[k]) : ' ';
  }
  return record;
}

// The part number of DemoRecord(i), which is also its upper-cased key.
inline std::string PartNumber(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "P%07d", i);
  return text;
}

// One index entry as a walk delivers it: engine key (user key and suffix) and record.
using WalkedEntry = std::pair<std::string, RecordNumber>;

// Every entry of an open index in key order, by FirstKey and NextKey.
inline std::vector<WalkedEntry> WalkForward(IndexHandle index) {
  std::vector<WalkedEntry> entries;
  std::string key;
  RecordNumber record = 0;
  for (StatusCode s = FirstKey(index, key, record); s == 0; s = NextKey(index, key, record)) {
    entries.emplace_back(key, record);
  }
  return entries;
}

// Every entry from the last one back to the first, by LastKey and PrevKey.
inline std::vector<WalkedEntry> WalkBackward(IndexHandle index) {
  std::vector<WalkedEntry> entries;
  std::string key;
  RecordNumber record = 0;
  for (StatusCode s = LastKey(index, key, record); s == 0; s = PrevKey(index, key, record)) {
    entries.emplace_back(key, record);
  }
  return entries;
}

// File descriptors the process holds open now.
inline std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Header fields of an index file image.
struct IndexHeaderFields {
  int rootPage = 0;
  std::uint32_t keyCounter = 0;
  int nextFreePage = 0;
};

inline IndexHeaderFields HeaderOf(const std::vector<std::uint8_t>& file) {
  return {detail::DecodeU16(&file[1]), detail::DecodeU24(&file[3]), detail::DecodeU16(&file[8])};
}

// The demonstration table catalog.dbf in table slot 0 and its index
// catalog.dex on upper(partno) in index slot 0.
class BulkTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    CreateAndOpenDemo();
    std::string expression = "upper(partno)";
    ASSERT_EQ(CreateIndex("catalog.dex", expression, 0), 0);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  }

  void AppendParts(const std::vector<std::string>& partNumbers) {
    int i = 0;
    for (const std::string& part : partNumbers) {
      RecordNumber n = 0;
      ASSERT_EQ(AppendRecord(0, PartRecord(part, ++i), n), 0);
    }
  }
};

}  // namespace korval::testing

#endif
