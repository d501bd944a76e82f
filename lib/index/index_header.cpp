#include "index/index_header.h"

#include <algorithm>

#include "foundation/byte_codec.h"

namespace korval::detail {
namespace {

constexpr std::string_view kBannerText = "KORVAL V1.00 PRO key index file";  // 31 characters
constexpr std::string_view kPlaceholderText = ".\\FILENAME.DBF";
static_assert(kBannerText.size() == 31);

}  // namespace

bool HeaderGeometryIsSound(const std::uint8_t* persistent) {
  const int keyLength = persistent[kHeaderKeyLengthOffset];
  return keyLength >= kMinStoredKeyLength && keyLength <= kMaxStoredKeyLength &&
         persistent[kHeaderMaxEntriesOffset] == MaxEntriesFor(keyLength);
}

std::array<std::uint8_t, kHeaderStartSize> NewHeaderStart(int storedKeyLength) {
  std::array<std::uint8_t, kHeaderStartSize> start{};
  start[0] = kFormatMark;
  EncodeU16(&start[kHeaderRootPageOffset], 1);
  EncodeU24(&start[kHeaderKeyCounterOffset], 1);
  EncodeU16(&start[kHeaderNextFreePageOffset], 2);
  start[kHeaderKeyLengthOffset] = static_cast<std::uint8_t>(storedKeyLength);
  start[kHeaderMaxEntriesOffset] = static_cast<std::uint8_t>(MaxEntriesFor(storedKeyLength));
  return start;
}

std::array<std::uint8_t, kPageSize - kHeaderStartSize> NewHeaderRest() {
  std::array<std::uint8_t, kPageSize - kHeaderStartSize> rest{};
  constexpr std::size_t kBannerSize = kBannerText.size() + 3;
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
  const std::size_t length = std::min<std::size_t>(expression.size(), kMaxExpressionLength);
  std::copy_n(expression.begin(), length, field.begin());
  field[length] = 0;
  return field;
}

std::array<std::uint8_t, kHeaderPlaceholderSize> TableNamePlaceholder() {
  std::array<std::uint8_t, kHeaderPlaceholderSize> field;
  field.fill(' ');
  std::copy(kPlaceholderText.begin(), kPlaceholderText.end(), field.begin());
  field[kPlaceholderText.size()] = 0;
  return field;
}

void MakeEmptyHeader(Page& header) {
  EncodeU16(&header[kHeaderRootPageOffset], 1);
  EncodeU24(&header[kHeaderKeyCounterOffset], 1);
  EncodeU16(&header[kHeaderNextFreePageOffset], 2);
}

}  // namespace korval::detail
