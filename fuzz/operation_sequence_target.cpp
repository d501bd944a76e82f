// Fuzz target: a sequence of operations on a table and its index, each
// checked as it happens against a model of the table's records and of the
// entries the index holds in key order (IndexModel): appends with and
// without keys, key insertion, removal and replacement, record changes,
// every navigation operation, the rebuild by sort, the pack, and closing
// and reopening. Any difference from the model is a finding, like a crash.
//
// Input: a byte of options (bits 0-1: the key expression, bits 2-3: how
// many different part numbers the records draw from), then operations, one
// byte each, followed by the bytes their arguments take.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "index_model.h"

namespace korval::fuzz {
namespace {

// Rebuild and Pack rename their output files onto these two names, so that Reopen and later
// operations always find the current table and index under them.
constexpr const char* kTableName = "s.dbf";
constexpr const char* kIndexName = "s.dex";
// Append ignores an append once records_ holds this many records, which bounds how long one input
// can run.
constexpr std::size_t kMaximumRecords = 3000;

// expression goes to CreateIndex as it stands; userKeyLength is the length of the key UserKeyOf
// computes for it, and the model's keys are two bytes longer than that.
struct KeyChoice {
  const char* expression;
  std::size_t userKeyLength;
};
// Short keys with many duplicates, folded keys, a long key of few entries
// per page (deep trees), and a key over two fields.
constexpr KeyChoice kKeyChoices[] = {{"upper(partno)", 8},
                                     {"substr(partno,1,1)", 1},
                                     {"desc+desc+desc+substr(partno,1,2)", 62},
                                     {"partno+status", 9}};
// Chosen by bits 2-3 of the options byte: the number of different part numbers records draw from.
// With 3 nearly every key repeats; with 4000 and at most 3000 records, most keys are distinct.
constexpr unsigned kSpreads[] = {3, 40, 400, 4000};
// Twelve letters, upper and lower case, so that upper(partno) folds pairs such as 'b' and 'B' into
// one key.
constexpr char kLetters[] = "ABCDEFabcdef";

// The demonstration record of a part: the number also names the
// description, so that the long key repeats with the part number.
Bytes PartRecord(char letter, unsigned number, char status) {
  // Byte 0 is the deletion flag, bytes 1-8 the part number, bytes 9-28 the description, then ten
  // bytes of fixed fields and the status at byte 39. For example 'b' and 17 give " b17" padded
  // with spaces to nine bytes, then "D17" padded to twenty.
  std::string text = " " + std::string(1, letter) + std::to_string(number);
  text.resize(9, ' ');
  text += "D" + std::to_string(number);
  text.resize(29, ' ');
  text += "    1.25 7";
  text.push_back(status);
  return Bytes(text.begin(), text.end());
}

// Which of the library's extensions exist yet: until then they answer 211
// whatever they are given, and the model does without them.
struct Extensions {
  // Each probe passes handle -1: a missing function answers InvalidEngineFunction whatever it is
  // given, so any other answer, even an error about the handle, shows the function exists.
  bool removal = RemoveKey(-1, 1, {}) != Status::InvalidEngineFunction;
  bool replacement = ReplaceKey(-1, 1, {}, {}) != Status::InvalidEngineFunction;
  bool check = [] {
    IndexCheckReport report;
    return CheckIndex(-1, -1, report) != Status::InvalidEngineFunction;
  }();
};

// A function-local static, so the probes run once per process, at the first call, rather than once
// per input.
const Extensions& Available() {
  static const Extensions extensions;
  return extensions;
}

// Drives the library and the model side by side. records_ mirrors the table, with record n at
// index n-1, and step_ and operation_ only label the messages Diverged writes.
class Sequence {
 public:
  // Bits 0-1 of options choose the key and bits 2-3 the spread. For example options 0x06 gives 6 %
  // 4 = 2, the long key, and (6 >> 2) % 4 = 1, a spread of 40.
  Sequence(ByteReader& input, std::uint8_t options)
      : input_(input),
        choice_(kKeyChoices[options % 4]),
        spread_(kSpreads[(options >> 2) % 4]),
        model_(choice_.userKeyLength + 2) {}

  void Run();

 private:
  // Declared noreturn, so code after a call to Diverged runs only when the check passed.
  [[noreturn]] void Diverged(const std::string& what) const;
  void Expect(StatusCode status, const ModelResult& expected, const char* what) const;
  std::string UserKeyOf(const Bytes& record) const;
  Bytes NewRecord();
  // The bound is two past the record count, so numbers the table lacks, such as 0 and one past the
  // last record, can come up besides existing ones.
  RecordNumber SomeRecord() { return static_cast<RecordNumber>(input_.Below(records_.size() + 2)); }

  // Key operations, each run on the library and on the model.
  void Step(bool forward);
  void CheckedStep(const char* what, StatusCode status, const std::string& key, RecordNumber n,
                   const ModelResult& expected);
  ModelResult ModelSearch(int kind, const std::string& key);
  void Search(int kind, const std::string& key);
  void RecordOperation(int kind, const std::string& userKey);
  void Append(const Bytes& record, bool withKey);
  void AddKeyOf(RecordNumber n);
  void Insert();
  void Remove(RecordNumber n, const Bytes& record);
  void Replace(RecordNumber n, const Bytes& newRecord);
  void ReadBack(RecordNumber n);
  void ChangeRecord(int kind, RecordNumber n);

  // Whole-index operations.
  void Walk();
  void Check();
  std::string SearchProbe();
  IndexModel::Entries WalkAll();
  void AdoptBuiltIndex(const char* what);
  void Rebuild();
  void Pack();
  void Reopen();
  // A FindKey of "\x01" puts the library's key buffer and the model's cursor at one known common
  // place again after an operation that loses it.
  void PrimeKeyBuffer() { Search(0, "\x01"); }

  // A reference to the caller's reader, which must outlive the Sequence; every operation takes its
  // argument bytes from it.
  ByteReader& input_;
  KeyChoice choice_;
  unsigned spread_;
  IndexModel model_;
  std::vector<Bytes> records_;
  int step_ = 0;
  const char* operation_ = "setup";
  // Advances once for every record an "append many" makes and sets that record's letter and
  // number.
  unsigned counter_ = 0;
  // Each InsertKey that does not use -1 takes the next number from here, so that no two inserted
  // entries share a record number.
  RecordNumber fakeRecord_ = 16000000;
};

// Prefixes every finding with the step, the operation and the key expression, so that a finding
// can be traced back to the input.
void Sequence::Diverged(const std::string& what) const {
  Finding("step " + std::to_string(step_) + " (" + operation_ + ", key " + choice_.expression +
          "): " + what);
}

// The model may allow a second answer in alternative; an alternative of 0 means none, so success
// can never be the second answer.
void Sequence::Expect(StatusCode status, const ModelResult& expected, const char* what) const {
  if (status == expected.status || (expected.alternative != 0 && status == expected.alternative)) {
    return;
  }
  Diverged(std::string(what) + " answered " + std::to_string(status) + ", the model " +
           std::to_string(expected.status));
}

// Computes in the model the key the library's expression yields, picked by userKeyLength since
// every choice has a different length. For " b17     D17..." and upper(partno) it gives "B17
// "; partno+status takes bytes 1-8 and byte 39.
std::string Sequence::UserKeyOf(const Bytes& record) const {
  const auto field = [&record](std::size_t from, std::size_t length) {
    return std::string(record.begin() + static_cast<std::ptrdiff_t>(from),
                       record.begin() + static_cast<std::ptrdiff_t>(from + length));
  };
  switch (choice_.userKeyLength) {
    case 8: {
      std::string key = field(1, 8);
      for (char& c : key) {
        // Only ASCII a-z is folded here; bytes above 127 from raw records stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return key;
    }
    case 1:
      return field(1, 1);
    case 62:
      return field(9, 20) + field(9, 20) + field(9, 20) + field(1, 2);
    default:
      return field(1, 8) + field(39, 1);
  }
}

// One byte chooses the record. If it is a multiple of 16 the record is raw input bytes; otherwise
// it picks the letter and the status. For example 37 gives kLetters[37 % 12] = 'B' and status 'A'
// + 37 % 3 = 'B'.
Bytes Sequence::NewRecord() {
  const std::uint8_t how = input_.Byte();
  if (how % 16 == 0) {
    // Raw bytes: keys that begin with 0 or 255, bytes above 127.
    Bytes record = input_.Take(kDemoRecordLength);
    record.resize(kDemoRecordLength, ' ');
    record[0] = ' ';
    return record;
  }
  // The modulo keeps the part numbers within the spread the options chose, which sets how often
  // keys repeat.
  const unsigned number = input_.Word() % spread_;
  return PartRecord(kLetters[how % 12], number, static_cast<char>('A' + how % 3));
}

void Sequence::CheckedStep(const char* what, StatusCode status, const std::string& key,
                           RecordNumber n, const ModelResult& expected) {
  // The model's entries number one more than the keys the index reports (Check subtracts one), so
  // a size of at most one means the index holds no key.
  if (expected.status == kUnpredictable) {
    // From a place the model does not know: any entry the index holds, or an end.
    const bool empty = model_.AllEntries().size() <= 1;
    if (status != 0 && status != Status::EndOfIndex && status != Status::BeginningOfIndex &&
        !(empty && status == Status::IndexEmpty)) {
      Diverged(std::string(what) + " from an unknown place answered " + std::to_string(status));
    }
    const auto& entries = model_.AllEntries();
    const auto entry = entries.find(key);
    // A success from an unknown place must still deliver a key the model holds, paired with the
    // same record; Observe then gives the model that place.
    if (status == 0 && (entry == entries.end() || entry->second != n)) {
      Diverged(std::string(what) + " delivered an entry the index does not hold");
    }
    model_.Observe(status, key);
    return;
  }
  Expect(status, expected, what);
  // The key is compared only when one was delivered; Search clears it for FindKey and whenever the
  // model expects no key.
  if (status == 0 && (n != expected.recordNumber || (!key.empty() && key != expected.key))) {
    Diverged(std::string(what) + " delivered record " + std::to_string(n) + " \"" +
             Printable(Bytes(key.begin(), key.end())) + "\", the model record " +
             std::to_string(expected.recordNumber) + " \"" +
             Printable(Bytes(expected.key.begin(), expected.key.end())) + "\"");
  }
}

// The model moves first, so the answer it predicts comes from the same position the library starts
// from.
void Sequence::Step(bool forward) {
  const ModelResult expected = forward ? model_.Next() : model_.Prev();
  std::string key;
  RecordNumber n = 0;
  const StatusCode status = forward ? NextKey(0, key, n) : PrevKey(0, key, n);
  CheckedStep(forward ? "NextKey" : "PrevKey", status, key, n, expected);
}

// The key family: 0 FindKey, 1 FirstKey, 2 LastKey, 3 FindKeyAfter,
// 4 FindKeyAtOrAfter, 5 FindKeyBefore, 6 FindKeyAtOrBefore.
ModelResult Sequence::ModelSearch(int kind, const std::string& key) {
  // FirstKey is modelled as a rewind followed by one step forward.
  if (kind == 1) {
    model_.Rewind();
    return model_.Next();
  }
  // LastKey searches for a key of 0xFF bytes; when the model does not find it, the Prev below
  // reaches the last entry.
  const ModelResult found = model_.Find(kind == 2 ? "\xFF\xFF\xFF\xFF" : key);
  // A search steps on when its key is missing, or when it was found by a strict kind (3 After, 5
  // Before). For example FindKeyAfter of a held key finds it and then takes Next;
  // FindKeyAtOrBefore of a missing key takes Prev.
  const bool step =
      found.status == Status::KeyNotFound || (found.status == 0 && (kind == 3 || kind == 5));
  // FindKey takes no step, so it passes on the model's KeyNotFound as it is.
  if (kind == 0 || !step) return found;
  return kind == 2 || kind == 5 || kind == 6 ? model_.Prev() : model_.Next();
}

void Sequence::Search(int kind, const std::string& key) {
  using KeyMember = StatusCode (*)(IndexHandle, std::string&, RecordNumber&);
  // Slot 0 stays empty because FindKey takes its key as an input only; every other kind reads and
  // writes the key in delivered.
  static constexpr KeyMember members[] = {
      nullptr, FirstKey, LastKey, FindKeyAfter, FindKeyAtOrAfter, FindKeyBefore, FindKeyAtOrBefore};
  const ModelResult expected = ModelSearch(kind, key);
  std::string delivered = key;
  RecordNumber n = 0;
  StatusCode status = 0;
  if (kind == 0) {
    status = FindKey(0, key, n);
    delivered.clear();
  } else {
    status = members[kind](0, delivered, n);
  }
  static constexpr const char* names[] = {"FindKey",          "FirstKey",         "LastKey",
                                          "FindKeyAfter",     "FindKeyAtOrAfter", "FindKeyBefore",
                                          "FindKeyAtOrBefore"};
  // A search that found its key delivers no key of its own.
  if (expected.key.empty()) delivered.clear();
  // The names follow the same kind numbers as members, so a finding names the function that was
  // called.
  CheckedStep(names[kind], status, delivered, n, expected);
}

// The record family: 0 FirstRecord, 1 NextRecord, 2 PrevRecord, 3 LastRecord,
// 4 FindRecord, 5 FindRecordAfter, 6 FindRecordAtOrAfter, 7 FindRecordBefore,
// 8 FindRecordAtOrBefore.
void Sequence::RecordOperation(int kind, const std::string& userKey) {
  std::string searchKey = userKey;
  // Only a probe no longer than the user key is padded to the model's key length. Kinds 5 and 8
  // append 0xFF 0xFF so that the probe lies after every entry of that user key; the others append
  // two zero bytes so that it lies before them. Longer probes pass through unchanged as whole
  // keys.
  if (searchKey.size() <= choice_.userKeyLength) {
    searchKey.resize(choice_.userKeyLength, '\0');
    searchKey += kind == 5 || kind == 8 ? "\xFF\xFF" : std::string(2, '\0');
  }
  // Maps each record kind to its key kind, with -1 for Next and -2 for Prev. For example
  // FirstRecord maps to FirstKey, LastRecord to LastKey and FindRecord to FindKey.
  static constexpr int keyKinds[] = {1, -1, -2, 2, 0, 3, 4, 5, 6};
  const int keyKind = keyKinds[kind];
  ModelResult expected = keyKind == -1   ? model_.Next()
                         : keyKind == -2 ? model_.Prev()
                                         : ModelSearch(keyKind, searchKey);
  Bytes record(kDemoRecordLength);
  using Walker = StatusCode (*)(IndexHandle, TableHandle, MutableRecordBytes);
  using Finder = StatusCode (*)(IndexHandle, TableHandle, std::string_view, MutableRecordBytes);
  static constexpr Walker walkers[] = {FirstRecord, NextRecord, PrevRecord, LastRecord};
  static constexpr Finder finders[] = {FindRecord, FindRecordAfter, FindRecordAtOrAfter,
                                       FindRecordBefore, FindRecordAtOrBefore};
  // The library receives the user key unpadded; the padding serves only the model's prediction.
  const StatusCode status =
      kind < 4 ? walkers[kind](0, 0, record) : finders[kind - 4](0, 0, userKey, record);
  RecordNumber current = 0;
  // The library can only be read at the entry it reached: GetCurrentKey names it, it must be one
  // the model holds, and it becomes the expected result.
  if (expected.status == kUnpredictable) {
    // A step from a place the model does not know: the index's current key
    // says which entry it reached, if any.
    if (status != 0 && status != Status::RecordOutOfRange &&
        status != Status::RecordNumberTooLarge) {
      return CheckedStep("a record step", status, "", 0, expected);
    }
    std::string key;
    ExpectStatus(GetCurrentKey(0, key), {0}, "GetCurrentKey");
    const auto entry = model_.AllEntries().find(key);
    if (entry == model_.AllEntries().end()) Diverged("a record step reached an unknown entry");
    model_.Observe(0, key);
    expected = {0, 0, entry->second, key};
  } else if (expected.status != 0) {
    // When the key step fails, the library must fail with the same status and read no record.
    return Expect(status, expected, "a record operation's key step");
  }
  // The key step succeeded: the library reads the record it names.
  const RecordNumber n = expected.recordNumber;
  // Entries made by InsertKey name record numbers the table lacks. The model expects 209 for
  // numbers above 16777215 and 224 for others outside 1 to the record count; for example an entry
  // inserted with -1 expects 224.
  const StatusCode read = n > 16777215                                              ? 209
                          : n < 1 || n > static_cast<RecordNumber>(records_.size()) ? 224
                                                                                    : 0;
  if (status != read) {
    Diverged("a record operation answered " + std::to_string(status) + " for record " +
             std::to_string(n) + ", the model " + std::to_string(read));
  }
  if (read != 0) return;
  // The bytes must match records_, deletion flag included, since deleting a record only marks its
  // byte 0.
  if (record != records_[static_cast<std::size_t>(n - 1)]) {
    Diverged("a record operation read other bytes for record " + std::to_string(n));
  }
  ExpectStatus(CurrentRecordNumber(0, current), {0}, "CurrentRecordNumber");
  if (current != n) Diverged("CurrentRecordNumber gave " + std::to_string(current));
}

void Sequence::Append(const Bytes& record, bool withKey) {
  // At the cap the whole operation is dropped, including its key, so records_ and the model stay
  // in step with the table.
  if (records_.size() >= kMaximumRecords) return;
  RecordNumber n = 0;
  ExpectStatus(AppendRecord(0, record, n), {0}, "AppendRecord");
  records_.push_back(record);
  // The table numbers appended records consecutively from 1, so a new record's number must equal
  // the new count.
  if (n != static_cast<RecordNumber>(records_.size())) Diverged("AppendRecord numbered wrongly");
  if (withKey) AddKeyOf(n);
}

void Sequence::AddKeyOf(RecordNumber n) {
  const Bytes& record = records_[static_cast<std::size_t>(n - 1)];
  const std::string userKey = UserKeyOf(record);
  // A record has at most one entry: removal could not tell two apart.
  if (model_.EntryOf(userKey, n).has_value()) return;
  const ModelResult expected = model_.Add(userKey, n);
  Expect(AddKey(0, n, record), expected, "AddKey");
  // After a refused add the model forgets its cursor, since it cannot tell where the library's
  // position stands.
  if (expected.status != 0) model_.ForgetCursor();
}

void Sequence::Insert() {
  // The key takes from 0 up to userKeyLength + 3 bytes, so it can be shorter than, equal to or
  // longer than a full key.
  Bytes bytes = input_.Take(input_.Below(choice_.userKeyLength + 4));
  std::string key(bytes.begin(), bytes.end());
  // Record numbers no record has, each used once.
  const RecordNumber n = input_.Byte() % 8 == 0 ? -1 : fakeRecord_++;
  const ModelResult expected = model_.Insert(key, n);
  Expect(InsertKey(0, key, n), expected, "InsertKey");
  if (expected.status != 0) model_.ForgetCursor();
}

void Sequence::Remove(RecordNumber n, const Bytes& record) {
  if (!Available().removal) return;
  const std::string userKey = UserKeyOf(record);
  const StatusCode status = RemoveKey(0, n, record);
  const ModelResult expected = model_.Remove(userKey, n);
  // A user key the library cannot store may be refused with BadKeyArgument whatever the model
  // predicts.
  if (!StorableUserKey(userKey) && status == Status::BadKeyArgument) return;
  Expect(status, expected, "RemoveKey");
}

// Reads the whole index and makes it the model's, after checking that the
// one record a failed replacement concerned still has exactly one entry
// under its old key and that no other entry changed.
void Sequence::Replace(RecordNumber n, const Bytes& newRecord) {
  // records_ is updated as soon as UpdateRecord succeeds, even when ReplaceKey is missing, so that
  // the mirror of the table stays right.
  Bytes& record = records_[static_cast<std::size_t>(n - 1)];
  const std::string oldKey = UserKeyOf(record);
  const std::string newKey = UserKeyOf(newRecord);
  const bool present = model_.EntryOf(oldKey, n).has_value();
  ExpectStatus(UpdateRecord(0, n, newRecord), {0}, "UpdateRecord");
  const Bytes oldRecord = record;
  record = newRecord;
  if (!Available().replacement) return;
  const IndexModel::Entries before = model_.AllEntries();
  const ModelResult expected = model_.Replace(oldKey, newKey, n);
  const StatusCode status = ReplaceKey(0, n, oldRecord, newRecord);
  // When the key does not change and the record had no entry, either success or KeyNotFound is
  // accepted.
  if (oldKey == newKey && !present && (status == 0 || status == Status::KeyNotFound)) return;
  if (!StorableUserKey(oldKey) && status == Status::BadKeyArgument) return;
  if (expected.status != kUnpredictable) return Expect(status, expected, "ReplaceKey");
  // For a replacement the model cannot store, the library must answer a known status and must not
  // succeed; the walk below checks what it left behind.
  ExpectKnownStatus(status, "ReplaceKey");
  if (status == 0) Diverged("ReplaceKey stored a key the model cannot store");
  IndexModel::Entries walked = WalkAll();
  IndexModel::Entries others = before;
  // The model's entry of KeyLength zero bytes is dropped here; Check likewise skips it and does
  // not count it.
  others.erase(std::string(model_.KeyLength(), '\0'));
  std::size_t held = 0;
  for (auto entry = walked.begin(); entry != walked.end();) {
    if (entry->second != n) {
      ++entry;
      continue;
    }
    // An entry of record n under the old key counts 1 and any other counts 2, so a total of 1
    // means exactly one entry, under the old key. For example one old and one new entry give 3.
    held += entry->first.compare(0, oldKey.size(), oldKey) == 0 ? 1u : 2u;
    entry = walked.erase(entry);
  }
  for (auto entry = others.begin(); entry != others.end();) {
    // With record n's entries removed from both sides, what remains must be the same entries the
    // index held before.
    entry = entry->second == n ? others.erase(entry) : std::next(entry);
  }
  if (held != 1)
    Diverged("after a failed ReplaceKey the record is not held once under its old key");
  // Another entry of the old key may have been renumbered meanwhile: compare
  // the records each user key reaches.
  const auto grouped = [this](const IndexModel::Entries& entries) {
    std::multiset<std::pair<std::string, RecordNumber>> set;
    for (const auto& [key, number] : entries) {
      // Keys are cut to the user key, dropping the two numbering bytes, so that a renumbered
      // duplicate still compares equal.
      set.emplace(key.substr(0, choice_.userKeyLength), number);
    }
    return set;
  };
  if (grouped(walked) != grouped(others)) Diverged("a failed ReplaceKey changed other entries");
  // The walked index replaces the model's entries, and PrimeKeyBuffer gives both sides a known
  // place again.
  model_.Adopt(WalkAll());
  PrimeKeyBuffer();
}

void Sequence::ReadBack(RecordNumber n) {
  Bytes record(kDemoRecordLength);
  const StatusCode status = ReadRecord(0, n, record);
  const bool inside = n >= 1 && n <= static_cast<RecordNumber>(records_.size());
  // A number outside the table must answer RecordOutOfRange; inside it, the bytes must match,
  // deletion flag included.
  ExpectStatus(status, {inside ? Status::Success : Status::RecordOutOfRange}, "ReadRecord");
  if (inside && record != records_[static_cast<std::size_t>(n - 1)]) {
    Diverged("ReadRecord read other bytes for record " + std::to_string(n));
  }
}

// 0 UpdateRecord without keeping the index in step, 1 MarkRecordDeleted,
// 2 UndeleteRecord, 3 UpdateRecord with ReplaceKey, 4 RemoveKey of the
// record's entry, 5 RemoveKey with another record's key, 6 AddKey.
void Sequence::ChangeRecord(int kind, RecordNumber n) {
  // For a number outside the table every kind reduces to one MarkRecordDeleted that must answer
  // RecordOutOfRange.
  const bool inside = n >= 1 && n <= static_cast<RecordNumber>(records_.size());
  if (!inside) {
    ExpectStatus(MarkRecordDeleted(0, n), {Status::RecordOutOfRange}, "MarkRecordDeleted");
    return;
  }
  Bytes& record = records_[static_cast<std::size_t>(n - 1)];
  switch (kind) {
    case 0: {
      const Bytes changed = NewRecord();
      ExpectStatus(UpdateRecord(0, n, changed), {0}, "UpdateRecord");
      // The index keeps its old entry, so the entry can go stale; Check then expects IndexDamaged.
      record = changed;
      break;
    }
    case 1:
      ExpectStatus(MarkRecordDeleted(0, n), {0}, "MarkRecordDeleted");
      // Only the flag byte changes and the index is untouched; the user key begins at byte 1, so
      // the record's entry still matches it.
      record[0] = '*';
      break;
    case 2:
      ExpectStatus(UndeleteRecord(0, n), {0}, "UndeleteRecord");
      record[0] = ' ';
      break;
    case 3:
      Replace(n, NewRecord());
      break;
    case 4:
      Remove(n, record);
      break;
    case 5:
      Remove(n, NewRecord());
      break;
    default:
      AddKeyOf(n);
      break;
  }
}

void Sequence::Walk() {
  operation_ = "walk";
  Search(1, "");
  // The entry count includes the model's extra entry, so the last step of each pass must run past
  // the end; the backward pass does the same from LastKey.
  for (std::size_t i = 0; i < model_.AllEntries().size(); ++i) Step(true);
  Search(2, "");
  for (std::size_t i = 0; i < model_.AllEntries().size(); ++i) Step(false);
}

// CheckIndex must call the index sound, and, with the table, sound exactly
// when every record has its one entry under its present key.
void Sequence::Check() {
  if (!Available().check) return;
  operation_ = "CheckIndex";
  IndexCheckReport report;
  // Table handle -1 checks the index alone, and its key count must be the model's entry count less
  // one.
  ExpectStatus(CheckIndex(0, -1, report), {0}, "CheckIndex");
  const auto keys = static_cast<std::int32_t>(model_.AllEntries().size() - 1);
  if (report.keys != keys) Diverged("CheckIndex counted " + std::to_string(report.keys) + " keys");
  std::vector<int> entriesOf(records_.size() + 1, 0);
  bool matches = true;
  for (const auto& [key, n] : model_.AllEntries()) {
    // Entries of record numbers the table lacks, such as inserted ones, or keys that differ from
    // the record's present key make the index unsound together with the table; so does any record
    // without exactly one entry.
    if (n == 0 && key.front() == '\0') continue;
    if (n < 1 || n > static_cast<RecordNumber>(records_.size()) ||
        key.compare(0, choice_.userKeyLength,
                    UserKeyOf(records_[static_cast<std::size_t>(n - 1)])) != 0) {
      matches = false;
    } else {
      ++entriesOf[static_cast<std::size_t>(n)];
    }
  }
  matches = matches && std::all_of(entriesOf.begin() + 1, entriesOf.end(),
                                   [](int count) { return count == 1; });
  ExpectStatus(CheckIndex(0, 0, report), {matches ? Status::Success : Status::IndexDamaged},
               "CheckIndex with the table");
  // After CheckIndex the model keeps neither its cursor nor its key buffer, so PrimeKeyBuffer
  // restores a known place.
  model_.Rewind();
  model_.ForgetKeyBuffer();
  PrimeKeyBuffer();
}

std::string Sequence::SearchProbe() {
  const std::uint8_t how = input_.Byte();
  // Byte % 4 picks the probe. With 0, or with no records, it is raw bytes; 1 takes a record's user
  // key; 2 takes a prefix of it; 3 adds two bytes each 0, 1 or 2. For example 10 gives 10 % 4 = 2
  // and a prefix of 1 + 2 % 8 = 3 bytes.
  if (how % 4 != 0 && !records_.empty()) {
    // A key the index may hold: a record's user key, whole or in part.
    std::string key = UserKeyOf(records_[input_.Below(records_.size())]);
    if (how % 4 == 2) key.resize(1 + how / 4 % key.size());
    if (how % 4 == 3) key += std::string(2, static_cast<char>(input_.Byte() % 3));
    return key;
  }
  const Bytes bytes = input_.Take(input_.Below(choice_.userKeyLength + 4));
  return std::string(bytes.begin(), bytes.end());
}

IndexModel::Entries Sequence::WalkAll() {
  IndexModel::Entries entries;
  std::string key;
  RecordNumber n = 0;
  StatusCode status = FirstKey(0, key, n);
  // The bound stops a walk that goes on longer than the entries could be; the loop then ends on a
  // success, which the check below refuses.
  while (status == 0 && entries.size() <= records_.size() + model_.AllEntries().size() + 1) {
    entries.emplace(key, n);
    status = NextKey(0, key, n);
  }
  ExpectStatus(status, {Status::EndOfIndex, Status::IndexEmpty}, "a walk of the whole index");
  return entries;
}

// A rebuilt or packed index holds one entry for every record, under its
// key, numbered 0, 1, 2, ... among equal keys in an order the sort chose.
void Sequence::AdoptBuiltIndex(const char* what) {
  const IndexModel::Entries walked = WalkAll();
  std::multiset<std::pair<std::string, RecordNumber>> expected;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    expected.emplace(UserKeyOf(records_[i]), static_cast<RecordNumber>(i + 1));
  }
  std::multiset<std::pair<std::string, RecordNumber>> held;
  // Counts the entries seen so far under each user key, so that the k-th entry of a key, counting
  // from 0 in walk order, must equal EngineKey(userKey, k).
  std::map<std::string, unsigned> sequences;
  for (const auto& [key, n] : walked) {
    const std::string userKey = key.substr(0, choice_.userKeyLength);
    held.emplace(userKey, n);
    if (key != EngineKey(userKey, sequences[userKey]++)) {
      Diverged(std::string(what) + " numbered equal keys out of sequence");
    }
  }
  // Records are counted whether or not they are deleted, since a rebuild keeps deleted records,
  // and Pack passes only the live records in records_.
  if (held != expected) Diverged(std::string(what) + " holds other entries than the records");
  model_.Adopt(walked);
  PrimeKeyBuffer();
}

void Sequence::Rebuild() {
  operation_ = "BuildIndexBySort";
  // The build is expected to succeed exactly when every record's user key is storable; otherwise
  // it must answer BadKeyArgument.
  const bool storable = std::all_of(records_.begin(), records_.end(), [this](const Bytes& r) {
    return StorableUserKey(UserKeyOf(r));
  });
  const StatusCode built = BuildIndexBySort(0, 0, "r.dex");
  ExpectStatus(built, {storable ? Status::Success : Status::BadKeyArgument}, "BuildIndexBySort");
  if (built != 0) return;
  ExpectStatus(CloseIndex(0), {0}, "CloseIndex");
  // The old index must be closed before r.dex is renamed over it and opened as the current index.
  std::filesystem::rename("r.dex", kIndexName);
  ExpectStatus(OpenIndex(kIndexName, 0, 0, 2), {0}, "OpenIndex of the rebuilt index");
  AdoptBuiltIndex("the rebuilt index");
}

void Sequence::Pack() {
  operation_ = "PackTable";
  // Output left by an earlier pack is removed first.
  std::filesystem::remove("p.dbf");
  std::filesystem::remove("p.dex");
  std::vector<Bytes> live;
  std::copy_if(records_.begin(), records_.end(), std::back_inserter(live),
               [](const Bytes& record) { return record[0] != '*'; });
  const bool storable = std::all_of(
      live.begin(), live.end(), [this](const Bytes& r) { return StorableUserKey(UserKeyOf(r)); });
  const StatusCode packed = PackTable(0, 0, "p.dbf", "p.dex");
  ExpectStatus(packed, {storable ? Status::Success : Status::BadKeyArgument}, "PackTable");
  if (packed != 0) return;
  ExpectStatus(CloseIndex(0), {0}, "CloseIndex");
  ExpectStatus(CloseTable(0), {0}, "CloseTable");
  std::filesystem::rename("p.dbf", kTableName);
  std::filesystem::rename("p.dex", kIndexName);
  ExpectStatus(OpenTable(kTableName, 0, 2), {0}, "OpenTable of the packed table");
  ExpectStatus(OpenIndex(kIndexName, 0, 0, 2), {0}, "OpenIndex of the packed index");
  // The packed table numbers the live records from 1 in their old order, which ReadBack confirms
  // byte by byte.
  records_ = live;
  for (std::size_t i = 0; i < records_.size(); ++i) ReadBack(static_cast<RecordNumber>(i + 1));
  AdoptBuiltIndex("the packed index");
}

void Sequence::Reopen() {
  operation_ = "close and reopen";
  // One byte decides whether to flush before closing, so both closing paths are tried.
  if (input_.Byte() % 2 == 0) {
    ExpectStatus(FlushIndex(0, 0), {0}, "FlushIndex");
    ExpectStatus(FlushTable(0, 0), {0}, "FlushTable");
  }
  ExpectStatus(CloseIndex(0), {0}, "CloseIndex");
  ExpectStatus(CloseTable(0), {0}, "CloseTable");
  ExpectStatus(OpenTable(kTableName, 0, 2), {0}, "OpenTable");
  ExpectStatus(OpenIndex(kIndexName, 0, 0, 2), {0}, "OpenIndex");
  TableInfo info;
  std::int16_t detailFlag = 99;
  ExpectStatus(GetTableInfo(0, info, detailFlag), {0}, "GetTableInfo");
  // The reopened table must report exactly as many records as records_ holds.
  if (info.recordCount != static_cast<std::int32_t>(records_.size())) {
    Diverged("the table reopened with " + std::to_string(info.recordCount) + " records");
  }
  // Reopening loses both positions, so the model rewinds and PrimeKeyBuffer restores a shared
  // place.
  model_.Rewind();
  PrimeKeyBuffer();
}

void Sequence::Run() {
  const auto fields = DemoFields();
  ExpectStatus(CreateTable(kTableName, 5, fields), {0}, "CreateTable");
  ExpectStatus(OpenTable(kTableName, 0, 2), {0}, "OpenTable");
  std::string expression = choice_.expression;
  ExpectStatus(CreateIndex(kIndexName, expression, 0), {0}, "CreateIndex");
  ExpectStatus(OpenIndex(kIndexName, 0, 0, 2), {0}, "OpenIndex");
  // The key buffer is primed before the first operation, so the first search or step starts from a
  // known place.
  PrimeKeyBuffer();
  while (!input_.Empty()) {
    ++step_;
    const std::uint8_t operation = input_.Byte();
    // The low four bits choose the operation and the high four its variant. For example 0x44 is a
    // record change of kind 4 % 7 = 4, a RemoveKey of the record's own entry.
    switch (operation % 16) {
      case 0:
        operation_ = "append with key";
        Append(NewRecord(), true);
        break;
      case 1: {
        operation_ = "append many with keys";
        // From 1 to 64 records per operation.
        const std::size_t count = 1 + input_.Byte() % 64;
        for (std::size_t i = 0; i < count; ++i, ++counter_) {
          // Multiplying by 7919 scatters the part numbers. For example counter 1 with a spread of
          // 40 gives 7919 % 40 = 39 and the letter 'B'.
          Append(PartRecord(kLetters[counter_ % 12], counter_ * 7919 % spread_, 'A'), true);
        }
        break;
      }
      case 2:
        operation_ = "append without key";
        Append(NewRecord(), false);
        break;
      case 3:
        operation_ = "InsertKey";
        Insert();
        break;
      case 4:
      case 5:
        operation_ = "record change";
        ChangeRecord(operation / 16 % 7, SomeRecord());
        break;
      case 6:
        operation_ = "step";
        Step(operation / 16 % 2 == 0);
        break;
      case 7:
        operation_ = "key search";
        Search(operation / 16 % 7, SearchProbe());
        break;
      case 8:
        operation_ = "record operation";
        RecordOperation(operation / 16 % 9, SearchProbe());
        break;
      case 9:
        operation_ = "RewindIndex";
        ExpectStatus(RewindIndex(0), {0}, "RewindIndex");
        model_.Rewind();
        break;
      case 10:
        operation_ = "ReadRecord";
        ReadBack(SomeRecord());
        break;
      case 11:
        Rebuild();
        break;
      case 12:
        Pack();
        break;
      case 13:
        Reopen();
        break;
      case 14:
        Walk();
        break;
      default:
        Check();
        break;
    }
  }
  // Once the input is spent, a final walk, check, reopen and walk compare the whole index with the
  // model.
  ++step_;
  Walk();
  Check();
  Reopen();
  Walk();
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korval::fuzz::RunInput(1, 2, 5, [&] {
    korval::fuzz::ByteReader input(data, size);
    // The first byte chooses the key expression and the spread; the remaining bytes are the
    // operations.
    const std::uint8_t options = input.Byte();
    korval::fuzz::Sequence(input, options).Run();
  });
  return 0;
}
