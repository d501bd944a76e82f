/*
 * Tests making, opening, flushing, copying and closing index files, mostly by reading the file
 * back with FileBytes and comparing its bytes. They pin down the 512-byte header page and the
 * empty root, how the key expression sets the stored key length and entries per page, which
 * requests are refused before any file exists, and how a refused open leaves its slot. A count of
 * open descriptors, taken before and after, shows that no refusal or injected file fault leaves a
 * handle open, while TestHost counts and fails single file operations.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "index_fixture.h"
#include "korval.h"
#include "support/test_host.h"

namespace korval {
namespace {

using testing::IndexTest;
using testing::ReadWholeFile;
using testing::U16At;
using testing::U24At;
using testing::WriteWholeFile;

using Bytes = std::vector<std::uint8_t>;

// Counts the process's open descriptors through /proc/self/fd; the iterator's own descriptor is
// counted on every call, so only comparisons between two counts are meaningful.
int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// True when index slot 0 is free the way a refused open must leave it.
bool SlotIsFree(IndexHandle handle) {
  // Reads the library's slot row directly: a free slot is out of use and keeps no file handle.
  const detail::IndexSlot* slot = detail::IndexRow(handle);
  return slot->inUse == 0 && slot->dosHandle == 0;
}

class IndexFilesTest : public IndexTest {
 protected:
  // Rewrites catalog.dex with `change` applied to its bytes.
  static void Patch(const std::function<void(Bytes&)>& change, const char* name = "catalog.dex") {
    Bytes bytes = ReadWholeFile(name);
    change(bytes);
    WriteWholeFile(name, bytes);
  }
  // The expression field is header bytes 24 to 127: it is filled with spaces, then the text and a
  // NUL are written, the padding CreateIndex itself uses; the text must stay under 104 characters
  // or the NUL lands past the field.
  static void PutExpression(Bytes& bytes, std::string_view expression) {
    std::fill(bytes.begin() + 24, bytes.begin() + 128, ' ');
    std::copy(expression.begin(), expression.end(), bytes.begin() + 24);
    bytes[24 + expression.size()] = 0;
  }
};

TEST_F(IndexFilesTest, NewIndexHoldsTheHeaderPageAndAnEmptyRoot) {
  std::string expression = "upper(partno)";
  // CreateIndex upper-cases the caller's string in place, as the next line shows.
  ASSERT_EQ(CreateIndex("catalog.dex", expression, 0), 0);
  EXPECT_EQ(expression, "UPPER(PARTNO)");
  const Bytes file = FileBytes();
  // Two pages: the header and the root.
  ASSERT_EQ(file.size(), 1024u);
  EXPECT_EQ(file[0], '0');
  EXPECT_EQ(U16At(file, 1), 1u);  // root page
  EXPECT_EQ(U24At(file, 3), 1u);  // key counter: the sentinel alone
  EXPECT_EQ(U16At(file, 6), 0u);  // reserved word
  EXPECT_EQ(U16At(file, 8), 2u);  // next free page
  EXPECT_EQ(file[10], 10);        // 8-byte user key + 2-byte suffix
  EXPECT_EQ(file[11], 33);        // 509 div 15
  // Header bytes 12 to 23 are all zero.
  EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 24), Bytes(12, 0));
  const std::string stored(file.begin() + 24, file.begin() + 128);
  // 13 characters, a NUL and 90 spaces fill the 104 bytes of the field.
  EXPECT_EQ(stored, std::string("UPPER(PARTNO)") + '\0' + std::string(90, ' '));
  const std::string placeholder(file.begin() + 128, file.begin() + 160);
  // Bytes 128 to 159: 14 characters, a NUL and 17 spaces, 32 bytes in all.
  EXPECT_EQ(placeholder, std::string(".\\FILENAME.DBF") + '\0' + std::string(17, ' '));
  // Bytes 160 to 477, 318 of them, are zero, before a CR LF, printable text and a closing 0x1A.
  EXPECT_EQ(Bytes(file.begin() + 160, file.begin() + 478), Bytes(318, 0));
  EXPECT_EQ(file[478], 0x0D);
  EXPECT_EQ(file[479], 0x0A);
  for (std::size_t i = 480; i < 511; ++i) EXPECT_TRUE(file[i] >= 0x20 && file[i] < 0x7F) << i;
  EXPECT_EQ(file[511], 0x1A);
  // The empty root holds one entry, the sentinel, and every other byte of the page is zero.
  Bytes root(512, 0);
  root[0] = 1;
  EXPECT_EQ(Bytes(file.begin() + 512, file.end()), root);
}

// The stored key length is the user key length plus 2, and entries per page are 509 divided by the
// stored length plus 5: a 1-byte key stores 3 and gives 509 / 8 = 63, a 62-byte key stores 64 and
// gives 509 / 69 = 7.
TEST_F(IndexFilesTest, KeyLengthAndEntriesPerPageFollowTheExpression) {
  struct Case {
    std::string expression;
    int storedKeyLength;
    int maxEntries;
  };
  const Case cases[] = {
      {"substr(partno,1,1)", 3, 63},
      {"upper(partno)", 10, 33},
      {"partno+desc", 30, 14},
      {"desc+desc+desc+substr(partno,1,2)", 64, 7},
      // Literal segments with the flags the compiler itself writes.
      {"partno+'@30:2'", 12, 29},
      {"'a1:8'", 10, 33},
  };
  // The file is removed each round because CreateIndex refuses a file that already exists.
  for (Case c : cases) {
    std::filesystem::remove("k.dex");
    ASSERT_EQ(CreateIndex("k.dex", c.expression, 0), 0) << c.expression;
    const Bytes file = FileBytes("k.dex");
    EXPECT_EQ(file[10], c.storedKeyLength) << c.expression;
    EXPECT_EQ(file[11], c.maxEntries) << c.expression;
  }
}

TEST_F(IndexFilesTest, CreateRefusesExpressionsBeforeWritingAnything) {
  struct Case {
    std::string expression;
    StatusCode status;
  };
  // Empty text, 104 characters with no room for the NUL, a 68-byte key, an unknown field, a broken
  // call, a segment past the record's end, a descriptor too long, embedded NULs and unknown
  // segment flags are all refused.
  const Case cases[] = {
      {"", Status::KeyExpressionRejected},
      {"UPPER(PARTNO)" + std::string(91, ' '), Status::KeyExpressionRejected},  // 104 characters
      {"partno+desc+desc+desc", Status::KeyLengthOutOfRange},                   // 68 bytes
      {"upper(nosuch)", Status::KeyExpressionRejected},
      {"upper(partno", Status::KeyExpressionRejected},
      {"'@38:3'", Status::KeyExpressionRejected},  // a literal segment past the record's end
      // Ten one-byte fields: a descriptor that with its NUL exceeds 64 characters.
      {"status+status+status+status+status+status+status+status+status+status",
       Status::KeyExpressionRejected},
      // A NUL would cut the stored expression short of what was compiled.
      {std::string("desc\0+partno", 12), Status::KeyExpressionRejected},
      {std::string("partno\0", 7), Status::KeyExpressionRejected},
      // Flags other than "@" (copy) and "A" (fold): ":" would be read as a
      // separator, a digit as part of the offset.
      {"':11:1'", Status::KeyExpressionRejected},
      {"partno+'19:2'", Status::KeyExpressionRejected},
      {"'B1:8'", Status::KeyExpressionRejected},
  };
  for (Case c : cases) {
    std::string expression = c.expression;
    EXPECT_EQ(CreateIndex("refused.dex", expression, 0), c.status) << c.expression;
    // A refused create leaves no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists("refused.dex")) << c.expression;
  }
  std::string expression = "upper(partno)";
  // Table slot 1 holds nothing and table handle 2 is out of range; both are refused before the
  // string is upper-cased.
  EXPECT_EQ(CreateIndex("refused.dex", expression, 1), Status::SlotNotInUse);
  EXPECT_EQ(CreateIndex("refused.dex", expression, 2), Status::HandleOutOfRange);
  EXPECT_EQ(expression, "upper(partno)");  // the table check comes before the upper-casing
  EXPECT_FALSE(std::filesystem::exists("refused.dex"));
}

TEST_F(IndexFilesTest, ALongestExpressionPutsItsNulDirectlyBeforeThePlaceholder) {
  // 103 characters plus the NUL fill bytes 24 to 127 exactly.
  std::string expression = "upper(partno)" + std::string(90, ' ');  // 103 characters
  ASSERT_EQ(CreateIndex("catalog.dex", expression, 0), 0);
  const Bytes file = FileBytes();
  EXPECT_EQ(std::string(file.begin() + 24, file.begin() + 127),
            "UPPER(PARTNO)" + std::string(90, ' '));
  EXPECT_EQ(file[127], 0);
  EXPECT_EQ(file[128], '.');
  ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  std::string text;
  EXPECT_EQ(GetKeyExpression(0, text), 0);
  // The reported expression leaves out the 90 trailing spaces.
  EXPECT_EQ(text, "UPPER(PARTNO)");
}

TEST_F(IndexFilesTest, SecondCreateAnswers230AndLeavesTheFileAlone) {
  CreateAndOpenIndex();
  AppendWithKey("A1");
  ASSERT_EQ(CloseIndex(0), 0);
  const Bytes before = FileBytes();
  std::string expression = "upper(desc)";
  // CreateIndex refuses an existing file and writes nothing to it.
  EXPECT_EQ(CreateIndex("catalog.dex", expression, 0), Status::FileAlreadyExists);
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(IndexFilesTest, OpenReportsTheExpressionTheDescriptorAndAnUnsetCursor) {
  CreateAndOpenIndex();
  std::string text;
  EXPECT_EQ(GetKeyExpression(0, text), 0);
  EXPECT_EQ(text, "UPPER(PARTNO)");
  EXPECT_EQ(GetKeyDescriptorText(0, text), 0);
  // The descriptor is reported with its closing NUL, 7 characters in all.
  EXPECT_EQ(text, std::string("'A1:8'\0", 7));
  std::int16_t userKeyLength = 0;
  std::int32_t keyCount = -1;
  FileHandle file = 0;
  EXPECT_EQ(CheckIndexHandle(0, userKeyLength, keyCount, file), 0);
  EXPECT_EQ(userKeyLength, 8);
  // The header counter is 1 for the sentinel alone, but the reported key count leaves the sentinel
  // out.
  EXPECT_EQ(keyCount, 0);
  EXPECT_GE(file, 5);
  EXPECT_EQ(GetCurrentKey(0, text), 0);
  // With no current key the answer is blanks as long as the stored key, 10 here.
  EXPECT_EQ(text, std::string(10, ' '));
  CursorStateInfo info;
  // A nonzero starting depth shows that GetCursorState overwrites the field.
  info.pathDepth = 9;
  EXPECT_EQ(GetCursorState(0, info), 0);
  EXPECT_EQ(info.bufferedPage, 0);
  EXPECT_EQ(info.currentPage, 0);
  EXPECT_EQ(info.currentPosition, 0);
  EXPECT_EQ(info.cursorBefore, 0);
  EXPECT_EQ(info.pathDepth, 0);
  EXPECT_EQ(info.pathStack, std::string(40, '\0'));

  ASSERT_EQ(CloseIndex(0), 0);
  // After a close both text getters still answer 0 but give empty text, while a second close is
  // refused.
  EXPECT_EQ(GetKeyExpression(0, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(GetKeyDescriptorText(0, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(CloseIndex(0), Status::SlotNotInUse);
  text = "unchanged";
  EXPECT_EQ(GetKeyExpression(7, text), Status::HandleOutOfRange);
  EXPECT_EQ(GetKeyDescriptorText(-1, text), Status::HandleOutOfRange);
  // Refused calls leave the caller's text untouched.
  EXPECT_EQ(text, "unchanged");
}

TEST_F(IndexFilesTest, HeaderInfoFollowsTheOpenIndexAndMatchesWhatCloseWrites) {
  CreateAndOpenIndex();
  IndexHeaderInfo info;
  ASSERT_EQ(GetIndexHeader(0, info), 0);
  EXPECT_EQ(info.rootPage, 1);
  EXPECT_EQ(info.keyCounter, 1);
  EXPECT_EQ(info.nextFreePage, 2);
  EXPECT_EQ(info.keyLength, 10);
  EXPECT_EQ(info.maxEntries, 33);
  // Enough keys to split the root: the new root lives in memory until close.
  for (int i = 0; i < 40; ++i) AppendWithKey("P" + std::to_string(100 + i));
  // Key counter 41 is 40 keys and the sentinel; the split root is already reported before anything
  // reaches the disk.
  ASSERT_EQ(GetIndexHeader(0, info), 0);
  EXPECT_EQ(info.keyCounter, 41);
  EXPECT_NE(info.rootPage, 1);
  ASSERT_EQ(CloseIndex(0), 0);
  const auto bytes = FileBytes();
  // Close writes the same root, counter and next free page that GetIndexHeader reported from
  // memory.
  EXPECT_EQ(U16At(bytes, 1), info.rootPage);
  EXPECT_EQ(U24At(bytes, 3), static_cast<unsigned>(info.keyCounter));
  EXPECT_EQ(U16At(bytes, 8), info.nextFreePage);

  IndexHeaderInfo untouched;
  untouched.rootPage = 77;
  EXPECT_EQ(GetIndexHeader(0, untouched), Status::SlotNotInUse);
  EXPECT_EQ(GetIndexHeader(5, untouched), Status::HandleOutOfRange);
  // Refused calls leave the caller's structure untouched.
  EXPECT_EQ(untouched.rootPage, 77);
}

TEST_F(IndexFilesTest, OpenChecksLibraryTableAndSlotBeforeTouchingTheFile) {
  CreateAndOpenIndex();
  testing::TestHost host;
  EXPECT_EQ(OpenIndex("catalog.dex", 0, 0, 2), Status::SlotInUse);
  EXPECT_EQ(OpenIndex("catalog.dex", 2, 0, 2), Status::HandleOutOfRange);
  EXPECT_EQ(OpenIndex("catalog.dex", -1, 0, 2), Status::HandleOutOfRange);
  EXPECT_EQ(OpenIndex("catalog.dex", 1, 1, 2), Status::SlotNotInUse);  // table slot 1 is free
  // TestHost counts file operations from its construction: the slot, handle and table checks
  // touched no file.
  EXPECT_EQ(host.FileOperations(), 0);
  EXPECT_EQ(OpenIndex("missing.dex", 1, 0, 2), Status::FileNotFound);
  // A missing file leaves slot 1 free.
  EXPECT_TRUE(SlotIsFree(1));
}

// How a refused open leaves the slot: free with the file closed, or open
// without a usable descriptor until CloseIndex.
struct OpenRefusal {
  const char* what;
  std::function<void(Bytes&)> damage;
  StatusCode status;
  // True when the refused open keeps the slot in use until CloseIndex.
  bool slotStaysOpen;
  // What GetKeyDescriptorText answers after the refusal: empty, or the compile error text.
  std::string descriptorText;
};

TEST_F(IndexFilesTest, RefusedOpensLeaveTheSlotAsDocumented) {
  const std::vector<OpenRefusal> cases = {
      {"data file", [](Bytes& b) { b[0] = 3; }, Status::NotAnIndexFile, false, ""},
      {"header cut short", [](Bytes& b) { b.resize(11); }, Status::ShortTransfer, false, ""},
      {"key length 2",
       [](Bytes& b) {
         // 509 / 7 = 72 keeps entries per page consistent, so only the key length of 2 is refused.
         b[10] = 2;
         b[11] = 72;
       },
       Status::IndexDamaged, false, ""},
      {"key length 65",
       [](Bytes& b) {
         b[10] = 65;
         // Likewise 509 / 70 = 7 fits a 65-byte key, which is refused for its length alone.
         b[11] = 7;
       },
       Status::IndexDamaged, false, ""},
      {"entries per page", [](Bytes& b) { b[11] = 34; }, Status::IndexDamaged, false, ""},
      {"expression cut short", [](Bytes& b) { b.resize(100); }, Status::ShortTransfer, true, ""},
      {"no NUL in the expression",
       [](Bytes& b) { std::fill(b.begin() + 24, b.begin() + 128, 'X'); },
       Status::KeyExpressionRejected, true, ""},
      {"unknown field", [](Bytes& b) { IndexFilesTest::PutExpression(b, "UPPER(NOSUCH)"); },
       Status::KeyExpressionRejected, true, "ERROR#6"},
      {"segment past the record", [](Bytes& b) { IndexFilesTest::PutExpression(b, "'@40:1'"); },
       Status::KeyExpressionRejected, true, "ERROR#11"},
      {"unknown segment flag", [](Bytes& b) { IndexFilesTest::PutExpression(b, "':11:1'"); },
       Status::KeyExpressionRejected, true, "ERROR#12"},
      {"descriptor too long",
       [](Bytes& b) {
         IndexFilesTest::PutExpression(
             b, "STATUS+STATUS+STATUS+STATUS+STATUS+STATUS+STATUS+STATUS+STATUS+STATUS");
       },
       Status::KeyExpressionRejected, true, "LEN(KEYatpos$) > MAXATLEN"},
  };
  std::string expression = "upper(partno)";
  ASSERT_EQ(CreateIndex("catalog.dex", expression, 0), 0);
  const Bytes good = FileBytes();
  // Baseline taken after CreateIndex, which opened no slot.
  const int descriptors = OpenDescriptorCount();
  for (const OpenRefusal& c : cases) {
    Bytes bytes = good;
    c.damage(bytes);
    WriteWholeFile("damaged.dex", bytes);
    EXPECT_EQ(OpenIndex("damaged.dex", 1, 0, 2), c.status) << c.what;
    std::string text = "?";
    // Answers 0 whether slot 1 is open or free, giving empty text for a free slot.
    EXPECT_EQ(GetKeyDescriptorText(1, text), 0);
    EXPECT_EQ(text, c.descriptorText) << c.what;
    if (c.slotStaysOpen) {
      EXPECT_EQ(GetKeyExpression(1, text), 0);
      if (c.descriptorText.empty()) {
        EXPECT_EQ(text, "") << c.what;
      }
      // Without a descriptor every key operation refuses the slot.
      RecordNumber n = 0;
      std::string key;
      // With no descriptor, each key operation answers KeyExpressionRejected rather than touching
      // the tree.
      EXPECT_EQ(FindKey(1, "A", n), Status::KeyExpressionRejected) << c.what;
      EXPECT_EQ(NextKey(1, key, n), Status::KeyExpressionRejected) << c.what;
      EXPECT_EQ(PrevKey(1, key, n), Status::KeyExpressionRejected) << c.what;
      EXPECT_EQ(InsertKey(1, "A", 1), Status::KeyExpressionRejected) << c.what;
      EXPECT_EQ(AddKey(1, 1, testing::PartRecord("A")), Status::KeyExpressionRejected) << c.what;
      EXPECT_EQ(RemoveKey(1, 1, testing::PartRecord("A")), Status::KeyExpressionRejected) << c.what;
      EXPECT_EQ(ReplaceKey(1, 1, testing::PartRecord("A"), testing::PartRecord("B")),
                Status::KeyExpressionRejected)
          << c.what;
      EXPECT_EQ(RewindIndex(1), Status::KeyExpressionRejected) << c.what;
      EXPECT_EQ(FirstRecord(1, 0, std::span<std::uint8_t>()), Status::KeyExpressionRejected)
          << c.what;
      // Only this close frees a slot left open by the refusal.
      EXPECT_EQ(CloseIndex(1), 0) << c.what;
    }
    EXPECT_TRUE(SlotIsFree(1)) << c.what;
    EXPECT_EQ(CloseIndex(1), Status::SlotNotInUse) << c.what;
    // Both ways the damaged file's handle is closed again.
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.what;
  }
}

TEST_F(IndexFilesTest, OpenAgainstATableWithoutTheFieldLeavesTheCompileErrorForInspection) {
  std::string expression = "upper(desc)";
  ASSERT_EQ(CreateIndex("catalog.dex", expression, 0), 0);
  const FieldDef field{"PARTNO", 'C', 8, 0};
  ASSERT_EQ(CreateTable("other.dbf", 1, std::span<const FieldDef>(&field, 1)), 0);
  ASSERT_EQ(OpenTable("other.dbf", 1, 2), 0);
  // The index on DESC is opened against a table that has only PARTNO, so the field is unknown, the
  // same ERROR#6 as an unknown field in the file.
  EXPECT_EQ(OpenIndex("catalog.dex", 0, 1, 2), Status::KeyExpressionRejected);
  std::string text;
  EXPECT_EQ(GetKeyDescriptorText(0, text), 0);
  EXPECT_EQ(text, "ERROR#6");
  EXPECT_EQ(GetKeyExpression(0, text), 0);
  EXPECT_EQ(text, "UPPER(DESC)");
  // The slot stays in use after the refusal, so it must be closed before the next open succeeds.
  EXPECT_EQ(OpenIndex("catalog.dex", 0, 0, 2), Status::SlotInUse);
  EXPECT_EQ(CloseIndex(0), 0);
  EXPECT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
}

TEST_F(IndexFilesTest, CloseWritesOnlyThePersistentHeaderBytes) {
  CreateAndOpenIndex();
  const Bytes created = FileBytes();
  for (int i = 1; i <= 40; ++i) AppendWithKey("P" + std::to_string(1000 + i));
  // Until the close the header on disk still describes the empty index.
  const Bytes open = FileBytes();
  EXPECT_EQ(Bytes(open.begin(), open.begin() + 12), Bytes(created.begin(), created.begin() + 12));
  ASSERT_EQ(CloseIndex(0), 0);
  const Bytes closed = FileBytes();
  EXPECT_EQ(closed[0], '0');
  // 40 keys and the sentinel make 41 entries; page 1 holds at most 33, so the 34th split it into
  // pages 1 and 2 under the new root page 3, and page 4 is next free.
  EXPECT_EQ(U16At(closed, 1), 3u);   // the 34th entry split page 1 and made page 3 the root
  EXPECT_EQ(U24At(closed, 3), 41u);  // 40 keys and the sentinel
  EXPECT_EQ(U16At(closed, 6), 0u);
  EXPECT_EQ(U16At(closed, 8), 4u);
  EXPECT_EQ(closed[10], 10);
  EXPECT_EQ(closed[11], 33);
  // Only header bytes 0 to 11 change at close; the rest of the header page stays as created.
  EXPECT_EQ(Bytes(closed.begin() + 12, closed.begin() + 512),
            Bytes(created.begin() + 12, created.begin() + 512));
  // Four pages: header, two leaves and the root.
  EXPECT_EQ(closed.size(), 4u * 512);
}

TEST_F(IndexFilesTest, CloseFreesTheSlotEvenWhenTheHeaderWriteFails) {
  CreateAndOpenIndex();
  testing::TestHost host;
  // The first file operation after the host is made is the close's header write.
  host.FailFileOperation(1, Status::WriteFault);
  EXPECT_EQ(CloseIndex(0), Status::WriteFault);
  // The slot is freed even though the write failed.
  EXPECT_TRUE(SlotIsFree(0));
  EXPECT_EQ(CloseIndex(0), Status::SlotNotInUse);
}

TEST_F(IndexFilesTest, FlushWritesTheTwelveBytesAndCommitsWithoutClosing) {
  CreateAndOpenIndex();
  for (int i = 1; i <= 3; ++i) AppendWithKey("P" + std::to_string(i));
  const Bytes before = FileBytes();
  {
    testing::TestHost host;
    ASSERT_EQ(FlushIndex(0, 0), 0);
    // Exactly one write, the 12 header bytes, and one sync.
    EXPECT_EQ(host.writes, 1);
    EXPECT_EQ(host.syncs, 1);
  }
  const Bytes flushed = FileBytes();
  // 3 keys and the sentinel.
  EXPECT_EQ(U24At(flushed, 3), 4u);
  EXPECT_EQ(Bytes(flushed.begin() + 12, flushed.end()), Bytes(before.begin() + 12, before.end()));
  RecordNumber n = 0;
  // The index stays open and usable after the flush.
  EXPECT_EQ(FindKey(0, testing::EngineKey(testing::UserKey("P2"), 0), n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(FlushIndex(1, 0), Status::SlotNotInUse);
  EXPECT_EQ(FlushIndex(-1, 0), Status::HandleOutOfRange);
}

TEST_F(IndexFilesTest, EmptyCopyKeepsTheStoredHeaderWithAnEmptyTree) {
  CreateAndOpenIndex();
  for (int i = 1; i <= 40; ++i) AppendWithKey("P" + std::to_string(1000 + i));
  ASSERT_EQ(FlushIndex(0, 0), 0);
  const Bytes source = FileBytes();
  ASSERT_EQ(CreateEmptyIndexCopy(0, "copy.dex"), 0);
  const Bytes copy = FileBytes("copy.dex");
  ASSERT_EQ(copy.size(), 1024u);
  Bytes expected(source.begin(), source.begin() + 512);
  // The copy keeps the source header but resets root page 1, key counter 1 and next free page 2,
  // the values of a newly made index.
  expected[1] = 1, expected[2] = 0;                   // root page
  expected[3] = 1, expected[4] = 0, expected[5] = 0;  // key counter
  expected[8] = 2, expected[9] = 0;                   // next free page
  EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 512), expected);
  EXPECT_EQ(copy[512], 1);
  EXPECT_EQ(Bytes(copy.begin() + 513, copy.end()), Bytes(511, 0));

  // A copy onto an existing file answers DosFileExists, a status other than CreateIndex's
  // FileAlreadyExists.
  EXPECT_EQ(CreateEmptyIndexCopy(0, "copy.dex"), Status::DosFileExists);
  EXPECT_EQ(CreateEmptyIndexCopy(1, "other.dex"), Status::SlotNotInUse);
  EXPECT_EQ(CreateEmptyIndexCopy(5, "other.dex"), Status::HandleOutOfRange);
  ASSERT_EQ(OpenIndex("copy.dex", 1, 0, 2), 0);
  std::string key;
  RecordNumber n = 0;
  EXPECT_EQ(FirstKey(1, key, n), Status::IndexEmpty);
}

// Every file operation of a create or an open, failed in turn, surfaces as
// the operation's status and leaves no file handle behind.
TEST_F(IndexFilesTest, FailingEachFileOperationInTurnIsReportedAndLeaksNoHandle) {
  const int descriptors = OpenDescriptorCount();
  // Fails the nth file operation for n = 1, 2, ...; once the create makes fewer than n operations
  // the failure was never injected, so the create must succeed and the sweep ends.
  for (int n = 1;; ++n) {
    // A file left by a failed round would make the next create answer FileAlreadyExists.
    std::filesystem::remove("sweep.dex");
    testing::TestHost host;
    host.FailFileOperation(n, Status::WriteFault);
    std::string expression = "upper(partno)";
    const StatusCode status = CreateIndex("sweep.dex", expression, 0);
    if (host.FileOperations() < n) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_EQ(status, Status::WriteFault) << "operation " << n;
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << "operation " << n;
  }
  std::string expression = "upper(partno)";
  ASSERT_EQ(CreateIndex("catalog.dex", expression, 0), 0);
  for (int n = 1;; ++n) {
    testing::TestHost host;
    host.FailFileOperation(n, Status::ReadFault);
    const StatusCode status = OpenIndex("catalog.dex", 0, 0, 2);
    const bool failed = host.FileOperations() >= n;
    // Disarmed before any close so that CloseIndex's own write is not the one failed.
    host.Disarm();
    if (!failed) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_EQ(status, Status::ReadFault) << "operation " << n;
    // A failure after the file is open can leave the slot in use, as the refused opens above do,
    // so it is closed before descriptors are counted.
    if (detail::IndexRow(0)->inUse == 1) {
      EXPECT_EQ(CloseIndex(0), 0);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << "operation " << n;
  }
}

}  // namespace
}  // namespace korval
