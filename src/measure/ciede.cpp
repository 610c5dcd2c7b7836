#include "measure/ciede.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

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

void labRow(const CiedeKernels& kernels, const uint8_t* y, const uint8_t* u, const uint8_t* v,
            int32_t count, int bits, float* l, float* a, float* b) {
  kernels.labRow8(y, u, v, count, bits, l, a, b);
}
void labRow(const CiedeKernels& kernels, const uint16_t* y, const uint16_t* u, const uint16_t* v,
            int32_t count, int bits, float* l, float* a, float* b) {
  kernels.labRow16(y, u, v, count, bits, l, a, b);
}

template <typename Sample>
const PlaneView<Sample>* originalPlanes(const CiedeOriginal& original);
template <>
const PlaneView<uint8_t>* originalPlanes<uint8_t>(const CiedeOriginal& original) {
  return original.planes8;
}
template <>
const PlaneView<uint16_t>* originalPlanes<uint16_t>(const CiedeOriginal& original) {
  return original.planes16;
}
template <typename Sample>
PlaneView<Sample>* originalPlanes(CiedeOriginal& original) {
  return const_cast<PlaneView<Sample>*>(originalPlanes<Sample>(std::as_const(original)));
}

// Chroma row i at luma width into u and v: the planes' own rows for 4:4:4,
// libvmaf's repetition otherwise.
template <typename Sample>
void chromaRows(const CiedeConfig& config, const PlaneView<Sample> planes[3], int32_t i, Sample* u,
                Sample* v) {
  if (config.chromaShiftX == 0 && config.chromaShiftY == 0) {
    std::copy_n(planes[1].data + i * planes[1].stride, config.width, u);
    std::copy_n(planes[2].data + i * planes[2].stride, config.width, v);
    return;
  }
  ciedeChromaRow(config, planes[1], &planes[2], i, u);
  ciedeChromaRow<Sample>(config, planes[2], nullptr, i, v);
}

// The kernels take whole vectors of four best: the compact lists below are
// padded to a multiple of four with copies of their last entry, whose
// results are not used.
constexpr int32_t kPad = 4;
int32_t padded(int32_t count) { return (count + kPad - 1) & ~(kPad - 1); }

template <typename T>
void padWithLast(T* values, int32_t count) {
  for (int32_t k = count; k < padded(count); ++k) values[k] = values[count - 1];
}

// Rows in stripes on the task pool: each pixel's Lab is its own and each
// stripe writes only its rows (the original) or its own list (a
// reconstruction), so the stripes may go in any order, on any thread.
constexpr int32_t kStripeRows = 16;

size_t stripeCount(const CiedeConfig& config) {
  return static_cast<size_t>((config.height + kStripeRows - 1) / kStripeRows);
}

// The Lab values of triples met before, per workspace, in a direct-mapped
// table: pictures repeat their colours across rows and frames. A triple's
// Lab depends only on the triple, the depth and the conversion (whose
// levels agree bit for bit anyway), and those make the key, so what the
// table holds never changes a result.
class LabMemo {
 public:
  static constexpr int kBits = 16;  // 1.5 MiB

  struct Entry {
    uint64_t key;
    LabFloat lab;
  };
  const Entry& at(uint64_t key) const { return entries_[slot(key)]; }
  void prefetch(uint64_t key) const { __builtin_prefetch(&entries_[slot(key)]); }
  void keep(uint64_t key, LabFloat lab) { entries_[slot(key)] = {key, lab}; }

  // Ready for a conversion: emptied when it held another's.
  LabMemo& forConversion(const void* conversion) {
    if (conversion_ != conversion) {
      entries_.assign(size_t{1} << kBits, Entry{kEmpty, {0, 0, 0}});
      conversion_ = conversion;
    }
    return *this;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};  // no triple's key
  static size_t slot(uint64_t key) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }
  std::vector<Entry> entries_;
  const void* conversion_ = nullptr;
};

// The differences of pairs of colours met before, likewise: a pair's
// difference depends only on its two triples, the depth and the kernels
// (whose levels agree bit for bit anyway), which make the key. Gradients
// and repeated textures meet the same pairs row after row.
class PairMemo {
 public:
  static constexpr int kBits = 16;  // 1.5 MiB

  struct Entry {
    uint64_t original;  // its triple and depth
    uint64_t other;     // the reconstruction's triple
    double delta;
  };
  const Entry& at(uint64_t original, uint64_t other) const {
    return entries_[slot(original, other)];
  }
  void prefetch(uint64_t original, uint64_t other) const {
    __builtin_prefetch(&entries_[slot(original, other)]);
  }
  void keep(uint64_t original, uint64_t other, double delta) {
    entries_[slot(original, other)] = {original, other, delta};
  }

  // Ready for the kernels: emptied when it held another's.
  PairMemo& forKernels(const void* conversion, const void* difference) {
    if (conversion_ != conversion || difference_ != difference) {
      entries_.assign(size_t{1} << kBits, Entry{kEmpty, kEmpty, 0.0});
      conversion_ = conversion;
      difference_ = difference;
    }
    return *this;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};  // no triple's key
  static size_t slot(uint64_t original, uint64_t other) {
    return static_cast<size_t>(
        ((original * 0x9E3779B97F4A7C15ull) ^ (other * 0xC2B2AE3D27D4EB4Full)) >> (64 - kBits));
  }
  std::vector<Entry> entries_;
  const void* conversion_ = nullptr;
  const void* difference_ = nullptr;
};

// Distinct triples of a row, packed as y | u << 16 | v << 32 (the memo's
// key without the depth), and their Lab.
struct TripleList {
  std::vector<uint64_t> key;
  std::vector<float> l, a, b;
  int32_t count = 0;

  void size(size_t n) {
    key.resize(n);
    for (auto* f : {&l, &a, &b}) f->resize(n);
  }
};

template <typename Sample>
uint64_t packTriple(Sample y, Sample u, Sample v) {
  return uint64_t{y} | uint64_t{u} << 16 | uint64_t{v} << 32;
}

// A row's working lists and memo: a task uses them only while it runs and
// leaves nothing in the lists for the next.
template <typename Sample>
struct RowWork {
  LabMemo memo;
  PairMemo pairMemo;
  std::vector<Sample> u, v;                      // the reconstruction's chroma rows
  std::vector<Sample> ou, ov;                    // the original's
  std::vector<uint64_t> pairRecKey, pairOrgKey;  // per pair of colours: its triples
  std::vector<int32_t> pairMissAt;               // the pairs not in the pair memo
  TripleList rec, org;                           // their triples
  std::vector<Sample> missY, missU, missV;       // triples not in the memo
  std::vector<float> missL, missA, missB;        // their Lab
  std::vector<int32_t> missAt;                   // and where they are in their list
  std::vector<float> l1, a1, b1, l2, a2, b2;  // per missed pair: the original's colour, the other
  std::vector<double> missDelta;              // per missed pair
  std::vector<double> delta;                  // per pair
  std::vector<int32_t> pixelPair;             // per changed pixel: its pair

  void size(int32_t width) {
    const size_t n = static_cast<size_t>(width) + kPad;
    if (u.size() >= n) return;
    for (auto* s : {&u, &v, &ou, &ov, &missY, &missU, &missV}) s->resize(n);
    rec.size(n);
    org.size(n);
    for (auto* f : {&missL, &missA, &missB, &l1, &a1, &b1, &l2, &a2, &b2}) f->resize(n);
    for (auto* i : {&missAt, &pairMissAt, &pixelPair}) i->resize(n);
    pairRecKey.resize(n);
    pairOrgKey.resize(n);
    missDelta.resize(n);
    delta.resize(n);
  }
};

// A stripe takes a set of lists from a process-wide free list for its run
// and gives it back, so that no more sets exist than stripes ever ran at
// once (the threads) and they stay warm from frame to frame. (Sets kept per
// thread would do as well, but the pool's threads are never joined, and
// leak checkers count what they hold as lost.)
template <typename Sample>
struct RowWorkPool {
  std::mutex mutex;
  std::vector<std::unique_ptr<RowWork<Sample>>> idle;
};

template <typename Sample>
RowWorkPool<Sample>& rowWorkPool() {
  static auto* pool = new RowWorkPool<Sample>;  // never destroyed: the pool's threads outlive main
  return *pool;
}

template <typename Sample>
class RowWorkLease {
 public:
  explicit RowWorkLease(int32_t width) {
    RowWorkPool<Sample>& pool = rowWorkPool<Sample>();
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (!pool.idle.empty()) {
        work_ = std::move(pool.idle.back());
        pool.idle.pop_back();
      }
    }
    if (!work_) work_ = std::make_unique<RowWork<Sample>>();
    work_->size(width);
  }
  ~RowWorkLease() {
    RowWorkPool<Sample>& pool = rowWorkPool<Sample>();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.idle.push_back(std::move(work_));
  }
  RowWorkLease(const RowWorkLease&) = delete;
  RowWorkLease& operator=(const RowWorkLease&) = delete;
  RowWork<Sample>& operator*() { return *work_; }

 private:
  std::unique_ptr<RowWork<Sample>> work_;
};

template <typename Sample>
uint64_t tripleKey(Sample y, Sample u, Sample v, int bits) {
  return packTriple(y, u, v) | static_cast<uint64_t>(bits) << 48;
}

template <typename Sample>
const void* conversionOf(const CiedeKernels& kernels);
template <>
const void* conversionOf<uint8_t>(const CiedeKernels& kernels) {
  return reinterpret_cast<const void*>(kernels.labRow8);
}
template <>
const void* conversionOf<uint16_t>(const CiedeKernels& kernels) {
  return reinterpret_cast<const void*>(kernels.labRow16);
}

// The Lab of list's triples: from the memo, or converted together and
// kept there.
template <typename Sample>
void convertTriples(RowWork<Sample>& work, TripleList& list, const CiedeKernels& kernels,
                    int bits) {
  LabMemo& memo = work.memo.forConversion(conversionOf<Sample>(kernels));
  const int32_t count = list.count;
  const uint64_t depth = static_cast<uint64_t>(bits) << 48;
  const uint64_t* keys = list.key.data();
  // Without a branch on each lookup, whose outcome is close to a coin's:
  // every triple written as found and as missed, the misses counted.
  int32_t misses = 0;
  // The table is far bigger than the first caches: its entries are asked
  // for well ahead.
  constexpr int32_t kAhead = 16;
  for (int32_t t = 0; t < std::min(count, kAhead); ++t) memo.prefetch(keys[t] | depth);
  for (int32_t t = 0; t < count; ++t) {
    if (t + kAhead < count) memo.prefetch(keys[t + kAhead] | depth);
    const uint64_t key = keys[t] | depth;
    const LabMemo::Entry& e = memo.at(key);
    const bool found = e.key == key;
    list.l[t] = e.lab.l;
    list.a[t] = e.lab.a;
    list.b[t] = e.lab.b;
    work.missY[misses] = static_cast<Sample>(keys[t]);
    work.missU[misses] = static_cast<Sample>(keys[t] >> 16);
    work.missV[misses] = static_cast<Sample>(keys[t] >> 32);
    work.missAt[misses] = t;
    misses += found ? 0 : 1;
  }
  if (misses == 0) return;
  padWithLast(work.missY.data(), misses);
  padWithLast(work.missU.data(), misses);
  padWithLast(work.missV.data(), misses);
  labRow(kernels, work.missY.data(), work.missU.data(), work.missV.data(), padded(misses), bits,
         work.missL.data(), work.missA.data(), work.missB.data());
  for (int32_t m = 0; m < misses; ++m) {
    const int32_t t = work.missAt[m];
    list.l[t] = work.missL[m];
    list.a[t] = work.missA[m];
    list.b[t] = work.missB[m];
    memo.keep(tripleKey(work.missY[m], work.missU[m], work.missV[m], bits),
              {work.missL[m], work.missA[m], work.missB[m]});
  }
}

// work.delta of the first count pairs of work.pairOrgKey, pairRecKey: from
// the pair memo, or the missed pairs' colours converted and differenced
// together, and kept there.
template <typename Sample>
void differencePairs(RowWork<Sample>& work, int32_t count, const CiedeKernels& kernels, int bits) {
  PairMemo& memo = work.pairMemo.forKernels(conversionOf<Sample>(kernels),
                                            reinterpret_cast<const void*>(kernels.deltaRow));
  const uint64_t depth = static_cast<uint64_t>(bits) << 48;
  const uint64_t* orgKeys = work.pairOrgKey.data();
  const uint64_t* recKeys = work.pairRecKey.data();
  int32_t misses = 0;
  constexpr int32_t kAhead = 16;
  for (int32_t p = 0; p < std::min(count, kAhead); ++p)
    memo.prefetch(orgKeys[p] | depth, recKeys[p]);
  for (int32_t p = 0; p < count; ++p) {
    if (p + kAhead < count) memo.prefetch(orgKeys[p + kAhead] | depth, recKeys[p + kAhead]);
    const PairMemo::Entry& e = memo.at(orgKeys[p] | depth, recKeys[p]);
    const bool found = e.original == (orgKeys[p] | depth) && e.other == recKeys[p];
    work.delta[p] = e.delta;
    work.org.key[misses] = orgKeys[p];
    work.rec.key[misses] = recKeys[p];
    work.pairMissAt[misses] = p;
    misses += found ? 0 : 1;
  }
  if (misses == 0) return;
  work.org.count = misses;
  work.rec.count = misses;
  convertTriples(work, work.org, kernels, bits);
  convertTriples(work, work.rec, kernels, bits);
  std::copy_n(work.org.l.data(), misses, work.l1.data());
  std::copy_n(work.org.a.data(), misses, work.a1.data());
  std::copy_n(work.org.b.data(), misses, work.b1.data());
  std::copy_n(work.rec.l.data(), misses, work.l2.data());
  std::copy_n(work.rec.a.data(), misses, work.a2.data());
  std::copy_n(work.rec.b.data(), misses, work.b2.data());
  for (auto* f : {&work.l1, &work.a1, &work.b1, &work.l2, &work.a2, &work.b2})
    padWithLast(f->data(), misses);
  kernels.deltaRow(work.l1.data(), work.a1.data(), work.b1.data(), work.l2.data(), work.a2.data(),
                   work.b2.data(), padded(misses), work.missDelta.data());
  for (int32_t m = 0; m < misses; ++m) {
    const int32_t p = work.pairMissAt[m];
    work.delta[p] = work.missDelta[m];
    memo.keep(orgKeys[p] | depth, recKeys[p], work.missDelta[m]);
  }
}

// The stripes' lists of differences, added to one double in stripe order
// as they come: a stripe that finds every stripe above it added adds its
// own and those finished below it, one adder at a time, and their lists go
// back to the free ones (on one thread each stripe's list is added as soon
// as it is made, and one list serves them all).
class OrderedSum {
 public:
  OrderedSum(size_t stripes, std::vector<std::vector<float>>* idle)
      : finished_(stripes, nullptr), idle_(idle) {}
  ~OrderedSum() {
    for (std::unique_ptr<std::vector<float>>& list : owned_) idle_->push_back(std::move(*list));
  }
  OrderedSum(const OrderedSum&) = delete;
  OrderedSum& operator=(const OrderedSum&) = delete;

  // An empty list for a stripe: a free one, else one of the scratch's.
  std::vector<float>* take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      std::vector<float>* list = free_.back();
      free_.pop_back();
      return list;
    }
    owned_.push_back(std::make_unique<std::vector<float>>());
    if (!idle_->empty()) {
      *owned_.back() = std::move(idle_->back());
      idle_->pop_back();
    }
    return owned_.back().get();
  }

  void finish(size_t stripe, std::vector<float>* list) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_[stripe] = list;
    if (adding_) return;
    adding_ = true;
    while (next_ < finished_.size() && finished_[next_]) {
      std::vector<float>* ready = finished_[next_];
      lock.unlock();
      double sum = sum_;
      for (float delta : *ready) sum += delta;
      sum_ = sum;
      ready->clear();
      lock.lock();
      free_.push_back(ready);
      ++next_;
    }
    adding_ = false;
  }

  // Once every stripe has finished.
  double sum() const { return sum_; }

 private:
  std::mutex mutex_;
  std::vector<std::vector<float>*> finished_;
  std::vector<std::vector<float>*> free_;
  std::vector<std::unique_ptr<std::vector<float>>> owned_;
  std::vector<std::vector<float>>* idle_;
  size_t next_ = 0;
  bool adding_ = false;
  double sum_ = 0.;
};

// A reconstruction: per row, the pixels whose triple is not the original's
// (the others differ by exactly 0, which leaves libvmaf's sum as it is),
// both pictures' distinct triples among them converted, their distinct
// pairs of colours differenced, and each changed pixel's difference listed
// in pixel order. A triple is taken as distinct when it is not the last one
// listed, a pair when it is not the last pair: runs of equal pixels are
// common.
template <typename Sample>
struct ReconstructionStripes {
  const CiedeConfig* config;
  const PlaneView<Sample>* originalPlanes;
  const PlaneView<Sample>* planes;
  const CiedeKernels* kernels;
  OrderedSum* sum;
};

template <typename Sample>
void reconstructionStripe(void* context, size_t stripe) {
  const auto& job = *static_cast<ReconstructionStripes<Sample>*>(context);
  const CiedeConfig& config = *job.config;
  const int32_t w = config.width;
  RowWorkLease<Sample> lease(w);
  RowWork<Sample>& work = *lease;
  std::vector<float>& out = *job.sum->take();
  const int32_t first = static_cast<int32_t>(stripe) * kStripeRows;
  const int32_t end = std::min(config.height, first + kStripeRows);
  for (int32_t i = first; i < end; ++i) {
    const Sample* oy = job.originalPlanes[0].data + i * job.originalPlanes[0].stride;
    const Sample* ou = work.ou.data();
    const Sample* ov = work.ov.data();
    chromaRows(config, job.originalPlanes, i, work.ou.data(), work.ov.data());
    const Sample* y = job.planes[0].data + i * job.planes[0].stride;
    const Sample* u = work.u.data();
    const Sample* v = work.v.data();
    chromaRows(config, job.planes, i, work.u.data(), work.v.data());
    // The lists in locals, which no store to the sample rows can alias. A
    // pair is written after the last one listed and kept when it is new,
    // without a branch: the slot after the list is free.
    uint64_t* pairRecKey = work.pairRecKey.data();
    uint64_t* pairOrgKey = work.pairOrgKey.data();
    int32_t* pixelPair = work.pixelPair.data();
    int32_t pairs = 0, changed = 0;
    // No triple packs to this: the first changed pixel's pair is new.
    constexpr uint64_t kNone = ~uint64_t{0};
    uint64_t lastRec = kNone, lastOrg = kNone;
    auto visit = [&](int32_t k) {
      const uint64_t rec = packTriple(y[k], u[k], v[k]), org = packTriple(oy[k], ou[k], ov[k]);
      if (rec == org) return;
      pairRecKey[pairs] = rec;
      pairOrgKey[pairs] = org;
      pairs += (rec != lastRec || org != lastOrg) ? 1 : 0;
      lastRec = rec;
      lastOrg = org;
      pixelPair[changed++] = pairs - 1;
    };
    // Eight bytes of each plane at a time: most of them are the original's.
    constexpr int32_t kWord = static_cast<int32_t>(sizeof(uint64_t) / sizeof(Sample));
    int32_t j = 0;
    for (; j + kWord <= w; j += kWord) {
      uint64_t words[6];
      std::memcpy(&words[0], y + j, sizeof(uint64_t));
      std::memcpy(&words[1], oy + j, sizeof(uint64_t));
      std::memcpy(&words[2], u + j, sizeof(uint64_t));
      std::memcpy(&words[3], ou + j, sizeof(uint64_t));
      std::memcpy(&words[4], v + j, sizeof(uint64_t));
      std::memcpy(&words[5], ov + j, sizeof(uint64_t));
      if (((words[0] ^ words[1]) | (words[2] ^ words[3]) | (words[4] ^ words[5])) == 0) continue;
      for (int32_t k = j; k < j + kWord; ++k) visit(k);
    }
    for (; j < w; ++j) visit(j);
    if (changed == 0) continue;
    differencePairs(work, pairs, *job.kernels, config.bits);
    // Each difference is a float's value.
    const size_t listed = out.size();
    out.resize(listed + static_cast<size_t>(changed));
    float* deltas = out.data() + listed;
    for (int32_t k = 0; k < changed; ++k)
      deltas[k] = static_cast<float>(work.delta[work.pixelPair[k]]);
  }
  job.sum->finish(stripe, &out);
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
  const int32_t width = config.width;
  // Where a plane's row r of the flat layout is, or null past both planes.
  auto rowAt = [&](int64_t r) -> const Sample* {
    if (r < ch) return plane.data + static_cast<ptrdiff_t>(r * plane.stride);
    if (!next || r - ch >= ch) return nullptr;
    return next->data + static_cast<ptrdiff_t>((r - ch) * next->stride);
  };
  if (halfColumns) {
    // Columns j/2 of row i/2; the last column of an odd width is the zero
    // after the row's end, or the next row's first sample where the row
    // fills its alignment.
    const Sample* in = rowAt(row / 2);
    if (!in) return false;
    const int32_t pairs = std::min(width / 2, cw);
    for (int32_t k = 0; k < pairs; ++k) {
      out[2 * k] = in[k];
      out[2 * k + 1] = in[k];
    }
    for (int32_t j = 2 * pairs; j < width; ++j) {
      const int64_t column = j / 2;
      if (column < cw) {
        out[j] = in[column];
      } else if (column < stride) {
        out[j] = Sample{0};
      } else {
        const Sample* after = rowAt(row / 2 + column / stride);
        if (!after) return false;
        out[j] = column % stride < cw ? after[column % stride] : Sample{0};
      }
    }
    return true;
  }
  // 4:2:2: the flat layout from row i/2 on, a whole luma row of it, so
  // across the chroma row's end into the zeros and the rows after it.
  int64_t flat = base;
  for (int32_t j = 0; j < width;) {
    const Sample* in = rowAt(flat / stride);
    if (!in) return false;
    const int64_t c = flat % stride;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(stride - c, width - j));
    const int32_t real = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(n, cw - c)));
    std::copy_n(in + c, real, out + j);
    std::fill(out + j + real, out + j + n, Sample{0});
    j += n;
    flat += n;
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
                          const CiedeKernels&, CiedeOriginal& original) {
  original.prepared = ciedeDefined(config);
  std::copy_n(planes, 3, originalPlanes<Sample>(original));
}

template <typename Sample>
CiedeValue measureCiede(const CiedeConfig& config, const CiedeOriginal& original,
                        const PlaneView<Sample> planes[3], const CiedeKernels& kernels,
                        CiedeScratch& scratch) {
  CiedeValue value;
  if (!ciedeDefined(config) || !original.prepared) return value;
  // The changed pixels' differences by stripes on the task pool, summed in
  // one double in pixel order, as libvmaf sums them (its other terms are
  // +0, which leave a sum of positive terms as it is).
  double sum;
  {
    OrderedSum ordered(stripeCount(config), &scratch.idle);
    ReconstructionStripes<Sample> job = {&config, originalPlanes<Sample>(original), planes,
                                         &kernels, &ordered};
    runTasks(stripeCount(config), reconstructionStripe<Sample>, &job);
    sum = ordered.sum();
  }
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
