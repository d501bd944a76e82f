// The key an index holds for what a user types: folded to capitals where
// the index's key expression folds (UPPER), and blank-padded to the key
// length as fields are, so that nobody types trailing blanks.
#ifndef KORVAL_CLI_TYPED_KEY_H
#define KORVAL_CLI_TYPED_KEY_H

#include <string>
#include <string_view>

namespace korval::cli {

// descriptor is the index's key descriptor ('A1:8''@9:20': a flag, whose
// bit 0 asks for folding, then offset:length, per segment). Returns false
// when text is longer than keyLength.
bool TypedKey(std::string_view text, std::string_view descriptor, std::size_t keyLength,
              std::string& key);

}  // namespace korval::cli

#endif
