#include "base/utf8_text.h"

#include <cstddef>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// How many bytes the sequence that starts with lead has, and the range its
// second byte must be in (Unicode Table 3-7); 0 when lead starts none.
int sequenceLength(unsigned char lead, unsigned char* low, unsigned char* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) *low = 0xA0;   // no overlong forms
    if (lead == 0xED) *high = 0x9F;  // no surrogates
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) *low = 0x90;   // no overlong forms
    if (lead == 0xF4) *high = 0x8F;  // nothing past U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string validUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char low, high;
    int length = sequenceLength(static_cast<unsigned char>(bytes[i]), &low, &high);
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take the continuation bytes while they fit; a sequence cut short is
    // one replacement, and the byte that broke it starts afresh.
    size_t taken = 1;
    while (taken < static_cast<size_t>(length) && i + taken < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[i + taken]);
      if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
      ++taken;
    }
    if (taken == static_cast<size_t>(length)) {
      out.append(bytes, i, taken);
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}
