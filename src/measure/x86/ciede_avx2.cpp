#include "measure/ciede.h"

void raiseCiedeKernelsAvx2(CiedeKernels& kernels) { (void)kernels; }
