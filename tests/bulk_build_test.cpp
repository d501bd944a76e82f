#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bulk_fixture.h"
#include "foundation/byte_codec.h"

namespace korval {
namespace {

using testing::HeaderOf;
using testing::PartNumber;
using testing::ReadWholeFile;
using Bytes = std::vector<std::uint8_t>;

constexpr char kRunsFile[] = "$<RUNS>$.TMP";

// One expected node page entry.
struct Entry {
  std::string userKey;
  std::uint16_t suffix = 0;
  std::uint32_t record = 0;
  std::uint16_t leftChild = 0;
};

Entry Sentinel(std::size_t userKeyLength) { return {std::string(userKeyLength, '\0'), 0, 0, 0}; }

// A node page image: count, entries with their left children, rightmost child.
Bytes NodePage(int storedKeyLength, const std::vector<Entry>& entries, std::uint16_t rightmost) {
  Bytes page(512, 0);
  page[0] = static_cast<std::uint8_t>(entries.size());
  const std::size_t entrySize = static_cast<std::size_t>(storedKeyLength) + 5;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* entry = &page[3 + i * entrySize];
    detail::EncodeU16(entry - 2, entries[i].leftChild);
    std::copy(entries[i].userKey.begin(), entries[i].userKey.end(), entry);
    detail::EncodeU16HighFirst(entry + storedKeyLength - 2, entries[i].suffix);
    detail::EncodeU24(entry + storedKeyLength, entries[i].record);
  }
  detail::EncodeU16(&page[3 + entries.size() * entrySize - 2], rightmost);
  return page;
}

Bytes PageOf(const Bytes& file, int page) {
  return Bytes(file.begin() + page * 512, file.begin() + (page + 1) * 512);
}

class BuildBySortTest : public testing::BulkTest {};

TEST_F(BuildBySortTest, HundredRecordsGiveFourLeavesUnderOneParentByteForByte) {
  AppendDemoRecords(100);
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  const Bytes file = ReadWholeFile("new.dex");
  ASSERT_EQ(file.size(), 6u * 512);
  const auto header = HeaderOf(file);
  EXPECT_EQ(header.rootPage, 5);
  EXPECT_EQ(header.keyCounter, 101u);
  EXPECT_EQ(header.nextFreePage, 6);
  // Every other header byte is the template's.
  Bytes expectedHeader = PageOf(ReadWholeFile("catalog.dex"), 0);
  std::copy(file.begin() + 1, file.begin() + 10, expectedHeader.begin() + 1);
  EXPECT_EQ(PageOf(file, 0), expectedHeader);

  const auto keys = [](int from, int to) {
    std::vector<Entry> entries;
    for (int i = from; i <= to; ++i) entries.push_back({PartNumber(i), 0, std::uint32_t(i), 0});
    return entries;
  };
  std::vector<Entry> first = {Sentinel(8)};
  const auto firstKeys = keys(1, 31);
  first.insert(first.end(), firstKeys.begin(), firstKeys.end());
  EXPECT_EQ(PageOf(file, 1), NodePage(10, first, 0));
  EXPECT_EQ(PageOf(file, 2), NodePage(10, keys(33, 64), 0));
  EXPECT_EQ(PageOf(file, 3), NodePage(10, keys(66, 97), 0));
  EXPECT_EQ(PageOf(file, 4), NodePage(10, keys(99, 99), 0));
  EXPECT_EQ(PageOf(file, 5), NodePage(10,
                                      {{PartNumber(32), 0, 32, 1},
                                       {PartNumber(65), 0, 65, 2},
                                       {PartNumber(98), 0, 98, 3},
                                       {PartNumber(100), 0, 100, 4}},
                                      0));
  EXPECT_FALSE(std::filesystem::exists(kRunsFile));
}

TEST_F(BuildBySortTest, OneRecordGivesASingleRootLeaf) {
  AppendDemoRecords(1);
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  const Bytes file = ReadWholeFile("new.dex");
  ASSERT_EQ(file.size(), 2u * 512);
  const auto header = HeaderOf(file);
  EXPECT_EQ(header.rootPage, 1);
  EXPECT_EQ(header.keyCounter, 2u);
  EXPECT_EQ(header.nextFreePage, 2);
  EXPECT_EQ(PageOf(file, 1), NodePage(10, {Sentinel(8), {PartNumber(1), 0, 1, 0}}, 0));
}

TEST_F(BuildBySortTest, TableWithoutRecordsGivesTheEmptyIndex) {
  ASSERT_EQ(CreateEmptyIndexCopy(0, "empty.dex"), 0);
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  EXPECT_EQ(ReadWholeFile("new.dex"), ReadWholeFile("empty.dex"));
  EXPECT_FALSE(std::filesystem::exists(kRunsFile));
}

TEST_F(BuildBySortTest, AnExistingFileOfTheNewNameIsReplaced) {
  testing::WriteWholeFile("new.dex", Bytes(3000, 7));
  AppendDemoRecords(1);
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  EXPECT_EQ(ReadWholeFile("new.dex").size(), 2u * 512);
}

// With three levels: pages that gave their last entry up keep the child left
// of it as their rightmost child, an internal page that held one entry stays
// behind empty with its leftmost child word, and the root ends with 0.
TEST_F(BuildBySortTest, ThreeLevelsFollowTheLevelByLevelMoves) {
  // partno+desc+desc: 48-byte keys, 53 + 2 bytes per entry, 9 entries per page.
  ASSERT_EQ(CloseIndex(0), 0);
  std::string expression = "partno+desc+desc";
  ASSERT_EQ(CreateIndex("long.dex", expression, 0), 0);
  ASSERT_EQ(OpenIndex("long.dex", 0, 0, 2), 0);
  AppendDemoRecords(85);  // 86 entries: leaves 1..10, level pages 11 (9) and 12 (1), root 13
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  const Bytes file = ReadWholeFile("new.dex");
  ASSERT_EQ(file.size(), 14u * 512);
  const auto header = HeaderOf(file);
  EXPECT_EQ(header.rootPage, 13);
  EXPECT_EQ(header.keyCounter, 86u);
  EXPECT_EQ(header.nextFreePage, 14);

  constexpr std::size_t kStored = 50;
  const auto childLeft = [&](const Bytes& page, std::size_t i) {
    return detail::DecodeU16(&page[3 + i * (kStored + 5) - 2]);
  };
  const auto recordOf = [&](const Bytes& page, std::size_t i) {
    return detail::DecodeU24(&page[3 + i * (kStored + 5) + kStored]);
  };
  const Bytes root = PageOf(file, 13);
  ASSERT_EQ(root[0], 2);
  EXPECT_EQ(recordOf(root, 0), 80u);  // the last entry of page 11, itself the last of leaf 9
  EXPECT_EQ(childLeft(root, 0), 11);
  EXPECT_EQ(recordOf(root, 1), 85u);  // page 12's only entry, with its left child leaf 10
  EXPECT_EQ(childLeft(root, 1), 10);
  EXPECT_EQ(childLeft(root, 2), 0);
  const Bytes level = PageOf(file, 11);
  ASSERT_EQ(level[0], 8);
  EXPECT_EQ(childLeft(level, 8), 9);  // rightmost: the child left of the entry moved up
  Bytes emptied(512, 0);
  emptied[1] = 10;
  EXPECT_EQ(PageOf(file, 12), emptied);
  EXPECT_EQ(PageOf(file, 10)[0], 4);

  ASSERT_EQ(OpenIndex("new.dex", 1, 0, 2), 0);
  const auto forward = testing::WalkForward(1);
  ASSERT_EQ(forward.size(), 85u);
  for (int i = 0; i < 85; ++i) EXPECT_EQ(forward[std::size_t(i)].second, i + 1);
  auto backward = testing::WalkBackward(1);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
}

TEST_F(BuildBySortTest, EqualKeysAreNumberedAndAddKeyContinuesTheNumbers) {
  AppendParts({"SAME", "OTHER", "same", "SAME"});
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  ASSERT_EQ(OpenIndex("new.dex", 1, 0, 2), 0);
  RecordNumber n = 0;
  const auto record = testing::PartRecord("Same", 5);
  ASSERT_EQ(AppendRecord(0, record, n), 0);
  ASSERT_EQ(AddKey(1, n, record), 0);
  const auto entries = testing::WalkForward(1);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].first, std::string("OTHER   \0\0", 10));
  std::set<RecordNumber> records;
  for (std::uint16_t i = 0; i < 4; ++i) {
    const std::string& key = entries[i + 1u].first;
    EXPECT_EQ(key.substr(0, 8), "SAME    ");
    EXPECT_EQ(detail::DecodeU16HighFirst(reinterpret_cast<const std::uint8_t*>(&key[8])), i);
    records.insert(entries[i + 1u].second);
  }
  EXPECT_EQ(records, (std::set<RecordNumber>{1, 3, 4, 5}));
  EXPECT_EQ(entries[4].second, 5);
}

TEST_F(BuildBySortTest, RecordsMarkedDeletedAreIndexedAsWell) {
  AppendDemoRecords(40);
  for (RecordNumber n = 1; n <= 40; ++n) ASSERT_EQ(MarkRecordDeleted(0, n), 0);
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  ASSERT_EQ(OpenIndex("new.dex", 1, 0, 2), 0);
  EXPECT_EQ(testing::WalkForward(1).size(), 40u);
}

TEST_F(BuildBySortTest, KeysBeginningWithByteZeroOrHighValueAreRefused) {
  const std::string firstBytes[] = {std::string(1, '\0'), std::string(1, '\xFF')};
  for (const std::string& first : firstBytes) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(first[0])));
    ASSERT_EQ(CloseIndex(0), 0);
    ASSERT_EQ(CloseTable(0), 0);
    std::filesystem::remove("catalog.dbf");
    CreateAndOpenDemo();
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
    AppendParts({"GOOD", first + "BAD", "ALSO"});
    EXPECT_EQ(BuildIndexBySort(0, 0, "new.dex"), Status::BadKeyArgument);
  }
}

// Every refusal comes before any file is touched: an existing file of the
// new name and a runs file left behind stay as they were.
TEST_F(BuildBySortTest, RefusesBadHandlesAndRecordLengthsBeforeTouchingAnyFile) {
  AppendDemoRecords(3);
  const Bytes target = {1, 2, 3};
  const Bytes leftover = {4, 5};
  auto expectFilesUntouched = [&] {
    EXPECT_EQ(ReadWholeFile("target.dex"), target);
    EXPECT_EQ(ReadWholeFile("$<RUNS>$.TMP"), leftover);
  };
  testing::WriteWholeFile("target.dex", target);
  testing::WriteWholeFile("$<RUNS>$.TMP", leftover);
  const struct {
    IndexHandle index;
    TableHandle table;
    StatusCode expected;
  } cases[] = {{5, 0, Status::HandleOutOfRange},
               {1, 0, Status::SlotNotInUse},
               {0, 5, Status::HandleOutOfRange},
               {0, 1, Status::SlotNotInUse},
               {0, -1, Status::HandleOutOfRange}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index * 10 + c.table);
    EXPECT_EQ(BuildIndexBySort(c.index, c.table, "target.dex"), c.expected);
    expectFilesUntouched();
  }
  TableHeaderInfo header;
  ASSERT_EQ(GetTableHeader(0, header), 0);
  header.recordLength = 0;
  ASSERT_EQ(SetTableHeader(0, header), 0);
  EXPECT_EQ(BuildIndexBySort(0, 0, "target.dex"), Status::RecordLengthOutOfRange);
  expectFilesUntouched();
}

// Writes a data file of count copies of record behind the header that
// CreateTable gives for fields, without a record-by-record append.
void WriteTableOfCopies(const char* name, const std::vector<FieldDef>& fields,
                        const std::string& record, std::uint32_t count) {
  ASSERT_EQ(CreateTable(name, static_cast<std::int16_t>(fields.size()), fields), 0);
  Bytes file = ReadWholeFile(name);
  file.pop_back();  // the end-of-file byte goes after the records
  detail::EncodeU32(&file[4], count);
  file.reserve(file.size() + record.size() * count + 1);
  for (std::uint32_t i = 0; i < count; ++i) file.insert(file.end(), record.begin(), record.end());
  file.push_back(0x1A);
  testing::WriteWholeFile(name, file);
}

class BuildBySortLimits : public testing::TableTest {
 protected:
  void OpenWithIndex(const char* table) {
    ASSERT_EQ(OpenTable(table, 0, 2), 0);
    std::string expression = "upper(partno)";
    ASSERT_EQ(CreateIndex("limits.dex", expression, 0), 0);
    ASSERT_EQ(OpenIndex("limits.dex", 0, 0, 2), 0);
  }
};

// The duplicate suffix has 16 bits: 65536 equal keys take 0..65535, one more
// would wrap onto 0 and is refused instead.
TEST_F(BuildBySortLimits, MoreThan65536EqualKeysAreRefused) {
  WriteTableOfCopies("same.dbf", testing::DemoFields(),
                     std::string(reinterpret_cast<const char*>(testing::DemoRecord(1).data()), 40),
                     65536);
  OpenWithIndex("same.dbf");
  ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
  ASSERT_EQ(OpenIndex("new.dex", 1, 0, 2), 0);
  std::string key;
  RecordNumber record = 0;
  ASSERT_EQ(LastKey(1, key, record), 0);
  EXPECT_EQ(key, PartNumber(1) + "\xFF\xFF");
  ASSERT_EQ(CloseIndex(1), 0);

  RecordNumber n = 0;
  ASSERT_EQ(AppendRecord(0, testing::DemoRecord(1), n), 0);
  EXPECT_EQ(BuildIndexBySort(0, 0, "new.dex"), Status::DuplicateKey);
}

// Pages are numbered up to 65534. With 4-byte keys (46 entries a page),
// 2948967 keys need exactly 65534 pages and one key more is refused before
// the runs are made.
TEST_F(BuildBySortLimits, AnIndexBeyondPage65534IsRefusedBeforeTheRuns) {
  WriteTableOfCopies("many.dbf", {{"PARTNO", 'C', 4, 0}}, " abcd", 2948968);
  OpenWithIndex("many.dbf");
  EXPECT_EQ(BuildIndexBySort(0, 0, "new.dex"), Status::InvalidPageNumber);
  EXPECT_FALSE(std::filesystem::exists(kRunsFile));
  EXPECT_EQ(std::filesystem::file_size("new.dex"), 1024u);
}

// Keys of one value in every record: the merge then delivers the runs one
// after the other, so the first runLength entries hold records 1..runLength.
// The run length follows from the memory tier (record length 39, E = 13).
TEST(BuildBySortTiers, FreeMemoryChoosesTheBufferSizes) {
  struct Case {
    std::uint32_t freeMemory;
    StatusCode status;
    int runLength;
  };
  const Case cases[] = {
      {147457, 0, 4200},
      {147456, 0, 4200},
      {114689, 0, 4200},  // 840 records per read, 5 reads
      {114688, 0, 4935},
      {86017, 0, 4935},  // 105 per read, 47 reads
      {86016, 0, 840},
      {40000, 0, 840},
      {32768, 0, 840},  // 944 elements sort: 8 reads
      {32767, Status::NotEnoughMemory, 0},
  };
  testing::ScratchDirectory scratch;
  testing::TestHost host;
  testing::ResetLibraryState();
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  const std::vector<FieldDef> fields = {{"PARTNO", 'C', 8, 0}, {"DESC", 'C', 30, 0}};
  ASSERT_EQ(CreateTable("same.dbf", 2, fields), 0);
  ASSERT_EQ(OpenTable("same.dbf", 0, 2), 0);
  std::string expression = "upper(partno)";
  ASSERT_EQ(CreateIndex("same.dex", expression, 0), 0);
  ASSERT_EQ(OpenIndex("same.dex", 0, 0, 2), 0);
  constexpr int kRecords = 6000;
  const std::string record = " SAME    " + std::string(30, 'x');
  for (int i = 0; i < kRecords; ++i) {
    RecordNumber n = 0;
    ASSERT_EQ(AppendRecord(0, testing::Bytes(record), n), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeMemory);
    host.SetFreeMemory(c.freeMemory);
    std::filesystem::remove("new.dex");
    ASSERT_EQ(BuildIndexBySort(0, 0, "new.dex"), c.status);
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists("new.dex"));
      continue;
    }
    ASSERT_EQ(OpenIndex("new.dex", 1, 0, 2), 0);
    const auto entries = testing::WalkForward(1);
    ASSERT_EQ(CloseIndex(1), 0);
    ASSERT_EQ(entries.size(), std::size_t{kRecords});
    RecordNumber highestOfFirstRun = 0;
    for (int i = 0; i < c.runLength; ++i) {
      highestOfFirstRun = std::max(highestOfFirstRun, entries[std::size_t(i)].second);
    }
    EXPECT_EQ(highestOfFirstRun, c.runLength);
    EXPECT_GT(entries[std::size_t(c.runLength)].second, c.runLength);
  }
  testing::ResetLibraryState();
}

// Where the runs file goes: a build refused on its last record leaves it
// behind; a successful one removes it, also one left by an earlier build.
TEST_F(BuildBySortTest, RunsFileLivesInTheKortmpDirectory) {
  std::filesystem::create_directory("tmpdir");
  struct Case {
    std::optional<std::string> kortmp;
    std::string runsFile;
  };
  const Case cases[] = {
      {std::nullopt, kRunsFile},
      {"", kRunsFile},
      {"tmpdir", std::string("tmpdir/") + kRunsFile},
      {"tmpdir/", std::string("tmpdir/") + kRunsFile},
      {"tmpdir\\", std::string("tmpdir\\") + kRunsFile},  // the separator is kept as given
  };
  AppendDemoRecords(20);
  RecordNumber last = 0;
  ASSERT_EQ(AppendRecord(0, testing::PartRecord("\xFF", 21), last), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runsFile);
    host_.SetEnvironment("KORTMP", c.kortmp);
    ASSERT_EQ(UpdateRecord(0, last, testing::PartRecord("\xFF", 21)), 0);
    EXPECT_EQ(BuildIndexBySort(0, 0, "new.dex"), Status::BadKeyArgument);
    EXPECT_TRUE(std::filesystem::exists(c.runsFile));
    ASSERT_EQ(UpdateRecord(0, last, testing::DemoRecord(21)), 0);
    EXPECT_EQ(BuildIndexBySort(0, 0, "new.dex"), 0);
    EXPECT_FALSE(std::filesystem::exists(c.runsFile));
  }
  EXPECT_TRUE(std::filesystem::is_empty("tmpdir"));
}

// The same table indexed by sort and key by key: the walks deliver the same
// user keys in the same order, and each user key the same records (the sort
// numbers equal keys in its own order, so only the sets must agree).
struct EquivalenceCase {
  const char* expression;
  int records;
  std::uint32_t freeMemory;  // small amounts make many short runs
  int distinctParts;
};

class BuildBySortEquivalence : public testing::BulkTest,
                               public ::testing::WithParamInterface<EquivalenceCase> {};

TEST_P(BuildBySortEquivalence, WalksMatchAnIndexBuiltKeyByKey) {
  const EquivalenceCase& c = GetParam();
  const unsigned seed = 1987u + static_cast<unsigned>(c.records);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  ASSERT_EQ(CloseIndex(0), 0);
  std::string expression = c.expression;
  ASSERT_EQ(CreateIndex("add.dex", expression, 0), 0);
  ASSERT_EQ(OpenIndex("add.dex", 0, 0, 2), 0);
  for (int i = 1; i <= c.records; ++i) {
    const int part = static_cast<int>(random() % static_cast<unsigned>(c.distinctParts));
    std::string partNumber = "p" + std::to_string(part * 7919 % 100000);
    if (random() % 2 == 0) partNumber[0] = 'P';  // upper() folds both to one key
    auto record = testing::PartRecord(partNumber, i);
    const std::string desc = "desc " + partNumber.substr(1);
    std::fill(record.begin() + 9, record.begin() + 29, ' ');
    std::copy(desc.begin(), desc.end(), record.begin() + 9);
    RecordNumber n = 0;
    ASSERT_EQ(AppendRecord(0, record, n), 0);
    ASSERT_EQ(AddKey(0, n, record), 0);
  }
  host_.SetFreeMemory(c.freeMemory);
  ASSERT_EQ(BuildIndexBySort(0, 0, "sort.dex"), 0);
  ASSERT_EQ(OpenIndex("sort.dex", 1, 0, 2), 0);

  const auto keyed = testing::WalkForward(0);
  const auto sorted = testing::WalkForward(1);
  ASSERT_EQ(sorted.size(), keyed.size());
  const auto userKeys = [&](const std::vector<testing::WalkedEntry>& entries) {
    std::vector<std::string> keys;
    std::map<std::string, std::set<RecordNumber>> records;
    for (const auto& [key, record] : entries) {
      const std::string user = key.substr(0, key.size() - 2);
      keys.push_back(user);
      records[user].insert(record);
    }
    return std::make_pair(keys, records);
  };
  EXPECT_EQ(userKeys(sorted), userKeys(keyed));
  auto backward = testing::WalkBackward(1);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, sorted);
  // Every entry is found by an exact search, wherever it sits in the tree.
  for (const auto& [key, record] : sorted) {
    RecordNumber found = 0;
    ASSERT_EQ(FindKey(1, key, found), 0);
    EXPECT_EQ(found, record);
  }
}

INSTANTIATE_TEST_SUITE_P(KeyLengthsAndTiers, BuildBySortEquivalence,
                         ::testing::Values(EquivalenceCase{"upper(partno)", 3000, 1u << 30, 400},
                                           EquivalenceCase{"upper(partno)", 3000, 40000, 50},
                                           EquivalenceCase{"partno+desc+desc", 2000, 40000, 300},
                                           EquivalenceCase{"substr(partno,2,1)", 1500, 90000, 10}));

}  // namespace
}  // namespace korval
