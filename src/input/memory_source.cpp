/*
 * Serves an input from spans of the caller's memory through the same MappedFile record a mapped
 * file uses. Opening totals the spans' bytes as the size and stores a pointer to them; mappedBytes
 * then passes requests here, to be answered in place, or from a joined copy when they cross spans.
 * A separate table finds spans by name. Both keep only pointers, so the spans must outlive their
 * use.
 */
#include "input/memory_source.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "input/input_format.h"
#include "input/sequence_input.h"

namespace {

std::map<std::string, const std::vector<MemorySpan>*>& heldInputs() {
  static std::map<std::string, const std::vector<MemorySpan>*> inputs;
  return inputs;
}

// The span holding offset. Reading goes forward, so the search starts at the
// span of the last request unless offset lies before it (a rewind).
size_t spanAt(MappedFile* file, int64_t offset, int64_t* spanStart) {
  const std::vector<MemorySpan>& spans = *file->spans;
  size_t first = 0;
  int64_t start = 0;
  if (offset >= file->spanHintStart && file->spanHint < spans.size()) {
    first = file->spanHint;
    start = file->spanHintStart;
  }
  for (size_t i = first; i < spans.size(); ++i) {
    int64_t end = start + static_cast<int64_t>(spans[i].bytes);
    // An empty span never matches, its end being its start: with spans of 4, 0 and 6 bytes, offset
    // 4 lands in the third.
    if (offset < end) {
      *spanStart = start;
      file->spanHint = i;
      file->spanHintStart = start;
      return i;
    }
    start = end;
  }
  *spanStart = start;
  return spans.size();
}

}  // namespace

void openMemoryByteSource(ByteSource* source, const std::string& name,
                          const std::vector<MemorySpan>* spans) {
  source->path = name;
  source->fd = -1;
  source->stream = false;
  int64_t size = 0;
  for (const MemorySpan& span : *spans) size += static_cast<int64_t>(span.bytes);
  source->size = size;
  source->mapped = true;
  source->map.fd = -1;
  source->map.size = size;
  source->map.spans = spans;
  source->map.spanHint = 0;
  source->map.spanHintStart = 0;
  // The window mappedBytes would keep stays empty: every request goes to the
  // spans (see mappedBytes). Nothing is held that a failure must release.
}

const uint8_t* memorySpanBytes(MappedFile* file, int64_t offset, size_t n) {
  const std::vector<MemorySpan>& spans = *file->spans;
  int64_t spanStart = 0;
  size_t i = spanAt(file, offset, &spanStart);
  // Requests lie within the size, so only one of 0 bytes at the very end comes here; nothing may
  // be read through this pointer.
  if (i == spans.size()) return spans.empty() ? file->gathered.data() : spans.back().data;
  size_t within = static_cast<size_t>(offset - spanStart);
  if (within + n <= spans[i].bytes) return spans[i].data + within;
  file->gathered.resize(n);
  size_t got = 0;
  // Only the first span is entered partway: with spans of 4 and 6 bytes, 5 bytes from offset 2 are
  // 2 of the first and 3 of the second.
  for (; i < spans.size() && got < n; ++i, within = 0) {
    size_t take = std::min(n - got, spans[i].bytes - within);
    std::memcpy(file->gathered.data() + got, spans[i].data + within, take);
    got += take;
  }
  return file->gathered.data();
}

void openMemorySequence(SequenceInput* input, const std::string& name,
                        const std::vector<MemorySpan>* spans) {
  openMemoryByteSource(&input->source, name, spans);
  uint8_t head[kFormatProbeBytes];
  // Peeked, not taken, so that readHeader still starts at the first byte.
  size_t n = peekBytes(input->source, head, sizeof head);
  input->format = &findInputFormat(head, n);
  input->format->readHeader(input->source, &input->header);
}

void holdMemoryInput(const std::string& name, const std::vector<MemorySpan>* spans) {
  // A name already held gets the new spans instead.
  heldInputs()[name] = spans;
}

void releaseMemoryInputs() { heldInputs().clear(); }

const std::vector<MemorySpan>* heldMemoryInput(const std::string& name) {
  auto found = heldInputs().find(name);
  return found == heldInputs().end() ? nullptr : found->second;
}
