#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "input/mapped_file.h"

// An input held in the caller's memory (arrays of a Python program, say):
// the bytes are the concatenation of spans, read in place. It goes through
// the mapped path of ByteSource, with the spans as its one window, so the
// formats and the frame step read it as they read a mapped file: a band that
// lies inside one span is a view of the caller's bytes, never a copy.
struct MemorySpan {
  const uint8_t* data;
  size_t bytes;
};

// Opens source over spans, which the caller keeps alive and unchanged until
// closeByteSource; name stands for the input in messages and reports.
void openMemoryByteSource(ByteSource* source, const std::string& name,
                          const std::vector<MemorySpan>* spans);

// Bytes [offset, offset + n) of the spans: in place when one span holds
// them, else gathered into file->gathered (good until the next call).
const uint8_t* memorySpanBytes(MappedFile* file, int64_t offset, size_t n);

struct SequenceInput;
// openSequence over spans: the format is recognized from the first bytes
// (raw, or Y4M bytes held in memory) and its header read.
void openMemorySequence(SequenceInput* input, const std::string& name,
                        const std::vector<MemorySpan>* spans);

// Inputs a front end holds in memory, by the name that stands for each in a
// run: while a name is held, openSequence of that name reads its spans (so
// every place that opens an input again from its start reads them too).
void holdMemoryInput(const std::string& name, const std::vector<MemorySpan>* spans);
void releaseMemoryInputs();
// nullptr when no input of that name is held.
const std::vector<MemorySpan>* heldMemoryInput(const std::string& name);
