#pragma once

#include <cstdint>

#include "input/sequence_input.h"

// A second reader of an input that is a regular file, for a thread that
// measures frames of its own: its own descriptor (its own position for
// read(2)) and its own mapping windows, over the same file, read as the
// input is read (same format, layout, size when opened and name in every
// message), so that a frame taken through it gives the same bytes, faults
// and failures as through the input itself.

// Whether input can have such readers: a regular file, neither standard
// input nor memory, read from its start.
bool canReadInWorkers(const SequenceInput& input);
// Opens one, on the thread that opened input. False when it cannot be had
// (no /proc, the file changed since): the caller then reads alone.
bool openWorkerInput(SequenceInput* worker, const SequenceInput& input);
// Puts the reader before a frame: at byte offset (before what precedes the
// frame's samples) of the input, as its frame index.
void placeWorkerInput(SequenceInput& worker, int64_t offset, int64_t index);
