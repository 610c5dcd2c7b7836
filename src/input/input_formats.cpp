#include "input/input_format.h"

namespace {

// Raw comes last: it takes whatever no other format claims.
const InputFormat* const kInputFormats[] = {&kY4mFormat, &kRawFormat};

}  // namespace

const InputFormat& findInputFormat(const uint8_t* head, size_t n) {
  for (const InputFormat* format : kInputFormats) {
    if (format->recognizes(head, n)) return *format;
  }
  return kRawFormat;
}
