// Writes sample input for the demonstration: N lines of 41 bytes, each
//
//   offset size  field
//        0    8  PARTNO  three letters and five digits
//        8   20  DESC    words, blank-padded on the right
//       28    8  COST    right-aligned decimal text with two decimals
//       36    2  PKGQTY  right-aligned whole number 1..99
//       38    1  STATUS  one letter
//       39    2  CR LF
//
// The same options and seed always give the same bytes. About one record in
// twenty repeats an earlier part number, so equal keys occur. Without
// --mixed-case about one part number in a thousand holds lower-case letters
// (each makes the listing's order check stop once); with it about a third
// do, and some repeats differ from their original only in case.
//
//   make_sample_data [--records N] [--output PATH] [--seed S] [--mixed-case]
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kLineLength = 41;
constexpr std::size_t kPartNumberLength = 8;
// The largest record number an index can hold: more lines could not be indexed.
constexpr std::uint64_t kMaximumRecords = 16777215;

struct Options {
  std::uint64_t records = 3000;
  std::string output = "xdata1.dat";
  std::uint64_t seed = 1;
  bool mixedCase = false;
};

// splitmix64: small, fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
  bool OneIn(std::uint64_t n) { return Below(n) == 0; }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kMaterials[] = {"BRASS",  "STEEL",  "NYLON", "ZINC", "ALUM",
                                           "COPPER", "RUBBER", "OAK",   "PVC",  "TITAN"};
constexpr std::string_view kParts[] = {"BOLT",   "NUT",    "WASHER", "HINGE", "BRACKET", "SCREW",
                                       "GASKET", "SPRING", "VALVE",  "CLAMP", "RIVET",   "PIN"};
constexpr std::string_view kSizes[] = {"M3", "M4", "M6", "M8", "1/4", "3/8", "1/2", "XL", "2IN"};
constexpr char kStatusLetters[] = "AABCDNX";

template <std::size_t N>
std::string_view Pick(Random& random, const std::string_view (&words)[N]) {
  return words[random.Below(N)];
}

// Writes value right-aligned into field, digits only (value fits the field).
void RightAligned(char* field, std::size_t width, std::uint64_t value) {
  std::memset(field, ' ', width);
  std::size_t position = width;
  do {
    field[--position] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && position > 0);
}

void LowerSomeLetters(Random& random, char* partNumber) {
  const std::uint64_t mask = 1 + random.Below(7);  // a non-empty choice of the three letters
  for (std::size_t i = 0; i < 3; ++i) {
    if ((mask >> i) & 1U) partNumber[i] = static_cast<char>(partNumber[i] - 'A' + 'a');
  }
}

void FlipCase(char* partNumber) {
  for (std::size_t i = 0; i < kPartNumberLength; ++i) {
    char& c = partNumber[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

void NewPartNumber(Random& random, const Options& options, char* partNumber) {
  for (std::size_t i = 0; i < 3; ++i) partNumber[i] = static_cast<char>('A' + random.Below(26));
  RightAligned(partNumber + 3, 5, random.Below(100000));
  for (std::size_t i = 3; i < kPartNumberLength; ++i) {
    if (partNumber[i] == ' ') partNumber[i] = '0';
  }
  if (random.OneIn(options.mixedCase ? 3 : 1000)) LowerSomeLetters(random, partNumber);
}

void FillLine(Random& random, const Options& options, const std::string& data,
              std::size_t lineIndex, char* line) {
  char* partNumber = line;
  if (lineIndex > 0 && random.OneIn(20)) {
    const std::size_t earlier = random.Below(lineIndex);
    std::memcpy(partNumber, data.data() + earlier * kLineLength, kPartNumberLength);
    if (options.mixedCase && random.OneIn(2)) FlipCase(partNumber);
  } else {
    NewPartNumber(random, options, partNumber);
  }

  std::string description(Pick(random, kMaterials));
  description += ' ';
  description += Pick(random, kParts);
  description += ' ';
  description += Pick(random, kSizes);
  description.resize(20, ' ');
  std::memcpy(line + 8, description.data(), 20);

  // Costs from 0.01 to 99999.99, spread over every order of magnitude.
  std::uint64_t cents = 1;
  for (std::uint64_t digits = 1 + random.Below(7); digits > 0; --digits) cents *= 10;
  cents = 1 + random.Below(cents - 1);
  char* cost = line + 28;
  RightAligned(cost, 5, cents / 100);
  cost[5] = '.';
  cost[6] = static_cast<char>('0' + cents / 10 % 10);
  cost[7] = static_cast<char>('0' + cents % 10);

  RightAligned(line + 36, 2, 1 + random.Below(99));
  line[38] = kStatusLetters[random.Below(sizeof kStatusLetters - 1)];
  line[39] = '\r';
  line[40] = '\n';
}

bool ParseNumber(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

int Usage(const char* problem) {
  std::cerr << "make_sample_data: " << problem << "\n"
            << "usage: make_sample_data [--records N] [--output PATH] [--seed S] [--mixed-case]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--mixed-case") {
      options.mixedCase = true;
    } else if (argument == "--records" && hasValue) {
      if (!ParseNumber(argv[++i], options.records) || options.records > kMaximumRecords) {
        return Usage("--records takes a whole number from 0 to 16777215");
      }
    } else if (argument == "--seed" && hasValue) {
      if (!ParseNumber(argv[++i], options.seed)) return Usage("--seed takes a whole number");
    } else if (argument == "--output" && hasValue) {
      options.output = argv[++i];
    } else {
      return Usage(("unknown or incomplete option " + std::string(argument)).c_str());
    }
  }

  Random random(options.seed);
  std::string data(options.records * kLineLength, ' ');
  for (std::size_t line = 0; line < options.records; ++line) {
    FillLine(random, options, data, line, data.data() + line * kLineLength);
  }

  std::FILE* file = std::fopen(options.output.c_str(), "wb");
  if (file == nullptr) {
    std::perror(options.output.c_str());
    return 1;
  }
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(options.output.c_str());
    return 1;
  }
  return 0;
}
