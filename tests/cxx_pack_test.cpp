// pack() and rebuild() of the C++ layer: live records renumbered, every
// index built anew, the files replaced all or none, each name holding its
// old file or its new one at every moment, and the objects still usable,
// also after a failure at any file operation; refusals before anything is
// written; backups, and tables open read-only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cxx_fixture.h"
#include "support/name_watch.h"
#include "support/python_script.h"
#include "support/scratch_directory.h"

namespace korval {
namespace {

using testing::ExpectInStep;
using testing::PartFields;
using testing::ReadWholeFile;

class CxxPackTest : public testing::CxxLayerTest {};

// None of names was deleted or renamed away: each held a file at every moment.
void ExpectNeverWithoutAFile(const std::map<std::string, testing::NameEvents>& events,
                             const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto found = events.find(name);
    if (found == events.end()) continue;
    EXPECT_EQ(found->second.deleted, 0) << name;
    EXPECT_EQ(found->second.movedFrom, 0) << name;
  }
}

// (key, part number) of every entry in key order.
std::vector<std::pair<std::string, std::string>> Entries(const Index& index) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto it = index.begin(); it != index.end(); ++it) {
    entries.emplace_back(std::string(it.key()), std::string(it->text("PARTNO")));
  }
  return entries;
}

TEST_F(CxxPackTest, LiveRecordsAreRenumberedAndEveryIndexFollows) {
  Library library;
  Table table = Table::create(library, "parts.dbf", PartFields());
  Index byPart = Index::create(table, "partno.dex", "upper(partno)");
  Index byDesc = Index::create(table, "desc.dex", "substr(desc,6,3)+partno");
  std::vector<std::string> live;
  for (int i = 0; i < 60; ++i) {
    const std::string partno = "P" + std::to_string((i * 37) % 60);
    table.append(Part(table, partno));
    if (i % 3 == 1) {
      table.erase(static_cast<RecordNumber>(i + 1));
    } else {
      live.push_back(partno);
    }
  }
  pack(table, byPart, byDesc);

  ASSERT_EQ(table.size(), live.size());
  std::vector<std::string> packed;
  for (const Record& record : table) packed.emplace_back(record.text("PARTNO"));
  EXPECT_EQ(packed, live);
  for (const Index* index : {&byPart, &byDesc}) {
    SCOPED_TRACE(index->path());
    const auto entries = Entries(*index);
    EXPECT_EQ(entries.size(), live.size());
    EXPECT_TRUE(std::ranges::is_sorted(entries));
    for (const auto& [key, partno] : entries) {
      EXPECT_EQ(key, index->key_of(Part(table, partno)));
    }
  }
  for (const char* name : {"parts.dbf.$$$", "partno.dex.$$$", "desc.dex.$$$"}) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
  // Still open and in step: a new record gets its keys.
  table.append(Part(table, "NEW"));
  EXPECT_EQ(byPart.find("new")->record_number(), static_cast<RecordNumber>(live.size() + 1));
  EXPECT_EQ(byDesc.size(), live.size() + 1);

  table.close();
  const auto run = testing::RunScript("read_dbf.py", std::filesystem::absolute("parts.dbf"));
  EXPECT_EQ(std::ranges::count_if(
                run.lines, [](const std::string& line) { return line.starts_with("LIVE "); }),
            static_cast<std::ptrdiff_t>(live.size() + 1));
  EXPECT_EQ(std::ranges::count_if(
                run.lines, [](const std::string& line) { return line.starts_with("DELETED "); }),
            0);
}

TEST_F(CxxPackTest, AFailureAtAnyFileOperationLeavesTheOldFilesOrTheNewOnes) {
  const std::vector<std::string> files = {"parts.dbf", "partno.dex", "desc.dex"};
  SweepFailures([&](int failAt) {
    for (const std::string& name : files) std::filesystem::remove(name);
    Library library;
    std::optional<Table> table = Table::create(library, "parts.dbf", PartFields());
    std::optional<Index> byPart = Index::create(*table, "partno.dex", "partno");
    std::optional<Index> byDesc = Index::create(*table, "desc.dex", "desc");
    for (int i = 1; i <= 40; ++i) {
      table->append(Part(*table, "P" + std::to_string(i * 13 % 40)));
      if (i % 4 == 0) table->erase(i);
    }
    testing::NameWatch watch(".");
    ArmFailure(failAt);
    try {
      pack(*table, *byPart, *byDesc);
    } catch (const Error& error) {
      EXPECT_EQ(error.status(), Status::WriteFault) << error.what();
    }
    EndFailure();
    ExpectNeverWithoutAFile(watch.Drain(), files);
    // A failure to open the files again closes the objects; the files are whole.
    if (!table->is_open() || !byPart->is_open() || !byDesc->is_open()) {
      byPart.reset();
      byDesc.reset();
      table.reset();  // one writer at a time, in this program too
      table = Table::open(library, "parts.dbf");
      byPart = Index::open(*table, "partno.dex");
      byDesc = Index::open(*table, "desc.dex");
    }
    const auto deleted = std::ranges::count_if(*table, [](const Record& r) { return r.deleted(); });
    EXPECT_TRUE((table->size() == 40 && deleted == 10) || (table->size() == 30 && deleted == 0))
        << table->size() << " records, " << deleted << " deleted";
    ExpectInStep(*table, *byPart);
    ExpectInStep(*table, *byDesc);
    for (const std::string& name : files) {
      EXPECT_FALSE(std::filesystem::exists(name + ".$$$")) << name;
    }
  });
}

TEST_F(CxxPackTest, AFailedRebuildLeavesTheOldIndexInPlaceAndOpen) {
  SweepFailures([&](int failAt) {
    for (const char* name : {"parts.dbf", "parts.dex"}) std::filesystem::remove(name);
    Library library;
    Table table = Table::create(library, "parts.dbf", PartFields());
    Index index = Index::create(table, "parts.dex", "partno");
    for (int i = 1; i <= 60; ++i) table.append(Part(table, "P" + std::to_string(i * 7 % 60)));
    testing::NameWatch watch(".");
    ArmFailure(failAt);
    try {
      index.rebuild();
    } catch (const Error& error) {
      EXPECT_EQ(error.status(), Status::WriteFault) << error.what();
    }
    EndFailure();
    ExpectNeverWithoutAFile(watch.Drain(), {"parts.dex"});
    if (!index.is_open()) index = Index::open(table, "parts.dex");
    ExpectInStep(table, index);
    EXPECT_FALSE(std::filesystem::exists("parts.dex.$$$"));
  });
}

TEST_F(CxxPackTest, RefusedBeforeAnythingIsWritten) {
  Library library;
  Table table = Table::create(library, "parts.dbf", PartFields());
  Index index = Index::create(table, "parts.dex", "partno");
  Table other = Table::create(library, "other.dbf", PartFields());
  Index otherIndex = Index::create(other, "other.dex", "partno");
  for (const char* partno : {"A", "B"}) table.append(Part(table, partno));
  table.erase(1);
  table.flush();
  const auto before = ReadWholeFile("parts.dbf");

  EXPECT_THROW(pack(table), std::invalid_argument);
  EXPECT_THROW(pack(table, index, index), std::invalid_argument);
  EXPECT_THROW(pack(table, index, otherIndex), std::invalid_argument);
  testing::WriteWholeFile("parts.dex.bak", {1});
  EXPECT_KORVAL_ERROR(pack(table, std::vector<Index*>{&index}, {.backup_suffix = ".bak"}),
                      Status::FileAlreadyExists);
  EXPECT_EQ(ReadWholeFile("parts.dbf"), before);
  EXPECT_FALSE(std::filesystem::exists("parts.dbf.bak"));
  EXPECT_EQ(table.size(), 2u);
}

// The old files are only read: a table and an index opened read-only are
// packed too, and the backups keep every byte of the files as they were.
TEST_F(CxxPackTest, BackupsKeepTheOldFilesAsTheyWereAlsoFromReadOnlyTables) {
  Library library;
  {
    Table table = Table::create(library, "parts.dbf", PartFields());
    Index index = Index::create(table, "parts.dex", "partno");
    for (const char* partno : {"A", "B", "C"}) table.append(Part(table, partno));
    table.erase(2);
  }
  const auto oldTable = ReadWholeFile("parts.dbf");
  const auto oldIndex = ReadWholeFile("parts.dex");
  host_.SetDate(2025, 1, 2);  // a header written now would show another date
  Table table = Table::open(library, "parts.dbf", OpenMode::ReadOnly);
  Index index = Index::open(table, "parts.dex");
  pack(table, std::vector<Index*>{&index}, {.backup_suffix = ".bak"});

  EXPECT_TRUE(table.read_only());
  EXPECT_EQ(table.size(), 2u);
  ExpectInStep(table, index);
  EXPECT_EQ(ReadWholeFile("parts.dbf.bak"), oldTable);
  EXPECT_EQ(ReadWholeFile("parts.dex.bak"), oldIndex);
  EXPECT_KORVAL_ERROR(table.erase(1), Status::AccessDenied);
}

}  // namespace
}  // namespace korval
