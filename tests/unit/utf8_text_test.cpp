// validUtf8: UTF-8 passes as it is; each maximal ill-formed part becomes one
// U+FFFD, as the Unicode Standard's Table 3-8 shows.
#include "base/utf8_text.h"

#include <gtest/gtest.h>

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// A lead byte and the continuations that could still follow it count as one part, so a cut E2 82
// gives one U+FFFD. In E0 80 AF the 80 may not follow E0, so each of the three bytes is replaced
// alone.
TEST(ValidUtf8, ReplacesEachMaximalIllFormedPart) {
  const struct {
    const char* name;
    // A std::string, so that the case with an embedded NUL keeps all 5 bytes. Some literals are
    // split because a hex escape would otherwise take in a following letter such as b.
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"ascii and controls", std::string("a\tb\0c", 5), std::string("a\tb\0c", 5)},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"byte 0xFF",
       "a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"lone continuation bytes", "\x80\xBF", kFffd + kFffd},
      {"overlong two bytes", "\xC0\xAF", kFffd + kFffd},
      {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"lead 0xF5", "\xF5\x80", kFffd + kFffd},
      {"three bytes cut at the end", "x\xE2\x82", "x" + kFffd},
      {"four bytes cut by ASCII",
       "\xF0\x9F\x98"
       "A",
       kFffd + "A"},
      {"cut, then a whole sequence", "\xE2\x82\xC3\xA9", kFffd + "\xC3\xA9"},
      // Table 3-8's example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out) << c.name;
}

}  // namespace
