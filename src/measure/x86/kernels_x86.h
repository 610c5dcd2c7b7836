#pragma once

// The x86-64 kernels and the init that puts them into the tables. Only the
// files of this folder and measure/kernels.cpp include this header; the
// portable headers declare no ISA variant.
#include <cstddef>
#include <cstdint>

#include "measure/kernels.h"

// Raises *kernels from the C versions level by level while flags hold:
// AVX2 first, then AVX-512, returning at the first missing level.
void initKernelsX86(Kernels<uint8_t>* kernels, unsigned flags);
void initKernelsX86(Kernels<uint16_t>* kernels, unsigned flags);

uint64_t sumSquaredErrors_avx2(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                               ptrdiff_t strideB, int32_t width, int32_t height,
                               uint32_t* sampleBits);
uint64_t sumSquaredErrors_avx512(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                                 ptrdiff_t strideB, int32_t width, int32_t height,
                                 uint32_t* sampleBits);
uint64_t sumSquaredErrors16_avx2(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                 ptrdiff_t strideB, int32_t width, int32_t height,
                                 uint32_t* sampleBits);
uint64_t sumSquaredErrors16_avx512(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                   ptrdiff_t strideB, int32_t width, int32_t height,
                                   uint32_t* sampleBits);

void blockSums_avx2(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                    int32_t blocks, const BlockSumsRow<uint8_t>& sums);
void blockSums_avx512(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                      int32_t blocks, const BlockSumsRow<uint8_t>& sums);
void blockSums16_avx2(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b, ptrdiff_t strideB,
                      int32_t blocks, const BlockSumsRow<uint16_t>& sums);
void blockSums16_avx512(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b, ptrdiff_t strideB,
                        int32_t blocks, const BlockSumsRow<uint16_t>& sums);

// The window formula's one text compiled with AVX2, where the compiler runs
// 8 windows at a time through the same integer and float operations; no
// AVX-512 twin (it gains nothing over AVX2 here).
void windowFigures_avx2(const BlockSumsRow<uint8_t>& above, const BlockSumsRow<uint8_t>& below,
                        int32_t windows, SsimConstants constants, float* figures);
void windowFigures16_avx2(const BlockSumsRow<uint16_t>& above, const BlockSumsRow<uint16_t>& below,
                          int32_t windows, SsimConstants constants, float* figures);
