#pragma once

// The x86-64 motion kernels and the init that puts them into the table.
// Only measure/motion.cpp and the files of this folder include this header.
#include <cstddef>
#include <cstdint>

#include "measure/motion.h"

// Raises *kernels from the C versions: AVX2, then AVX-512, returning at the
// first level the flags lack.
void initMotionKernelsX86(MotionKernels* kernels, unsigned flags);

// The int16 length of each of the two rows (high and low bytes of the
// vertically filtered values, two mirrored values each side and room for a
// vector's overrun) at the start of the scratch of motionRowLength(width).
inline size_t motionSplitRowLength(int32_t width) { return static_cast<size_t>(width) + 68; }

uint64_t motionSad8_avx2(const uint8_t* prev, ptrdiff_t prevStride, const uint8_t* cur,
                         ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                         int32_t end, int32_t* row);
uint64_t motionSad16_avx2(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                          ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                          int32_t end, int bits, int32_t* row);
uint64_t motionSad8_avx512(const uint8_t* prev, ptrdiff_t prevStride, const uint8_t* cur,
                           ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                           int32_t end, int32_t* row);
uint64_t motionSad16_avx512(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                            ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                            int32_t end, int bits, int32_t* row);
