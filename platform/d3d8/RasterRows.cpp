#include "platform/d3d8/RasterRows.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define SARVENS_D3D8_AVX512 1
#include <immintrin.h>
#if !defined(__clang__)
// GCC's AVX-512 headers make their "undefined" registers by self-assignment,
// which its own uninitialised-value warnings then report in every caller.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace sarvens::d3d8 {

#if defined(SARVENS_D3D8_AVX512)
namespace {

// Built with a function target and chosen at run time. Eight pixels of a row
// at a time: colours in the 32 16-bit lanes of a 512-bit register (pixel p in
// lanes 4p .. 4p + 3, blue first), depths as 64-bit values, texture
// coordinates reduced modulo the texture's size in 32-bit lanes. Masked loads
// and stores touch only the pixels of the row. Every step is the arithmetic of
// the span kernels, so the pixels are the same bit for bit.
#define SARVENS_AVX512_TARGET target("avx512f,avx512bw,avx512vl,avx512dq,bmi2")
#define SARVENS_AVX512_INLINE __attribute__((always_inline, SARVENS_AVX512_TARGET)) inline
#define SARVENS_AVX512_LAMBDA __attribute__((always_inline, SARVENS_AVX512_TARGET))

constexpr int kBlue = 0;
constexpr int kRowPixels = 8;
constexpr __mmask32 kAlphaWords = 0x88888888u;

// The constants of the pixel arithmetic, made once for a triangle. Hidden
// from the compiler's view of their values, so that it keeps them instead of
// making them anew for every group of pixels.
struct Constants {
  __m512i word255, word256, bytePairs, pairIndex, fraction, channelOrder, alphaSpread, blockPairIndex;
  __m256i one;

  SARVENS_AVX512_INLINE Constants()
      : word255(_mm512_set1_epi16(255)), word256(_mm512_set1_epi16(256)), bytePairs(_mm512_set1_epi32(0x00FF00FF)),
        pairIndex(_mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)),
        // Byte 1 of each 32-bit lane (a texture coordinate's fraction) into
        // both of its halves.
        fraction(_mm512_set4_epi32(0x800D800D, 0x80098009, 0x80058005, 0x80018001)),
        // Words blue, red, green, alpha of each pixel into blue, green, red, alpha.
        channelOrder(_mm512_set4_epi32(0x0F0E0B0A, 0x0D0C0908, 0x07060302, 0x05040100)),
        // A pixel's alpha word into its four words.
        alphaSpread(_mm512_set4_epi32(0x0F0E0F0E, 0x0F0E0F0E, 0x07060706, 0x07060706)),
        blockPairIndex(_mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)),
        one(_mm256_set1_epi32(1)) {
    for (__m512i* c : {&word255, &word256, &bytePairs, &pairIndex, &fraction, &channelOrder, &alphaSpread,
                       &blockPairIndex})
      asm("" : "+v"(*c));
    asm("" : "+v"(one));
  }
};

// Rows are set up eight at a time, in the lanes of a vector, and shaded
// sixteen at a time: the triangles of a detailed model are often a few rows
// more than eight tall.
constexpr int kVectorRows = 8;
constexpr int kBatchRows = 2 * kVectorRows;
// Rows up to this long are shaded in a batch's two passes over its rows (the
// first group of each, then the second); longer ones group after group.
constexpr int32_t kShortRowPixels = 2 * kRowPixels;

// Successive rows of a triangle: first pixel, pixel count (0 for rows
// outside the triangle or the target) and the start values there.
struct RowSet {
  alignas(64) int64_t x0[kBatchRows];
  alignas(64) int64_t count[kBatchRows];
  __m128i color[kBatchRows];  // 16.16, blue first
  alignas(64) int64_t z[kBatchRows];
  alignas(64) int64_t u[kBatchRows];
  alignas(64) int64_t v[kBatchRows];
};

// Attribute a at offsets (dx, dy) from the planes' origin, clamped.
SARVENS_AVX512_INLINE __m512d planeAt(const TrianglePlanes& p, int a, __m512d dx, __m512d dy, double limit) {
  const __m512d at = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(p.value[a]), _mm512_mul_pd(_mm512_set1_pd(p.dx[a]), dx)),
                                   _mm512_mul_pd(_mm512_set1_pd(p.dy[a]), dy));
  // max with the lower limit second turns NaN into that limit.
  return _mm512_min_pd(_mm512_max_pd(at, _mm512_set1_pd(-limit)), _mm512_set1_pd(limit));
}

// ceil(num / den) of an edge at each of eight rows, exactly: num times the
// rounded reciprocal is within one of the floor while |num| stays below 2^52
// and the quotient (a column) below 2^40, which the guard band ensures.
SARVENS_AVX512_INLINE __m512i edgeColumns(const TriangleRows::Edge& e, __m512i rows) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i den = _mm512_set1_epi64(e.den);
  const __m512i num = _mm512_add_epi64(_mm512_set1_epi64(e.base), _mm512_mullo_epi64(rows, _mm512_set1_epi64(e.step)));
  __m512i q = _mm512_cvttpd_epi64(_mm512_mul_pd(_mm512_cvtepi64_pd(num), _mm512_set1_pd(e.reciprocal)));
  // With the floor f and its remainder in [0, den), r = num - q den is that
  // remainder plus (f - q) den, and the ceiling is q + [r > 0] + [r > den]
  // - [r <= -den] for q = f - 1, f or f + 1. The three tests run side by side.
  const __m512i r = _mm512_sub_epi64(num, _mm512_mullo_epi64(q, den));
  const __mmask8 positive = _mm512_cmpgt_epi64_mask(r, zero);
  const __mmask8 overOne = _mm512_cmpgt_epi64_mask(r, den);
  const __mmask8 underOne = _mm512_cmple_epi64_mask(r, _mm512_sub_epi64(zero, den));
  q = _mm512_mask_add_epi64(q, positive, q, one);
  q = _mm512_mask_add_epi64(q, overOne, q, one);
  return _mm512_mask_sub_epi64(q, underOne, q, one);
}

// The rows first .. first + 7 of a triangle, into rows at .. at + 7 of the
// set: their pixels and the start values the kernel reads (colours unless `flat`, depth with a depth test,
// texture coordinates with a texture), with the operations of the span set-up
// in the same order (no fused multiply-add).
template <bool Colors, bool Depth, bool Texture>
SARVENS_AVX512_INLINE void rowSet(const TrianglePlanes& p, const TriangleRows& t, int32_t width, int64_t first,
                                  int at, RowSet& s) {
  const __m512i row = _mm512_add_epi64(_mm512_set1_epi64(first), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
  __m512i shortEdge;
  if (first + kVectorRows <= t.rowMid)
    shortEdge = edgeColumns(t.upper, row);
  else if (first >= t.rowMid)
    shortEdge = edgeColumns(t.lower, row);
  else
    shortEdge = _mm512_mask_blend_epi64(_mm512_cmplt_epi64_mask(row, _mm512_set1_epi64(t.rowMid)),
                                        edgeColumns(t.lower, row), edgeColumns(t.upper, row));
  const __m512i longEdge = edgeColumns(t.longEdge, row);
  const __m512i left = _mm512_max_epi64(t.longEdgeLeft ? longEdge : shortEdge, _mm512_setzero_si512());
  const __m512i right = _mm512_min_epi64(t.longEdgeLeft ? shortEdge : longEdge, _mm512_set1_epi64(width));
  const __mmask8 inside = _mm512_cmplt_epi64_mask(row, _mm512_set1_epi64(t.rowBottom));
  _mm512_store_si512(s.x0 + at, left);
  _mm512_store_si512(s.count + at, _mm512_maskz_max_epi64(inside, _mm512_sub_epi64(right, left), _mm512_setzero_si512()));

  const __m512d dx = _mm512_sub_pd(_mm512_cvtepi64_pd(left), _mm512_set1_pd(p.ox));
  const __m512d dy = _mm512_sub_pd(_mm512_cvtepi64_pd(row), _mm512_set1_pd(p.oy));
  if constexpr (Depth) _mm512_store_si512(s.z + at, _mm512_cvttpd_epi64(planeAt(p, kZ, dx, dy, kWideStartLimit)));
  if constexpr (Texture) {
    _mm512_store_si512(s.u + at, _mm512_cvttpd_epi64(planeAt(p, kU, dx, dy, kWideStartLimit)));
    _mm512_store_si512(s.v + at, _mm512_cvttpd_epi64(planeAt(p, kV, dx, dy, kWideStartLimit)));
  }
  if constexpr (!Colors) return;
  __m256i channel[4];
  for (int c = 0; c < 4; ++c) channel[c] = _mm512_cvttpd_epi32(planeAt(p, kBlue + c, dx, dy, kColorStartLimit));
  // Rows k and k + 4 of each pair of 128-bit halves.
  const __m256i bg0 = _mm256_unpacklo_epi32(channel[0], channel[1]);
  const __m256i bg1 = _mm256_unpackhi_epi32(channel[0], channel[1]);
  const __m256i ra0 = _mm256_unpacklo_epi32(channel[2], channel[3]);
  const __m256i ra1 = _mm256_unpackhi_epi32(channel[2], channel[3]);
  const __m256i grouped[4] = {_mm256_unpacklo_epi64(bg0, ra0), _mm256_unpackhi_epi64(bg0, ra0),
                              _mm256_unpacklo_epi64(bg1, ra1), _mm256_unpackhi_epi64(bg1, ra1)};
  for (int k = 0; k < 4; ++k) {
    s.color[at + k] = _mm256_castsi256_si128(grouped[k]);
    s.color[at + k + 4] = _mm256_extracti128_si256(grouped[k], 1);
  }
}

SARVENS_AVX512_INLINE __m512i div255z(__m512i t, const Constants& c) {
  return _mm512_srli_epi16(_mm512_add_epi16(t, c.word255), 8);
}

// A texture axis as a triangle's pixel groups read it: coordinates modulo
// size << 16 in 32-bit lanes, pixels 0..7 of a group at these offsets.
struct WrapAxis {
  int64_t modulus = 1;
  bool pow2 = true;
  __m256i lanes, limit, modulusLanes;
  // The offsets before reduction (exact where a group does not wrap and
  // spans less than 2^31).
  __m256i unreduced;

  // laneOffsets: those of KernelContext, needed only for other sizes than
  // powers of two.
  SARVENS_AVX512_INLINE WrapAxis(const uint32_t* laneOffsets, int64_t step, int32_t size, bool powerOfTwo)
      : modulus(int64_t{size} << 16), pow2(powerOfTwo),
        limit(_mm256_set1_epi32(static_cast<int>(modulus - 1))),
        modulusLanes(_mm256_set1_epi32(static_cast<int>(modulus))),
        unreduced(lowProducts(step)) {
    // For a power of two the low 32 bits of i step decide i step modulo
    // modulus, which is below 2^31.
    lanes = powerOfTwo ? _mm256_and_si256(unreduced, limit)
                       : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(laneOffsets));
  }

  // The low 32 bits of i step for i = 0 .. 7.
  SARVENS_AVX512_INLINE static __m256i lowProducts(int64_t step) {
    return _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(step)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }

  SARVENS_AVX512_INLINE int64_t reduce(int64_t start) const { return floorMod(start, modulus, pow2); }
  // The reduced coordinates of a group whose first pixel is at `reduced`
  // (a value of reduce).
  SARVENS_AVX512_INLINE __m256i group(int64_t reduced) const {
    const __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(reduced)), lanes);
    return _mm256_mask_sub_epi32(v, _mm256_cmpgt_epi32_mask(v, limit), v, modulusLanes);
  }
  // The same for a group that does not wrap.
  SARVENS_AVX512_INLINE __m256i unwrapped(int64_t reduced) const {
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(reduced)), unreduced);
  }
};

// A group's texture coordinates: the first pixel's reduced, the last one's
// that plus the steps between them.
struct GroupCoordinates {
  int64_t uFirst, uLast, vFirst, vLast;
};

// The texture as the row kernels read it, set up once a batch.
struct Texture8 {
  const uint32_t* texels;
  __m256i pitch, height, width, lastColumn;
  int64_t pitchScalar, heightScalar, widthScalar;
};

// The texel pairs at eight offsets: separate loads, which are faster than a
// gather on the CPUs measured.
SARVENS_AVX512_INLINE __m512i loadPairs(const uint32_t* texels, __m256i offsets) {
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
  // Read back from memory: cheaper than taking each lane out of the register.
  asm("" : "+m"(at));
  auto two = [texels, &at](int k) SARVENS_AVX512_LAMBDA {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + at[k]));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(texels + at[k + 1])));
  };
  const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1);
  const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(two(4)), two(6), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The texels at left and at left + step of eight pixels, as pairs.
SARVENS_AVX512_INLINE __m512i texelPairs(const int* texels, __m256i left, __m256i step) {
  const __m512i interleave = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m256i l = _mm256_i32gather_epi32(texels, left, 4);
  const __m256i r = _mm256_i32gather_epi32(texels, _mm256_add_epi32(left, step), 4);
  return _mm512_permutex2var_epi32(_mm512_castsi256_si512(l), interleave, _mm512_castsi256_si512(r));
}

// When the filter's texels of a group's pixels lie in one pair of texture
// rows and sixteen columns without wrapping (the texture magnified or about
// one texel a pixel), two loads bring them all; then the pairs come out of
// the registers. The first and the last pixel decide it: between them the
// coordinates move one way, and without a wrap every pixel lies between them.
SARVENS_AVX512_INLINE bool blockPairs(const Texture8& t, const GroupCoordinates& c, const WrapAxis& uAxis,
                                      const WrapAxis& vAxis, const Constants& k, __m512i& top, __m512i& bottom,
                                      __m256i& u, __m256i& v) {
  const int64_t uLow = std::min(c.uFirst, c.uLast), uHigh = std::max(c.uFirst, c.uLast);
  const int64_t vLow = std::min(c.vFirst, c.vLast), vHigh = std::max(c.vFirst, c.vLast);
  const int64_t width = t.widthScalar, height = t.heightScalar;
  const int64_t first = uLow >> 16, last = uHigh >> 16, row = vLow >> 16;
  // Columns first .. last + 1, none of them the wrap to column 0; one row.
  if (uLow < 0 || last + 1 >= width || last - first > 14 || vLow < 0 || (vHigh >> 16) != row || row >= height)
    return false;
  u = uAxis.unwrapped(c.uFirst);
  v = vAxis.unwrapped(c.vFirst);
  const int64_t below = row + 1 == height ? 0 : row + 1;
  const auto columns =
      static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<uint32_t>(std::min<int64_t>(width - first, 16))));
  const __m512i topRow = _mm512_maskz_loadu_epi32(columns, t.texels + row * t.pitchScalar + first);
  const __m512i bottomRow = _mm512_maskz_loadu_epi32(columns, t.texels + below * t.pitchScalar + first);
  // Pixels outside the group may index outside the block: the permutes use
  // the low four bits only, and those pixels are not drawn.
  const __m256i left = _mm256_sub_epi32(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(static_cast<int>(first)));
  const __m512i pairIndex = _mm512_permutex2var_epi32(_mm512_castsi256_si512(left), k.blockPairIndex,
                                                      _mm512_castsi256_si512(_mm256_add_epi32(left, k.one)));
  top = _mm512_permutexvar_epi32(pairIndex, topRow);
  bottom = _mm512_permutexvar_epi32(pairIndex, bottomRow);
  return true;
}

// The bilinear filter's texel pairs of a group: left and right texel of the
// upper row (top) and of the lower row (bottom) of each pixel, and the
// group's reduced coordinates.
SARVENS_AVX512_INLINE void linearPairs8(const Texture8& t, const GroupCoordinates& c, const WrapAxis& uAxis,
                                        const WrapAxis& vAxis, const Constants& k, __m512i& topPairs,
                                        __m512i& bottomPairs, __m256i& u, __m256i& v) {
  if (blockPairs(t, c, uAxis, vAxis, k, topPairs, bottomPairs, u, v)) return;
  u = uAxis.group(c.uFirst);
  v = vAxis.group(c.vFirst);
  const __m256i one = k.one;
  const __m256i x0 = _mm256_srli_epi32(u, 16);
  const __m256i y0 = _mm256_srli_epi32(v, 16);
  __m256i y1 = _mm256_add_epi32(y0, one);
  y1 = _mm256_maskz_mov_epi32(_mm256_cmpneq_epi32_mask(y1, t.height), y1);
  const __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(y0, t.pitch), x0);
  const __m256i bottom = _mm256_add_epi32(_mm256_mullo_epi32(y1, t.pitch), x0);
  const __mmask8 wraps = _mm256_cmpeq_epi32_mask(x0, t.lastColumn);
  if (wraps == 0) {  // t01 follows t00 in memory
    topPairs = loadPairs(t.texels, top);
    bottomPairs = loadPairs(t.texels, bottom);
  } else {  // t01 of the last column is the first of its row
    const __m256i step = _mm256_mask_sub_epi32(one, wraps, one, t.width);
    const auto* texels = reinterpret_cast<const int*>(t.texels);
    topPairs = texelPairs(texels, top, step);
    bottomPairs = texelPairs(texels, bottom, step);
  }
}

// Bilinear texels of eight pixels from their pairs, in colour lanes. Blue and
// red, and green and alpha, are weighted in the 16-bit halves of each texel's
// lane, so that the weights need no spreading over the channels.
SARVENS_AVX512_INLINE __m512i filterPairs8(__m512i topPairs, __m512i bottomPairs, __m256i u, __m256i v,
                                          const Constants& k) {
  const __m512i fv = _mm512_shuffle_epi8(_mm512_permutexvar_epi32(k.pairIndex, _mm512_castsi256_si512(v)), k.fraction);
  const __m512i ifv = _mm512_sub_epi16(k.word256, fv);
  const __m512i fuBoth =
      _mm512_shuffle_epi8(_mm512_permutexvar_epi32(k.pairIndex, _mm512_castsi256_si512(u)), k.fraction);
  // (256 - fu) for the left texel, fu for the right one.
  const __m512i fu = _mm512_mask_sub_epi32(fuBoth, 0x5555, k.word256, fuBoth);
  auto vertical = [&](__m512i top, __m512i bottom) SARVENS_AVX512_LAMBDA {
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(top, ifv), _mm512_mullo_epi16(bottom, fv)), 8);
  };
  // Left and right summed in the low 32 bits of each pixel's 64.
  auto horizontal = [&](__m512i column) SARVENS_AVX512_LAMBDA {
    const __m512i weighted = _mm512_mullo_epi16(column, fu);
    return _mm512_srli_epi16(_mm512_add_epi16(weighted, _mm512_srli_epi64(weighted, 32)), 8);
  };
  const __m512i blueRed =
      horizontal(vertical(_mm512_and_si512(topPairs, k.bytePairs), _mm512_and_si512(bottomPairs, k.bytePairs)));
  const __m512i greenAlpha = horizontal(vertical(_mm512_srli_epi16(topPairs, 8), _mm512_srli_epi16(bottomPairs, 8)));
  const __m512i merged = _mm512_mask_blend_epi32(0xAAAA, blueRed, _mm512_slli_epi64(greenAlpha, 32));
  return _mm512_shuffle_epi8(merged, k.channelOrder);
}

SARVENS_AVX512_INLINE __m512i pointTexels8(const Texture8& t, __m256i u, __m256i v) {
  const __m256i offset =
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(v, 16), t.pitch), _mm256_srli_epi32(u, 16));
  return _mm512_cvtepu8_epi16(_mm256_i32gather_epi32(reinterpret_cast<const int*>(t.texels), offset, 4));
}

// Diffuse channels of pixels 0..3 (low) and 4..7 (high) from their 16.16
// values, clamped to 0..255.
SARVENS_AVX512_INLINE __m512i diffuse8(__m512i low, __m512i high, const Constants& k) {
  const __m512i words =
      _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtsepi32_epi16(_mm512_srai_epi32(low, 16))),
                         _mm512_cvtsepi32_epi16(_mm512_srai_epi32(high, 16)), 1);
  return _mm512_min_epi16(_mm512_max_epi16(words, _mm512_setzero_si512()), k.word255);
}

// What the texel is multiplied by: 255 in the channels it keeps, the diffuse
// colour in those it modulates.
template <CombineKind C>
SARVENS_AVX512_INLINE __m512i combineFactor(__m512i diffuse, const Constants& k) {
  if constexpr (C == CombineKind::ModulateColorTextureAlpha)
    return _mm512_mask_blend_epi16(kAlphaWords, diffuse, k.word255);
  else
    return _mm512_mask_blend_epi16(kAlphaWords, k.word255, diffuse);
}

SARVENS_AVX512_INLINE __m512i blendSrcAlpha8(__m512i src, __m512i dst, const Constants& k) {
  const __m512i a = _mm512_shuffle_epi8(src, k.alphaSpread);
  return div255z(
      _mm512_add_epi16(_mm512_mullo_epi16(src, a), _mm512_mullo_epi16(dst, _mm512_sub_epi16(k.word255, a))), k);
}

// What every group of pixels of one triangle shares.
struct TriangleLanes {
  WrapAxis u, v;
  __m128i colorStep;   // per pixel, blue first
  __m512i colorLanes;  // offsets of pixels 0..3 from the first
  __m512i colorStep4;  // of pixels 4..7 from 0..3
  __m256i zLanes32;    // low 32 bits of the offsets of pixels 0..7
  int64_t zStep, uStep, vStep;
  // One diffuse colour over the whole triangle (its vertices have the same):
  // its channels.
  bool flat;
  __m512i flatDiffuse;
  __m512i flatFactor;  // what a texel is multiplied by, set by the kernel

  SARVENS_AVX512_INLINE TriangleLanes(const KernelContext& k, const TrianglePlanes& planes, const Constants& c)
      : u(k.uLanes, planes.uStep, std::max(k.texWidth, 1), k.pow2U),
        v(k.vLanes, planes.vStep, std::max(k.texHeight, 1), k.pow2V),
        colorStep(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.colorStep))),
        colorLanes(_mm512_mullo_epi32(_mm512_broadcast_i32x4(colorStep),
                                      _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3))),
        colorStep4(_mm512_slli_epi32(_mm512_broadcast_i32x4(colorStep), 2)),
        zLanes32(WrapAxis::lowProducts(planes.zStep)), zStep(planes.zStep), uStep(planes.uStep), vStep(planes.vStep),
        flat(planes.dx[0] == 0 && planes.dx[1] == 0 && planes.dx[2] == 0 && planes.dx[3] == 0 &&
             planes.dy[0] == 0 && planes.dy[1] == 0 && planes.dy[2] == 0 && planes.dy[3] == 0),
        flatDiffuse(flat ? flatColor(planes, c) : _mm512_setzero_si512()), flatFactor(flatDiffuse) {}

  // The diffuse colour of a triangle of one colour: its planes' values, cut
  // to fixed point as every row start would be (the steps are zero).
  SARVENS_AVX512_INLINE static __m512i flatColor(const TrianglePlanes& planes, const Constants& c) {
    const __m256d value = _mm256_min_pd(_mm256_max_pd(_mm256_load_pd(planes.value), _mm256_set1_pd(-kColorStartLimit)),
                                        _mm256_set1_pd(kColorStartLimit));
    const __m512i color = _mm512_broadcast_i32x4(_mm256_cvttpd_epi32(value));
    return diffuse8(color, color, c);
  }

  // The texture coordinates of the n (1..8) pixels from pixel i of row r.
  SARVENS_AVX512_INLINE GroupCoordinates coordinates(const RowSet& s, int r, int32_t i, int32_t n) const {
    GroupCoordinates c;
    c.uFirst = u.reduce(s.u[r] + i * uStep);
    c.vFirst = v.reduce(s.v[r] + i * vStep);
    c.uLast = c.uFirst + (n - 1) * uStep;
    c.vLast = c.vFirst + (n - 1) * vStep;
    return c;
  }
};

// Shades the n (1..8) pixels from pixel i of row r of the set. The depth test
// comes first, so that hidden groups cost little.
template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
SARVENS_AVX512_INLINE void shadeGroup(const KernelContext& k, const RenderTarget& target, const Texture8& tex,
                                      const TriangleLanes& lanes, const Constants& ks, const RowSet& s, int64_t y,
                                      int r, int32_t i, int32_t n) {
  const int64_t x = s.x0[r] + i;
  uint32_t* color = target.color + y * target.colorPitch + x;
  const auto active = static_cast<__mmask8>(_bzhi_u32(0xFF, static_cast<uint32_t>(n)));
  __mmask8 pass = active;
  if constexpr (D == DepthKind::LessEqual) {
    uint16_t* depth = target.depth + y * target.depthPitch + x;
    const int64_t zFirst = s.z[r] + i * lanes.zStep;
    const int64_t zLast = zFirst + (n - 1) * lanes.zStep;
    __m128i depths;
    if (((zFirst | zLast) >> 32) == 0) {
      // Every pixel's depth is in range, so 32-bit lanes do without clamping.
      depths = _mm256_cvtepi32_epi16(
          _mm256_srli_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(zFirst)), lanes.zLanes32), 16));
    } else {
      const __m512i offsets =
          _mm512_mullo_epi64(_mm512_set1_epi64(lanes.zStep), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
      const __m512i z = _mm512_add_epi64(_mm512_set1_epi64(zFirst), offsets);
      depths = _mm512_cvtepi64_epi16(_mm512_min_epi64(_mm512_max_epi64(_mm512_srai_epi64(z, 16), _mm512_setzero_si512()),
                                                      _mm512_set1_epi64(65535)));
    }
    pass = _mm_mask_cmple_epu16_mask(active, depths, _mm_maskz_loadu_epi16(active, depth));
    if (pass == 0) return;
    if (k.depthWrite) _mm_mask_storeu_epi16(depth, pass, depths);
  }
  auto diffuse = [&]() SARVENS_AVX512_LAMBDA {
    const __m128i first = _mm_add_epi32(s.color[r], _mm_mullo_epi32(lanes.colorStep, _mm_set1_epi32(i)));
    const __m512i low = _mm512_add_epi32(_mm512_broadcast_i32x4(first), lanes.colorLanes);
    return diffuse8(low, _mm512_add_epi32(low, lanes.colorStep4), ks);
  };
  __m512i src;
  if constexpr (T == TexKind::None) {
    src = lanes.flat ? lanes.flatDiffuse : diffuse();
  } else {
    const GroupCoordinates c = lanes.coordinates(s, r, i, n);
    __m512i texel;
    if constexpr (T == TexKind::Linear) {
      __m512i top, bottom;
      __m256i u, v;
      linearPairs8(tex, c, lanes.u, lanes.v, ks, top, bottom, u, v);
      texel = filterPairs8(top, bottom, u, v, ks);
    } else {
      texel = pointTexels8(tex, lanes.u.group(c.uFirst), lanes.v.group(c.vFirst));
    }
    src = div255z(_mm512_mullo_epi16(texel, lanes.flat ? lanes.flatFactor : combineFactor<C>(diffuse(), ks)), ks);
  }
  if constexpr (B == BlendKind::SrcAlpha)
    src = blendSrcAlpha8(src, _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi32(active, color)), ks);
  _mm256_mask_storeu_epi32(color, pass, _mm512_cvtusepi16_epi8(src));
}

template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
__attribute__((SARVENS_AVX512_TARGET)) void shadeRows(const KernelContext& k, const RenderTarget& target,
                                                      const TrianglePlanes& planes, const TriangleRows& rows) {
  const Texture8 tex{k.texels,
                     _mm256_set1_epi32(k.texPitch),
                     _mm256_set1_epi32(k.texHeight),
                     _mm256_set1_epi32(k.texWidth),
                     _mm256_set1_epi32(k.texWidth - 1),
                     k.texPitch,
                     k.texHeight,
                     k.texWidth};
  const Constants ks;
  TriangleLanes lanes(k, planes, ks);
  if constexpr (T != TexKind::None) lanes.flatFactor = combineFactor<C>(lanes.flatDiffuse, ks);
  for (int64_t first = rows.rowTop; first < rows.rowBottom; first += kBatchRows) {
    RowSet s;
    auto setUp = [&](int64_t from, int at) SARVENS_AVX512_LAMBDA {
      constexpr bool depth = D == DepthKind::LessEqual, texture = T != TexKind::None;
      if (lanes.flat)
        rowSet<false, depth, texture>(planes, rows, target.width, from, at, s);
      else
        rowSet<true, depth, texture>(planes, rows, target.width, from, at, s);
    };
    setUp(first, 0);
    if (first + kVectorRows < rows.rowBottom)
      setUp(first + kVectorRows, kVectorRows);
    else
      _mm512_store_si512(s.count + kVectorRows, _mm512_setzero_si512());
    // The rows with pixels, those with more than eight, and the long rows,
    // which are shaded group after group as they come.
    const __m512i low = _mm512_load_si512(s.count), high = _mm512_load_si512(s.count + kVectorRows);
    auto rowsAbove = [&](int64_t pixels) SARVENS_AVX512_LAMBDA {
      const __m512i limit = _mm512_set1_epi64(pixels);
      return static_cast<__mmask16>(_mm512_cmpgt_epi64_mask(low, limit) |
                                    (_mm512_cmpgt_epi64_mask(high, limit) << kVectorRows));
    };
    __mmask16 firstGroups = rowsAbove(0), secondGroups = rowsAbove(kRowPixels);
    const __mmask16 longRows = rowsAbove(kShortRowPixels);
    if (longRows != 0) [[unlikely]] {
      for (unsigned rest = longRows; rest != 0; rest &= rest - 1) {
        const int r = __builtin_ctz(rest);
        for (int32_t i = 0; i < s.count[r]; i += kRowPixels)
          shadeGroup<T, C, B, D>(k, target, tex, lanes, ks, s, first + r, r, i,
                                 static_cast<int32_t>(std::min<int64_t>(s.count[r] - i, kRowPixels)));
      }
      firstGroups &= static_cast<__mmask16>(~longRows);
      secondGroups &= static_cast<__mmask16>(~longRows);
    }
    // Each row's first group, then the second groups of rows longer than
    // eight pixels. The first loop runs over the batch's rows, known before
    // their pixels are, so that the processor need not wait for the pixels
    // to know where it ends.
    const int rowsHere = static_cast<int>(std::min<int64_t>(rows.rowBottom - first, kBatchRows));
    for (int r = 0; r < rowsHere; ++r) {
      if (((firstGroups >> r) & 1) == 0) continue;
      shadeGroup<T, C, B, D>(k, target, tex, lanes, ks, s, first + r, r, 0,
                             static_cast<int32_t>(std::min<int64_t>(s.count[r], kRowPixels)));
    }
    for (unsigned rest = secondGroups; rest != 0; rest &= rest - 1) {
      const int r = __builtin_ctz(rest);
      shadeGroup<T, C, B, D>(k, target, tex, lanes, ks, s, first + r, r, kRowPixels,
                             static_cast<int32_t>(std::min<int64_t>(s.count[r] - kRowPixels, kRowPixels)));
    }
  }
}

// A vertex's attributes in the units of SpanInput (blue, green, red, alpha,
// z, u, v and a zero), with the values of the scalar set-up: the colours and
// texture scales are powers of two, so one product gives what two do there.
SARVENS_AVX512_INLINE __m512d vertexAttributes8(const RasterVertex& v, __m512d scale, __m512d offset) {
  const __m256d color = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(v.diffuse))));
  const __m256d zuv = _mm256_cvtps_pd(_mm_setr_ps(v.z, v.u, v.v, 0.0f));
  return _mm512_add_pd(_mm512_mul_pd(_mm512_insertf64x4(_mm512_castpd256_pd512(color), zuv, 1), scale), offset);
}

// The rasteriser's triangle set-up for a triangle within the guard band,
// with the planes of all attributes in one register each, and its rows.
template <bool Textured, CombineKind C, BlendKind B, DepthKind D>
__attribute__((SARVENS_AVX512_TARGET)) bool shadeTriangle(const TriangleSetUp& setUp, const RasterVertex& a,
                                                          const RasterVertex& b, const RasterVertex& c) {
  if (!isFinite(a) || !isFinite(b) || !isFinite(c)) return true;
  const double xs[3] = {a.x, b.x, c.x};
  const double ys[3] = {a.y, b.y, c.y};
  const RenderTarget& target = *setUp.target;
  if (!insideGuardBand(xs, ys, 3, target)) return false;
  const double e1x = xs[1] - xs[0], e1y = ys[1] - ys[0];
  const double e2x = xs[2] - xs[0], e2y = ys[2] - ys[0];
  const double area = e1x * e2y - e2x * e1y;  // > 0: clockwise on the screen (y down)
  if (area == 0 || !std::isfinite(area)) return true;
  if ((setUp.cullMode == D3DCULL_CCW && area < 0) || (setUp.cullMode == D3DCULL_CW && area > 0)) return true;

  const KernelContext& k = *setUp.context;
  const __m512d scale = _mm512_setr_pd(kFixedOne, kFixedOne, kFixedOne, kFixedOne, kDepthScale,
                                       k.texWidth * kFixedOne, k.texHeight * kFixedOne, 0);
  const __m512d offset = _mm512_setr_pd(0, 0, 0, 0, kHalfFixed, 0, 0, 0);
  const __m512d f0 = vertexAttributes8(a, scale, offset);
  const __m512d d1 = _mm512_sub_pd(vertexAttributes8(b, scale, offset), f0);
  const __m512d d2 = _mm512_sub_pd(vertexAttributes8(c, scale, offset), f0);
  const __m512d inverse = _mm512_set1_pd(1.0 / area);
  TrianglePlanes g;
  g.ox = xs[0];
  g.oy = ys[0];
  _mm512_store_pd(g.value, f0);
  const __m512d dx = _mm512_mul_pd(
      _mm512_sub_pd(_mm512_mul_pd(d1, _mm512_set1_pd(e2y)), _mm512_mul_pd(d2, _mm512_set1_pd(e1y))), inverse);
  _mm512_store_pd(g.dx, dx);
  _mm512_store_pd(g.dy, _mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(d2, _mm512_set1_pd(e1x)),
                                                    _mm512_mul_pd(d1, _mm512_set1_pd(e2x))),
                                      inverse));
  const bool linear = Textured && linearFilterFor(g, setUp.minFilter, setUp.magFilter);
  // The steps as cutSteps makes them, all at once (max with the lower limit
  // second turns NaN into that limit).
  const __m512d limit = _mm512_setr_pd(kColorStepLimit, kColorStepLimit, kColorStepLimit, kColorStepLimit,
                                       kWideStepLimit, kWideStepLimit, kWideStepLimit, kWideStepLimit);
  const __m512d steps = _mm512_min_pd(_mm512_max_pd(dx, _mm512_sub_pd(_mm512_setzero_pd(), limit)), limit);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g.colorStep), _mm256_cvttpd_epi32(_mm512_castpd512_pd256(steps)));
  alignas(32) int64_t wideSteps[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(wideSteps), _mm256_cvttpd_epi64(_mm512_extractf64x4_pd(steps, 1)));
  g.zStep = wideSteps[0];
  g.uStep = wideSteps[1];
  g.vStep = wideSteps[2];
  int64_t fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    fx[i] = _mm_cvtsd_si64(_mm_set_sd(xs[i] * static_cast<double>(kSubpixel)));
    fy[i] = _mm_cvtsd_si64(_mm_set_sd(ys[i] * static_cast<double>(kSubpixel)));
  }
  SortedTriangle sorted;
  if (!sortRows(fx, fy, target.height, sorted)) return true;
  const TriangleRows rows = rowsOf(sorted);
  if constexpr (!Textured)
    shadeRows<TexKind::None, CombineKind::Diffuse, B, D>(k, target, g, rows);
  else if (linear)
    shadeRows<TexKind::Linear, C, B, D>(k, target, g, rows);
  else
    shadeRows<TexKind::Point, C, B, D>(k, target, g, rows);
  return true;
}

template <bool Textured, CombineKind C, BlendKind B>
TriangleKernel pickTriangleDepth(DepthKind d) {
  return d == DepthKind::Off ? &shadeTriangle<Textured, C, B, DepthKind::Off>
                             : &shadeTriangle<Textured, C, B, DepthKind::LessEqual>;
}

template <bool Textured, CombineKind C>
TriangleKernel pickTriangleBlend(BlendKind b, DepthKind d) {
  return b == BlendKind::Off ? pickTriangleDepth<Textured, C, BlendKind::Off>(d)
                             : pickTriangleDepth<Textured, C, BlendKind::SrcAlpha>(d);
}

template <TexKind T, CombineKind C, BlendKind B>
RowKernel pickDepth(DepthKind d) {
  return d == DepthKind::Off ? &shadeRows<T, C, B, DepthKind::Off> : &shadeRows<T, C, B, DepthKind::LessEqual>;
}

template <TexKind T, CombineKind C>
RowKernel pickBlend(BlendKind b, DepthKind d) {
  return b == BlendKind::Off ? pickDepth<T, C, BlendKind::Off>(d) : pickDepth<T, C, BlendKind::SrcAlpha>(d);
}

template <TexKind T>
RowKernel pickCombine(CombineKind c, BlendKind b, DepthKind d) {
  return c == CombineKind::TextureColorModulateAlpha ? pickBlend<T, CombineKind::TextureColorModulateAlpha>(b, d)
                                                     : pickBlend<T, CombineKind::ModulateColorTextureAlpha>(b, d);
}

}  // namespace

RowKernel wideRowKernel(TexKind texture, CombineKind combine, BlendKind blend, DepthKind depth) {
  switch (texture) {
    case TexKind::None:
      return pickBlend<TexKind::None, CombineKind::Diffuse>(blend, depth);
    case TexKind::Point:
      return pickCombine<TexKind::Point>(combine, blend, depth);
    default:
      return pickCombine<TexKind::Linear>(combine, blend, depth);
  }
}

TriangleKernel wideTriangleKernel(bool textured, CombineKind combine, BlendKind blend, DepthKind depth) {
  if (!textured) return pickTriangleBlend<false, CombineKind::Diffuse>(blend, depth);
  return combine == CombineKind::TextureColorModulateAlpha
             ? pickTriangleBlend<true, CombineKind::TextureColorModulateAlpha>(blend, depth)
             : pickTriangleBlend<true, CombineKind::ModulateColorTextureAlpha>(blend, depth);
}

bool wideRowKernelsAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("bmi2");
  }();
  return available;
}

#else

RowKernel wideRowKernel(TexKind, CombineKind, BlendKind, DepthKind) { return nullptr; }
TriangleKernel wideTriangleKernel(bool, CombineKind, BlendKind, DepthKind) { return nullptr; }
bool wideRowKernelsAvailable() { return false; }

#endif  // SARVENS_D3D8_AVX512

}  // namespace sarvens::d3d8
