// Fuzz target: an index file as input, opened over a small table and driven
// through every index operation in bounded loops. Whatever the file holds,
// each call answers a status the public header names, and an index that
// CheckIndex calls sound must hold up in every walk: the keys it counted,
// ascending forwards and descending backwards, each found again by search,
// and, checked with the table, each naming a record whose key it holds.
//
// Input: a byte of options (bit 0: the rest is the whole file, or node pages
// behind a valid header page; bits 1-2: the key expression), a byte for the
// number of records, then for node pages the root page (2 bytes), the key
// counter (3 bytes) and the next free page (2 bytes) of the header, and the
// pages themselves.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace korval::fuzz {
namespace {

constexpr std::size_t kPageSize = 512;
constexpr const char* kIndexName = "x.dex";

using Entry = std::pair<std::string, RecordNumber>;

// The header page of a new index on the expression, as CreateIndex writes it.
Bytes HeaderPage(const char* expression) {
  std::string text = expression;
  ExpectStatus(CreateIndex("template.dex", text, 0), {0}, "CreateIndex of the header page");
  Bytes page = ReadFile("template.dex");
  page.resize(kPageSize);
  return page;
}

Bytes IndexFile(ByteReader& input, std::uint8_t options) {
  if ((options & 1) == 0) return input.Rest();
  Bytes file = HeaderPage(kSmallTableExpressions[(options >> 1) % 4]);
  for (const std::size_t at : {1u, 2u, 3u, 4u, 5u, 8u, 9u}) file[at] = input.Byte();
  Bytes pages = input.Rest();
  pages.resize(std::max<std::size_t>(1, (pages.size() + kPageSize - 1) / kPageSize) * kPageSize);
  file.insert(file.end(), pages.begin(), pages.end());
  return file;
}

// Every entry of a walk in one direction, at most bound + 1 of them, and
// the status that ended it.
StatusCode WalkEntries(IndexHandle index, bool forward, std::size_t bound,
                       std::vector<Entry>& entries) {
  std::string key;
  RecordNumber n = 0;
  StatusCode status = forward ? FirstKey(index, key, n) : LastKey(index, key, n);
  while (status == 0 && entries.size() <= bound) {
    entries.emplace_back(key, n);
    status = forward ? NextKey(index, key, n) : PrevKey(index, key, n);
  }
  ExpectKnownStatus(status, forward ? "NextKey" : "PrevKey");
  return status;
}

// An index CheckIndex calls sound, walked and searched; with a table, its
// entries matched against the records.
void CheckSoundIndex(IndexHandle index, TableHandle table, const IndexCheckReport& report,
                     const std::vector<Bytes>& records) {
  const auto keys = static_cast<std::size_t>(report.keys);
  const std::string sound = "an index CheckIndex called sound";
  std::vector<Entry> forward;
  const StatusCode forwardEnd = WalkEntries(index, true, keys, forward);
  ExpectStatus(forwardEnd, {keys == 0 ? Status::IndexEmpty : Status::EndOfIndex},
               (sound + ": the forward walk").c_str());
  std::vector<Entry> backward;
  const StatusCode backwardEnd = WalkEntries(index, false, keys, backward);
  ExpectStatus(backwardEnd, {keys == 0 ? Status::IndexEmpty : Status::BeginningOfIndex},
               (sound + ": the backward walk").c_str());
  if (forward.size() != keys) {
    Finding(sound + " with " + std::to_string(keys) + " keys walks " +
            std::to_string(forward.size()));
  }
  std::reverse(backward.begin(), backward.end());
  if (backward != forward) Finding(sound + " walks backwards over other entries");
  for (std::size_t i = 0; i < forward.size(); ++i) {
    if (i > 0 && !(forward[i - 1].first < forward[i].first)) {
      Finding(sound + " delivers keys out of order at entry " + std::to_string(i));
    }
    RecordNumber n = -1;
    ExpectStatus(FindKey(index, forward[i].first, n), {0}, (sound + ": FindKey").c_str());
    if (n != forward[i].second) Finding(sound + " finds another record for a key");
  }
  if (table < 0) return;
  std::set<RecordNumber> named;
  for (const auto& [engineKey, n] : forward) {
    if (n < 1 || n > static_cast<RecordNumber>(records.size()) || !named.insert(n).second) {
      Finding(sound + " with its table names record " + std::to_string(n) + " wrongly");
    }
    std::string built;
    ExpectStatus(BuildKey(index, records[static_cast<std::size_t>(n - 1)],
                          static_cast<std::int16_t>(engineKey.size() - 2), built),
                 {0}, "BuildKey");
    if (built != engineKey.substr(0, engineKey.size() - 2)) {
      Finding(sound + " with its table holds another key for record " + std::to_string(n));
    }
  }
  if (named.size() != records.size()) Finding(sound + " with its table misses records");
}

// CheckIndex on any index: a fault it reports is named, and what it calls
// sound holds up. An index the library has just made must be sound.
void CheckWithCheckIndex(IndexHandle index, TableHandle table, const std::vector<Bytes>& records,
                         bool madeNow = false) {
  IndexCheckReport report;
  const StatusCode checked = CheckIndex(index, table, report);
  ExpectKnownStatus(checked, "CheckIndex");
  // 211 until the library can check an index.
  if (madeNow)
    ExpectStatus(checked, {0, Status::InvalidEngineFunction}, "CheckIndex of a made index");
  if (checked == Status::IndexDamaged && report.firstFault.empty()) {
    Finding("CheckIndex answered 249 without naming the fault");
  }
  if (checked == 0) CheckSoundIndex(index, table, report, records);
}

std::string ProbeKey(const std::vector<Bytes>& records, ByteReader& input) {
  switch (input.Below(4)) {
    case 0: {
      if (records.empty()) return "P1";
      const Bytes& record = records[input.Below(records.size())];
      return std::string(record.begin() + 1, record.begin() + 9);
    }
    case 1:
      return std::string(1, static_cast<char>(input.Byte()));
    case 2:
      return std::string(70, static_cast<char>(input.Byte()));
    default: {
      const Bytes bytes = input.Take(1 + input.Below(12));
      return std::string(bytes.begin(), bytes.end());
    }
  }
}

// Every navigation operation, each walk bounded by what the file can hold.
void Navigate(IndexHandle index, const std::vector<Bytes>& records, std::size_t bound,
              ByteReader& input) {
  std::vector<Entry> entries;
  WalkEntries(index, true, bound, entries);
  entries.clear();
  WalkEntries(index, false, bound, entries);
  Bytes record(kDemoRecordLength);
  using RecordStep = StatusCode (*)(IndexHandle, TableHandle, MutableRecordBytes);
  const RecordStep steps[][2] = {{FirstRecord, NextRecord}, {LastRecord, PrevRecord}};
  for (const auto& step : steps) {
    StatusCode status = step[0](index, 0, record);
    for (std::size_t i = 0; status == 0 && i <= bound; ++i) {
      RecordNumber current = 0;
      ExpectStatus(CurrentRecordNumber(index, current), {0}, "CurrentRecordNumber");
      status = step[1](index, 0, record);
    }
    ExpectKnownStatus(status, "a record walk");
  }
  using RecordSearch =
      StatusCode (*)(IndexHandle, TableHandle, std::string_view, MutableRecordBytes);
  using KeySearch = StatusCode (*)(IndexHandle, std::string&, RecordNumber&);
  const RecordSearch recordSearches[] = {FindRecord, FindRecordAfter, FindRecordAtOrAfter,
                                         FindRecordBefore, FindRecordAtOrBefore};
  const KeySearch keySearches[] = {FindKeyAfter, FindKeyAtOrAfter, FindKeyBefore,
                                   FindKeyAtOrBefore};
  for (int round = 0; round < 4; ++round) {
    std::string key = ProbeKey(records, input);
    RecordNumber n = 0;
    ExpectKnownStatus(FindKey(index, key, n), "FindKey");
    for (const RecordSearch search : recordSearches) {
      ExpectKnownStatus(search(index, 0, key, record), "a record search");
      ExpectKnownStatus(NextRecord(index, 0, record), "NextRecord after a search");
    }
    for (const KeySearch search : keySearches) {
      std::string probe = key;
      ExpectKnownStatus(search(index, probe, n), "a key search");
      ExpectKnownStatus(PrevKey(index, probe, n), "PrevKey after a search");
    }
  }
  std::string key;
  ExpectStatus(GetCurrentKey(index, key), {0}, "GetCurrentKey");
  CursorStateInfo cursor;
  ExpectStatus(GetCursorState(index, cursor), {0}, "GetCursorState");
  ExpectStatus(RewindIndex(index), {0}, "RewindIndex");
}

// Insertions, removals and replacements of the table's keys.
void Change(IndexHandle index, const std::vector<Bytes>& records, ByteReader& input) {
  for (int round = 0; round < 6 && !records.empty(); ++round) {
    const std::size_t i = input.Below(records.size());
    const auto n = static_cast<RecordNumber>(i + 1);
    const Bytes& other = records[input.Below(records.size())];
    switch (input.Below(4)) {
      case 0:
        ExpectKnownStatus(AddKey(index, n, records[i]), "AddKey");
        break;
      case 1:
        ExpectKnownStatus(InsertKey(index, ProbeKey(records, input), n), "InsertKey");
        break;
      case 2:
        ExpectKnownStatus(RemoveKey(index, n, records[i]), "RemoveKey");
        break;
      default:
        ExpectKnownStatus(ReplaceKey(index, n, records[i], other), "ReplaceKey");
        break;
    }
  }
  ExpectKnownStatus(ReserveIndexSpace(index, 1 + static_cast<std::int32_t>(input.Below(200))),
                    "ReserveIndexSpace");
}

// An index file made from the open one: it opens, and it holds what it should.
void CheckMadeIndex(const char* name, std::size_t keys, const std::vector<Bytes>& records) {
  ExpectStatus(OpenIndex(name, 1, 0, 2), {0}, "OpenIndex of a made index");
  std::vector<Entry> entries;
  WalkEntries(1, true, keys, entries);
  if (entries.size() != keys) {
    Finding(std::string(name) + " holds " + std::to_string(entries.size()) + " keys, not " +
            std::to_string(keys));
  }
  CheckWithCheckIndex(1, keys == 0 ? -1 : 0, records, true);
  ExpectStatus(CloseIndex(1), {0}, "CloseIndex of a made index");
}

void DriveIndex(const std::vector<Bytes>& records, std::size_t bound, ByteReader& input) {
  UserKeyLength(0);
  std::string text;
  ExpectStatus(GetKeyExpression(0, text), {0}, "GetKeyExpression");
  ExpectStatus(GetKeyDescriptorText(0, text), {0}, "GetKeyDescriptorText");
  CheckWithCheckIndex(0, -1, records);
  CheckWithCheckIndex(0, 0, records);
  Navigate(0, records, bound, input);
  Change(0, records, input);
  CheckWithCheckIndex(0, -1, records);
  Navigate(0, records, bound + 8, input);

  const StatusCode copied = CreateEmptyIndexCopy(0, "copy.dex");
  ExpectKnownStatus(copied, "CreateEmptyIndexCopy");
  if (copied == 0) CheckMadeIndex("copy.dex", 0, records);
  const StatusCode built = BuildIndexBySort(0, 0, "sorted.dex");
  ExpectKnownStatus(built, "BuildIndexBySort");
  if (built == 0) CheckMadeIndex("sorted.dex", records.size(), records);

  ExpectKnownStatus(FlushIndex(0, 1), "FlushIndex");
  ExpectKnownStatus(CloseIndex(0), "CloseIndex");
  const StatusCode reopened = OpenIndex(kIndexName, 0, 0, 2);
  ExpectKnownStatus(reopened, "OpenIndex after CloseIndex");
  if (reopened != 0) return;
  CheckWithCheckIndex(0, -1, records);
  Navigate(0, records, bound + 8, input);
}

void Run(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  const std::uint8_t options = input.Byte();
  const std::vector<Bytes> records = CreateSmallTable("t.dbf", input.Byte() % 64);
  const Bytes file = IndexFile(input, options);
  WriteFile(kIndexName, file);
  // No walk can meet more entries than the file's pages hold.
  const std::size_t bound = (file.size() / kPageSize + 1) * 64;
  // The choices of the operations come from the file's own bytes, read again.
  ByteReader choices(file.data(), file.size());
  const StatusCode opened = OpenIndex(kIndexName, 0, 0, 2);
  ExpectKnownStatus(opened, "OpenIndex");
  if (opened == 0) {
    DriveIndex(records, bound, choices);
  } else if (opened == Status::KeyExpressionRejected) {
    std::string key;
    RecordNumber n = 0;
    ExpectStatus(NextKey(0, key, n), {Status::KeyExpressionRejected},
                 "NextKey without a descriptor");
    ExpectStatus(CloseIndex(0), {0}, "CloseIndex after a failed open");
  }
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korval::fuzz::RunInput(1, 1, 5, [&] { korval::fuzz::Run(data, size); });
  return 0;
}
