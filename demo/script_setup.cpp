// The script's set-up steps: create and open the table, create and open the
// index, announce whether the index is maintained while appending.
#include <array>
#include <string_view>

#include "script.h"
#include "script_files.h"

namespace demo {
namespace {

// Name in characters 1-10, type in 12, length in 14-15, decimals in 17.
constexpr std::array<std::string_view, 5> kFieldDefinitions = {
    "PARTNO    /C/08/0", "DESC      /C/20/0", "COST      /N/08/2",
    "PKGQTY    /N/02/0", "STATUS    /C/01/0",
};

// Reads the text as decimal digits without checking them, so "08" gives 0*10+0 = 0, then 0*10+8 =
// 8.
std::int16_t Digits(std::string_view text) {
  std::int16_t value = 0;
  for (const char c : text) value = static_cast<std::int16_t>(value * 10 + (c - '0'));
  return value;
}

// Reads fixed columns, so "COST      /N/08/2" gives the name "COST      " with its blanks kept,
// type 'N' at index 11, length 8 from indexes 13-14, and decimals 2 from index 16.
korval::FieldDef ParseFieldDefinition(std::string_view text) {
  korval::FieldDef field;
  field.name = std::string(text.substr(0, 10));
  field.type = text[11];
  field.length = Digits(text.substr(13, 2));
  field.decimals = Digits(text.substr(16, 1));
  return field;
}

}  // namespace

StepEnd Script::CreateTable() {
  // Fills all five field slots; the count 5 passed to CreateTable below must match this array's
  // size.
  for (std::size_t i = 0; i < kFieldDefinitions.size(); ++i) {
    vars.fields[i] = ParseFieldDefinition(kFieldDefinitions[i]);
  }
  vars.keyExpression = kKeyExpression;
  vars.tableName = kTableName;
  console_.WriteLine(".create " + vars.tableName);
  DeleteIfPresent(vars.tableName);
  // The step finishes whatever the status is; later steps and the caller read vars.status to learn
  // whether the create worked.
  vars.status = korval::CreateTable(vars.tableName, 5, vars.fields);
  return StepEnd::Finished;
}

StepEnd Script::UseTable() {
  console_.WriteLine(".use " + vars.tableName);
  vars.table = korval::AllocTableSlot();
  // When AllocTableSlot gives -1, no slot is free: the script stops and OpenTable is never tried.
  if (vars.table == -1) return StepEnd::Stopped;
  vars.status = korval::OpenTable(vars.tableName, vars.table, 2);
  return StepEnd::Finished;
}

StepEnd Script::IndexOn() {
  vars.indexName = kIndexName;
  console_.WriteLine(".index on " + vars.keyExpression + " to " + vars.indexName);
  DeleteIfPresent(vars.indexName);
  vars.status = korval::CreateIndex(vars.indexName, vars.keyExpression, vars.table);
  // When the create fails, the step still finishes with the nonzero status kept, and vars.index is
  // neither allocated nor opened.
  if (vars.status != 0) return StepEnd::Finished;
  vars.index = korval::AllocIndexSlot();
  if (vars.index == -1) return StepEnd::Stopped;
  vars.status = korval::OpenIndex(vars.indexName, vars.index, vars.table, 2);
  return StepEnd::Finished;
}

StepEnd Script::SetIndex() {
  // Only writes the command to the console; whether the index is used depends on the /I switch.
  console_.WriteLine(vars.switches.useIndex ? ".set index to " + vars.indexName : ".set index to");
  return StepEnd::Finished;
}

}  // namespace demo
