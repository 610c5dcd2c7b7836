/*
 * Works on one image row, run or flat array at a time, through plain functions that
 * raiseCambiKernelsAvx2 puts into the caller's CambiKernels table. The kernels keep no state
 * between calls: whatever lasts lives in the caller's rows, histogram, bins and CambiValueStats.
 * Some of them share data forms: flatRow writes 0/1 flags and maskRow adds such flags up,
 * changeRuns emits column runs with a first and last column as histogramRun takes them, and
 * contrastRow reads a histogram with one row per value and one column per pixel. Float kernels
 * compare non-negative floats through their bit patterns, which sort in the same order as the
 * values.
 */
#include <immintrin.h>

#include <cstring>

#include "measure/cambi_kernels.h"

// The AVX2 twins of the CAMBI kernels. Each one runs whole vectors where
// every lane lies inside the row and finishes the row as the C version does,
// so they read and write what the C versions read and write (plus at most a
// vector's width of reads into a row's slack), and give the same results.

namespace {

// Indexed by d, where the compared values lie d + 1 apart, so a difference of 3 counts three times
// as much as a difference of 1.
constexpr int kContrastWeights[kCambiContrasts] = {1, 2, 3, 4};

// Sums each 2x2 block of neighbouring pixels without dividing, so 8-bit input gives at most 4 *
// 255 = 1020. At the right edge the last column stands in for the one beyond it, and with no row
// below the row itself is used twice. Width must be at least 1, because the last column is written
// unconditionally.
void workRow8_avx2(const uint8_t* row, const uint8_t* below, uint16_t* out, int32_t width) {
  int32_t j = 0;
  if (below == nullptr) {
    // The second load starts one pixel further right and reads row[j + 16], hence 17 and not 16 in
    // the bound.
    for (; j + 17 <= width; j += 16) {
      const __m256i a =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j)));
      const __m256i b =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j + 1)));
      const __m256i sum = _mm256_add_epi16(a, b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_add_epi16(sum, sum));
    }
    for (; j + 1 < width; ++j) out[j] = static_cast<uint16_t>(2 * (row[j] + row[j + 1]));
    out[width - 1] = static_cast<uint16_t>(4 * row[width - 1]);
    return;
  }
  for (; j + 17 <= width; j += 16) {
    const __m256i a =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j)));
    const __m256i b =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j + 1)));
    const __m256i c =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + j)));
    const __m256i d =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + j + 1)));
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), sum);
  }
  for (; j + 1 < width; ++j) {
    out[j] = static_cast<uint16_t>(row[j] + row[j + 1] + below[j] + below[j + 1]);
  }
  out[width - 1] = static_cast<uint16_t>(2 * (row[width - 1] + below[width - 1]));
}

// Writes 1 where a pixel equals both its right and its lower neighbour, otherwise 0. A neighbour
// outside the image counts as equal, so the last column tests only downwards and a null below
// tests only to the right.
void flatRow_avx2(const uint16_t* row, const uint16_t* below, uint8_t* out, int32_t width) {
  const __m256i one = _mm256_set1_epi16(1);
  int32_t j = 0;
  // The second half compares against at + 1, which reaches row[j + 32], so 33 pixels must remain.
  for (; j + 33 <= width; j += 32) {
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
      const uint16_t* at = row + j + 16 * h;
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
      __m256i flat = _mm256_cmpeq_epi16(x, right);
      if (below != nullptr) {
        const __m256i down =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + j + 16 * h));
        flat = _mm256_and_si256(flat, _mm256_cmpeq_epi16(x, down));
      }
      half[h] = _mm256_and_si256(flat, one);
    }
    // The pack works within 128-bit halves and leaves the 8-byte blocks in the order 0, 2, 1, 3.
    // The permute with 0xD8 swaps the middle two back, so byte k again belongs to column j + k.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(half[0], half[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), packed);
  }
  for (; j < width; ++j) {
    const bool right = j + 1 == width || row[j] == row[j + 1];
    const bool down = below == nullptr || row[j] == below[j];
    out[j] = right && down;
  }
}

// Box sum over 7x7 flags in two passes: first down the seven rows into sums, then across seven
// neighbouring column sums. With flags of 0 or 1 a total is at most 49, so byte lanes neither wrap
// nor turn negative in the signed comparison. The mask is 1 only where the total is strictly above
// threshold.
void maskRow_avx2(const uint8_t* const rows[7], uint8_t* sums, uint8_t* mask, int32_t width,
                  int32_t threshold) {
  // Shifted by 3 so that column[-3], the first one the window of pixel 0 needs, is sums[0].
  uint8_t* column = sums + 3;
  // Covers three columns on either side of the row, so each input row must be readable from index
  // -3. There is no scalar tail: the last vector may run up to 31 bytes past width + 3, and sums
  // needs room for it. A width of 10 needs 16 sums but writes 32.
  for (int32_t j = -3; j < width + 3; j += 32) {
    __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + j));
    for (int k = 1; k < 7; ++k) {
      sum = _mm256_add_epi8(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + j)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + j), sum);
  }
  const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold));
  const __m256i one = _mm256_set1_epi8(1);
  int32_t j = 0;
  for (; j + 32 <= width; j += 32) {
    __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + j - 3));
    for (int k = -2; k <= 3; ++k) {
      sum = _mm256_add_epi8(sum,
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + j + k)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mask + j),
                        _mm256_and_si256(_mm256_cmpgt_epi8(sum, limit), one));
  }
  for (; j < width; ++j) {
    int sum = 0;
    for (int k = -3; k <= 3; ++k) sum += column[j + k];
    mask[j] = sum > threshold;
  }
}

// Picks the value that occurs at least twice among three, or the smallest if all differ: (5, 7, 7)
// gives 7 and (9, 4, 6) gives 4. The outer blend lets a win when it is repeated; b is used only if
// it equals c and a matches neither.
__m256i mode3(__m256i a, __m256i b, __m256i c) {
  const __m256i aRepeated = _mm256_or_si256(_mm256_cmpeq_epi16(a, b), _mm256_cmpeq_epi16(a, c));
  const __m256i bRepeated = _mm256_cmpeq_epi16(b, c);
  const __m256i least = _mm256_min_epu16(_mm256_min_epu16(a, b), c);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(least, b, bRepeated), a, aRepeated);
}

// Applies mode3 lane by lane. The tail spells out the same choice in scalar code, so a change to
// the rule or its tie-break has to be made in both places.
void modeRow_avx2(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint16_t* out,
                  int32_t count) {
  int32_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), mode3(x, y, z));
  }
  for (; j < count; ++j) {
    const uint16_t x = a[j], y = b[j], z = c[j];
    uint16_t least = x < y ? x : y;
    least = least < z ? least : z;
    out[j] = (x == y || x == z) ? x : (y == z ? y : least);
  }
}

// Keeps every second element, starting with the first. It may run in place: writes at j never get
// ahead of the reads at 2 * j, and both loads of a step come before its store.
void decimateRow_avx2(const uint16_t* src, uint16_t* dst, int32_t count) {
  // On little-endian x86 the low half of each 32-bit lane is the even-indexed element. Clearing
  // the odd one also keeps the value within 16 bits, so the saturating pack below never clamps it.
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  int32_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m256i x =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * j)), low);
    const __m256i y = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * j + 16)), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j),
                        _mm256_permute4x64_epi64(_mm256_packus_epi32(x, y), 0xD8));
  }
  for (; j < count; ++j) dst[j] = src[2 * j];
}

// The same scheme as decimateRow_avx2 one size down: 16-bit lanes hold pairs of bytes, and the
// even byte of each is kept.
void decimateMaskRow_avx2(const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  int32_t j = 0;
  for (; j + 32 <= count; j += 32) {
    const __m256i x =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * j)), low);
    const __m256i y = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * j + 32)), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(x, y), 0xD8));
  }
  for (; j < count; ++j) dst[j] = src[2 * j];
}

// The values of 16 columns that enter or leave: 0xFFFF where absent.
__m256i changes(const uint16_t* image, const uint8_t* mask, __m256i band) {
  const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image));
  const __m256i masked =
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
  // A column is absent if its mask byte is 0 or its value exceeds band, the largest value allowed.
  // With band 99, a value of 120 becomes 0xFFFF, while a masked-in 40 stays 40.
  const __m256i absent = _mm256_or_si256(_mm256_cmpeq_epi16(masked, _mm256_setzero_si256()),
                                         _mm256_cmpgt_epi16(value, band));
  return _mm256_or_si256(value, absent);
}

// Negative, so it can't equal any 16-bit pixel value once that is widened to int32_t.
constexpr int32_t kNoValue = -1;

// Appends maximal runs of equal values, as the C version does.
struct RunBuilder {
  // The caller's array, written without a bounds check. Neighbouring columns may all differ, so it
  // must have room for as many as one run per column.
  CambiRun* runs;
  int32_t count = 0;
  // Value of the run still open, or kNoValue while none is; first has a meaning only while a run
  // is open.
  int32_t value = kNoValue;
  int32_t first = 0;
  // Columns must come in ascending order, and those left out count as repeating the last value
  // given. A run is stored only when the value changes: at(3, 7) and then at(6, kNoValue) appends
  // {3, 5, 7}. The last run therefore needs a closing call.
  void at(int32_t column, int32_t v) {
    if (v == value) return;
    if (value != kNoValue) runs[count++] = CambiRun{first, column - 1, value};
    value = v;
    first = column;
  }
};

struct ChangeSides {
  const uint16_t* leavingImage;
  const uint8_t* leavingMask;
  const uint16_t* enteringImage;
  const uint8_t* enteringMask;
  __m256i band;
  // The leaving and entering values of columns j..j+15 (0xFFFF: none).
  void at(int32_t j, __m256i* out, __m256i* in) const {
    // A null image means that no row leaves or enters on that side; its mask isn't touched then.
    const __m256i o =
        leavingImage ? changes(leavingImage + j, leavingMask + j, band) : _mm256_set1_epi16(-1);
    const __m256i i =
        enteringImage ? changes(enteringImage + j, enteringMask + j, band) : _mm256_set1_epi16(-1);
    // Where the same value leaves and enters, removal and addition would cancel out, so both lanes
    // are set to 0xFFFF and neither side gets a run. Lanes absent on both sides are equal too and
    // stay 0xFFFF.
    const __m256i same = _mm256_cmpeq_epi16(o, i);
    *out = _mm256_or_si256(o, same);
    *in = _mm256_or_si256(i, same);
  }
};

// Feeds the builder the columns of a chunk whose value differs from the
// column before.
inline __attribute__((always_inline)) void feedChanges(RunBuilder* builder, int32_t j,
                                                       __m256i current, __m256i previous) {
  // The byte mask has two bits per 16-bit lane, inverted to mark the lanes that differ. Bits
  // 0x000C have their lowest set bit at 2, so lane 1 is fed, and clearing 3 << 2 moves on to the
  // next one. Going from the lowest bit up keeps the columns ascending, as the builder needs.
  uint32_t bits =
      ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(current, previous)));
  if (bits == 0) return;
  alignas(32) uint16_t values[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(values), current);
  while (bits != 0) {
    const int lane = __builtin_ctz(bits) >> 1;
    // The vector marker 0xFFFF would widen to 65535, a value like any other to the builder, so it
    // is turned into kNoValue.
    builder->at(j + lane, values[lane] == 0xFFFF ? kNoValue : values[lane]);
    bits &= ~(3u << (2 * lane));
  }
}

// Compares a leaving with an entering image row and reports, as runs of columns, which values to
// take out and which to put in. Both sides are built in one pass over the row, and the counts are
// written only at the end.
void changeRuns_avx2(const uint16_t* leavingImage, const uint8_t* leavingMask,
                     const uint16_t* enteringImage, const uint8_t* enteringMask, int32_t width,
                     int32_t bandSize, CambiRun* removals, int32_t* removalCount,
                     CambiRun* additions, int32_t* additionCount) {
  RunBuilder out{removals};
  RunBuilder in{additions};
  // Values stay below 2^15, so signed comparisons order them.
  const ChangeSides sides{leavingImage, leavingMask, enteringImage, enteringMask,
                          _mm256_set1_epi16(static_cast<short>(bandSize - 1))};
  // One column of the same logic for the tail. It can follow the vector loop directly, since each
  // builder remembers the value it was last given.
  auto scalarAt = [&](int32_t j) {
    int32_t leaving = kNoValue;
    int32_t entering = kNoValue;
    if (leavingImage != nullptr && leavingMask[j] && leavingImage[j] < bandSize) {
      leaving = leavingImage[j];
    }
    if (enteringImage != nullptr && enteringMask[j] && enteringImage[j] < bandSize) {
      entering = enteringImage[j];
    }
    if (leaving == entering) leaving = entering = kNoValue;
    out.at(j, leaving);
    in.at(j, entering);
  };
  // Each chunk against the same columns one to the left: the chunk moved
  // up one lane, the last lane of the chunk before coming in (none before
  // the first column).
  __m256i outLast = _mm256_set1_epi16(-1);
  __m256i inLast = outLast;
  int32_t j = 0;
  const __m256i none = _mm256_set1_epi16(-1);
  for (; j + 16 <= width; j += 16) {
    __m256i outNow, inNow;
    sides.at(j, &outNow, &inNow);
    // Nothing leaves or enters here, nor did in the column before: no
    // change of value (most chunks of flat or unmasked areas).
    const __m256i all =
        _mm256_and_si256(_mm256_and_si256(outNow, inNow), _mm256_and_si256(outLast, inLast));
    // True only if every bit of all is set. The previous chunk is tested as a whole although only
    // its last lane matters; a failed test merely sends the chunk down the full path below.
    if (_mm256_testc_si256(all, none)) {
      outLast = outNow;
      inLast = inNow;
      continue;
    }
    // The byte shift works within 128-bit halves, so the permute first supplies the half that
    // precedes each: the upper half of outLast and the lower half of outNow. For columns 16 to 31
    // the result holds columns 15 to 30.
    const __m256i outBefore =
        _mm256_alignr_epi8(outNow, _mm256_permute2x128_si256(outLast, outNow, 0x21), 14);
    const __m256i inBefore =
        _mm256_alignr_epi8(inNow, _mm256_permute2x128_si256(inLast, inNow, 0x21), 14);
    feedChanges(&out, j, outNow, outBefore);
    feedChanges(&in, j, inNow, inBefore);
    outLast = outNow;
    inLast = inNow;
  }
  for (; j < width; ++j) scalarAt(j);
  // Closes a run that reaches the right edge, with width - 1 as its last column.
  out.at(width, kNoValue);
  in.at(width, kNoValue);
  *removalCount = out.count;
  *additionCount = in.count;
}

// Adds a run of equal pixels to one histogram row, or takes it out again. A column c changes by
// the number of run columns within pad of it, min(c + pad, last) - max(c - pad, first) + 1. For
// first 10, last 12 and pad 2, columns 8 to 14 change by 1, 2, 3, 3, 3, 2, 1. Columns are held in
// signed 16-bit lanes, so positions plus pad must stay below 2^15.
void histogramRun_avx2(uint16_t* row, int32_t width, int32_t first, int32_t last, int32_t pad,
                       bool subtract) {
  const int32_t begin = first - pad > 0 ? first - pad : 0;
  const int32_t end = last + pad < width - 1 ? last + pad : width - 1;
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i padV = _mm256_set1_epi16(static_cast<short>(pad));
  const __m256i firstV = _mm256_set1_epi16(static_cast<short>(first));
  const __m256i lastV = _mm256_set1_epi16(static_cast<short>(last));
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i pastEnd = _mm256_set1_epi16(static_cast<short>(end + 1));
  // The last vector may reach past end, into later columns or the row's
  // slack: its lanes there change by 0.
  for (int32_t c = begin; c <= end; c += 16) {
    const __m256i column = _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(c)), lanes);
    const __m256i high = _mm256_min_epi16(_mm256_add_epi16(column, padV), lastV);
    const __m256i low = _mm256_max_epi16(_mm256_sub_epi16(column, padV), firstV);
    // Past end the formula could give negative or stray counts, so the comparison zeroes those
    // lanes. They are still stored back unchanged, so up to 15 elements past end must be writable.
    const __m256i change = _mm256_and_si256(_mm256_add_epi16(_mm256_sub_epi16(high, low), one),
                                            _mm256_cmpgt_epi16(pastEnd, column));
    __m256i* at = reinterpret_cast<__m256i*>(row + c);
    const __m256i counts = _mm256_loadu_si256(at);
    _mm256_storeu_si256(
        at, subtract ? _mm256_sub_epi16(counts, change) : _mm256_add_epi16(counts, change));
  }
}

// Contrast values of 8 columns whose value would be v, from the counts of
// v (p0) and of v ± (d + 1) (above, below) as 32-bit lanes.
__m256 contrastLanes(__m256i p0, __m256i above, __m256i below, int weight,
                     const float* reciprocals) {
  // The stronger of the two neighbours decides. With weight 2, p0 30, above 10 and below 6, p is
  // 10 and the result is 600 * reciprocals[40]. The product is formed in 32-bit integers and must
  // fit there.
  const __m256i p = _mm256_max_epi32(above, below);
  const __m256i product = _mm256_mullo_epi32(_mm256_mullo_epi32(p0, p), _mm256_set1_epi32(weight));
  const __m256 reciprocal = _mm256_i32gather_ps(reciprocals, _mm256_add_epi32(p, p0), 4);
  return _mm256_mul_ps(_mm256_cvtepi32_ps(product), reciprocal);
}

// Writes for each pixel the largest weighted contrast between its own value and those 1 to
// kCambiContrasts away, or 0 if it is masked out or outside the band. The stats are added to, not
// reset, so the caller sets them up before the first row and can carry them across rows.
void contrastRow_avx2(const uint16_t* histogram, ptrdiff_t histogramStride, const uint16_t* image,
                      const uint8_t* mask, float* out, int32_t width,
                      const CambiContrastTables& tables, CambiValueStats* stats) {
  const __m256i band = _mm256_set1_epi16(static_cast<short>(tables.bandSize - 1));
  const __m256i none = _mm256_set1_epi32(-1);
  __m256d total[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  // Starts as all ones, the largest unsigned number, so the first nonzero contrast replaces it.
  // The bits of non-negative floats order as their values do, which makes an integer minimum
  // enough.
  __m256i least = none;
  int64_t nonzero = 0;
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const __m256i masked =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + j)));
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + j));
    // Lanes still to do: masked in and inside the band.
    __m256i pending =
        _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi16(masked, _mm256_setzero_si256()),
                                            _mm256_cmpgt_epi16(values, band)),
                            _mm256_set1_epi16(-1));
    uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(pending));
    if (bits == 0) {
      _mm256_storeu_ps(out + j, _mm256_setzero_ps());
      _mm256_storeu_ps(out + j + 8, _mm256_setzero_ps());
      continue;
    }
    __m256 result[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    // One pass per distinct value among the pending lanes: flat areas give
    // one or two, so the counts come as whole rows of the histogram.
    while (bits != 0) {
      // Takes the value of the first pending lane and handles all lanes that share it. Values 50,
      // 50, 51, 50 need two passes. Each pass clears at least the lane it started from, so the
      // loop ends.
      const int lane = __builtin_ctz(bits) >> 1;
      const int v = image[j + lane];
      const __m256i same = _mm256_and_si256(
          pending, _mm256_cmpeq_epi16(values, _mm256_set1_epi16(static_cast<short>(v))));
      pending = _mm256_andnot_si256(same, pending);
      bits = static_cast<uint32_t>(_mm256_movemask_epi8(pending));
      const uint16_t* column = histogram + j;
      const __m256i p0Row =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + v * histogramStride));
      const __m256i p0[2] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(p0Row)),
                             _mm256_cvtepu16_epi32(_mm256_extracti128_si256(p0Row, 1))};
      __m256 best[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
      for (int d = 0; d < kCambiContrasts; ++d) {
        // Each difference has its own upper limit for v. The histogram must hold row v + d + 1 for
        // every in-band v that passes this test.
        if (v > tables.tvi[d]) continue;
        const __m256i aboveRow = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(column + (v + d + 1) * histogramStride));
        // Values below 0 have no histogram row, so they count as zero occurrences.
        const __m256i belowRow = v - d - 1 >= 0
                                     ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                           column + (v - d - 1) * histogramStride))
                                     : _mm256_setzero_si256();
        // No neighbouring value in any window of these lanes: a contrast of
        // 0, which leaves the largest as it is.
        const __m256i either = _mm256_and_si256(_mm256_or_si256(aboveRow, belowRow), same);
        if (_mm256_testz_si256(either, either)) continue;
        for (int h = 0; h < 2; ++h) {
          const __m256i above = _mm256_cvtepu16_epi32(
              h == 0 ? _mm256_castsi256_si128(aboveRow) : _mm256_extracti128_si256(aboveRow, 1));
          const __m256i below = _mm256_cvtepu16_epi32(
              h == 0 ? _mm256_castsi256_si128(belowRow) : _mm256_extracti128_si256(belowRow, 1));
          const __m256 value =
              contrastLanes(p0[h], above, below, kContrastWeights[d], tables.reciprocals);
          best[h] = _mm256_max_ps(value, best[h]);
        }
      }
      // best was worked out for all 16 columns as if each held v, which is meaningful only in the
      // lanes of same. Sign extension widens the 16-bit masks to whole float lanes, and the blend
      // leaves results of earlier passes alone.
      const __m256i sameLow = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(same));
      const __m256i sameHigh = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(same, 1));
      result[0] = _mm256_blendv_ps(result[0], best[0], _mm256_castsi256_ps(sameLow));
      result[1] = _mm256_blendv_ps(result[1], best[1], _mm256_castsi256_ps(sameHigh));
    }
    _mm256_storeu_ps(out + j, result[0]);
    _mm256_storeu_ps(out + j + 8, result[1]);
    for (int h = 0; h < 2; ++h) {
      const __m256 nonzeroLanes = _mm256_cmp_ps(result[h], _mm256_setzero_ps(), _CMP_NEQ_UQ);
      const int lanes = _mm256_movemask_ps(nonzeroLanes);
      if (lanes == 0) continue;
      nonzero += __builtin_popcount(lanes);
      total[0] = _mm256_add_pd(total[0], _mm256_cvtps_pd(_mm256_castps256_ps128(result[h])));
      total[1] = _mm256_add_pd(total[1], _mm256_cvtps_pd(_mm256_extractf128_ps(result[h], 1)));
      // Lanes with a contrast of 0 are replaced by all ones, otherwise their zero bits would
      // always be the minimum.
      least = _mm256_min_epu32(least, _mm256_blendv_epi8(none, _mm256_castps_si256(result[h]),
                                                         _mm256_castps_si256(nonzeroLanes)));
    }
  }
  alignas(32) double parts[4];
  _mm256_store_pd(parts, _mm256_add_pd(total[0], total[1]));
  stats->sum += (parts[0] + parts[1]) + (parts[2] + parts[3]);
  stats->nonzero += nonzero;
  alignas(32) uint32_t leastLanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(leastLanes), least);
  for (int k = 0; k < 8; ++k) {
    if (leastLanes[k] < stats->smallest) stats->smallest = leastLanes[k];
  }
  // The remaining columns follow the same rules one by one and add straight to stats, after the
  // vector totals have been folded in.
  for (; j < width; ++j) {
    const int v = image[j];
    if (!mask[j] || v >= tables.bandSize) {
      out[j] = 0.0f;
      continue;
    }
    const uint16_t* column = histogram + j;
    const int p0 = column[v * histogramStride];
    float best = 0.0f;
    for (int d = 0; d < kCambiContrasts; ++d) {
      if (v > tables.tvi[d]) continue;
      const int above = column[(v + d + 1) * histogramStride];
      const int below = v - d - 1 >= 0 ? column[(v - d - 1) * histogramStride] : 0;
      const int p = above > below ? above : below;
      const float value =
          static_cast<float>(kContrastWeights[d] * p0 * p) * tables.reciprocals[p + p0];
      if (value > best) best = value;
    }
    out[j] = best;
    if (best != 0.0f) {
      uint32_t bits;
      std::memcpy(&bits, &best, sizeof bits);
      stats->sum += best;
      ++stats->nonzero;
      if (bits < stats->smallest) stats->smallest = bits;
    }
  }
}

// Splits the values by bit pattern: those from high up are summed and counted, those from low up
// to but not including high are copied in order to collected, and the rest are ignored. With the
// bits of 0.5 and 1.0 as bounds, 0.25 is ignored, 0.75 collected and 1.0 summed. The outputs are
// overwritten, and smallest is all ones if nothing was summed.
void sumRange_avx2(const float* values, int64_t count, uint32_t low, uint32_t high, double* sum,
                   int64_t* summed, uint32_t* smallest, float* collected, int64_t* collectedCount) {
  // Non-negative floats' bits stay below 2^31: signed comparisons order them.
  const __m256i highMinusOne = _mm256_set1_epi32(static_cast<int>(high - 1));
  const __m256i lowMinusOne = _mm256_set1_epi32(static_cast<int>(low - 1));
  const __m256i none = _mm256_set1_epi32(-1);
  __m256d total[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  __m256i above = _mm256_setzero_si256();
  __m256i least = none;
  int64_t kept = 0;
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 x = _mm256_loadu_ps(values + i);
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i summedLanes = _mm256_cmpgt_epi32(bits, highMinusOne);
    if (!_mm256_testz_si256(summedLanes, summedLanes)) {
      const __m256 kept8 = _mm256_and_ps(x, _mm256_castsi256_ps(summedLanes));
      total[0] = _mm256_add_pd(total[0], _mm256_cvtps_pd(_mm256_castps256_ps128(kept8)));
      total[1] = _mm256_add_pd(total[1], _mm256_cvtps_pd(_mm256_extractf128_ps(kept8, 1)));
      // A true lane is -1, so subtracting the mask adds 1 to that lane's count.
      above = _mm256_sub_epi32(above, summedLanes);
      least = _mm256_min_epu32(least, _mm256_blendv_epi8(none, bits, summedLanes));
    }
    // With low at or above high the range is empty and collected is never written, here or in the
    // tail.
    if (low < high) {
      const __m256i inRange =
          _mm256_andnot_si256(summedLanes, _mm256_cmpgt_epi32(bits, lowMinusOne));
      // One bit per lane, taken from the lowest up, so collected keeps the order of the input.
      int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(inRange));
      while (lanes != 0) {
        collected[kept++] = values[i + __builtin_ctz(lanes)];
        lanes &= lanes - 1;
      }
    }
  }
  alignas(32) double parts[4];
  _mm256_store_pd(parts, _mm256_add_pd(total[0], total[1]));
  double result = (parts[0] + parts[1]) + (parts[2] + parts[3]);
  alignas(32) uint32_t counts[8], leastLanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(counts), above);
  _mm256_store_si256(reinterpret_cast<__m256i*>(leastLanes), least);
  int64_t aboveCount = 0;
  uint32_t leastBits = ~0u;
  for (int k = 0; k < 8; ++k) {
    aboveCount += counts[k];
    if (leastLanes[k] < leastBits) leastBits = leastLanes[k];
  }
  for (; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    if (bits >= high) {
      result += values[i];
      ++aboveCount;
      if (bits < leastBits) leastBits = bits;
    } else if (bits >= low) {
      collected[kept++] = values[i];
    }
  }
  *sum = result;
  *summed = aboveCount;
  *smallest = leastBits;
  *collectedCount = kept;
}

// Counts values into bins by the top bits of their float pattern, so for non-negative values a
// higher bin never holds smaller values than a lower one. Counts are added to what bins already
// holds, and bins must reach the index of the largest value.
void binValues_avx2(const float* values, int64_t count, uint32_t* bins) {
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    // Eight values of exactly +0.0 all belong in bin 0, which spares the store and eight separate
    // increments.
    if (_mm256_testz_si256(bits, bits)) {
      bins[0] += 8;
      continue;
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_srli_epi32(bits, kCambiPoolShift));
    // Done one at a time because several lanes may fall into the same bin, and each has to see the
    // increment before it.
    for (int k = 0; k < 8; ++k) ++bins[lanes[k]];
  }
  for (; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    ++bins[bits >> kCambiPoolShift];
  }
}

}  // namespace

// Overwrites the eleven entries below and leaves any other member of the table as it was. It
// doesn't test the processor, so it must be called only where AVX2 is available; elsewhere the
// kernels would stop on an illegal instruction.
void raiseCambiKernelsAvx2(CambiKernels* kernels) {
  kernels->workRow8 = workRow8_avx2;
  kernels->flatRow = flatRow_avx2;
  kernels->maskRow = maskRow_avx2;
  kernels->modeRow = modeRow_avx2;
  kernels->decimateRow = decimateRow_avx2;
  kernels->decimateMaskRow = decimateMaskRow_avx2;
  kernels->changeRuns = changeRuns_avx2;
  kernels->histogramRun = histogramRun_avx2;
  kernels->contrastRow = contrastRow_avx2;
  kernels->sumRange = sumRange_avx2;
  kernels->binValues = binValues_avx2;
}
