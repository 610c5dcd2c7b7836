#include "measure/adm_kernels.h"
void admDwtVertical0_8_avx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                            const uint8_t* r3, int32_t width, int bits, int16_t* lo, int16_t* hi) {
  admDwtVertical0_c<uint8_t>(r0, r1, r2, r3, width, bits, lo, hi);
}
void admDwtVertical0_16_avx2(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2,
                             const uint16_t* r3, int32_t width, int bits, int16_t* lo,
                             int16_t* hi) {
  admDwtVertical0_c<uint16_t>(r0, r1, r2, r3, width, bits, lo, hi);
}
void admDwtHorizontal0_avx2(const int16_t* lo, const int16_t* hi, int32_t inWidth, int16_t* a,
                            int16_t* v, int16_t* h, int16_t* d) {
  admDwtHorizontal0_c(lo, hi, inWidth, a, v, h, d);
}
void admDecouple0_avx2(const AdmDecoupleIn<int16_t>& in, int32_t begin, int32_t end,
                       double gainLimit, const AdmDecoupleOut<int16_t>& out) {
  admDecouple0_c(in, begin, end, gainLimit, out);
}
void admMask0_avx2(const AdmMaskRows<int16_t>& rows, int32_t width, int32_t begin, int32_t end,
                   const uint32_t cubeShift[3], int64_t sums[3]) {
  admMask0_c(rows, width, begin, end, cubeShift, sums);
}
