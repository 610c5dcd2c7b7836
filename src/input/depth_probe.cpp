#include "input/depth_probe.h"

#include <algorithm>
#include <vector>

namespace {

// Fewer high bytes than this could be small by chance in 8-bit content.
constexpr size_t kLeastPairs = 16;
// Enough of a plane to tell, without reading far ahead of a stream.
constexpr size_t kMostBytes = size_t{1} << 20;

}  // namespace

int probeWideSamples(SequenceInput& input) {
  const FrameLayout& layout = input.layout;
  if (layout.format->bits != 8) return 0;
  size_t planeBytes = static_cast<size_t>(layout.planeWidth[0]) * layout.planeHeight[0];
  size_t n = std::min(planeBytes, kMostBytes) & ~size_t{1};
  if (n / 2 < kLeastPairs) return 0;
  std::vector<uint8_t> bytes(n);
  n = peekBytes(input.source, bytes.data(), n) & ~size_t{1};
  if (n / 2 < kLeastPairs) return 0;
  uint8_t high = 0, low = 0;
  for (size_t i = 0; i < n; i += 2) {
    low = std::max(low, bytes[i]);
    high = std::max(high, bytes[i + 1]);
  }
  if (high > 0x0F || low <= 0x0F) return 0;
  return high <= 0x03 ? 10 : 12;
}
