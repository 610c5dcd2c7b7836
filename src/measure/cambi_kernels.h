#pragma once

#include "measure/cambi.h"

// The AVX2 twins: each entry of kernels that has one is replaced by it.
#ifdef YUVPSNR_X86_KERNELS
void raiseCambiKernelsAvx2(CambiKernels* kernels);
#endif
