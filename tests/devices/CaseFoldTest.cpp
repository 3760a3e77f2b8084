// Case-insensitive comparison of preset names across scripts, and UTF-8 checking.
#include <gtest/gtest.h>

#include "devices/CaseFold.h"

namespace q417 {
namespace {

TEST(CaseFold, PairsAcrossScripts) {
    EXPECT_TRUE(EqualIgnoringCase("Équipe", "éQUIPE"));
    EXPECT_TRUE(EqualIgnoringCase("ŁÓDŹ", "łódź"));      // Latin Extended-A
    EXPECT_TRUE(EqualIgnoringCase("ǅemal", "ǆEMAL"));    // title-case digraph
    EXPECT_TRUE(EqualIgnoringCase("ƏLİFBA", "əlİfba"));  // Latin Extended-B
    EXPECT_TRUE(EqualIgnoringCase("ΣΟΦΊΑ", "σοφία"));    // Greek with tonos
    EXPECT_TRUE(EqualIgnoringCase("ΟΔΟΣ", "οδος"));
    EXPECT_TRUE(EqualIgnoringCase("ΟΔΟΣ", "οδοσ"));
    EXPECT_TRUE(EqualIgnoringCase("οδος", "οδoς") == false);  // Latin o is another letter
    EXPECT_TRUE(EqualIgnoringCase("ЁЖИК Ґ Ѣ", "ёжик ґ ѣ"));   // Cyrillic, old letters too
    EXPECT_TRUE(EqualIgnoringCase("ẞ", "ß"));
    EXPECT_TRUE(EqualIgnoringCase("Ỳ", "ỳ"));  // Latin Extended Additional
    EXPECT_FALSE(EqualIgnoringCase("Equipe", "Équipe"));
    EXPECT_FALSE(EqualIgnoringCase("abc", "abcd"));
}

TEST(CaseFold, OnlyWellFormedUtf8Decodes) {
    EXPECT_EQ(DecodeUtf8("aé€😀"), (std::u32string{U'a', U'é', U'€', U'😀'}));
    EXPECT_FALSE(DecodeUtf8("\xC3"));              // cut short
    EXPECT_FALSE(DecodeUtf8("\xC0\xAF"));          // overlong '/'
    EXPECT_FALSE(DecodeUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(DecodeUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(DecodeUtf8("\x80"));
    // Not UTF-8: compared byte for byte.
    EXPECT_TRUE(EqualIgnoringCase("A\xFF", "A\xFF"));
    EXPECT_FALSE(EqualIgnoringCase("A\xFF", "a\xFF"));
}

TEST(CaseFold, TrimsAsciiSpaceOnly) {
    EXPECT_EQ(TrimAsciiSpace(" \t Rock \r\n"), "Rock");
    EXPECT_EQ(TrimAsciiSpace("   "), "");
    EXPECT_EQ(TrimAsciiSpace("\xC2\xA0x"), "\xC2\xA0x");
}

}  // namespace
}  // namespace q417
