#include "base/utf8.h"

#include <gtest/gtest.h>

namespace velquor::utf8 {
namespace {

TEST(Utf8Test, EqualFoldUsesSimpleCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Landscape", "LANDSCAPE", true},
      {"ŞEHİR", "şehi̇r", false},  // dotted capital I folds to itself in simple folding
      {"ÇAĞ", "çağ", true},
      {"Σίσυφος", "ΣΊΣΥΦΟΣ", true},
      {"ς", "Σ", true},              // final sigma and capital sigma share a folding
      {"\u212a", "k", true},         // Kelvin sign
      {"straße", "STRASSE", false},  // full folding only
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Utf8Test, QuoteEscapesWhatIsNotPrintable) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"-help", R"("-help")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"\xff", R"("\xff")"},
      {"-şğü €", "\"-şğü €\""},
      {"\u00a0\u200b\ufeff", R"("\u00a0\u200b\ufeff")"},
      {"\U000E0001", R"("\U000e0001")"},
      {"😀", "\"😀\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Utf8Test, DecodeCountsEachBadByteOnce) {
  EXPECT_EQ(Count("aé😀"), 3u);
  EXPECT_EQ(Count("a\xe2\x82z"), 4u);
  EXPECT_TRUE(Valid("İstanbul"));
  EXPECT_FALSE(Valid("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_EQ(ToValid("a\xe2\x82z\xc3\xa9"), "a\uFFFD\uFFFDz\u00e9");
  // A bad byte or a whole sequence anywhere among runs of ASCII, which are
  // checked several bytes at a time.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(20, 'a');
    text[at] = '\xff';
    EXPECT_FALSE(Valid(text)) << at;
    text.replace(at, 1, "\xc3\xa9");
    EXPECT_TRUE(Valid(text)) << at;
    text.erase(at + 1, 1);  // the lead byte alone
    EXPECT_FALSE(Valid(text)) << at;
  }
}

}  // namespace
}  // namespace velquor::utf8
