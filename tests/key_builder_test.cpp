/*
 * Checks the key builder from three sides: descriptor parsing into segments, BuildKeyBytes copying
 * record bytes into a fixed key buffer, and the public BuildKey, which works through an index
 * slot. Descriptors are quoted segments, each a flag letter, a record offset and a length. The
 * tests parse them with ParseKeyDescriptor and then feed the segments and a 40-byte demonstration
 * record to BuildKeyBytes. BuildKeyTest marks a slot in use by hand and installs descriptors with
 * SetKeyDescriptor, so BuildKey's handle, descriptor and span checks run without any index file.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "index/key_descriptor.h"
#include "korval.h"
#include "support/library_fixture.h"

namespace korval {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A demonstration record: delete flag, PARTNO 8, DESC 20, COST 8, PKGQTY 2, STATUS 1.
Bytes DemonstrationRecord(std::string_view partno) {
  // The blank at offset 0 is the delete flag, so segment offsets start at 1 and PARTNO is '@1:8'.
  std::string record = " ";
  record += std::string(partno) + std::string(8 - partno.size(), ' ');
  // DESC covers offsets 9 to 28; its two high bytes let the tests check that folding leaves bytes
  // above 127 alone.
  record += "widget, smaller \xE9t\xE9 ";  // 20 bytes, two above 127
  // COST covers offsets 29 to 36, PKGQTY 37 to 38, and STATUS is the lower-case 'a' at offset 39.
  record += "   12.50";
  record += " 6";
  record += "a";
  // Every offset used in these tests assumes exactly this 40-byte layout.
  EXPECT_EQ(record.size(), 40u);
  return ToBytes(record);
}

struct BuiltKey {
  // The builder never returns this value in these tests, so a status that was never set shows up
  // as a mismatch.
  StatusCode status = -99;
  std::array<std::uint8_t, detail::kKeyBufferSize> bytes{};
};

BuiltKey Build(std::string_view descriptor, const Bytes& record) {
  detail::KeySegments segments;
  EXPECT_TRUE(detail::ParseKeyDescriptor(descriptor, segments)) << descriptor;
  BuiltKey key;
  // With 0xAA everywhere, the tests can see which bytes the builder wrote: a successful build
  // zeroes everything past the key, and a refused build leaves byte 0 at 0xAA.
  key.bytes.fill(0xAA);  // whatever the caller's array held before
  key.status = detail::BuildKeyBytes(segments, record, key.bytes);
  return key;
}

// Gives the first length bytes of the key buffer as a string, for comparing the built prefix.
std::string Text(const BuiltKey& key, std::size_t length) {
  return std::string(key.bytes.begin(), key.bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// True when every byte from first to the end of the buffer is zero, which is the builder's padding
// after the key.
bool ZeroFrom(const BuiltKey& key, std::size_t first) {
  for (std::size_t i = first; i < key.bytes.size(); ++i) {
    if (key.bytes[i] != 0) return false;
  }
  return true;
}

TEST(KeyBuilder, FoldsOnlyLowerCaseLettersAndKeepsBlanks) {
  // 'A1:8' folds offsets 1 to 8, so "ab-12x  " becomes "AB-12X  "; the hyphen, digits and blanks
  // stay as they are.
  const BuiltKey key = Build("'A1:8'", DemonstrationRecord("ab-12x"));
  EXPECT_EQ(key.status, 0);
  EXPECT_EQ(Text(key, 8), "AB-12X  ");
  EXPECT_TRUE(ZeroFrom(key, 8));
}

TEST(KeyBuilder, CopiesSegmentsInDescriptorOrderAndLeavesHighBytesAlone) {
  const Bytes record = DemonstrationRecord("ab-12x");
  // Key order follows the descriptor, not the record: STATUS 'a' lands at key position 0 and DESC
  // fills positions 1 to 20, 21 bytes in all.
  const BuiltKey plain = Build("'@39:1''@9:20'", record);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(Text(plain, 21), "awidget, smaller \xE9t\xE9 ");
  const BuiltKey folded = Build("'A39:1''A9:20'", record);
  EXPECT_EQ(Text(folded, 21), "AWIDGET, SMALLER \xE9T\xE9 ");
  EXPECT_TRUE(ZeroFrom(folded, 21));
}

// 'C' (0x43) has bit zero set as 'A' (0x41) does, so it folds; 'B' (0x42) has it clear and copies
// unchanged.
TEST(KeyBuilder, AnyFlagWithBitZeroSetFolds) {
  const Bytes record = DemonstrationRecord("abc");
  EXPECT_EQ(Text(Build("'C1:3'", record), 3), "ABC");
  EXPECT_EQ(Text(Build("'B1:3'", record), 3), "abc");
}

TEST(KeyBuilder, StopsBeforeTheSegmentThatPassesSixtyTwoBytes) {
  const Bytes record(200, 'x');
  // 31+31 is exactly 62, which fits. 30+30+3 would reach 63, so the third segment is dropped
  // whole, leaving 60 bytes and status 1.
  const BuiltKey exact = Build("'@1:31''@1:31'", record);
  EXPECT_EQ(exact.status, 0);
  EXPECT_EQ(Text(exact, 62), std::string(62, 'x'));
  const BuiltKey over = Build("'@1:30''@1:30''@1:3'", record);
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(Text(over, 60), std::string(60, 'x'));
  EXPECT_TRUE(ZeroFrom(over, 60));
}

TEST(KeyBuilder, RefusesARecordShorterThanItsSegmentsReach) {
  const Bytes record = DemonstrationRecord("ab");
  // '@39:2' reaches offset 40, past the 40-byte record, so the build is refused before any byte is
  // written.
  const BuiltKey key = Build("'@1:8''@39:2'", record);
  EXPECT_EQ(key.status, Status::RecordBufferTooShort);
  EXPECT_EQ(key.bytes[0], 0xAA);  // nothing built
  // A segment the builder never reaches does not count.
  EXPECT_EQ(Build("'@1:31''@1:31''@100:1'", Bytes(40, 'x')).status, 1);
}

TEST(KeyBuilder, NeverReadsPastTheRecordWhateverTheSegmentsSay) {
  // With recordSpan left at 0, only BuildKeyBytes's own check of each segment can notice that
  // 30+20 reaches 50, past 40.
  detail::KeySegments segments;  // made by hand, its record span left at 0
  segments.count = 1;
  segments.segment[0] = {30, 20, false};
  std::array<std::uint8_t, detail::kKeyBufferSize> key{};
  EXPECT_EQ(detail::BuildKeyBytes(segments, Bytes(40, 'x'), key), Status::RecordBufferTooShort);
}

TEST(KeyDescriptor, ParsesSegmentsWithTheirFoldFlags) {
  detail::KeySegments segments;
  // keyLength is 8+20=28; recordSpan is 9+20=29, the end of the furthest segment.
  ASSERT_TRUE(detail::ParseKeyDescriptor("'A1:8''@9:20'", segments));
  ASSERT_EQ(segments.count, 2);
  EXPECT_EQ(segments.segment[0].offset, 1);
  EXPECT_EQ(segments.segment[0].length, 8);
  EXPECT_TRUE(segments.segment[0].fold);
  EXPECT_EQ(segments.segment[1].offset, 9);
  EXPECT_EQ(segments.segment[1].length, 20);
  EXPECT_FALSE(segments.segment[1].fold);
  EXPECT_EQ(segments.keyLength, 28);
  EXPECT_EQ(segments.recordSpan, 29);
}

TEST(KeyDescriptor, RefusesTextThatIsNotMadeOfSegments) {
  for (const char* text : {"", "'", "'@", "'@1:8", "'@1:8'x", "'@:8'", "'@1:'", "'@1;8'", "@1:8'",
                           "'@99999:1'", "'@1:8'''", "'@1:8' '@2:1'"}) {
    detail::KeySegments segments;
    // A failed parse leaves count at 0, and the same text never counts as fitting a record.
    EXPECT_FALSE(detail::ParseKeyDescriptor(text, segments)) << text;
    EXPECT_EQ(segments.count, 0) << text;
    EXPECT_FALSE(detail::KeyDescriptorFitsRecord(text, 40)) << text;
  }
  std::string many;
  // This is one segment more than kMaxKeySegments; it is refused even though every length is 0.
  for (int i = 0; i <= detail::kMaxKeySegments; ++i) many += "'@1:0'";
  detail::KeySegments segments;
  EXPECT_FALSE(detail::ParseKeyDescriptor(many, segments));
}

TEST(KeyDescriptor, KeyLengthIsTheSumOfTheLengths) {
  EXPECT_EQ(detail::KeyDescriptorLength("'A1:8'"), 8);
  EXPECT_EQ(detail::KeyDescriptorLength("'A1:8''@9:20'"), 28);
  // 8+20+20+20=68: the length is a plain sum, without the 62-byte cap that BuildKeyBytes applies.
  EXPECT_EQ(detail::KeyDescriptorLength("'@1:8''@9:20''@9:20''@9:20'"), 68);
  EXPECT_EQ(detail::KeyDescriptorLength("'@10201:255'"), 255);
}

TEST(KeyDescriptor, SegmentsMustLieInsideTheRecordPastTheDeleteFlag) {
  struct Case {
    const char* descriptor;
    bool fits;
  } cases[] = {
      {"'@1:8'", true},          {"'@39:1'", true},  {"'@1:8''@30:10'", true},
      {"'@39:2'", false},        {"'@40:1'", false}, {"'@0:1'", false},
      {"'@1:8''@30:11'", false}, {"'@40:0'", true},  {"'@41:0'", false},
  };
  // Against 40 bytes: offset 0 (the delete flag) is refused, and 39+1 ends at 40 and fits. A
  // zero-length segment at 40 fits, but one at 41 starts outside the record.
  for (const Case& c : cases)
    EXPECT_EQ(detail::KeyDescriptorFitsRecord(c.descriptor, 40), c.fits) << c.descriptor;
}

class BuildKeyTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // After this call index handles 0 and 1 are valid and 2 is out of range.
    ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  }
  // An index slot opened the way OpenIndex leaves it, without a file.
  detail::IndexSlot& OpenSlot(IndexHandle handle) {
    detail::IndexSlot* slot = detail::IndexRow(handle);
    // Only inUse is set: no file, header or descriptor, so each test installs its own descriptor.
    slot->inUse = 1;
    return *slot;
  }
};

TEST_F(BuildKeyTest, BuildsExactlyTheAskedLengthPaddedWithZeroBytes) {
  detail::IndexSlot& slot = OpenSlot(1);
  ASSERT_TRUE(detail::SetKeyDescriptor(slot, "'A1:8'"));
  // keyAtPos keeps the descriptor text with a NUL terminator, seven bytes for a six-character
  // descriptor.
  EXPECT_EQ(slot.keyAtPos, std::string("'A1:8'\0", 7));
  const Bytes record = DemonstrationRecord("ab-12x");
  std::string key;
  EXPECT_EQ(BuildKey(1, record, 8, key), 0);
  EXPECT_EQ(key, "AB-12X  ");
  // The key always has the asked length: 10 pads the 8 built bytes with two zeros, 3 truncates,
  // and 70 gives 8 bytes plus 62 zeros.
  EXPECT_EQ(BuildKey(1, record, 10, key), 0);
  EXPECT_EQ(key, std::string("AB-12X  \0\0", 10));
  EXPECT_EQ(BuildKey(1, record, 3, key), 0);
  EXPECT_EQ(key, "AB-");
  EXPECT_EQ(BuildKey(1, record, 70, key), 0);
  EXPECT_EQ(key, "AB-12X  " + std::string(62, '\0'));
}

TEST_F(BuildKeyTest, SettingADescriptorKeepsTextParsedFormAndUsabilityInStep) {
  detail::IndexSlot& slot = OpenSlot(0);
  ASSERT_TRUE(detail::SetKeyDescriptor(slot, "'A1:8''@9:20'"));
  EXPECT_TRUE(slot.descriptorUsable);
  EXPECT_EQ(slot.keySegments.count, 2);
  EXPECT_EQ(slot.keySegments.keyLength, 28);
  // A malformed descriptor is still stored as text, but it clears the parsed segments and the
  // usable flag, so BuildKey then refuses.
  EXPECT_FALSE(detail::SetKeyDescriptor(slot, "'A1:8"));
  EXPECT_EQ(slot.keyAtPos, std::string("'A1:8\0", 6));
  EXPECT_FALSE(slot.descriptorUsable);
  EXPECT_EQ(slot.keySegments.count, 0);
  std::string key;
  EXPECT_EQ(BuildKey(0, DemonstrationRecord("ab"), 8, key), Status::KeyExpressionRejected);
}

TEST_F(BuildKeyTest, ChecksTheHandleAndTheDescriptorFirst) {
  const Bytes record = DemonstrationRecord("ab");
  std::string key = "untouched";
  // The handle range is checked first, then whether the slot is in use, then whether the
  // descriptor is usable; each refusal leaves key untouched.
  EXPECT_EQ(BuildKey(2, record, 8, key), Status::HandleOutOfRange);
  EXPECT_EQ(BuildKey(-1, record, 8, key), Status::HandleOutOfRange);
  EXPECT_EQ(BuildKey(0, record, 8, key), Status::SlotNotInUse);
  // Open, but left without a usable descriptor by a failed open.
  detail::SetUnusableKeyDescriptor(OpenSlot(0), "ERROR#6");
  EXPECT_EQ(BuildKey(0, record, 8, key), Status::KeyExpressionRejected);
  EXPECT_EQ(key, "untouched");
}

TEST_F(BuildKeyTest, RefusesARecordSpanShorterThanTheDescriptorReaches) {
  detail::IndexSlot& slot = OpenSlot(0);
  ASSERT_TRUE(detail::SetKeyDescriptor(slot, "'@1:8''@39:1'"));
  const Bytes record = DemonstrationRecord("ab");
  std::string key = "untouched";
  // first(39) ends just before offset 39, which '@39:1' needs; the full 40 bytes build "ab
  // a".
  EXPECT_EQ(BuildKey(0, std::span(record).first(39), 9, key), Status::RecordBufferTooShort);
  EXPECT_EQ(key, "untouched");
  EXPECT_EQ(BuildKey(0, record, 9, key), 0);
  EXPECT_EQ(key, "ab      a");
}

TEST_F(BuildKeyTest, ReportsAKeyPastSixtyTwoBytesAfterBuildingWhatFits) {
  detail::IndexSlot& slot = OpenSlot(0);
  // The segments total 68, over 62, so the fourth is dropped: 48 bytes are built, then 14 zeros
  // make up the asked 62, and the status is 1.
  ASSERT_TRUE(detail::SetKeyDescriptor(slot, "'@1:8''@9:20''@9:20''@9:20'"));
  const Bytes record = DemonstrationRecord("ab");
  std::string key;
  EXPECT_EQ(BuildKey(0, record, 62, key), 1);
  EXPECT_EQ(key.substr(0, 48), std::string(record.begin() + 1, record.begin() + 9) +
                                   std::string(record.begin() + 9, record.begin() + 29) +
                                   std::string(record.begin() + 9, record.begin() + 29));
  EXPECT_EQ(key.substr(48), std::string(14, '\0'));
}

}  // namespace
}  // namespace korval
