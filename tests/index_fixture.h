// Shared by the index tests: the demonstration table opened in table slot 0,
// an index on it in index slot 0, records with chosen part numbers, and the
// header bytes of an index file.
#ifndef KORVAL_TESTS_INDEX_FIXTURE_H
#define KORVAL_TESTS_INDEX_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korval.h"
#include "support/scratch_directory.h"
#include "table_fixture.h"

namespace korval::testing {

// A demonstration record with the given part number and description; the
// numeric fields and the status are fixed.
inline std::vector<std::uint8_t> PartRecord(std::string_view partno, std::string_view desc = "") {
  std::string text = " ";
  text += std::string(partno.substr(0, 8)) +
          std::string(8 - std::min<std::size_t>(partno.size(), 8), ' ');
  text += std::string(desc.substr(0, 20)) +
          std::string(20 - std::min<std::size_t>(desc.size(), 20), ' ');
  text += "    1.25 3A";
  return Bytes(text);
}

// An engine key: the user key followed by a sequence number, high byte first.
inline std::string EngineKey(std::string_view userKey, int sequence) {
  std::string key(userKey);
  key.push_back(static_cast<char>((sequence >> 8) & 0xFF));
  key.push_back(static_cast<char>(sequence & 0xFF));
  return key;
}

// The part number padded to the 8-byte user key of UPPER(PARTNO).
inline std::string UserKey(std::string_view partno) {
  std::string key(partno);
  key.resize(8, ' ');
  return key;
}

class IndexTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    CreateAndOpenDemo();
  }

  // Creates catalog.dex on the expression and opens it into index slot 0.
  void CreateAndOpenIndex(std::string expression = "upper(partno)",
                          const char* name = "catalog.dex") {
    ASSERT_EQ(CreateIndex(name, expression, 0), 0) << expression;
    ASSERT_EQ(OpenIndex(name, 0, 0, 2), 0) << expression;
  }

  // Appends a record and adds its key to index slot 0; returns its number.
  RecordNumber AppendWithKey(std::string_view partno, std::string_view desc = "") {
    const auto record = PartRecord(partno, desc);
    RecordNumber n = 0;
    EXPECT_EQ(AppendRecord(0, record, n), 0);
    EXPECT_EQ(AddKey(0, n, record), 0) << partno;
    return n;
  }

  static std::vector<std::uint8_t> FileBytes(const char* name = "catalog.dex") {
    return ReadWholeFile(name);
  }

  // The record numbers met walking index 0 forward with NextKey from the start.
  static std::vector<RecordNumber> WalkForward() {
    std::vector<RecordNumber> numbers;
    std::string key;
    RecordNumber n = 0;
    for (StatusCode s = FirstKey(0, key, n); s == 0; s = NextKey(0, key, n)) numbers.push_back(n);
    return numbers;
  }
};

// Little-endian reads of file fields, for checking bytes on disk.
inline unsigned U16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<unsigned>(bytes.at(at)) | (static_cast<unsigned>(bytes.at(at + 1)) << 8);
}
inline unsigned U24At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return U16At(bytes, at) | (static_cast<unsigned>(bytes.at(at + 2)) << 16);
}

}  // namespace korval::testing

#endif
