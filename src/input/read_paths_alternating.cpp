// Linked into a test executable whose inputs take the mapping and read(2)
// in turn: the suites then show that switching between them, at any byte,
// prints the same bytes and keeps every check of a file cut meanwhile.
#include "input/byte_source.h"

// Odd and prime: the switches fall inside rows, frames and 16-bit samples.
int64_t alternatingReadPathBytes() { return 10007; }
