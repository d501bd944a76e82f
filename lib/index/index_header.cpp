/*
 * Builds the bytes of a new index file and resets an existing header to an empty index. Three
 * functions return the pieces of page 0: the 64-byte start with the state fields, the rest with
 * the banner at its end, and the expression and placeholder fields. A fourth returns the page-1
 * root.
 */
#include "index/index_header.h"

#include <algorithm>

#include "foundation/byte_codec.h"

namespace korval::detail {
namespace {

constexpr std::string_view kBannerText = "KORVAL V1.00 PRO key index file";  // 31 characters
constexpr std::string_view kPlaceholderText = ".\\FILENAME.DBF";
static_assert(kBannerText.size() == 31);

}  // namespace

std::array<std::uint8_t, kHeaderStartSize> NewHeaderStart(int storedKeyLength) {
  std::array<std::uint8_t, kHeaderStartSize> start{};
  const std::span<std::uint8_t, index_state::kSize> state(start);
  // Root 1 and next free page 2 because page 1 is the new root leaf; the key counter starts at 1
  // for the sentinel entry.
  state[index_state::kFormatMarkOffset] = index_state::kFormatMark;
  index_state::SetRootPage(state, 1);
  index_state::SetKeyCounter(state, 1);
  index_state::SetNextFreePage(state, 2);
  index_state::SetKeyLength(state, static_cast<std::uint8_t>(storedKeyLength));
  index_state::SetMaxEntries(state,
                             static_cast<std::uint8_t>(node_page::MaxEntries(storedKeyLength)));
  return start;
}

std::array<std::uint8_t, kPageSize - kHeaderStartSize> NewHeaderRest() {
  std::array<std::uint8_t, kPageSize - kHeaderStartSize> rest{};
  constexpr std::size_t kBannerSize = kBannerText.size() + 3;
  // The 34-byte banner ends the page, so it starts at page offset 478 (512 - 34).
  auto* banner = rest.data() + rest.size() - kBannerSize;
  banner[0] = 0x0D;
  banner[1] = 0x0A;
  std::copy(kBannerText.begin(), kBannerText.end(), banner + 2);
  banner[kBannerSize - 1] = 0x1A;
  return rest;
}

Page NewRootPage() {
  Page page{};
  page[0] = 1;
  return page;
}

std::array<std::uint8_t, kKeyExpressionSize> ExpressionField(std::string_view expression) {
  std::array<std::uint8_t, kKeyExpressionSize> field;
  field.fill(' ');
  // Clamping to 103 bytes leaves room for the NUL; a 200-character expression keeps its first 103
  // characters.
  const std::size_t length = std::min<std::size_t>(expression.size(), kMaxExpressionLength);
  std::copy_n(expression.begin(), length, field.begin());
  field[length] = 0;
  return field;
}

std::array<std::uint8_t, kHeaderPlaceholderSize> TableNamePlaceholder() {
  std::array<std::uint8_t, kHeaderPlaceholderSize> field;
  field.fill(' ');
  std::copy(kPlaceholderText.begin(), kPlaceholderText.end(), field.begin());
  // The 14-character text puts the NUL at byte 14, leaving 17 blanks.
  field[kPlaceholderText.size()] = 0;
  return field;
}

void MakeEmptyHeader(Page& header) {
  // Format mark, key length and max entries keep their bytes; first free page 0 forgets every
  // freed page.
  const std::span<std::uint8_t, index_state::kSize> state(header.data(), index_state::kSize);
  index_state::SetRootPage(state, 1);
  index_state::SetKeyCounter(state, 1);
  index_state::SetFirstFreePage(state, 0);
  index_state::SetNextFreePage(state, 2);
}

}  // namespace korval::detail
