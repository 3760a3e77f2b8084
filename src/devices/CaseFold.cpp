/*
 * Decodes UTF-8 into code points and folds each one to a lower-case form, so that names can be
 * compared without regard to case. FoldCodePoint tries fixed offsets for ASCII and Latin-1 first,
 * then a table of irregular pairs, then ranges where upper and lower case alternate or sit a fixed
 * distance apart. The first test that matches decides the result. EqualIgnoringCase decodes both
 * texts and compares their folded code points pair by pair. It falls back to a byte comparison
 * when either text is malformed.
 */
#include "devices/CaseFold.h"

#include <algorithm>

namespace q417 {

namespace {

// The irregular folds of Latin Extended-B, Greek and the letterlike symbols.
struct FoldPair {
    char32_t from;
    char32_t to;
};
// Lookup scans this table linearly and takes the first match, since the entries are not in
// ascending order (0x212A comes before 0x03D0).
constexpr FoldPair kIrregular[] = {
    {0x00B5, 0x03BC}, {0x0178, 0x00FF}, {0x017F, 0x0073}, {0x0181, 0x0253}, {0x0182, 0x0183},
    {0x0184, 0x0185}, {0x0186, 0x0254}, {0x0187, 0x0188}, {0x0189, 0x0256}, {0x018A, 0x0257},
    {0x018B, 0x018C}, {0x018E, 0x01DD}, {0x018F, 0x0259}, {0x0190, 0x025B}, {0x0191, 0x0192},
    {0x0193, 0x0260}, {0x0194, 0x0263}, {0x0196, 0x0269}, {0x0197, 0x0268}, {0x0198, 0x0199},
    {0x019C, 0x026F}, {0x019D, 0x0272}, {0x019F, 0x0275}, {0x01A0, 0x01A1}, {0x01A2, 0x01A3},
    {0x01A4, 0x01A5}, {0x01A6, 0x0280}, {0x01A7, 0x01A8}, {0x01A9, 0x0283}, {0x01AC, 0x01AD},
    {0x01AE, 0x0288}, {0x01AF, 0x01B0}, {0x01B1, 0x028A}, {0x01B2, 0x028B}, {0x01B3, 0x01B4},
    {0x01B5, 0x01B6}, {0x01B7, 0x0292}, {0x01B8, 0x01B9}, {0x01BC, 0x01BD}, {0x01C4, 0x01C6},
    {0x01C5, 0x01C6}, {0x01C7, 0x01C9}, {0x01C8, 0x01C9}, {0x01CA, 0x01CC}, {0x01CB, 0x01CC},
    {0x01F1, 0x01F3}, {0x01F2, 0x01F3}, {0x01F4, 0x01F5}, {0x01F6, 0x0195}, {0x01F7, 0x01BF},
    {0x0220, 0x019E}, {0x023A, 0x2C65}, {0x023B, 0x023C}, {0x023D, 0x019A}, {0x023E, 0x2C66},
    {0x0241, 0x0242}, {0x0243, 0x0180}, {0x0244, 0x0289}, {0x0245, 0x028C}, {0x0345, 0x03B9},
    {0x0376, 0x0377}, {0x037F, 0x03F3}, {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x03C2, 0x03C3},
    {0x03CF, 0x03D7}, {0x1E9B, 0x1E61}, {0x1E9E, 0x00DF}, {0x212A, 0x006B}, {0x03D0, 0x03B2},
    {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0}, {0x03F0, 0x03BA}, {0x03F1, 0x03C1},
    {0x03F4, 0x03B8}, {0x03F5, 0x03B5}, {0x03F7, 0x03F8}, {0x03F9, 0x03F2}, {0x03FA, 0x03FB},
    {0x212B, 0x00E5}, {0x2126, 0x03C9},
};

bool In(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

// Ranges where an upper-case letter is followed by its lower-case one.
bool EvenUpper(char32_t c, char32_t first, char32_t last) {
    // In is tested first, so the subtraction never wraps. For the range starting at 0x0100, 0x0102
    // has an even offset and folds to 0x0103, while 0x0103 is left alone.
    return In(c, first, last) && (c - first) % 2 == 0;
}

std::optional<char32_t> Lookup(char32_t c) {
    for (const FoldPair& p : kIrregular) {
        if (p.from == c) {
            return p.to;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string out;
    // Every code point takes at least one byte, so the byte count is an upper bound on the output
    // length.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            return std::nullopt;
        }
        // i is below size here, so the subtraction cannot wrap; a lead byte with too few bytes
        // after it fails the whole text.
        if (text.size() - i < len) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // For the bytes C3 A9, cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (b & 0x3F);
        }
        // Rejects overlong forms such as C0 80, which decodes to 0, below the two-byte minimum of
        // 0x80. Also rejects values past the Unicode range and surrogates.
        if (cp < min || cp > 0x10FFFF || In(cp, 0xD800, 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

char32_t FoldCodePoint(char32_t c) {
    if (In(c, 'A', 'Z')) {
        return c + 0x20;
    }
    if (c < 0x80) {
        return c;
    }
    if (In(c, 0x00C0, 0x00DE) && c != 0x00D7) {
        return c + 0x20;
    }
    // Consulted after the Latin-1 offset and before every range test, so its entries decide first.
    if (auto special = Lookup(c)) {
        return *special;
    }
    // Latin Extended-A: pairs, with the odd-first runs around the dotted I and the Ŀ group.
    if (EvenUpper(c, 0x0100, 0x012F) || EvenUpper(c, 0x0132, 0x0137) ||
        EvenUpper(c, 0x014A, 0x0177)) {
        return c + 1;
    }
    // In these runs the upper-case letter sits at the odd code point: 0x0139 folds to 0x013A,
    // while 0x013A falls through unchanged.
    if ((In(c, 0x0139, 0x0148) || In(c, 0x0179, 0x017E)) && c % 2 == 1) {
        return c + 1;
    }
    // Latin Extended-B.
    if (In(c, 0x01CD, 0x01DC) && c % 2 == 1) {
        return c + 1;
    }
    if (EvenUpper(c, 0x01DE, 0x01EF) || EvenUpper(c, 0x01F8, 0x021F) ||
        EvenUpper(c, 0x0222, 0x0233) || EvenUpper(c, 0x0246, 0x024F)) {
        return c + 1;
    }
    // Greek.
    if (EvenUpper(c, 0x0370, 0x0373)) {
        return c + 1;
    }
    if (In(c, 0x0388, 0x038A)) {
        // Fixed distances: 0x0388 + 37 = 0x03AD, and 0x038E + 63 = 0x03CD.
        return c + 37;
    }
    if (In(c, 0x038E, 0x038F)) {
        return c + 63;
    }
    if (In(c, 0x0391, 0x03A1) || In(c, 0x03A3, 0x03AB)) {
        return c + 32;
    }
    if (EvenUpper(c, 0x03D8, 0x03EF)) {
        return c + 1;
    }
    if (In(c, 0x03FD, 0x03FF)) {
        return c - 0x82;  // Ͻ Ͼ Ͽ → ͻ ͼ ͽ
    }
    // Cyrillic.
    if (In(c, 0x0400, 0x040F)) {
        return c + 80;
    }
    if (In(c, 0x0410, 0x042F)) {
        return c + 32;
    }
    if (EvenUpper(c, 0x0460, 0x0481) || EvenUpper(c, 0x048A, 0x04BF) ||
        EvenUpper(c, 0x04D0, 0x052F)) {
        return c + 1;
    }
    if (c == 0x04C0) {
        return 0x04CF;
    }
    if (In(c, 0x04C1, 0x04CE) && c % 2 == 1) {
        return c + 1;
    }
    // Latin Extended Additional.
    if (EvenUpper(c, 0x1E00, 0x1E95) || EvenUpper(c, 0x1EA0, 0x1EFF)) {
        return c + 1;
    }
    return c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    const auto da = DecodeUtf8(a);
    const auto db = DecodeUtf8(b);
    if (!da || !db) {
        // Malformed text on either side makes the comparison exact and case-sensitive.
        return a == b;
    }
    // The four-iterator form also requires equal lengths, so a text that is a prefix of the other
    // compares unequal.
    return std::equal(da->begin(), da->end(), db->begin(), db->end(),
                      [](char32_t x, char32_t y) { return FoldCodePoint(x) == FoldCodePoint(y); });
}

std::string_view TrimAsciiSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        // Empty or all-space input gives an empty view.
        return {};
    }
    const auto last = text.find_last_not_of(kSpace);
    // For "  ab \n", first is 2 and last is 3, giving substr(2, 2) = "ab".
    return text.substr(first, last - first + 1);
}

}  // namespace q417
