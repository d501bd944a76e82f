#include "table/number_text.h"

#include <array>
#include <charconv>
#include <cstdlib>

namespace korval::detail {
namespace {

constexpr int kSignificantDigits = 16;
// Rounded values of 10^16 and more cannot be written in 16 digits without
// an exponent.
constexpr int kFirstExponentForm = 16;

std::string ExponentText(int exponent) {
  std::string digits = std::to_string(std::abs(exponent));
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return std::string(exponent < 0 ? "D-" : "D+") + digits;
}

// The digits in front of the exponent of a scientific form.
int SignificantDigits(std::string_view scientific) {
  int digits = 0;
  for (const char c : scientific.substr(0, scientific.find('e'))) {
    if (c >= '0' && c <= '9') ++digits;
  }
  return digits;
}

}  // namespace

std::string NumberText(double value) {
  // Scientific form, [-]d.ddd...e[+-]x, with the fewest digits that read back
  // as the same value: 74197.76 keeps its two decimals where 16 fixed digits
  // would give 74197.75999999999. Where that takes 17 digits, 16 rounded ones
  // are used instead.
  std::array<char, 64> buffer{};
  auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                               std::chars_format::scientific);
  if (SignificantDigits(std::string_view(buffer.data(), written.ptr)) > kSignificantDigits) {
    written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                            std::chars_format::scientific, kSignificantDigits - 1);
  }
  const std::string_view scientific(buffer.data(),
                                    static_cast<std::size_t>(written.ptr - buffer.data()));
  const bool negative = scientific.front() == '-';
  const std::size_t mark = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, mark)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  int exponent = 0;
  const std::string_view exponentText = scientific.substr(mark + 1);
  std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);

  const std::size_t lastNonZero = digits.find_last_not_of('0');
  if (lastNonZero == std::string::npos) return "0";
  digits.resize(lastNonZero + 1);

  std::string text = negative ? "-" : "";
  if (exponent >= kFirstExponentForm) {
    text += digits.front();
    if (digits.size() > 1) text += "." + digits.substr(1);
    return text + ExponentText(exponent);
  }
  if (exponent < 0) {
    return text + "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integerDigits) {
    return text + digits + std::string(integerDigits - digits.size(), '0');
  }
  return text + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

}  // namespace korval::detail
