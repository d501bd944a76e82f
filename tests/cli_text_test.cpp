// The korval tool's text forms: field values as list writes them and the
// field list import takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_list.h"
#include "field_text.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

TEST(CliFieldText, TextAndJsonOfEachFieldType) {
  struct Case {
    char type;
    std::string bytes;  // the field's bytes as stored
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {'C', "ab  ", "ab", "\"ab\""},
      {'C', std::string("  a\0\0", 5), "  a", "\"  a\""},
      {'N', "   12.50", "12.50", "12.50"},
      {'N', "     .25", "0.25", "0.25"},
      {'N', "     -.5", "-0.5", "-0.5"},
      {'N', "     12.", "12", "12"},
      {'N', "   007", "7", "7"},
      {'N', "        ", "", "null"},
      {'N', "#####.##", "#####.##", "\"#####.##\""},
      {'F', " 1.5", "1.5", "1.5"},
      {'D', "20240305", "2024-03-05", "\"2024-03-05\""},
      {'D', "        ", "", "null"},
      {'D', "2024-3-5", "2024-3-5", "\"2024-3-5\""},
      {'L', "T", "T", "true"},
      {'L', "y", "y", "true"},
      {'L', "f", "f", "false"},
      {'L', "?", "?", "null"},
      {'L', " ", "", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " [" + c.bytes + "]");
    Field field;
    field.type = c.type;
    field.length = static_cast<int>(c.bytes.size());
    field.offset = 1;
    const std::string record = " " + c.bytes;
    std::string text;
    AppendFieldText(text, field,
                    {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
    EXPECT_EQ(text, c.text);
    std::string json;
    AppendJsonValue(json, field, text);
    EXPECT_EQ(json, c.json);
  }
}

TEST(CliFieldText, JsonStringsEscapeAndKeepEveryByte) {
  struct Case {
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\tb\x01", R"("a\u0009b\u0001")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},             // valid UTF-8 passes
      {"caf\xE9", R"("caf\u00e9")"},                  // a lone Latin-1 byte
      {"\xE2\x82", R"("\u00e2\u0082")"},              // a cut sequence
      {"\xF0\x9F\x98\x80!", "\"\xF0\x9F\x98\x80!\""}  // four bytes
  };
  for (const Case& c : cases) {
    std::string json;
    AppendJsonString(json, c.text);
    EXPECT_EQ(json, c.json);
  }
}

TEST(CliFieldList, ReadsEveryTypeWithItsLength) {
  const std::vector<Field> fields =
      ParseFieldList("NAME C 10, cost n 8 2,BORN D, PAID L, RATE F 6 3,");
  ASSERT_EQ(fields.size(), 5u);
  const Field expected[] = {{"NAME", 'C', 10, 0},
                            {"cost", 'N', 8, 2},
                            {"BORN", 'D', 8, 0},
                            {"PAID", 'L', 1, 0},
                            {"RATE", 'F', 6, 3}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].name);
    EXPECT_EQ(fields[i].type, expected[i].type);
    EXPECT_EQ(fields[i].length, expected[i].length);
    EXPECT_EQ(fields[i].decimals, expected[i].decimals);
  }
}

TEST(CliFieldList, RefusesWhatNoTableCanHold) {
  const char* refused[] = {
      "",                    // no field
      "NAME C",              // no length
      "NAME X 5",            // unknown type
      "1NAME C 5",           // not a name
      "ELEVENCHARS C 5",     // name too long
      "NAME C 0",            // too short
      "NAME C 255",          // too long for characters
      "NAME N 21",           // too long for a number
      "COST N 8 8",          // no room for the point
      "NAME C 5 1",          // decimals on characters
      "BORN D 6",            // dates are 8 long
      "NAME C 5, name C 3",  // the same name twice
      "NAME C 5,,COST N 3",  // an empty entry
      "NAME C five",         // not a number
  };
  for (const char* list : refused) {
    EXPECT_THROW(ParseFieldList(list), ToolError) << list;
  }
}

}  // namespace
}  // namespace korval::cli
