// One writer at a time through the C++ layer: a second writer, in this
// program or another, is refused with status 32 while readers go on beside
// the writer; pack, rebuild and Index::create wait for nobody and refuse in
// words instead of losing what another program writes. Every case checks
// that the records and keys the writer was told were written are all there.
#include <gtest/gtest.h>

#include <string>

#include "cxx_fixture.h"
#include "support/child_process.h"

namespace korval {
namespace {

using testing::ChildProcess;
using testing::ExpectInStep;
using testing::PartFields;

class CxxSharingTest : public testing::CxxLayerTest {
 protected:
  void SetUp() override {
    CxxLayerTest::SetUp();
    Library library;
    Table table = Table::create(library, "parts.dbf", PartFields());
    static_cast<void>(Index::create(table, "parts.dex", "upper(partno)"));
  }

  // Appends count parts numbered from first through a table and its index.
  static void AppendParts(Table& table, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      table.append(Part(table, "P" + std::to_string(i)));
    }
  }

  // The files afterwards: every part appended, the index in step.
  static void ExpectParts(std::size_t count) {
    Library library;
    Table table = Table::open(library, "parts.dbf");
    Index index = Index::open(table, "parts.dex");
    EXPECT_EQ(table.size(), count);
    ExpectInStep(table, index);
  }
};

TEST_F(CxxSharingTest, ASecondWriterInThisProgramIsRefusedAndReadersGoOn) {
  {
    Library library;
    Table writer = Table::open(library, "parts.dbf");
    Index index = Index::open(writer, "parts.dex");
    AppendParts(writer, 1, 30);
    try {
      static_cast<void>(Table::open(library, "parts.dbf"));
      ADD_FAILURE() << "a second writer was let in";
    } catch (const Error& error) {
      EXPECT_EQ(error.status(), Status::SharingViolation);
      EXPECT_EQ(error.file(), "parts.dbf");
      EXPECT_NE(std::string(error.what()).find("one writer at a time"), std::string::npos)
          << error.what();
    }
    writer.flush();
    Table reader = Table::open(library, "parts.dbf", OpenMode::ReadOnly);
    Index readerIndex = Index::open(reader, "parts.dex");
    EXPECT_EQ(reader.size(), 30u);
    EXPECT_EQ(readerIndex.size(), 30u);
    AppendParts(writer, 31, 30);
  }
  ExpectParts(60);
}

TEST_F(CxxSharingTest, AWriterInAnotherProgramKeepsEveryRecordAndKey) {
  ChildProcess child([](ChildProcess& self) {
    Library library;
    Table table = Table::open(library, "parts.dbf");
    Index index = Index::open(table, "parts.dex");
    AppendParts(table, 1, 100);
    table.flush();
    self.ReachedAndWait();
    AppendParts(table, 101, 100);
    return 0;
  });
  ASSERT_TRUE(child.WaitUntilReached());
  {
    Library library;
    EXPECT_KORVAL_ERROR(Table::open(library, "parts.dbf"), Status::SharingViolation);
    // A reader, as korval reindex and pack open their files.
    Table table = Table::open(library, "parts.dbf", OpenMode::ReadOnly);
    Index index = Index::open(table, "parts.dex");
    EXPECT_EQ(index.size(), 100u);
    EXPECT_KORVAL_ERROR(index.rebuild(), Status::SharingViolation);
    EXPECT_KORVAL_ERROR(pack(table, index), Status::SharingViolation);
    EXPECT_KORVAL_ERROR(Index::create(table, "other.dex", "desc"), Status::SharingViolation);
    EXPECT_FALSE(std::filesystem::exists("other.dex"));
  }
  child.LetGo();
  EXPECT_EQ(child.Join(), 0);
  ExpectParts(200);
}

TEST_F(CxxSharingTest, PackAndRebuildNeedTheFilesToThemselves) {
  Library library;
  Table table = Table::open(library, "parts.dbf");
  Index index = Index::open(table, "parts.dex");
  AppendParts(table, 1, 40);
  table.erase(3);
  {
    // A reader of the index alone is enough to refuse both.
    Table reader = Table::open(library, "parts.dbf", OpenMode::ReadOnly);
    Index readerIndex = Index::open(reader, "parts.dex");
    try {
      pack(table, index);
      ADD_FAILURE() << "pack went on beside a reader";
    } catch (const Error& error) {
      EXPECT_EQ(error.status(), Status::SharingViolation);
      EXPECT_NE(std::string(error.what()).find("pack needs it to itself"), std::string::npos)
          << error.what();
    }
    EXPECT_KORVAL_ERROR(index.rebuild(), Status::SharingViolation);
  }
  // Refused, and still the writer: the holds were given back.
  AppendParts(table, 41, 1);
  EXPECT_KORVAL_ERROR(Table::open(library, "parts.dbf"), Status::SharingViolation);
  pack(table, index);
  EXPECT_EQ(table.size(), 40u);
  index.rebuild();
  // Still the one writer after both.
  EXPECT_KORVAL_ERROR(Table::open(library, "parts.dbf"), Status::SharingViolation);
  ExpectInStep(table, index);
}

// The other program is stopped half-way through its pack or rebuild, which
// holds the files; this program's attempts are refused, and the other one's
// result is sound.
TEST_F(CxxSharingTest, TwoPacksOrTwoRebuildsAtOnceOneIsRefused) {
  {
    Library library;
    Table table = Table::open(library, "parts.dbf");
    AppendParts(table, 1, 300);
    for (RecordNumber n = 2; n <= 300; n += 2) table.erase(n);
  }
  for (const bool packing : {false, true}) {
    SCOPED_TRACE(packing ? "pack" : "rebuild");
    // As korval pack and korval reindex do it.
    const auto run = [packing] {
      Library library;
      Table table = Table::open(library, "parts.dbf", OpenMode::ReadOnly);
      Index index = Index::open(table, "parts.dex");
      if (packing) {
        pack(table, index);
      } else {
        index.rebuild();
      }
    };
    ChildProcess child([&](ChildProcess& self) {
      bool paused = false;
      host_.beforeFileOperation = [&](std::string_view kind, const std::string&) {
        if (kind == "write" && !paused) {
          paused = true;
          self.ReachedAndWait();
        }
      };
      run();
      return 0;
    });
    ASSERT_TRUE(child.WaitUntilReached());
    EXPECT_KORVAL_ERROR(run(), Status::SharingViolation);
    child.LetGo();
    EXPECT_EQ(child.Join(), 0);
  }
  ExpectParts(150);
}

}  // namespace
}  // namespace korval
