#pragma once
// Comparing names without regard to letter case, for names in any script the user types: a
// simple (one-to-one) case folding of Unicode code points covering Latin (Basic, Latin-1,
// Extended-A/B and Additional), Greek and Cyrillic, over UTF-8 text.
#include <optional>
#include <string>
#include <string_view>

namespace q417 {

// The code points of UTF-8 text; nullopt when the text is not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::u32string> DecodeUtf8(std::string_view text);

// The simple case fold of one code point (its lower-case form for the covered scripts; every
// other code point is its own fold).
char32_t FoldCodePoint(char32_t c);

// True when the two texts are equal after folding; texts that are not UTF-8 compare byte by byte.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The text without ASCII white space at either end.
std::string_view TrimAsciiSpace(std::string_view text);

}  // namespace q417
