// Writes the seed corpora of the fuzz targets, made by the library itself:
//   make_fuzz_seeds DIRECTORY
// fills DIRECTORY/<target>/ for every target (the committed corpora live in
// fuzz/corpus/). Tables and indexes are made in a scratch directory and
// their bytes, with the option bytes each target reads first, become seeds.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace korval::fuzz {
namespace {

std::filesystem::path output;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(output / target);
  WriteFile((output / target / name).string(), bytes);
}

Bytes Concatenated(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Data files: the demonstration table empty and with live and deleted
// records, a table of one field, and one of many fields with numbers.
void DataFileSeeds() {
  const auto demo = DemoFields();
  const std::vector<FieldDef> one = {{"K", 'C', 3, 0}};
  std::vector<FieldDef> many;
  for (int i = 1; i <= 12; ++i) {
    many.push_back({"N" + std::to_string(i), 'N', static_cast<std::int16_t>(2 + i), 1});
  }
  struct Table {
    const char* name;
    const std::vector<FieldDef>* fields;
    int records;
  };
  for (const Table& table : {Table{"demo_empty", &demo, 0}, Table{"demo_12", &demo, 12},
                             Table{"one_field", &one, 3}, Table{"numbers", &many, 4}}) {
    FreshScratchDirectory();
    ExpectStatus(InitLibrary(1, 1, 32), {0}, "InitLibrary");
    ExpectStatus(
        CreateTable("seed.dbf", static_cast<std::int16_t>(table.fields->size()), *table.fields),
        {0}, "CreateTable");
    ExpectStatus(OpenTable("seed.dbf", 0, 2), {0}, "OpenTable");
    TableInfo info;
    std::int16_t detailFlag = 99;
    GetTableInfo(0, info, detailFlag);
    for (int n = 1; n <= table.records; ++n) {
      Bytes record(static_cast<std::size_t>(info.recordLength), ' ');
      if (table.fields == &demo) record = DemoRecord("P" + std::to_string(900 + n * 13 % 7), n);
      std::size_t at = 1;
      for (std::int16_t field = 1; table.fields == &many && field <= info.fieldCount; ++field) {
        std::int16_t status = 0;
        const std::string text = FormatNumericField(0, field, n * 12.75 - field, status);
        std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
        at += text.size();
      }
      if (n % 4 == 0) record[0] = '*';
      RecordNumber appended = 0;
      ExpectStatus(AppendRecord(0, record, appended), {0}, "AppendRecord");
    }
    ExpectStatus(CloseTable(0), {0}, "CloseTable");
    Seed("data_file", std::string(table.name) + ".dbf", ReadFile("seed.dbf"));
    ExpectStatus(ShutdownLibrary(), {0}, "ShutdownLibrary");
  }
}

// Index files over the index-file target's own table, key by key and by the
// sort, each as a whole file and as node pages behind the target's header.
void IndexFileSeeds() {
  for (std::uint8_t expression = 0; expression < 4; ++expression) {
    struct Made {
      const char* how;
      std::uint8_t records;
      bool bySort;
    };
    for (const Made& made :
         {Made{"empty", 0, false}, Made{"added", 40, false}, Made{"sorted", 40, true}}) {
      FreshScratchDirectory();
      ExpectStatus(InitLibrary(1, 1, 5), {0}, "InitLibrary");
      const std::vector<Bytes> records = CreateSmallTable("t.dbf", made.records);
      std::string text = kSmallTableExpressions[expression];
      ExpectStatus(CreateIndex("x.dex", text, 0), {0}, "CreateIndex");
      ExpectStatus(OpenIndex("x.dex", 0, 0, 2), {0}, "OpenIndex");
      for (std::size_t i = 0; i < records.size() && !made.bySort; ++i) {
        ExpectStatus(AddKey(0, static_cast<RecordNumber>(i + 1), records[i]), {0}, "AddKey");
      }
      if (made.bySort) ExpectStatus(BuildIndexBySort(0, 0, "s.dex"), {0}, "BuildIndexBySort");
      ExpectStatus(CloseIndex(0), {0}, "CloseIndex");
      const Bytes file = ReadFile(made.bySort ? "s.dex" : "x.dex");
      const std::string name = std::string(made.how) + "_" + std::to_string(expression) + "_" +
                               std::to_string(made.records);
      const auto options = static_cast<std::uint8_t>(expression << 1);
      Seed("index_file", name + "_whole", Concatenated({{options, made.records}, file}));
      // Root page, key counter and next free page from the header, then the pages.
      Seed("index_file", name + "_pages",
           Concatenated({{static_cast<std::uint8_t>(options | 1), made.records, file[1], file[2],
                          file[3], file[4], file[5], file[8], file[9]},
                         Bytes(file.begin() + 512, file.end())}));
      ExpectStatus(ShutdownLibrary(), {0}, "ShutdownLibrary");
    }
  }
}

// Key expressions: the forms the compiler knows, and the mistakes it names.
void KeyExpressionSeeds() {
  const char* const expressions[] = {
      "0upper(partno)",
      "0upper(partno)+desc",
      "0substr(upper(partno),2,3)",
      "0substr(desc,5)",
      "0partno+desc+status",
      "0up(partno)",
      "0(partno+desc)",
      "0partno+'@30:2'",
      "0UPPER(PARTNO+DESC)",
      "0partno(",
      "0upper()",
      "0partno+",
      "0(partno",
      "03",
      "0nosuch",
      "0su(desc,1,4)+cost",
      "1f1+f2+f19+f24",
      "1upper(f20)+substr(f24,3)",
      "2name",
      "2substr(big,200,50)+x",
      "2name+name",
      "0upper(partno)\nab-12x\xE9 Zq",
  };
  int i = 0;
  for (const char* expression : expressions) {
    const std::string text = expression;
    Seed("key_expression", "expression_" + std::to_string(++i), Bytes(text.begin(), text.end()));
  }
}

// Operation sequences: each a few of the target's operations, as bytes.
void OperationSequenceSeeds() {
  enum : std::uint8_t {
    kAppend = 0,
    kAppendMany = 1,
    kAppendWithoutKey = 2,
    kInsert = 3,
    kChange = 4,
    kStep = 6,
    kSearch = 7,
    kRecordOperation = 8,
    kRewind = 9,
    kRead = 10,
    kRebuild = 11,
    kPack = 12,
    kReopen = 13,
    kWalk = 14,
    kCheck = 15,
  };
  // An operation whose kind is chosen by its high four bits.
  const auto op = [](std::uint8_t operation, int kind) {
    return static_cast<std::uint8_t>(operation | kind << 4);
  };
  const std::vector<std::pair<const char*, Bytes>> sequences = {
      {"grow_and_walk", {0, kAppendMany, 63, kAppendMany, 63, kWalk, kCheck, kReopen, kWalk}},
      {"duplicates",
       {1, kAppendMany, 40, kAppend, 5, 0, 0, kAppend, 5, 0, 0, kWalk, op(kRecordOperation, 4), 2,
        kStep, op(kStep, 1), op(kStep, 1)}},
      {"deep_tree", {2, kAppendMany, 63, kAppendMany, 63, kAppendMany, 63, kCheck, kWalk}},
      {"remove_and_replace",
       {4, kAppendMany, 50, op(kChange, 4), 3, 0, op(kChange, 4), 7, 0, op(kChange, 3), 9, 0, 1, 2,
        0, kCheck, kWalk, kReopen, kCheck}},
      {"stale_then_rebuild",
       {0, kAppendMany, 30, kAppendWithoutKey, 1, 1, 0, op(kChange, 0), 4, 0, 1, 7, 0, kCheck,
        kRebuild, kCheck, kWalk}},
      {"delete_and_pack",
       {3, kAppendMany, 60, op(kChange, 1), 2, 0, op(kChange, 1), 9, 0, op(kChange, 1), 30, 0,
        kPack, kWalk, kCheck}},
      {"searches",
       {5,
        kAppendMany,
        45,
        op(kSearch, 0),
        1,
        op(kSearch, 3),
        2,
        3,
        op(kSearch, 5),
        3,
        3,
        0,
        op(kSearch, 2),
        0,
        0,
        op(kRecordOperation, 6),
        1,
        op(kRecordOperation, 8),
        2,
        op(kRecordOperation, 2),
        0,
        kRewind,
        op(kStep, 1),
        kStep}},
      {"inserted_keys",
       {0, kAppendMany, 20, kInsert, 10, 'Q', 'Q', 'Q', 'Q',   'Q',   'Q', 'Q', 'Q',
        0, 1,           1,  kInsert, 2,  0,   1,   0,   kWalk, kRead, 5,   0,   kCheck}},
      {"raw_records",
       {0, kAppend, 0, 0, 'a', 'b', 'c', kAppend, 16, 0xFF, 'z', kAppend, 32, 'z', kWalk, kRebuild,
        kPack}},
  };
  for (const auto& [name, bytes] : sequences) Seed("operation_sequence", name, bytes);
}

}  // namespace
}  // namespace korval::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  korval::fuzz::output = std::filesystem::absolute(argv[1]);
  korval::fuzz::DataFileSeeds();
  korval::fuzz::IndexFileSeeds();
  korval::fuzz::KeyExpressionSeeds();
  korval::fuzz::OperationSequenceSeeds();
  return 0;
}
