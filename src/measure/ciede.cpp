#include "measure/ciede.h"

#include <cmath>

#include "base/task_pool.h"
#include "measure/ciede_lab.h"

// The expressions below keep libvmaf's types: a `const float` of its text
// is a float here, a double expression stays double, so that every
// rounding falls where it falls there.

namespace {

constexpr double kPi = 3.14159265358979323846;  // M_PI

using ciede_detail::kEpsilon;
using ciede_detail::kGammaOffset;
using ciede_detail::kGammaScale;
using ciede_detail::kKappa;
using ciede_detail::kLinearLab;
using ciede_detail::kLinearScale;
using ciede_detail::kLinearThreshold;
using ciede_detail::kWhiteX;
using ciede_detail::kWhiteZ;
using ciede_detail::lineariseReference;

float labChannelReference(double c) {
  return c > kEpsilon ? static_cast<float>(::pow(c, 1.0 / 3.0))
                      : static_cast<float>((kKappa * c + 16.0) * kLinearLab);
}

float hPrime(float x, float y) {
  if ((x == 0.0) && (y == 0.0)) return 0.0;
  float hue = static_cast<float>(::atan2(static_cast<double>(x), static_cast<double>(y)));
  if (hue < 0.0) hue = static_cast<float>(hue + 2. * kPi);
  return hue;
}

float deltaHPrime(float c1, float c2, float h1, float h2) {
  if ((c1 == 0.0) || (c2 == 0.0)) return 0.0;
  if (std::fabs(h1 - h2) <= kPi) return h2 - h1;
  if (h2 <= h1) return static_cast<float>(h2 - h1 + 2. * kPi);
  return static_cast<float>(h2 - h1 - 2. * kPi);
}

float hBarPrime(float h1, float h2) {
  return static_cast<float>(std::fabs(static_cast<double>(h1 - h2)) > kPi
                                ? (h1 + h2 + 2.0 * kPi) / 2.0
                                : (h1 + h2) / 2.0);
}

float upcaseT(float h) {
  return static_cast<float>(1.0 - 0.17 * ::cos(h - kPi / 6.0) + 0.24 * ::cos(2.0 * h) +
                            0.32 * ::cos(3.0 * h + kPi / 30.0) -
                            0.20 * ::cos(4.0 * h - 7.0 * kPi / 20.0));
}

float radiansToDegrees(float radians) { return static_cast<float>(radians * (180.0 / kPi)); }
float degreesToRadians(float degrees) { return static_cast<float>(degrees * (kPi / 180.0)); }

// libvmaf's powf(25., 7), which its compiler folds: 25^7 = 6103515625 lies
// 23 from the float 6103515648 and 489 from the one below.
constexpr float kPowf25To7 = 6103515648.0f;
// pow(25, 7), exact in double.
constexpr double kPow25To7 = 6103515625.0;

// The terms of ciede2000() up to the libm calls, for both versions.
template <bool kOncePerArgument>
float ciede2000Formula(LabFloat c1lab, LabFloat c2lab) {
  const float kl = 0.65f, kc = 1.0f, kh = 4.0f;
  const float deltaL = c2lab.l - c1lab.l;
  const float lBar = (c1lab.l + c2lab.l) / 2;
  const double a1 = c1lab.a, b1 = c1lab.b, a2 = c2lab.a, b2 = c2lab.b;
  const float c1 = static_cast<float>(std::sqrt(a1 * a1 + b1 * b1));
  const float c2 = static_cast<float>(std::sqrt(a2 * a2 + b2 * b2));
  const float cBar = (c1 + c2) / 2;
  float aPrime1, aPrime2;
  if (kOncePerArgument) {
    const double p = ::pow(static_cast<double>(cBar), 7.0);
    const double factor = 1 - std::sqrt(p / (p + kPow25To7));
    aPrime1 = static_cast<float>(c1lab.a + (c1lab.a / 2) * factor);
    aPrime2 = static_cast<float>(c2lab.a + (c2lab.a / 2) * factor);
  } else {
    const double cb = cBar;
    aPrime1 = static_cast<float>(
        c1lab.a + (c1lab.a / 2) * (1 - std::sqrt(::pow(cb, 7.0) / (::pow(cb, 7.0) + kPow25To7))));
    aPrime2 = static_cast<float>(
        c2lab.a + (c2lab.a / 2) * (1 - std::sqrt(::pow(cb, 7.0) / (::pow(cb, 7.0) + kPow25To7))));
  }
  const double ap1 = aPrime1, ap2 = aPrime2;
  const float cPrime1 = static_cast<float>(std::sqrt(ap1 * ap1 + b1 * b1));
  const float cPrime2 = static_cast<float>(std::sqrt(ap2 * ap2 + b2 * b2));
  const float cBarPrime = (cPrime1 + cPrime2) / 2;
  const float deltaCPrime = cPrime2 - cPrime1;
  const double lOff = static_cast<float>(lBar - 50);
  const float sL = static_cast<float>(1. + ((0.015 * (lOff * lOff)) / std::sqrt(20 + lOff * lOff)));
  const float sC = static_cast<float>(1. + 0.045 * cBarPrime);
  const float h1 = hPrime(c1lab.b, aPrime1);
  const float h2 = hPrime(c2lab.b, aPrime2);
  const float deltaHp = deltaHPrime(c1, c2, h1, h2);
  const float deltaH = static_cast<float>(2.0 * std::sqrt(static_cast<double>(cPrime1 * cPrime2)) *
                                          ::sin(deltaHp / 2.0));
  const float hBar = hBarPrime(h1, h2);
  const float t = upcaseT(hBar);
  const float sH = static_cast<float>(1.0 + 0.015 * cBarPrime * t);
  // get_r_sub_t
  const float degrees = static_cast<float>((radiansToDegrees(hBar) - 275.0) * (1.0 / 25.0));
  float chromaPower1, chromaPower2;
  chromaPower1 = ::powf(cBarPrime, 7.f);
  chromaPower2 = kOncePerArgument ? chromaPower1 : ::powf(cBarPrime, 7.f);
  const float ratio = chromaPower1 / (chromaPower2 + kPowf25To7);
  const float angle =
      degreesToRadians(static_cast<float>(60.0 * ::exp(static_cast<double>(-(degrees * degrees)))));
  const float rT = static_cast<float>(-2.0 * std::sqrt(static_cast<double>(ratio)) *
                                      ::sin(static_cast<double>(angle)));
  const float lightness = deltaL / (kl * sL);
  const float chroma = deltaCPrime / (kc * sC);
  const float hue = deltaH / (kh * sH);
  const double l = lightness, c = chroma, h = hue;
  return static_cast<float>(std::sqrt(l * l + c * c + h * h + rT * chroma * hue));
}

template <typename Sample>
void labRow_c(const Sample* y, const Sample* u, const Sample* v, int32_t count, int bits, float* l,
              float* a, float* b) {
  for (int32_t j = 0; j < count; ++j) {
    const LabFloat lab = ciedeLabReference(static_cast<float>(y[j]), static_cast<float>(u[j]),
                                           static_cast<float>(v[j]), bits);
    l[j] = lab.l;
    a[j] = lab.a;
    b[j] = lab.b;
  }
}

double sumRow_c(const float* l1, const float* a1, const float* b1, const float* l2, const float* a2,
                const float* b2, int32_t count, double sum) {
  for (int32_t j = 0; j < count; ++j) {
    // Equal colours differ by exactly 0, which leaves the sum as it is.
    if (l1[j] == l2[j] && a1[j] == a2[j] && b1[j] == b2[j]) continue;
    sum += ciede2000({l1[j], a1[j], b1[j]}, {l2[j], a2[j], b2[j]});
  }
  return sum;
}

void deltaRow_c(const float* l1, const float* a1, const float* b1, const float* l2, const float* a2,
                const float* b2, int32_t count, double* out) {
  for (int32_t j = 0; j < count; ++j) {
    const bool equal = l1[j] == l2[j] && a1[j] == a2[j] && b1[j] == b2[j];
    out[j] = equal ? 0.0 : ciede2000({l1[j], a1[j], b1[j]}, {l2[j], a2[j], b2[j]});
  }
}

int32_t chromaWidth(const CiedeConfig& config) { return config.width >> config.chromaShiftX; }
int32_t chromaHeight(const CiedeConfig& config) { return config.height >> config.chromaShiftY; }

template <typename Sample>
Sample* chromaBuffer(CiedeScratch& scratch, int which);
template <>
uint8_t* chromaBuffer<uint8_t>(CiedeScratch& scratch, int which) {
  return which ? scratch.v8.data() : scratch.u8.data();
}
template <>
uint16_t* chromaBuffer<uint16_t>(CiedeScratch& scratch, int which) {
  return which ? scratch.v16.data() : scratch.u16.data();
}

void labRow(const CiedeKernels& kernels, const uint8_t* y, const uint8_t* u, const uint8_t* v,
            int32_t count, int bits, float* l, float* a, float* b) {
  kernels.labRow8(y, u, v, count, bits, l, a, b);
}
void labRow(const CiedeKernels& kernels, const uint16_t* y, const uint16_t* u, const uint16_t* v,
            int32_t count, int bits, float* l, float* a, float* b) {
  kernels.labRow16(y, u, v, count, bits, l, a, b);
}

// Chroma row i at luma width: the planes' own rows for 4:4:4, libvmaf's
// repetition into the scratch rows otherwise.
template <typename Sample>
void chromaRows(const CiedeConfig& config, const PlaneView<Sample> planes[3], int32_t i,
                CiedeScratch& scratch, const Sample*& u, const Sample*& v) {
  if (config.chromaShiftX == 0 && config.chromaShiftY == 0) {
    u = planes[1].data + i * planes[1].stride;
    v = planes[2].data + i * planes[2].stride;
    return;
  }
  Sample* uRow = chromaBuffer<Sample>(scratch, 0);
  Sample* vRow = chromaBuffer<Sample>(scratch, 1);
  ciedeChromaRow(config, planes[1], &planes[2], i, uRow);
  ciedeChromaRow<Sample>(config, planes[2], nullptr, i, vRow);
  u = uRow;
  v = vRow;
}

void sizeScratch(CiedeScratch& scratch, int32_t width);

// The Lab planes of a frame, rows in stripes on the task pool: each pixel's
// Lab is its own, so the stripes may go in any order and give the same
// floats; each stripe has its own chroma rows.
constexpr int32_t kStripeRows = 16;

template <typename Sample>
struct LabStripes {
  const CiedeConfig* config;
  const PlaneView<Sample>* planes;
  const CiedeKernels* kernels;
  float* l;
  float* a;
  float* b;
  std::vector<CiedeScratch> scratch;  // per stripe
};

template <typename Sample>
void labPlanes(const CiedeConfig& config, const PlaneView<Sample> planes[3],
               const CiedeKernels& kernels, float* l, float* a, float* b) {
  const size_t stripes = static_cast<size_t>((config.height + kStripeRows - 1) / kStripeRows);
  LabStripes<Sample> job = {&config, planes, &kernels, l, a, b, std::vector<CiedeScratch>(stripes)};
  runTasks(
      stripes,
      [](void* context, size_t stripe) {
        auto& j = *static_cast<LabStripes<Sample>*>(context);
        const CiedeConfig& config = *j.config;
        CiedeScratch& scratch = j.scratch[stripe];
        sizeScratch(scratch, config.width);
        const int32_t w = config.width;
        const int32_t first = static_cast<int32_t>(stripe) * kStripeRows;
        const int32_t end = std::min(config.height, first + kStripeRows);
        for (int32_t i = first; i < end; ++i) {
          const Sample* u;
          const Sample* v;
          chromaRows(config, j.planes, i, scratch, u, v);
          const size_t at = static_cast<size_t>(i) * w;
          labRow(*j.kernels, j.planes[0].data + i * j.planes[0].stride, u, v, w, config.bits,
                 j.l + at, j.a + at, j.b + at);
        }
      },
      &job);
}

void sizeScratch(CiedeScratch& scratch, int32_t width) {
  scratch.u8.resize(width);
  scratch.v8.resize(width);
  scratch.u16.resize(width);
  scratch.v16.resize(width);
  scratch.l.resize(width);
  scratch.a.resize(width);
  scratch.b.resize(width);
}

}  // namespace

LabFloat ciedeLabReference(double y, double u, double v, int bits) {
  const ciede_detail::Yuv709 rgb = ciede_detail::toRgb(y, u, v, bits);
  const double r = lineariseReference(rgb.r), g = lineariseReference(rgb.g),
               b = lineariseReference(rgb.b);
  double x = r * 0.4124564390896921 + g * 0.357576077643909 + b * 0.18043748326639894;
  y = r * 0.21267285140562248 + g * 0.715152155287818 + b * 0.07217499330655958;
  double z = r * 0.019333895582329317 + g * 0.119192025881303 + b * 0.9503040785363677;
  x = labChannelReference(x * kWhiteX);
  y = labChannelReference(y);
  z = labChannelReference(z * kWhiteZ);
  return {static_cast<float>((116.0 * y) - 16.0), static_cast<float>(500.0 * (x - y)),
          static_cast<float>(200.0 * (y - z))};
}

float ciede2000Reference(LabFloat first, LabFloat second) {
  return ciede2000Formula<false>(first, second);
}

float ciede2000(LabFloat first, LabFloat second) { return ciede2000Formula<true>(first, second); }

bool ciedeDefined(const CiedeConfig& config) {
  if (config.gray) return false;
  if (config.bits != 8 && config.bits != 10 && config.bits != 12 && config.bits != 16) return false;
  if (config.width <= 0 || config.height <= 0) return false;
  const bool subsampled = config.chromaShiftX || config.chromaShiftY;
  if (subsampled && (chromaWidth(config) <= 0 || chromaHeight(config) <= 0)) return false;
  // 4:2:0 with an odd height: the last luma row reads chroma row H>>1,
  // which for Cr is past libvmaf's buffer.
  if (config.chromaShiftY && (config.height & 1)) return false;
  // 4:2:0 with an odd width whose chroma rows fill their 32-sample
  // alignment: the last column reads the next row's first sample, and on
  // the last row that is past the Cr plane.
  if (config.chromaShiftY && (config.width & 1) && chromaWidth(config) % 32 == 0) return false;
  return true;
}

template <typename Sample>
bool ciedeChromaRow(const CiedeConfig& config, const PlaneView<Sample>& plane,
                    const PlaneView<Sample>* next, int32_t row, Sample* out) {
  const int32_t cw = chromaWidth(config), ch = chromaHeight(config);
  const int64_t stride = (static_cast<int64_t>(cw) + 31) & ~int64_t{31};
  const int64_t base = static_cast<int64_t>(row / 2) * stride;
  const bool halfColumns = config.chromaShiftY != 0;  // 4:2:0
  if (halfColumns && row / 2 < ch && cw < stride) {
    // The common case, read directly: columns j/2 of row i/2, and the zero
    // after the row's end for the last column of an odd width.
    const Sample* in = plane.data + static_cast<ptrdiff_t>(row / 2) * plane.stride;
    for (int32_t j = 0; j < config.width; ++j) out[j] = j / 2 < cw ? in[j / 2] : Sample{0};
    return true;
  }
  for (int32_t j = 0; j < config.width; ++j) {
    const int64_t flat = base + (halfColumns ? j / 2 : j);
    int64_t r = flat / stride;
    const int64_t c = flat % stride;
    const PlaneView<Sample>* from = &plane;
    if (r >= ch) {
      if (!next) return false;
      from = next;
      r -= ch;
      if (r >= ch) return false;
    }
    out[j] = c < cw ? from->data[r * from->stride + c] : Sample{0};
  }
  return true;
}

CiedeKernels initCiedeKernels(unsigned flags) {
  CiedeKernels kernels{"c", labRow_c<uint8_t>, labRow_c<uint16_t>, sumRow_c, deltaRow_c};
#ifdef YUVPSNR_X86_KERNELS
  if (flags & kCpuAvx2) raiseCiedeKernelsAvx2(kernels);
#else
  (void)flags;
#endif
  return kernels;
}

const CiedeKernels& activeCiedeKernels() {
  static const CiedeKernels kernels = initCiedeKernels(cpuFlags());
  return kernels;
}

template <typename Sample>
void prepareCiedeOriginal(const CiedeConfig& config, const PlaneView<Sample> planes[3],
                          const CiedeKernels& kernels, CiedeOriginal& original) {
  if (!ciedeDefined(config)) return;
  const size_t pixels = static_cast<size_t>(config.width) * config.height;
  original.l.resize(pixels);
  original.a.resize(pixels);
  original.b.resize(pixels);
  labPlanes(config, planes, kernels, original.l.data(), original.a.data(), original.b.data());
}

template <typename Sample>
CiedeValue measureCiede(const CiedeConfig& config, const CiedeOriginal& original,
                        const PlaneView<Sample> planes[3], const CiedeKernels& kernels,
                        CiedeScratch& scratch) {
  CiedeValue value;
  if (!ciedeDefined(config)) return value;
  const int32_t w = config.width;
  // The reconstruction's Lab planes (stripes on the task pool), then the
  // differences summed row after row in one double, in pixel order, as
  // libvmaf sums them.
  const size_t pixels = static_cast<size_t>(w) * config.height;
  scratch.frameL.resize(pixels);
  scratch.frameA.resize(pixels);
  scratch.frameB.resize(pixels);
  labPlanes(config, planes, kernels, scratch.frameL.data(), scratch.frameA.data(),
            scratch.frameB.data());
  scratch.deltas.resize(pixels);
  struct Deltas {
    const CiedeOriginal* original;
    CiedeScratch* scratch;
    const CiedeKernels* kernels;
    int32_t width, height;
  } job = {&original, &scratch, &kernels, w, config.height};
  const size_t stripes = static_cast<size_t>((config.height + kStripeRows - 1) / kStripeRows);
  runTasks(
      stripes,
      [](void* context, size_t stripe) {
        auto& j = *static_cast<Deltas*>(context);
        const int32_t first = static_cast<int32_t>(stripe) * kStripeRows;
        const int32_t end = std::min(j.height, first + kStripeRows);
        for (int32_t i = first; i < end; ++i) {
          const size_t at = static_cast<size_t>(i) * j.width;
          j.kernels->deltaRow(j.original->l.data() + at, j.original->a.data() + at,
                              j.original->b.data() + at, j.scratch->frameL.data() + at,
                              j.scratch->frameA.data() + at, j.scratch->frameB.data() + at, j.width,
                              j.scratch->deltas.data() + at);
        }
      },
      &job);
  double sum = 0.;
  for (double delta : scratch.deltas) sum += delta;
  value.defined = true;
  value.meanDelta =
      sum / (static_cast<uint32_t>(config.width) * static_cast<uint32_t>(config.height));
  value.value = 45. - 20. * std::log10(value.meanDelta);
  return value;
}

template bool ciedeChromaRow<uint8_t>(const CiedeConfig&, const PlaneView<uint8_t>&,
                                      const PlaneView<uint8_t>*, int32_t, uint8_t*);
template bool ciedeChromaRow<uint16_t>(const CiedeConfig&, const PlaneView<uint16_t>&,
                                       const PlaneView<uint16_t>*, int32_t, uint16_t*);
template void prepareCiedeOriginal<uint8_t>(const CiedeConfig&, const PlaneView<uint8_t>[3],
                                            const CiedeKernels&, CiedeOriginal&);
template void prepareCiedeOriginal<uint16_t>(const CiedeConfig&, const PlaneView<uint16_t>[3],
                                             const CiedeKernels&, CiedeOriginal&);
template CiedeValue measureCiede<uint8_t>(const CiedeConfig&, const CiedeOriginal&,
                                          const PlaneView<uint8_t>[3], const CiedeKernels&,
                                          CiedeScratch&);
template CiedeValue measureCiede<uint16_t>(const CiedeConfig&, const CiedeOriginal&,
                                           const PlaneView<uint16_t>[3], const CiedeKernels&,
                                           CiedeScratch&);
