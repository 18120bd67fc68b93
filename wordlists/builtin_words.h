// The 221 reserved words known without a word-list file, in upper case, without padding, in
// sorted order. Constant; loadBuiltInWordList copies them into the reserved-word table (whose
// sort then finds them in order).
#pragma once

#include <array>
#include <string_view>

#include "wordlists/reserved_words.h"

namespace wordlists {

extern const std::array<std::string_view, BuiltInWordCount> BuiltInWords;

}  // namespace wordlists
