#pragma once

#include "input/sequence_input.h"

// Bits per sample that the start of an 8-bit raw input looks like when its
// bytes are really 16-bit little-endian words: 10 or 12 when every
// second byte of its first luma plane, from the second on, is at most 0x0F
// (10: at most 3) while the other bytes are not all that small; 0 when it
// looks like 8-bit samples or the plane is too small to tell. The bytes are
// looked at, not taken.
int probeWideSamples(SequenceInput& input);
