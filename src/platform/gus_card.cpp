#include "platform/gus_card.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KIV_MIX_AVX2 1
#endif

#include "platform/gus_regs.h"
#include "platform/machine.h"

namespace pc {

namespace {

namespace control = gf1::control;
namespace port = gf1::port;
namespace reg = gf1::reg;

// The voices move through DRAM in 20.10 fixed point: the Frequency Control
// value is the step in 1/1024ths of a sample point, every bit of it. The
// Current Address registers hold the position's upper 29 bits (20.9); the
// lowest fraction bit is the card's own (GusVoice::currentHalf).
constexpr int kFractionBits = 10;
constexpr int32_t kFraction = (1 << kFractionBits) - 1;
constexpr int32_t kTwoPoints = 2 << kFractionBits;

// Linear interpolation between the two sample points around the position,
// weighted by the 10-bit fraction. The chip is documented to do this for steps
// below one point only; we always do it.
constexpr bool kInterpolate = true;

constexpr uint32_t kPositionMask = (GusCard::kAddressSpace << kFractionBits) - 1;  // 20.10 fixed point
constexpr uint32_t kAddressMask = GusCard::kAddressSpace - 1;

// Output level: an 8-bit sample point s at gain g adds s x 256 x g to the
// 16-bit output, so one full-scale voice at the loudest volume reaches full
// scale. At the loudest level a player uses (DF80h, gain 0.246) four voices
// at their peaks together still fit, and music with eight channels peaks
// well below full scale; sums beyond it are clamped to 16 bits.
constexpr int kMixLevel = GusCard::kMixLevel;
constexpr int kGainFractionBits = 24;
constexpr int kOutputShift = kFractionBits + kGainFractionBits - 5;  // sample fraction, gain fraction, x32
// The coupling's state keeps this many bits below the output's unit, its
// pole kPoleFractionBits.
constexpr int kStageFractionBits = 16;
constexpr int kPoleFractionBits = 30;

// The volume law: a 12-bit level EEEEMMMMMMMM stands for (256 + M) / 2^(24 - E).
struct GainTable {
  int64_t g[4096];
};
constexpr GainTable MakeGainTable() {
  GainTable t{};
  for (int v = 0; v < 4096; ++v) {
    int e = v >> 8, m = v & 0xFF;
    t.g[v] = (int64_t(256 + m) * (kMixLevel / 32) << kGainFractionBits) >> (24 - e);
  }
  return t;
}
constexpr GainTable kGain = MakeGainTable();

// Pan as attenuation in the level domain: round(-128 x log2((15 - p) / 15)).
// Left is attenuated by kPanOffset[p], right by kPanOffset[15 - p].
constexpr int kPanOffset[16] = {0, 13, 26, 41, 57, 75, 94, 116, 141, 169, 203, 244, 297, 372, 500, 4095};

// Volume ramp: the increment is applied every 1, 8, 64 or 512 frames.
constexpr uint16_t kRampDivider[4] = {1, 8, 64, 512};

inline int32_t SamplePoint(const uint8_t* mem, uint32_t position) {
  uint32_t a = (position >> kFractionBits) & kAddressMask;
  int32_t s0 = int8_t(mem[a]);
  if (!kInterpolate) return s0 << kFractionBits;
  int32_t s1 = int8_t(mem[(a + 1) & kAddressMask]);
  return (s0 << kFractionBits) + (s1 - s0) * int32_t(position & kFraction);
}

// Mixes n frames of a voice at the positions pos + i x delta (i < n), all
// inside the address space, so the point after each is dram[a + 1] without a
// wrap (the DRAM buffer repeats its first byte after its end).
void MixSpanScalar(const uint8_t* mem, uint32_t pos, int32_t delta, uint32_t n, int64_t gl, int64_t gr,
                   int64_t* left, int64_t* right) {
  for (uint32_t i = 0; i < n; ++i, pos += uint32_t(delta)) {
    const uint32_t a = pos >> kFractionBits;
    const int32_t s0 = int8_t(mem[a]), s1 = int8_t(mem[a + 1]);
    const int64_t s = (s0 << kFractionBits) + (s1 - s0) * int32_t(pos & kFraction);
    left[i] += s * gl;
    right[i] += s * gr;
  }
}

#ifdef KIV_MIX_AVX2
__attribute__((target("avx2"))) inline void AddTo(int64_t* at, __m256i v) {
  __m256i* q = reinterpret_cast<__m256i*>(at);
  _mm256_storeu_si256(q, _mm256_add_epi64(_mm256_loadu_si256(q), v));
}

// The same sums, eight frames at a time, for steps below two points a frame:
// the eight frames then read their points from one 16-byte window, and a byte
// shuffle puts each frame's two points side by side. The gains are below
// 2^31, so the signed 32 x 32 -> 64-bit products are exact.
__attribute__((target("avx2"))) void MixSpanAvx2(const uint8_t* mem, uint32_t pos, int32_t delta, uint32_t n,
                                                 int64_t gl, int64_t gr, int64_t* left, int64_t* right) {
  uint32_t i = 0;
  if (delta > -kTwoPoints && delta < kTwoPoints) {
    const __m256i step8 = _mm256_set1_epi32(int32_t(uint32_t(delta) * 8));
    const __m256i fraction = _mm256_set1_epi32(kFraction);
    const __m256i pairs = _mm256_set1_epi32(int32_t(0x80800100));  // bytes r, r + 1, then zeros
    const __m256i gainL = _mm256_set1_epi64x(gl), gainR = _mm256_set1_epi64x(gr);
    __m256i p = _mm256_add_epi32(
        _mm256_set1_epi32(int32_t(pos)),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(delta)));
    const uint32_t lowest = delta < 0 ? 7 : 0;  // the frame with the lowest address
    for (; i + 8 <= n; i += 8) {
      const uint32_t base = (pos + uint32_t(delta) * (i + lowest)) >> kFractionBits;
      const __m256i window =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + base)));
      const __m256i r =
          _mm256_sub_epi32(_mm256_srli_epi32(p, kFractionBits), _mm256_set1_epi32(int32_t(base)));
      const __m256i w =
          _mm256_shuffle_epi8(window, _mm256_add_epi32(_mm256_or_si256(r, _mm256_slli_epi32(r, 8)), pairs));
      const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24);
      const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 24);
      const __m256i sp =
          _mm256_add_epi32(_mm256_slli_epi32(s0, kFractionBits),
                           _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), _mm256_and_si256(p, fraction)));
      const __m256i lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(sp));
      const __m256i hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(sp, 1));
      AddTo(left + i, _mm256_mul_epi32(lo, gainL));
      AddTo(left + i + 4, _mm256_mul_epi32(hi, gainL));
      AddTo(right + i, _mm256_mul_epi32(lo, gainR));
      AddTo(right + i + 4, _mm256_mul_epi32(hi, gainR));
      p = _mm256_add_epi32(p, step8);
    }
  }
  MixSpanScalar(mem, pos + uint32_t(delta) * i, delta, n - i, gl, gr, left + i, right + i);
}

// GCC 12's AVX-512 intrinsics start from "undefined" vectors, which its
// flow analysis then takes for uninitialised ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define KIV_MIX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
KIV_MIX_AVX512 inline void AddTo(int64_t* at, __m512i v) {
  _mm512_storeu_si512(at, _mm512_add_epi64(_mm512_loadu_si512(at), v));
}

// The same sums sixteen frames at a time: their points lie in one 32-byte
// window, from which a byte permutation takes each frame's two.
KIV_MIX_AVX512 void MixSpanAvx512(const uint8_t* mem, uint32_t pos, int32_t delta, uint32_t n, int64_t gl,
                                  int64_t gr, int64_t* left, int64_t* right) {
  uint32_t i = 0;
  if (delta > -kTwoPoints && delta < kTwoPoints) {
    const __m512i step16 = _mm512_set1_epi32(int32_t(uint32_t(delta) * 16));
    const __m512i fraction = _mm512_set1_epi32(kFraction);
    const __m512i next = _mm512_set1_epi32(0x100);  // byte 1 of each frame: its point + 1
    const __m512i gainL = _mm512_set1_epi64(gl), gainR = _mm512_set1_epi64(gr);
    __m512i p = _mm512_add_epi32(
        _mm512_set1_epi32(int32_t(pos)),
        _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm512_set1_epi32(delta)));
    const uint32_t lowest = delta < 0 ? 15 : 0;  // the frame with the lowest address
    for (; i + 16 <= n; i += 16) {
      const uint32_t base = (pos + uint32_t(delta) * (i + lowest)) >> kFractionBits;
      const __m512i window =
          _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mem + base)));
      const __m512i r =
          _mm512_sub_epi32(_mm512_srli_epi32(p, kFractionBits), _mm512_set1_epi32(int32_t(base)));
      // Bytes 0 and 1 of each frame's 32 bits: its point and the next; 2 and 3 zero.
      const __m512i w = _mm512_maskz_permutexvar_epi8(
          0x3333333333333333ull, _mm512_add_epi32(_mm512_or_si512(r, _mm512_slli_epi32(r, 8)), next), window);
      const __m512i s0 = _mm512_srai_epi32(_mm512_slli_epi32(w, 24), 24);
      const __m512i s1 = _mm512_srai_epi32(_mm512_slli_epi32(w, 16), 24);
      const __m512i sp =
          _mm512_add_epi32(_mm512_slli_epi32(s0, kFractionBits),
                           _mm512_mullo_epi32(_mm512_sub_epi32(s1, s0), _mm512_and_si512(p, fraction)));
      const __m512i lo = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(sp));
      const __m512i hi = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(sp, 1));
      AddTo(left + i, _mm512_mul_epi32(lo, gainL));
      AddTo(left + i + 8, _mm512_mul_epi32(hi, gainL));
      AddTo(right + i, _mm512_mul_epi32(lo, gainR));
      AddTo(right + i + 8, _mm512_mul_epi32(hi, gainR));
      p = _mm512_add_epi32(p, step16);
    }
  }
  MixSpanAvx2(mem, pos + uint32_t(delta) * i, delta, n - i, gl, gr, left + i, right + i);
}
#pragma GCC diagnostic pop
#endif

// The DAC on n sums in place: (sum + offset) rounded to 16 bits and clipped,
// where the offset holds the levels held through the block.
constexpr int64_t kDacLow = -(int64_t(32768) << kOutputShift);
constexpr int64_t kDacRange = (int64_t(65536) << kOutputShift) - 1;
void DacScalar(int64_t* sums, uint32_t n, int64_t offset) {
  const int64_t c = offset + (int64_t(1) << (kOutputShift - 1)) - kDacLow;
  for (uint32_t i = 0; i < n; ++i)
    sums[i] = (std::clamp<int64_t>(sums[i] + c, 0, kDacRange) >> kOutputShift) - 32768;
}

#ifdef KIV_MIX_AVX2
// The same, four at a time: clipped first, the shift then sees no negative value.
__attribute__((target("avx2"))) void DacAvx2(int64_t* sums, uint32_t n, int64_t offset) {
  const int64_t c = offset + (int64_t(1) << (kOutputShift - 1)) - kDacLow;
  const __m256i add = _mm256_set1_epi64x(c), top = _mm256_set1_epi64x(kDacRange),
                zero = _mm256_setzero_si256();
  const __m256i middle = _mm256_set1_epi64x(32768);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256i* q = reinterpret_cast<__m256i*>(sums + i);
    __m256i u = _mm256_add_epi64(_mm256_loadu_si256(q), add);
    u = _mm256_andnot_si256(_mm256_cmpgt_epi64(zero, u), u);
    u = _mm256_blendv_epi8(u, top, _mm256_cmpgt_epi64(u, top));
    _mm256_storeu_si256(q, _mm256_sub_epi64(_mm256_srli_epi64(u, kOutputShift), middle));
  }
  DacScalar(sums + i, n - i, offset);
}
#endif

// Output samples clipped to 16 bits.
void SaturateTo16(const int32_t* in, int16_t* out, uint32_t n) {
  uint32_t i = 0;
#ifdef __SSE2__
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = int16_t(std::clamp(in[i], -32768, 32767));
}

// The coupling capacitor on n frames of the DAC's values (left and right),
// into out as interleaved 16-bit samples. state holds the last input and
// output of the left, then of the right channel. |y| stays below twice the
// DAC's range, 2^16 units: y x pole and dx x pole are each about 2^62 at most
// in Q16. The step is y' = (y x pole + (dx x pole + 1/2)) >> 30
// = ((y + dx) x pole + 1/2) >> 30, only the first product on the path from
// one output to the next.
constexpr int64_t kPoleHalf = int64_t(1) << (kPoleFractionBits - 1);
constexpr int64_t kStageHalf = int64_t(1) << (kStageFractionBits - 1);
// One step of the coupling on a channel's last input and output; returns
// the output in the DAC's units.
inline int32_t CouplingStep(int64_t s, int64_t pole, int64_t poleQ, int64_t& in, int64_t& y) {
  y = (y * pole + ((s - in) * poleQ + kPoleHalf)) >> kPoleFractionBits;
  in = s;
  return int32_t((y + kStageHalf) >> kStageFractionBits);
}

void CoupleScalar(int64_t* left, int64_t* right, uint32_t n, int64_t pole, int64_t* state, int32_t* staged,
                  int16_t* out) {
  const int64_t poleQ = pole * (int64_t(1) << kStageFractionBits);
  int64_t inL = state[0], yL = state[1], inR = state[2], yR = state[3];
  for (uint32_t k = 0; k < n; ++k) {
    staged[2 * k] = CouplingStep(left[k], pole, poleQ, inL, yL);
    staged[2 * k + 1] = CouplingStep(right[k], pole, poleQ, inR, yR);
  }
  SaturateTo16(staged, out, 2 * n);
  state[0] = inL, state[1] = yL, state[2] = inR, state[3] = yR;
}

// CoupleScalar's steps on the state alone, the inputs left as they are.
void CoupleState(const int64_t* left, const int64_t* right, uint32_t n, int64_t pole, int64_t* state) {
  const int64_t poleQ = pole * (int64_t(1) << kStageFractionBits);
  for (uint32_t k = 0; k < n; ++k) {
    CouplingStep(left[k], pole, poleQ, state[0], state[1]);
    CouplingStep(right[k], pole, poleQ, state[2], state[3]);
  }
}

#ifdef KIV_MIX_AVX2
// The input's part of each step, (x - x before) x pole in Q16 + 1/2, in place
// from the end back (so that each value is read before it is replaced), four
// at a time: dx below 2^17 and the pole below 2^30, so the signed 32 x 32-bit
// products are exact. Returns the last input.
__attribute__((target("avx2"))) int64_t CouplingInputs(int64_t* x, uint32_t n, int64_t in, int64_t pole) {
  const int64_t last = n ? x[n - 1] : in;
  const __m256i poles = _mm256_set1_epi64x(pole), half = _mm256_set1_epi64x(kPoleHalf);
  uint32_t k = n;
  for (; k >= 5; k -= 4) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k - 4));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k - 5));
    const __m256i d = _mm256_mul_epi32(_mm256_sub_epi64(s, before), poles);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + k - 4),
                        _mm256_add_epi64(_mm256_slli_epi64(d, kStageFractionBits), half));
  }
  for (; k > 0; --k) {
    const int64_t before = k > 1 ? x[k - 2] : in;
    x[k - 1] = (x[k - 1] - before) * pole * (int64_t(1) << kStageFractionBits) + kPoleHalf;
  }
  return last;
}

// Four frames' outputs (y + 1/2) >> 16, left ones in the even 32-bit places,
// right ones in the odd: a logical shift of y moved above zero (|y| < 2^33).
__attribute__((target("avx2"))) inline __m256i CoupledFrames4(const int64_t* left, const int64_t* right) {
  constexpr int64_t kLift = int64_t(1) << 40;
  const __m256i lift = _mm256_set1_epi64x(kLift + kStageHalf),
                drop = _mm256_set1_epi64x(kLift >> kStageFractionBits);
  const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left));
  const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right));
  const __m256i lo = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(l, lift), kStageFractionBits), drop);
  const __m256i hi = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(r, lift), kStageFractionBits), drop);
  return _mm256_blend_epi32(lo, _mm256_slli_epi64(hi, 32), 0xAA);
}

// The same steps in three passes: the inputs' parts, the recurrence frame by
// frame with nothing else on its path, and the rounding to 16 bits eight
// frames at a time. The values stay in left and right between the passes.
__attribute__((target("avx2"))) void CoupleAvx2(int64_t* left, int64_t* right, uint32_t n, int64_t pole,
                                                int64_t* state, int32_t* staged, int16_t* out) {
  const int64_t inL = CouplingInputs(left, n, state[0], pole), inR = CouplingInputs(right, n, state[2], pole);
  int64_t yL = state[1], yR = state[3];
  for (uint32_t k = 0; k < n; ++k) {
    yL = (yL * pole + left[k]) >> kPoleFractionBits;
    yR = (yR * pole + right[k]) >> kPoleFractionBits;
    left[k] = yL;
    right[k] = yR;
  }
  state[0] = inL, state[1] = yL, state[2] = inR, state[3] = yR;
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i packed =
        _mm256_packs_epi32(CoupledFrames4(left + k, right + k), CoupledFrames4(left + k + 4, right + k + 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  for (; k < n; ++k) {
    staged[0] = int32_t((left[k] + kStageHalf) >> kStageFractionBits);
    staged[1] = int32_t((right[k] + kStageHalf) >> kStageFractionBits);
    SaturateTo16(staged, out + 2 * k, 2);
  }
}
#endif

struct Kernels {
  void (*mixSpan)(const uint8_t*, uint32_t, int32_t, uint32_t, int64_t, int64_t, int64_t*, int64_t*);
  void (*dac)(int64_t*, uint32_t, int64_t);
  void (*couple)(int64_t*, int64_t*, uint32_t, int64_t, int64_t*, int32_t*, int16_t*);
};

// The most frames this host mixes at a time: 16, 8 or 1.
int WidestMixing() {
#ifdef KIV_MIX_AVX2
  __builtin_cpu_init();  // this may run before the constructors that would do it
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    return 16;
  if (__builtin_cpu_supports("avx2")) return 8;
#endif
  return 1;
}

// The kernels for up to `most` frames at a time, and how many that is.
Kernels PickKernels(int most, int& frames) {
  const int widest = std::min(most, WidestMixing());
  frames = widest >= 16 ? 16 : widest >= 8 ? 8 : 1;
#ifdef KIV_MIX_AVX2
  if (frames == 16) return {MixSpanAvx512, DacAvx2, CoupleAvx2};
  if (frames == 8) return {MixSpanAvx2, DacAvx2, CoupleAvx2};
#endif
  return {MixSpanScalar, DacScalar, CoupleScalar};
}

// The most frames at a time that KIV_MIXING_WIDTH asks for (a number; 16
// when it is unset or not a number), so that a test can run a whole show,
// kiv itself included, at each width.
int RequestedMixingWidth() {
  const char* text = std::getenv("KIV_MIXING_WIDTH");
  if (!text || !*text) return 16;
  char* end = nullptr;
  const long most = std::strtol(text, &end, 10);
  return *end || most < 1 ? 16 : int(std::min(most, 16L));
}

int mixedAtATime = 1;
Kernels kernels = PickKernels(RequestedMixingWidth(), mixedAtATime);

inline int64_t GainFor(int level) { return kGain.g[std::clamp(level, 0, 4095)]; }

// A voice's position in 20.10 fixed point, and back into its registers.
inline uint32_t PositionOf(const GusVoice& v) {
  return ((v.current << 1) | (v.currentHalf & 1)) & kPositionMask;
}
inline void SetPosition(GusVoice& v, uint32_t position) {
  v.current = position >> 1;
  v.currentHalf = uint8_t(position & 1);
}

// Voice slots per frame: the count in Active Voices, never fewer than 14.
int VoicesFor(uint8_t activeRegister) { return std::max(14, (activeRegister & gf1::kActiveVoicesMask) + 1); }

// Sub-ticks in `frames` output frames at `voices` slots, rounded up.
uint64_t SubTicksForFrames(uint64_t frames, int voices) {
  unsigned __int128 num = (unsigned __int128)frames * uint64_t(voices) * kSubTicksPerTick * kTimerHz;
  return uint64_t((num + GusCard::kSlotRateHz - 1) / GusCard::kSlotRateHz);
}
// The start of frame `frames` (from the anchor), rounded down to a sub-tick.
uint64_t SubTicksBeforeFrame(uint64_t frames, int voices) {
  unsigned __int128 num = (unsigned __int128)frames * uint64_t(voices) * kSubTicksPerTick * kTimerHz;
  return uint64_t(num / GusCard::kSlotRateHz);
}
// Whole frames completed in `sub` sub-ticks at `voices` slots.
uint64_t FramesInSubTicks(uint64_t sub, int voices) {
  unsigned __int128 num = (unsigned __int128)sub * GusCard::kSlotRateHz;
  return uint64_t(num / ((unsigned __int128)uint64_t(voices) * kSubTicksPerTick * kTimerHz));
}

}  // namespace

GusCard::GusCard(Machine& m, const GusConfig& config)
    : machine_(m),
      base_(config.basePort),
      memoryBytes_(std::min<uint32_t>(config.memoryKB, 1024) * 1024),
      dram_(kAddressSpace + kDramPad, 0),
      acCoupled_(config.acCoupled),
      pending_(2 * (kFlushFrames + kBlock)),
      acc_(2 * kBlock),
      staged_(2 * kBlock) {
  m.MapPorts(base_, uint16_t(base_ + 0x00F), this);
  m.MapPorts(uint16_t(base_ + 0x100), uint16_t(base_ + 0x10F), this);
  anchor_ = m.now();
  UpdateNextFrame();
  UpdateCoupling();
}

GusCard::~GusCard() = default;

// ------------------------------------------------------------- clock ----

void GusCard::UpdateNextFrame() {
  nextFrameAt_ = anchor_ + SubTicksForFrames(framesSinceAnchor_ + 1, activeVoices_);
}

void GusCard::RenderTo(uint64_t now) {
  if (now < nextFrameAt_) return;
  uint64_t target = FramesInSubTicks(now - anchor_, activeVoices_);
  uint64_t n = target - framesSinceAnchor_;
  while (n > 0) {
    uint32_t chunk = uint32_t(std::min<uint64_t>(n, kBlock));
    RenderFrames(chunk);
    n -= chunk;
  }
  framesSinceAnchor_ = target;
  UpdateNextFrame();
}

// The coupling capacitor into the line input as a discrete RC high-pass,
// y[n] = p (y[n-1] + x[n] - x[n-1]) with the pole p = RC / (RC + T) for the
// frame time T: exact integers, so every run and build gives the same samples.
void GusCard::UpdateCoupling() {
  const unsigned __int128 rc = uint64_t(kCouplingMicros) * kSlotRateHz;  // in slots x 10^6
  const unsigned __int128 sum = rc + uint64_t(activeVoices_) * 1000000u;
  couplingPole_ = int64_t(((rc << kPoleFractionBits) + sum / 2) / sum);
}

// A new frame rate starts at the end of the last whole frame.
void GusCard::Anchor(uint64_t now) {
  RenderTo(now);
  Flush();
  anchor_ += SubTicksBeforeFrame(framesSinceAnchor_, activeVoices_);
  framesSinceAnchor_ = 0;
}

int GusCard::SetMixingWidth(int most) {
  kernels = PickKernels(most > 0 ? most : RequestedMixingWidth(), mixedAtATime);
  return mixedAtATime;
}

int GusCard::MixingWidth() { return mixedAtATime; }

void GusCard::Sync() {
  RenderTo(machine_.now());
  Flush();
}

// ------------------------------------------------------------ output ----

void GusCard::RenderFrames(uint32_t frames) {
  // Without a listener, or before anyone hears the output, the voices only
  // move on (position, ramp, IRQ bits).
  AudioSink* sink = machine_.audioSink();
  const bool mixing = sink && machine_.now() >= mixFrom_;
  // acc holds the left sums at [0, kBlock), the right ones at [kBlock, 2 kBlock).
  int64_t* acc = mixing ? acc_.data() : nullptr;
  if (acc) {
    std::fill(acc, acc + frames, 0);
    std::fill(acc + kBlock, acc + kBlock + frames, 0);
  }
  held_[0] = held_[1] = 0;
  if (reset_ & gf1::reset::kRun) {
    const uint8_t* mem = dram_.data();
    for (int n = 0; n < activeVoices_; ++n) {
      GusVoice& v = voices_[n];
      if (v.running() || v.ramping()) {
        RenderVoice(v, acc, frames);
      } else if (acc) {
        // Stopped at a steady volume: one level through the block.
        const int64_t s = SamplePoint(mem, PositionOf(v));
        held_[0] += s * GainFor(v.volume - kPanOffset[v.pan & 15]);
        held_[1] += s * GainFor(v.volume - kPanOffset[15 - (v.pan & 15)]);
      }
    }
  }
  framesTotal_ += frames;
  if (!sink) return;
  int16_t* out = pending_.data() + 2 * pendingFrames_;
  pendingFrames_ += frames;
  if (!acc) {
    std::fill(out, out + 2 * frames, int16_t(0));  // heard by nobody
  } else {
    constexpr uint8_t kRunning = gf1::reset::kRun | gf1::reset::kDacEnable;
    int64_t* left = acc;
    int64_t* right = acc + kBlock;
    if ((reset_ & kRunning) == kRunning && !(mix_ & gf1::mix::kLineOutOff)) {
      kernels.dac(left, frames, held_[0]);
      kernels.dac(right, frames, held_[1]);
    } else {
      std::fill(left, left + frames, 0);
      std::fill(right, right + frames, 0);
    }
    Couple(left, right, frames, out);
  }
  if (pendingFrames_ >= kFlushFrames) Flush();
}

// The line out of a block of DAC values. After frames left unmixed the
// coupling starts from the widest bounds of its state: with v = y - x_before
// (in Q16) each step is y' = ((v + x) x pole + 1/2) >> 30, rising with v, and
// v = p v_before - (1 - p) x + rounding stays within the DAC's range plus
// 1/2 / (1 - p) < 2^11 (an average of -x): |v| < 2^31 + 2^20. Each bound runs
// through the same steps, so every state the card can be in stays between
// them, and once they are equal the state is known exactly.
void GusCard::Couple(int64_t* left, int64_t* right, uint32_t frames, int16_t* out) {
  if (!acCoupled_) {
    for (uint32_t k = 0; k < frames; ++k) {
      out[2 * k] = int16_t(left[k]);
      out[2 * k + 1] = int16_t(right[k]);
    }
    if (exactFrom_ == UINT64_MAX) exactFrom_ = machine_.now();  // nothing to remember
    return;
  }
  if (exactFrom_ == UINT64_MAX && !bounded_) {
    constexpr int64_t kWidest = (int64_t(1) << 31) + (int64_t(1) << 20);
    const int64_t low[4] = {0, -kWidest, 0, -kWidest}, high[4] = {0, kWidest, 0, kWidest};
    std::copy(low, low + 4, couplingLow_);
    std::copy(high, high + 4, coupling_);
    bounded_ = true;
  }
  // The lower bound first: the wide kernels work in place.
  if (bounded_) CoupleState(left, right, frames, couplingPole_, couplingLow_);
  kernels.couple(left, right, frames, couplingPole_, coupling_, staged_.data(), out);
  if (bounded_ && std::equal(coupling_, coupling_ + 4, couplingLow_)) {
    bounded_ = false;
    exactFrom_ = machine_.now();
  }
}

void GusCard::HearFrom(uint64_t at, uint64_t warmup) {
  if (at <= warmup) return;
  mixFrom_ = at - warmup;
  exactFrom_ = UINT64_MAX;
}

void GusCard::Flush() {
  if (pendingFrames_ == 0) return;
  if (AudioSink* sink = machine_.audioSink()) sink->OnAudio(pending_.data(), pendingFrames_, outputRate());
  pendingFrames_ = 0;
}

void GusCard::StepRamp(GusVoice& v) {
  int inc = v.rampRate & 0x3F;
  int lo = v.rampStart << 4, hi = v.rampEnd << 4;
  int vol = v.volume;
  bool down = v.rampControl & control::kBackwards;
  vol += down ? -inc : inc;
  bool atBound = down ? vol <= lo : vol >= hi;
  if (atBound) {
    if (v.rampControl & control::kIrqEnable) v.rampControl |= control::kIrqPending;
    if (v.rampControl & control::kLoop) {
      if (v.rampControl & control::kBidirectional) {
        vol = down ? lo : hi;
        v.rampControl ^= control::kBackwards;
      } else {
        vol = down ? hi : lo;
      }
    } else {
      vol = down ? lo : hi;
      v.rampControl |= control::kStopped;
    }
  }
  v.volume = uint16_t(std::clamp(vol, 0, 4095));
}

// One frame's move of a running voice: the position steps forwards or
// backwards; past the end (or, backwards, the start) it loops, turns round
// (bidirectional) or stops. Returns false when the voice stopped.
static bool AdvanceVoice(uint32_t& pos, uint8_t& ctrl, uint32_t step, uint32_t start, uint32_t end) {
  if (!(ctrl & control::kBackwards)) {
    pos += step;
    if (pos < end) return true;
    if (ctrl & control::kIrqEnable) ctrl |= control::kIrqPending;
    if (ctrl & control::kLoop) {
      uint32_t len = end > start ? end - start : 0;
      uint32_t over = len ? (pos - end) % len : 0;
      if (ctrl & control::kBidirectional) {
        ctrl |= control::kBackwards;
        pos = end - over;
      } else {
        pos = start + over;
      }
    } else {
      ctrl |= control::kStopped;
      pos = end;
    }
  } else {
    int64_t np = int64_t(pos) - step;
    if (np > int64_t(start)) {
      pos = uint32_t(np);
      return true;
    }
    if (ctrl & control::kIrqEnable) ctrl |= control::kIrqPending;
    if (ctrl & control::kLoop) {
      uint32_t len = end > start ? end - start : 0;
      uint32_t over = len ? uint32_t((int64_t(start) - np) % len) : 0;
      if (ctrl & control::kBidirectional) {
        ctrl &= ~control::kBackwards;
        pos = start + over;
      } else {
        pos = end - over;
      }
    } else {
      ctrl |= control::kStopped;
      pos = start;
    }
  }
  pos &= kPositionMask;
  return !(ctrl & control::kStopped);
}

// Mixes `frames` frames of one voice into acc. The voice state advances frame
// by frame: each frame puts out the sample point at the current position and
// volume, then the position moves by the step and the ramp runs. A stopped
// voice keeps putting out its current sample at its current volume.
void GusCard::RenderVoice(GusVoice& v, int64_t* acc, uint32_t frames) {
  if (!v.ramping()) return RenderSteady(v, acc, frames, true);
  const uint8_t* mem = dram_.data();
  const uint16_t divider = kRampDivider[v.rampRate >> 6];
  const uint32_t step = v.frequency, start = v.start << 1, end = v.end << 1;
  uint32_t pos = PositionOf(v);
  uint8_t ctrl = v.control;
  bool running = v.running();
  int64_t gl = GainFor(v.volume - kPanOffset[v.pan & 15]);
  int64_t gr = GainFor(v.volume - kPanOffset[15 - (v.pan & 15)]);
  for (uint32_t k = 0; k < frames; ++k) {
    if (acc) {
      int64_t s = SamplePoint(mem, pos);
      acc[k] += s * gl;
      acc[kBlock + k] += s * gr;
    }
    if (running) running = AdvanceVoice(pos, ctrl, step, start, end);
    if (++v.rampCounter < divider) continue;
    v.rampCounter = 0;
    StepRamp(v);
    gl = GainFor(v.volume - kPanOffset[v.pan & 15]);
    gr = GainFor(v.volume - kPanOffset[15 - (v.pan & 15)]);
    if (!v.ramping()) {
      SetPosition(v, pos);
      v.control = ctrl;
      return RenderSteady(v, acc ? acc + k + 1 : nullptr, frames - k - 1, false);
    }
  }
  SetPosition(v, pos);
  v.control = ctrl;
}

// A voice whose volume stands still; wholeBlock when it starts the block.
void GusCard::RenderSteady(GusVoice& v, int64_t* acc, uint32_t frames, bool wholeBlock) {
  const uint8_t* mem = dram_.data();
  const int64_t gl = GainFor(v.volume - kPanOffset[v.pan & 15]);
  const int64_t gr = GainFor(v.volume - kPanOffset[15 - (v.pan & 15)]);
  uint32_t k = 0;
  if (v.running()) {
    const uint32_t step = v.frequency, start = v.start << 1, end = v.end << 1;
    uint32_t pos = PositionOf(v);
    uint8_t ctrl = v.control;
    bool running = true;
    while (k < frames && running) {
      // Frames that stay clear of the loop bounds, then the one that reaches them.
      uint32_t clear = frames - k;
      if (step) {
        uint32_t room = 0;
        if (!(ctrl & control::kBackwards)) {
          if (pos < end) room = (end - 1 - pos) / step;
        } else if (pos > start) {
          room = (pos - start - 1) / step;
        }
        clear = std::min(clear, room);
      }
      const int32_t delta = ctrl & control::kBackwards ? -int32_t(step) : int32_t(step);
      if (acc && clear) kernels.mixSpan(mem, pos, delta, clear, gl, gr, acc + k, acc + kBlock + k);
      pos += uint32_t(delta) * clear;
      k += clear;
      if (k >= frames) break;
      if (acc) {
        int64_t s = SamplePoint(mem, pos);
        acc[k] += s * gl;
        acc[kBlock + k] += s * gr;
      }
      ++k;
      running = AdvanceVoice(pos, ctrl, step, start, end);
    }
    SetPosition(v, pos);
    v.control = ctrl;
  }
  if (acc && k < frames) {
    int64_t s = SamplePoint(mem, PositionOf(v));
    int64_t l = s * gl, r = s * gr;
    if (wholeBlock && k == 0) {
      // Held through the block: added once per frame with the others in the DAC.
      held_[0] += l;
      held_[1] += r;
    } else if (l | r) {
      for (; k < frames; ++k) {
        acc[k] += l;
        acc[kBlock + k] += r;
      }
    }
  }
}

// --------------------------------------------------------- registers ----

void GusCard::MasterReset() {
  RenderTo(machine_.now());
  for (GusVoice& v : voices_) v = GusVoice{};
  dmaControl_ = timerControl_ = samplingControl_ = 0;
  if (activeRegister_ != kPowerOnActiveVoices) {
    Anchor(machine_.now());
    activeRegister_ = kPowerOnActiveVoices;
    activeVoices_ = VoicesFor(activeRegister_);
    UpdateNextFrame();
    UpdateCoupling();
  }
}

void GusCard::WriteRegister(uint8_t number, uint16_t word) {
  const uint8_t byte = uint8_t(word >> 8);  // an 8-bit register's data are at Data High
  GusVoice& v = voices_[voiceSelect_ & 31];
  switch (number) {
    case reg::kVoiceControl:
      v.control = byte & uint8_t(~control::kIrqPending);
      break;
    case reg::kFrequency:
      v.frequency = word;
      break;
    case reg::kStartHigh:
      v.start = (v.start & 0xFFFF) | (uint32_t(word & 0x1FFF) << 16);
      break;
    case reg::kStartLow:
      v.start = (v.start & 0x1FFF0000) | (word & 0xFFE0);
      break;
    case reg::kEndHigh:
      v.end = (v.end & 0xFFFF) | (uint32_t(word & 0x1FFF) << 16);
      break;
    case reg::kEndLow:
      v.end = (v.end & 0x1FFF0000) | (word & 0xFFE0);
      break;
    case reg::kRampRate:
      v.rampRate = byte;
      break;
    case reg::kRampStart:
      v.rampStart = byte;
      break;
    case reg::kRampEnd:
      v.rampEnd = byte;
      break;
    case reg::kVolume:
      v.volume = word >> 4;
      break;
    case reg::kCurrentHigh:
      v.current = (v.current & 0xFFFF) | (uint32_t(word & 0x1FFF) << 16);
      v.currentHalf = 0;
      break;
    case reg::kCurrentLow:
      v.current = (v.current & 0x1FFF0000) | word;
      v.currentHalf = 0;
      break;
    case reg::kPan:
      v.pan = byte & 0x0F;
      break;
    case reg::kRampControl:
      v.rampControl = byte & uint8_t(~control::kIrqPending);
      v.rampCounter = 0;
      break;
    case reg::kActiveVoices:
      if (VoicesFor(byte) != activeVoices_) {
        Anchor(machine_.now());
        activeVoices_ = VoicesFor(byte);
        UpdateNextFrame();
        UpdateCoupling();
      }
      activeRegister_ = byte;
      break;
    case reg::kDmaControl:
      dmaControl_ = byte;
      break;
    case reg::kDramLow:
      dramLow_ = word;
      break;
    case reg::kDramHigh:
      dramHigh_ = byte;
      break;
    case reg::kTimerControl:
      timerControl_ = byte;
      break;
    case reg::kSamplingControl:
      samplingControl_ = byte;
      break;
    case reg::kReset:
      if (!(byte & gf1::reset::kRun)) MasterReset();
      reset_ = byte & (gf1::reset::kRun | gf1::reset::kDacEnable | gf1::reset::kIrqEnable);
      break;
    default:
      if (number >= 0x40 && number < reg::kReadOffset) otherGlobals_[number] = byte;
      break;  // read-only selects and registers the chip does not have
  }
}

uint16_t GusCard::ReadRegister(uint8_t number) {
  const GusVoice& v = voices_[voiceSelect_ & 31];
  auto wide8 = [](uint8_t b) { return uint16_t(b) << 8; };  // 8-bit values come back at Data High
  switch (number) {
    case reg::Read(reg::kVoiceControl):
      return wide8(v.control);
    case reg::Read(reg::kFrequency):
      return v.frequency;
    case reg::Read(reg::kStartHigh):
      return uint16_t(v.start >> 16);
    case reg::Read(reg::kStartLow):
      return uint16_t(v.start);
    case reg::Read(reg::kEndHigh):
      return uint16_t(v.end >> 16);
    case reg::Read(reg::kEndLow):
      return uint16_t(v.end);
    case reg::Read(reg::kRampRate):
      return wide8(v.rampRate);
    case reg::Read(reg::kRampStart):
      return wide8(v.rampStart);
    case reg::Read(reg::kRampEnd):
      return wide8(v.rampEnd);
    case reg::Read(reg::kVolume):
      return uint16_t(v.volume << 4);
    case reg::Read(reg::kCurrentHigh):
      return uint16_t(v.current >> 16);
    case reg::Read(reg::kCurrentLow):
      return uint16_t(v.current);
    case reg::Read(reg::kPan):
      return wide8(v.pan);
    case reg::Read(reg::kRampControl):
      return wide8(v.rampControl);
    case reg::Read(reg::kActiveVoices):
      return wide8(activeRegister_);
    case reg::kIrqSource: {
      // The lowest voice with an interrupt pending; bits 7 (wave) and 6
      // (ramp) are low while pending. Reading clears them.
      for (int n = 0; n < kVoices; ++n) {
        GusVoice& w = voices_[n];
        if ((w.control | w.rampControl) & control::kIrqPending) {
          uint8_t r = uint8_t(0x20 | n | ((w.control & control::kIrqPending) ? 0 : 0x80) |
                              ((w.rampControl & control::kIrqPending) ? 0 : 0x40));
          w.control &= uint8_t(~control::kIrqPending);
          w.rampControl &= uint8_t(~control::kIrqPending);
          return wide8(r);
        }
      }
      return wide8(0xE0);
    }
    case reg::kDmaControl: {
      uint8_t r = dmaControl_;
      dmaControl_ &= uint8_t(~gf1::kDmaIrqPending);  // reading clears the interrupt
      return wide8(r);
    }
    case reg::kDramLow:
      return dramLow_;
    case reg::kDramHigh:
      return wide8(dramHigh_);
    case reg::kTimerControl:
      return wide8(timerControl_);
    case reg::kSamplingControl: {
      uint8_t r = samplingControl_;
      samplingControl_ &= uint8_t(~gf1::kDmaIrqPending);
      return wide8(r);
    }
    case reg::kReset:
      return wide8(reset_);
    default:
      return 0;
  }
}

// -------------------------------------------------------------- ports ----

uint8_t GusCard::In8(uint16_t port) {
  RenderTo(machine_.now());
  switch (uint16_t(port - base_)) {
    case port::kIrqStatus: {
      uint8_t status = 0;
      for (const GusVoice& v : voices_) {
        if (v.control & control::kIrqPending) status |= gf1::irq::kWaveTable;
        if (v.rampControl & control::kIrqPending) status |= gf1::irq::kVolumeRamp;
      }
      return status;
    }
    case port::kVoiceSelect:
      return voiceSelect_;
    case port::kRegisterSelect:
      return registerSelect_;
    case port::kDataLow:
      return uint8_t(ReadRegister(registerSelect_));
    case port::kDataHigh: {
      uint16_t w = ReadRegister(registerSelect_);
      return uint8_t(w >> 8);
    }
    case port::kDramData: {
      uint32_t a = dramAddress();
      return a < memoryBytes_ ? dram_[a] : 0xFF;  // no memory fitted there: the bus floats high
    }
    default:
      return 0xFF;
  }
}

void GusCard::Out8(uint16_t port, uint8_t value) {
  RenderTo(machine_.now());
  switch (uint16_t(port - base_)) {
    case port::kMixControl:
      mix_ = value;
      break;
    case port::kVoiceSelect:
      voiceSelect_ = value;
      break;
    case port::kRegisterSelect:
      registerSelect_ = value;
      break;
    case port::kDataLow:
      dataLowLatch_ = value;
      break;
    case port::kDataHigh:
      WriteRegister(registerSelect_, uint16_t(value << 8 | dataLowLatch_));
      break;
    case port::kDramData: {
      uint32_t a = dramAddress();
      if (a < memoryBytes_) dram_[a] = value;
      if (a == 0) dram_[kAddressSpace] = dram_[0];
      break;
    }
    default:
      break;
  }
}

uint16_t GusCard::In16(uint16_t port) {
  if (uint16_t(port - base_) != port::kDataLow) return PortDevice::In16(port);
  RenderTo(machine_.now());
  return ReadRegister(registerSelect_);
}

void GusCard::Out16(uint16_t port, uint16_t value) {
  if (uint16_t(port - base_) != port::kDataLow) return PortDevice::Out16(port, value);
  RenderTo(machine_.now());
  dataLowLatch_ = uint8_t(value);
  WriteRegister(registerSelect_, value);
}

}  // namespace pc
