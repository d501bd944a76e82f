// Fuzz target: a key expression as input. The expression is compiled by
// CreateIndex against one of three tables; when the index is made, it must
// open, and its key descriptor, read and applied here independently of the
// library, must give the keys that BuildKey, AddKey and the sort build give.
//
// Input: one byte choosing the table, the expression up to the first line
// feed, then bytes that fill the records.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace korval::fuzz {
namespace {

// Each table gets four records, and Walk stops after kRecords + 1 entries.
constexpr std::size_t kRecords = 4;

// Choice 1 gives 24 character fields of lengths 1 to 24, a 301-byte record; choice 2 gives fields
// of 62, 255 and 1 bytes, a 319-byte record.
std::vector<FieldDef> TableFields(std::uint8_t choice) {
  switch (choice % 3) {
    case 0:
      return DemoFields();
    case 1: {
      // More fields than the compiler's 20 symbol slots.
      std::vector<FieldDef> fields;
      for (int i = 1; i <= 24; ++i) {
        fields.push_back({"F" + std::to_string(i), 'C', static_cast<std::int16_t>(i), 0});
      }
      return fields;
    }
    default:
      return {{"NAME", 'C', 62, 0}, {"BIG", 'C', 255, 0}, {"X", 'N', 1, 0}};
  }
}

// Only ASCII letters change; bytes above 127 stay as they are.
std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// offset counts from the first byte of the record image, so field data begins at 1.
struct Segment {
  bool folded = false;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Reads a descriptor text such as 'A1:8''@9:20' followed by its NUL byte.
std::vector<Segment> ParseDescriptor(const std::string& text) {
  std::vector<Segment> segments;
  std::size_t at = 0;
  const auto number = [&](char end) {
    std::size_t value = 0;
    const std::size_t start = at;
    // A number takes at most six digits. On a bad terminator the finding is reported, and the
    // parser still steps over that character.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6) {
      value = value * 10 + static_cast<std::size_t>(text[at++] - '0');
    }
    if (at == start || at >= text.size() || text[at] != end) {
      Finding("the key descriptor \"" + text + "\" is not a list of segments");
    }
    ++at;
    return value;
  };
  while (at < text.size() && text[at] == '\'') {
    // A lone quote as the last byte stops the loop, and the end check below reports it.
    if (at + 1 >= text.size()) break;
    Segment segment;
    segment.folded = (static_cast<unsigned char>(text[at + 1]) & 1) != 0;
    at += 2;
    segment.offset = number(':');
    segment.length = number('\'');
    segments.push_back(segment);
  }
  if (segments.empty() || at + 1 != text.size() || text[at] != '\0') {
    Finding("the key descriptor \"" + text + "\" does not end in one NUL after its segments");
  }
  return segments;
}

// The key that the descriptor describes, built here from the record image.
std::string KeyOf(const std::vector<Segment>& segments, const Bytes& record) {
  std::string key;
  for (const Segment& segment : segments) {
    for (std::size_t i = 0; i < segment.length; ++i) {
      char c = static_cast<char>(record[segment.offset + i]);
      if (segment.folded && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      key.push_back(c);
    }
  }
  return key;
}

// Every entry of an index in key order: engine key and record number.
std::map<std::string, RecordNumber> Walk(IndexHandle index) {
  std::map<std::string, RecordNumber> entries;
  std::string key;
  RecordNumber n = 0;
  StatusCode status = FirstKey(index, key, n);
  for (std::size_t steps = 0; status == 0 && steps <= kRecords; ++steps) {
    entries.emplace(key, n);
    status = NextKey(index, key, n);
  }
  ExpectStatus(status, {Status::EndOfIndex, Status::IndexEmpty}, "the walk of the index");
  return entries;
}

void CheckKeys(const std::vector<Bytes>& records, std::size_t userKeyLength,
               const std::vector<Segment>& segments) {
  // BuildKey, also asked for more bytes than the key has: zeros follow.
  const auto wider = static_cast<std::int16_t>(userKeyLength + 3);
  std::map<std::string, RecordNumber> expected;
  // Counts each user key's entries in record order, so equal user keys expect sequences 0, 1, 2 as
  // AddKey numbers them.
  std::map<std::string, unsigned> sequences;
  bool storable = true;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string userKey = KeyOf(segments, records[i]);
    std::string built;
    ExpectStatus(BuildKey(0, records[i], wider, built), {0}, "BuildKey");
    if (built != userKey + std::string(3, '\0')) {
      Finding("BuildKey gave \"" + Printable(Bytes(built.begin(), built.end())) +
              "\", the descriptor describes \"" + Printable(Bytes(userKey.begin(), userKey.end())) +
              "\"");
    }
    const auto n = static_cast<RecordNumber>(i + 1);
    const StatusCode added = AddKey(0, n, records[i]);
    // One key AddKey must refuse makes the sort build expected to refuse as well.
    if (!StorableUserKey(userKey)) {
      ExpectStatus(added, {Status::BadKeyArgument}, "AddKey of a key beginning with 0 or 255");
      storable = false;
      continue;
    }
    ExpectStatus(added, {0}, "AddKey");
    expected.emplace(EngineKey(userKey, sequences[userKey]++), n);
  }
  if (Walk(0) != expected) Finding("the keys AddKey stored differ from the descriptor's keys");
  for (const auto& [engineKey, n] : expected) {
    // Only entries whose last two bytes are zero are searched, each naming the first record of its
    // user key.
    if (engineKey.substr(userKeyLength) != std::string(2, '\0')) continue;
    Bytes record(records.front().size());
    ExpectStatus(FindRecord(0, 0, engineKey.substr(0, userKeyLength), record), {0}, "FindRecord");
    if (record != records[static_cast<std::size_t>(n - 1)]) {
      Finding("FindRecord read another record than the first of its key");
    }
  }

  const StatusCode built = BuildIndexBySort(0, 0, "sorted.dex");
  if (!storable) return ExpectStatus(built, {Status::BadKeyArgument}, "BuildIndexBySort");
  ExpectStatus(built, {0}, "BuildIndexBySort");
  ExpectStatus(OpenIndex("sorted.dex", 1, 0, 2), {0}, "OpenIndex of the sorted index");
  // Equal keys may come out of the sort in another order: compare the
  // records each user key reaches.
  const auto byUserKey = [userKeyLength](const std::map<std::string, RecordNumber>& entries) {
    std::multimap<std::string, RecordNumber> grouped;
    for (const auto& [engineKey, n] : entries)
      grouped.emplace(engineKey.substr(0, userKeyLength), n);
    std::vector<std::pair<std::string, RecordNumber>> sorted(grouped.begin(), grouped.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  if (byUserKey(Walk(1)) != byUserKey(expected)) {
    Finding("the sort build's keys differ from the descriptor's keys");
  }
  ExpectStatus(CloseIndex(1), {0}, "CloseIndex of the sorted index");
}

void Run(ByteReader& input) {
  const std::vector<FieldDef> fields = TableFields(input.Byte());
  // At most 160 bytes are read for the expression, and the text stops at the first line feed; the
  // bytes after those 160 fill the records.
  const Bytes text = input.Take(160);
  const auto end = std::find(text.begin(), text.end(), '\n');
  const std::string original(text.begin(), end);
  const Bytes filler = input.Rest();

  ExpectStatus(CreateTable("k.dbf", static_cast<std::int16_t>(fields.size()), fields), {0},
               "CreateTable");
  ExpectStatus(OpenTable("k.dbf", 0, 2), {0}, "OpenTable");
  std::size_t recordLength = 1;
  for (const FieldDef& field : fields) recordLength += static_cast<std::size_t>(field.length);
  // Used when no filler bytes remain.
  const std::string pattern = "ab-12xZ\xE9 q";
  std::vector<Bytes> records;
  for (std::size_t i = 0; i < kRecords; ++i) {
    Bytes record(recordLength, ' ');
    for (std::size_t j = 1; j < recordLength; ++j) {
      // Record i starts five bytes further into the filler than record i-1; with a one-byte filler
      // all four records are equal and give duplicate keys.
      const std::size_t at = i * 5 + j;
      record[j] = filler.empty() ? static_cast<std::uint8_t>(pattern[at % pattern.size()])
                                 : filler[at % filler.size()];
    }
    RecordNumber n = 0;
    ExpectStatus(AppendRecord(0, record, n), {0}, "AppendRecord");
    records.push_back(record);
  }

  std::string expression = original;
  const StatusCode created = CreateIndex("k.dex", expression, 0);
  ExpectKnownStatus(created, "CreateIndex");
  // The stored text would end at the NUL: such an expression is refused.
  if (original.find('\0') != std::string::npos) {
    return ExpectStatus(created, {Status::KeyExpressionRejected},
                        "CreateIndex of an expression holding a NUL byte");
  }
  if (created != 0) return;
  // CreateIndex rewrites the expression in place, and the result must be the upper-cased original.
  if (expression != UpperCase(original)) Finding("CreateIndex left another expression text");
  ExpectStatus(OpenIndex("k.dex", 0, 0, 2), {0}, "OpenIndex of a new index");
  std::string stored;
  ExpectStatus(GetKeyExpression(0, stored), {0}, "GetKeyExpression");
  // An expression of spaces only gives npos, and npos + 1 wraps to 0, so trimmed is empty.
  const std::string trimmed = expression.substr(0, expression.find_last_not_of(' ') + 1);
  if (stored != trimmed) Finding("GetKeyExpression gave \"" + stored + "\"");

  const std::int16_t userKeyLength = UserKeyLength(0);
  std::string descriptor;
  ExpectStatus(GetKeyDescriptorText(0, descriptor), {0}, "GetKeyDescriptorText");
  const std::vector<Segment> segments = ParseDescriptor(descriptor);
  std::size_t total = 0;
  for (const Segment& segment : segments) {
    if (segment.offset + segment.length > recordLength) {
      Finding("the descriptor \"" + descriptor + "\" reaches beyond the " +
              std::to_string(recordLength) + "-byte record");
    }
    total += segment.length;
  }
  // The segment lengths must add up to the reported key length and lie between 1 and 62.
  if (total != static_cast<std::size_t>(userKeyLength) || total < 1 || total > 62) {
    Finding("the descriptor \"" + descriptor + "\" makes " + std::to_string(total) +
            " bytes for a key length of " + std::to_string(userKeyLength));
  }
  // The descriptor's own total is passed, so the key checks rest on the descriptor even when the
  // reported length disagrees.
  CheckKeys(records, total, segments);
  ExpectStatus(CloseIndex(0), {0}, "CloseIndex");
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korval::fuzz::RunInput(1, 1, 32, [&] {
    korval::fuzz::ByteReader input(data, size);
    korval::fuzz::Run(input);
  });
  return 0;
}
