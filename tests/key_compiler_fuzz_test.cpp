// Random and mutated key expressions: the compiler must answer every one
// with a descriptor or a compile error, never crash, and never hand out a
// descriptor that reads outside the record unless a literal segment says so.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "index/key_compiler.h"
#include "index/key_descriptor.h"
#include "korval.h"

namespace korval {
namespace {

// The field lengths plus the delete flag: 1+8+20+8+2+1=40.
constexpr std::int32_t kRecordLength = 40;

const std::vector<FieldDef>& DemonstrationFields() {
  static const std::vector<FieldDef> fields = {
      {"PARTNO", 'C', 8, 0}, {"DESC", 'C', 20, 0},  {"COST", 'N', 8, 2},
      {"PKGQTY", 'N', 2, 0}, {"STATUS", 'C', 1, 0},
  };
  return fields;
}

// The seed comes from KORVAL_FUZZ_SEED when set, so a failure can be replayed.
std::uint32_t Seed() {
  const char* text = std::getenv("KORVAL_FUZZ_SEED");
  // Without the variable a fixed seed is used, so every run draws the same expressions.
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20240305u;
}

// Escapes bytes outside printable ASCII as \xHH (high nibble, then low), so NULs and high bytes
// are readable in failure messages.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 32 && byte < 127) {
      out.push_back(ch);
    } else {
      out += "\\x" + std::string(1, "0123456789ABCDEF"[byte >> 4]) +
             std::string(1, "0123456789ABCDEF"[byte & 15]);
    }
  }
  return out;
}

class ExpressionSource {
 public:
  explicit ExpressionSource(std::uint32_t seed) : random_(seed) {}

  // Pieces of the expression language, glued at random.
  std::string Composed() {
    // The pieces mix field names, function names and abbreviations, literal segments, numbers,
    // separators and stray bytes, including a NUL and a high byte.
    static const std::array<const char*, 32> pieces = {
        "partno",  "desc",   "cost",   "pkgqty", "status", "PartNo", "upper(", "up(",
        "substr(", "su(",    "(",      ")",      ",",      "+",      "=",      "1",
        "2",       "5",      "20",     "0",      "-1",     "12345",  " ",      "   ",
        "'@30:2'", "'A1:8'", "nosuch", "'",      ".",      "\xFE",   "\0",     "sub"};
    std::string text;
    const int count = Between(1, 16);
    for (int i = 0; i < count; ++i) {
      // One piece in ten is replaced by a random byte.
      if (Between(0, 9) == 0) {
        text.push_back(static_cast<char>(Between(0, 255)));
      } else {
        const char* piece = pieces[static_cast<std::size_t>(Between(0, pieces.size() - 1))];
        // Built from a C string, the "\0" piece would give an empty string, so it is pushed
        // explicitly as one NUL byte.
        text += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
      }
    }
    return text;
  }

  // A well-formed expression with a few characters deleted, inserted or repeated.
  std::string Mutated() {
    // The seeds are expressions the compiler accepts, so small mutations keep many results near
    // its successful paths.
    static const std::array<const char*, 10> seeds = {
        "upper(partno)",          "upper(partno)+desc",      "substr(upper(partno),2,3)",
        "substr(desc,5)",         "upper(partno+desc)",      "partno+'@30:2'",
        "su(desc,1,4)+status",    "upper(substr(desc,3,4))", "substr(desc,2)+substr(cost,3,2)",
        "(partno+substr(desc,2))"};
    std::string text = seeds[static_cast<std::size_t>(Between(0, seeds.size() - 1))];
    const int edits = Between(1, 4);
    for (int e = 0; e < edits; ++e) {
      // at may equal the length, which means the end of the text; erase is skipped there, while
      // the insertions append.
      const std::size_t at = static_cast<std::size_t>(Between(0, text.size()));
      switch (Between(0, 3)) {
        case 0:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, "(),+=' 0123456789\xFE"[Between(0, 18)]);
          break;
        case 2:
          text.insert(at, 1, static_cast<char>(Between(0, 255)));
          break;
        default:
          // Duplicates up to six characters starting at at; substr stops at the end of the text,
          // so at the end nothing is inserted.
          text.insert(at, text.substr(at, static_cast<std::size_t>(Between(1, 6))));
          break;
      }
    }
    return text;
  }

  // Both ends are inclusive; high is size_t so container sizes can be passed directly.
  int Between(int low, std::size_t high) {
    return std::uniform_int_distribution<int>(low, static_cast<int>(high))(random_);
  }

 private:
  std::mt19937 random_;
};

TEST(KeyCompilerFuzz, EveryExpressionGivesADescriptorOrACompileError) {
  const std::uint32_t seed = Seed();
  SCOPED_TRACE("KORVAL_FUZZ_SEED=" + std::to_string(seed));
  ExpressionSource source(seed);
  std::vector<std::uint8_t> record(kRecordLength);
  // Random record bytes let built keys meet every byte value, lower-case letters included.
  for (std::uint8_t& byte : record) byte = static_cast<std::uint8_t>(source.Between(0, 255));
  int compiled = 0;
  for (int iteration = 0; iteration < 30000; ++iteration) {
    const std::string expression = iteration % 2 == 0 ? source.Composed() : source.Mutated();
    const detail::KeyCompilation result =
        detail::CompileKeyAgainstFields(DemonstrationFields(), expression);
    const bool fits = detail::KeyDescriptorFitsRecord(result.descriptor, kRecordLength);
    // A result is fine when its error is 0 to 10, an error comes with an empty descriptor, and a
    // success fits 40 bytes unless the expression has a quote, since a literal segment may name
    // any offset.
    const bool ok = result.error >= 0 && result.error <= 10 &&
                    (result.error == 0 || result.descriptor.empty()) &&
                    (result.error != 0 || fits || expression.find('\'') != std::string::npos);
    if (!ok) {
      ADD_FAILURE() << "iteration " << iteration << ": \"" << Printable(expression)
                    << "\" gave error " << result.error << " and \"" << Printable(result.descriptor)
                    << "\"";
      return;
    }
    // Only descriptors that fit the record are built, so the builder can answer only 0 or 1.
    if (result.error != 0 || !fits) continue;
    ++compiled;
    detail::KeySegments segments;
    if (!detail::ParseKeyDescriptor(result.descriptor, segments)) continue;  // too many segments
    std::array<std::uint8_t, detail::kKeyBufferSize> key{};
    const StatusCode status = detail::BuildKeyBytes(segments, record, key);
    ASSERT_TRUE(status == 0 || status == 1) << Printable(expression) << " built " << status;
  }
  // The sources must reach the compiler's successful paths, not only its errors.
  EXPECT_GT(compiled, 1000);
}

TEST(KeyCompilerFuzz, ArbitraryDefinitionsAndCapacitiesStayInsideTheStacks) {
  // The offset gives this test its own random stream; the trace shows the base seed, so one
  // variable replays both tests.
  const std::uint32_t seed = Seed() + 1;
  SCOPED_TRACE("KORVAL_FUZZ_SEED=" + std::to_string(seed - 1));
  ExpressionSource source(seed);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    // Start a series now and then, with small capacities, and continue it
    // with definitions of any shape, as a caller of the public entry may.
    const bool start = source.Between(0, 7) == 0;
    const auto capacity = [&] { return static_cast<std::int16_t>(source.Between(0, 6)); };
    const std::int16_t symbols = start ? capacity() : std::int16_t{0};
    const std::int16_t operators = start ? capacity() : std::int16_t{0};
    // Half the definitions get the name used in the series tests; the rest are whatever the
    // sources produce, with or without an equals sign.
    std::string definition = source.Between(0, 1) == 0 ? "ZJWX=" : "";
    definition += iteration % 2 == 0 ? source.Composed() : source.Mutated();
    std::int16_t error = -1;
    const std::string value = CompileKeyExpression(definition, error, symbols, operators);
    ASSERT_TRUE(error >= 0 && error <= 10 && (error == 0 || value.empty()))
        << "iteration " << iteration << ": \"" << Printable(definition) << "\" with " << symbols
        << "/" << operators << " gave error " << error;
  }
  // Clears the series state so later tests do not see names defined here.
  detail::ResetKeyCompiler();
}

}  // namespace
}  // namespace korval
