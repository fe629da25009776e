// The rasteriser's kernels, one source compiled by Highway for every
// instruction set (included once per target by RasterKernels.cpp).
//
// A triangle's rows are set up sixteen at a time in double lanes and shaded
// in groups of up to eight successive pixels, one pixel to a 32-bit lane
// (four on 128-bit sets). Colours are worked two channels to a lane, blue
// with red and green with alpha, in 16-bit halves. Every step is the
// arithmetic of the general pipeline, so the pixels are the same bit for bit.
// Lines go pixel by pixel through the same shading in one lane.

// Per-target include guard.
#if defined(SARVENS_D3D8_RASTER_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SARVENS_D3D8_RASTER_KERNELS_INL_H_
#undef SARVENS_D3D8_RASTER_KERNELS_INL_H_
#else
#define SARVENS_D3D8_RASTER_KERNELS_INL_H_
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hwy/cache_control.h"
#include "hwy/highway.h"
#include "platform/d3d8/RasterKernels.h"

HWY_BEFORE_NAMESPACE();
namespace sarvens::d3d8 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The pixels of a group, one to a lane.
using GroupTag = hn::CappedTag<int32_t, 8>;
// The rows of a batch are set up in these lanes.
using RowTag = hn::CappedTag<double, 8>;
// Rows are set up and shaded sixteen at a time: the triangles of a detailed
// model are often a few rows more than eight tall.
constexpr int kBatchRows = 16;


template <class D>
using PixelVec = hn::Vec<D>;
template <class D>
using WordTag = hn::RebindToUnsigned<D>;
template <class D>
using WordVec = hn::Vec<WordTag<D>>;
// Two colour channels of a pixel in the 16-bit halves of its lane.
template <class D>
using PairTag = hn::Repartition<uint16_t, WordTag<D>>;
template <class D>
using PairVec = hn::Vec<PairTag<D>>;

// ---- Pixel arithmetic

// t / 255 as div255 of the general pipeline, in every 16-bit half.
template <class D>
HWY_INLINE PairVec<D> div255(D, PairVec<D> t) {
  const PairTag<D> dp;
  return hn::ShiftRight<8>(hn::Add(t, hn::Set(dp, 255)));
}

// Whether a vector of twice a group's width exists (512-bit sets): a
// group's colours then fit one vector of 16-bit words, four to a pixel, and
// 2 x Lanes texels one vector.
template <class D>
inline constexpr bool kWideVectors = hn::MaxLanes(D()) > 1 && 2 * sizeof(int32_t) * hn::MaxLanes(D()) <= HWY_MAX_BYTES;
// Such a vector of texels, and of a group's colour words.
template <class D>
using TexelRowTag = hn::Twice<D>;
template <class D>
using ChannelTag = hn::Repartition<uint16_t, hn::Twice<WordTag<D>>>;

// A colour as channel pairs: blue | red and green | alpha; on 512-bit sets
// as the channels' words in pixel order (blue, green, red, alpha).
template <class D, bool kWords = kWideVectors<D>>
struct Color {
  PairVec<D> br, ga;
};
template <class D>
struct Color<D, true> {
  hn::Vec<ChannelTag<D>> w;
};

// t / 255 as div255 of the general pipeline, in every 16-bit word.
template <class V>
HWY_INLINE V div255Words(V t) {
  return hn::ShiftRight<8>(hn::Add(t, hn::Set(hn::DFromV<V>(), 255)));
}

// The words of every pixel's alpha in all four of its words.
template <class V>
HWY_INLINE V spreadAlpha(V w) {
  const hn::DFromV<V> dw;
  const hn::Repartition<uint8_t, decltype(dw)> d8;
  alignas(16) static constexpr uint8_t kAlpha[16] = {6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15};
  return hn::BitCast(dw, hn::TableLookupBytes(hn::BitCast(d8, w), hn::LoadDup128(d8, kAlpha)));
}

template <class D>
HWY_INLINE Color<D> splitColor(D d, WordVec<D> packed) {
  const WordTag<D> du;
  (void)d;
  if constexpr (kWideVectors<D>) {
    const ChannelTag<D> dw;
    return {hn::PromoteTo(dw, hn::BitCast(hn::Repartition<uint8_t, WordTag<D>>(), packed))};
  } else {
    const PairTag<D> dp;
    const WordVec<D> bytes = hn::Set(du, 0x00FF00FFu);
    return {hn::BitCast(dp, hn::And(packed, bytes)), hn::BitCast(dp, hn::And(hn::ShiftRight<8>(packed), bytes))};
  }
}

template <class D>
HWY_INLINE WordVec<D> joinColor(D, const Color<D>& c) {
  const WordTag<D> du;
  if constexpr (kWideVectors<D>) {
    // Every word is 0..255.
    const hn::Repartition<uint8_t, WordTag<D>> d8;
    return hn::BitCast(du, hn::DemoteTo(d8, hn::BitCast(hn::RebindToSigned<ChannelTag<D>>(), c.w)));
  } else {
    return hn::Or(hn::BitCast(du, c.br), hn::ShiftLeft<8>(hn::BitCast(du, c.ga)));
  }
}

// The pair (low, high) in every lane.
template <class D>
HWY_INLINE PairVec<D> pairOf(D, uint32_t low, uint32_t high) {
  const WordTag<D> du;
  const PairTag<D> dp;
  return hn::BitCast(dp, hn::Set(du, low | high << 16));
}

// Diffuse channels from their 16.16 values, clamped to 0..255.
template <class D>
HWY_INLINE Color<D> diffuseOf(D d, const PixelVec<D>* channel) {
  const WordTag<D> du;
  WordVec<D> c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = hn::BitCast(du, hn::Min(hn::Max(hn::ShiftRight<16>(channel[i]), hn::Zero(d)), hn::Set(d, 255)));
  if constexpr (kWideVectors<D>) {
    // Blue | green and red | alpha of each pixel side by side in 64 bits.
    const hn::Repartition<uint64_t, ChannelTag<D>> d64;
    const auto bg = hn::PromoteTo(d64, hn::Or(c[0], hn::ShiftLeft<16>(c[1])));
    const auto ra = hn::PromoteTo(d64, hn::Or(c[2], hn::ShiftLeft<16>(c[3])));
    return {hn::BitCast(ChannelTag<D>(), hn::Or(bg, hn::ShiftLeft<32>(ra)))};
  } else {
    const PairTag<D> dp;
    return {hn::BitCast(dp, hn::Or(c[0], hn::ShiftLeft<16>(c[2]))),
            hn::BitCast(dp, hn::Or(c[1], hn::ShiftLeft<16>(c[3])))};
  }
}

// What a texel is multiplied by: 255 in the channels it keeps (which leaves
// them as they are), the diffuse colour in those it modulates.
template <CombineKind C, class D>
HWY_INLINE Color<D> combineFactor(D d, const Color<D>& diffuse) {
  if constexpr (kWideVectors<D>) {
    const ChannelTag<D> dw;
    const auto alpha = hn::Eq(hn::And(hn::Iota(dw, 0), hn::Set(dw, 3)), hn::Set(dw, 3));
    const auto keep = hn::Set(dw, 255);
    if constexpr (C == CombineKind::ModulateColorTextureAlpha)
      return {hn::IfThenElse(alpha, keep, diffuse.w)};
    else
      return {hn::IfThenElse(alpha, diffuse.w, keep)};
  } else {
    const WordTag<D> du;
    const PairTag<D> dp;
    const WordVec<D> low = hn::Set(du, 0x0000FFFFu);
    const PairVec<D> keep = pairOf(d, 255, 255);
    if constexpr (C == CombineKind::ModulateColorTextureAlpha)
      return {diffuse.br, hn::BitCast(dp, hn::Or(hn::And(hn::BitCast(du, diffuse.ga), low), hn::Set(du, 255u << 16)))};
    else
      return {keep, hn::BitCast(dp, hn::Or(hn::AndNot(low, hn::BitCast(du, diffuse.ga)), hn::Set(du, 255u)))};
  }
}

template <CombineKind C, class D>
HWY_INLINE Color<D> modulate(D d, const Color<D>& texel, const Color<D>& factor) {
  if constexpr (kWideVectors<D>) {
    return {div255Words(hn::Mul(texel.w, factor.w))};
  } else {
    const PairVec<D> ga = div255(d, hn::Mul(texel.ga, factor.ga));
    // A factor of 255 keeps a channel as it is.
    if constexpr (C == CombineKind::TextureColorModulateAlpha) return {texel.br, ga};
    return {div255(d, hn::Mul(texel.br, factor.br)), ga};
  }
}

// SRCALPHA / INVSRCALPHA.
template <class D>
HWY_INLINE Color<D> blendSrcAlpha(D d, const Color<D>& src, const Color<D>& dst) {
  if constexpr (kWideVectors<D>) {
    const ChannelTag<D> dw;
    const auto a = spreadAlpha(src.w);
    return {div255Words(hn::Add(hn::Mul(src.w, a), hn::Mul(dst.w, hn::Sub(hn::Set(dw, 255), a))))};
  } else {
    const WordTag<D> du;
    const PairTag<D> dp;
    const WordVec<D> alpha = hn::ShiftRight<16>(hn::BitCast(du, src.ga));
    const PairVec<D> a = hn::BitCast(dp, hn::Or(alpha, hn::ShiftLeft<16>(alpha)));
    const PairVec<D> rest = hn::Sub(hn::Set(dp, 255), a);
    return {div255(d, hn::Add(hn::Mul(src.br, a), hn::Mul(dst.br, rest))),
            div255(d, hn::Add(hn::Mul(src.ga, a), hn::Mul(dst.ga, rest)))};
  }
}

// Vertical, then horizontal, with 8-bit weights (in every word they apply
// to).
template <class V>
HWY_INLINE V bilinearPairs(V t00, V t01, V t10, V t11, V fu, V fv) {
  const V full = hn::Set(hn::DFromV<V>(), 256);
  const V ifv = hn::Sub(full, fv);
  const V left = hn::ShiftRight<8>(hn::Add(hn::Mul(t00, ifv), hn::Mul(t10, fv)));
  const V right = hn::ShiftRight<8>(hn::Add(hn::Mul(t01, ifv), hn::Mul(t11, fv)));
  return hn::ShiftRight<8>(hn::Add(hn::Mul(left, hn::Sub(full, fu)), hn::Mul(right, fu)));
}

// The weight of a 16.16 texture coordinate (its first fraction byte) in both
// halves of each lane; on 512-bit sets in the four words of each pixel.
template <class D>
HWY_INLINE auto weightOf(D d, PixelVec<D> coordinate) {
  const WordTag<D> du;
  if constexpr (kWideVectors<D>) {
    const ChannelTag<D> dw;
    const hn::Repartition<uint64_t, ChannelTag<D>> d64;
    const hn::Repartition<uint8_t, ChannelTag<D>> d8;
    constexpr uint8_t z = 0x80;  // a zero byte
    alignas(16) static constexpr uint8_t kFraction[16] = {1, z, 1, z, 1, z, 1, z, 9, z, 9, z, 9, z, 9, z};
    const auto wide = hn::BitCast(d8, hn::PromoteTo(d64, hn::BitCast(du, coordinate)));
    return hn::BitCast(dw, hn::TableLookupBytesOr0(wide, hn::LoadDup128(d8, kFraction)));
  } else {
    const PairTag<D> dp;
    const WordVec<D> w = hn::BitCast(du, hn::And(hn::ShiftRight<8>(coordinate), hn::Set(d, 0xFF)));
    return hn::BitCast(dp, hn::Or(w, hn::ShiftLeft<16>(w)));
  }
}

template <class D>
HWY_INLINE Color<D> bilinear(D d, WordVec<D> t00, WordVec<D> t01, WordVec<D> t10, WordVec<D> t11, PixelVec<D> u,
                             PixelVec<D> v) {
  const Color<D> a = splitColor(d, t00), b = splitColor(d, t01), c = splitColor(d, t10), e = splitColor(d, t11);
  const auto fu = weightOf(d, u), fv = weightOf(d, v);
  if constexpr (kWideVectors<D>)
    return {bilinearPairs(a.w, b.w, c.w, e.w, fu, fv)};
  else
    return {bilinearPairs(a.br, b.br, c.br, e.br, fu, fv), bilinearPairs(a.ga, b.ga, c.ga, e.ga, fu, fv)};
}

// ---- Texture coordinates

// A texture axis as a primitive's pixel groups read it: coordinates modulo
// size << 16 in 32-bit lanes, the lanes of a group at these offsets from its
// first pixel.
template <class D>
struct WrapAxis {
  int64_t modulus = 1;
  bool pow2 = true;
  PixelVec<D> lanes, limit, modulusLanes;
  // The offsets before reduction (exact where a group does not wrap and
  // spans less than 2^31).
  PixelVec<D> unreduced;

  // laneOffsets: those of KernelContext, needed only for other sizes than
  // powers of two.
  HWY_INLINE WrapAxis(D d, const uint32_t* laneOffsets, int64_t step, int32_t size, bool powerOfTwo)
      : modulus(int64_t{size} << 16), pow2(powerOfTwo), limit(hn::Set(d, static_cast<int32_t>(modulus - 1))),
        modulusLanes(hn::Set(d, static_cast<int32_t>(modulus))), unreduced(lowProducts(d, step)) {
    // For a power of two the low 32 bits of i step decide i step modulo
    // modulus, which is below 2^31.
    lanes = powerOfTwo ? hn::And(unreduced, limit) : hn::LoadU(d, reinterpret_cast<const int32_t*>(laneOffsets));
  }

  // The low 32 bits of i step for each lane i.
  HWY_INLINE static PixelVec<D> lowProducts(D d, int64_t step) {
    const WordTag<D> du;
    return hn::BitCast(d, hn::Mul(hn::Set(du, static_cast<uint32_t>(step)), hn::Iota(du, 0)));
  }

  HWY_INLINE int64_t reduce(int64_t start) const { return floorMod(start, modulus, pow2); }
  // The reduced coordinates of a group whose first pixel is at `reduced`
  // (a value of reduce).
  HWY_INLINE PixelVec<D> group(D d, int64_t reduced) const {
    const PixelVec<D> v = hn::Add(hn::Set(d, static_cast<int32_t>(reduced)), lanes);
    return hn::IfThenElse(hn::Gt(v, limit), hn::Sub(v, modulusLanes), v);
  }
  // The same for a group that does not wrap.
  HWY_INLINE PixelVec<D> unwrapped(D d, int64_t reduced) const {
    return hn::Add(hn::Set(d, static_cast<int32_t>(reduced)), unreduced);
  }
};

// ---- What every group of a primitive shares

template <class D>
struct Shading {
  // Texture
  const int32_t* texels;
  int32_t texWidth, texHeight, texPitch;
  // The last texel offset from which a block fetch may read 2 x Lanes texels.
  int64_t blockLimit;
  WrapAxis<D> u, v;
  int64_t uStep, vStep;
  // Every group's texels lie in one texture row (v does not change along a
  // row) and span at most 2 x Lanes - 1 columns, so that the block fetch
  // need check only where a group's ends lie.
  bool blockColumnsFit;
  // Diffuse colour: per-lane offsets and steps of the channels in 16.16.
  PixelVec<D> colorLanes[4];
  uint32_t colorStep[4];
  PixelVec<D> zLanes;  // low 32 bits of the depth offsets
  int64_t zStep;
  // One diffuse colour over the whole primitive (its vertices have the same):
  // its channels, and what a texel is multiplied by.
  bool flat;
  Color<D> flatDiffuse, flatFactor;
  bool depthWrite;
  // The last colour and depth offsets from which a whole vector can be read
  // and written back.
  int64_t colorLimit, depthLimit;

  HWY_INLINE Shading(D d, const KernelContext& k, const RenderTarget& target, const int32_t* steps, int64_t zStepIn,
                     int64_t uStepIn, int64_t vStepIn, bool flatIn, const int32_t* flatStart)
      : texels(reinterpret_cast<const int32_t*>(k.texels)), texWidth(std::max(k.texWidth, 1)),
        texHeight(std::max(k.texHeight, 1)), texPitch(k.texPitch),
        blockLimit(static_cast<int64_t>(texHeight - 1) * texPitch + texWidth - 2 * static_cast<int64_t>(hn::Lanes(d))),
        u(d, k.uLanes, uStepIn, texWidth, k.pow2U), v(d, k.vLanes, vStepIn, texHeight, k.pow2V), uStep(uStepIn),
        vStep(vStepIn),
        blockColumnsFit(vStepIn == 0 && (static_cast<int64_t>(hn::Lanes(d)) - 1) * std::abs(uStepIn) <
                                            (2 * static_cast<int64_t>(hn::Lanes(d)) - 3) << 16),
        zLanes(WrapAxis<D>::lowProducts(d, zStepIn)), zStep(zStepIn), flat(flatIn),
        depthWrite(k.depthWrite) {
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
    colorLimit = static_cast<int64_t>(target.height - 1) * target.colorPitch + target.width - lanes;
    depthLimit = static_cast<int64_t>(target.height - 1) * target.depthPitch + target.width - lanes;
    for (int c = 0; c < 4; ++c) {
      colorStep[c] = static_cast<uint32_t>(steps[c]);
      colorLanes[c] = flat ? hn::Zero(d) : WrapAxis<D>::lowProducts(d, steps[c]);
    }
    if (flat) {
      PixelVec<D> channel[4];
      for (int c = 0; c < 4; ++c) channel[c] = hn::Set(d, flatStart[c]);
      flatDiffuse = diffuseOf(d, channel);
    } else {
      if constexpr (kWideVectors<D>)
        flatDiffuse = {hn::Zero(ChannelTag<D>())};
      else
        flatDiffuse = {hn::Zero(PairTag<D>()), hn::Zero(PairTag<D>())};
    }
    flatFactor = flatDiffuse;
  }
};

// The first pixel of a group: its colour (16.16), depth and texture
// coordinates (48.16, not reduced).
struct GroupStart {
  uint32_t color[4];
  int64_t z, u, v;
};

// ---- Texel fetches

template <class D>
HWY_INLINE WordVec<D> fetch(D d, const Shading<D>& s, PixelVec<D> offsets) {
  const WordTag<D> du;
  if constexpr (hn::MaxLanes(D()) == 1) {
    return hn::Set(du, static_cast<uint32_t>(s.texels[hn::GetLane(offsets)]));
  } else {
    return hn::BitCast(du, hn::GatherIndex(d, s.texels, offsets));
  }
}

template <class D>
HWY_INLINE WordVec<D> pointTexels(D d, const Shading<D>& s, PixelVec<D> u, PixelVec<D> v) {
  return fetch(d, s, hn::Add(hn::Mul(hn::ShiftRight<16>(v), hn::Set(d, s.texPitch)), hn::ShiftRight<16>(u)));
}

// The texels at the lanes' indices (0 .. 2 Lanes - 1) of two vectors of
// successive texels.
template <class D>
HWY_INLINE WordVec<D> lookUp(D d, PixelVec<D> low, PixelVec<D> high, PixelVec<D> index) {
  const WordTag<D> du;

  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const PixelVec<D> within = hn::And(index, hn::Set(d, lanes - 1));
  const auto indices = hn::IndicesFromVec(d, within);
  const auto fromHigh = hn::TestBit(index, hn::Set(d, lanes));
  return hn::BitCast(du,
                     hn::IfThenElse(fromHigh, hn::TableLookupLanes(high, indices), hn::TableLookupLanes(low, indices)));
}

// When the filter's texels of a group lie in one pair of texture rows and
// 2 x Lanes columns without wrapping (the texture magnified or about one texel
// a pixel), four loads bring them all. The first and the last pixel decide
// it: between them the coordinates move one way, and without a wrap every
// pixel lies between them.
template <class D>
HWY_INLINE bool blockTexels(D d, const Shading<D>& s, int64_t uFirst, int64_t uLast, int64_t vFirst, int64_t vLast,
                            WordVec<D>* t, PixelVec<D>& u, PixelVec<D>& v) {
  const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
  int64_t first, last, row;
  if (HWY_LIKELY(s.blockColumnsFit)) {
    // Within the primitive's bounds (Shading): columns first .. last + 1 with
    // both ends in 0 .. width - 1 (a negative uLast is not, as unsigned).
    (void)vLast;
    const auto columnsEnd = static_cast<uint64_t>(s.texWidth - 1) << 16;
    if (static_cast<uint64_t>(uFirst) >= columnsEnd || static_cast<uint64_t>(uLast) >= columnsEnd) return false;
    first = std::min(uFirst, uLast) >> 16;
    last = std::max(uFirst, uLast) >> 16;
    row = vFirst >> 16;
  } else {
    const int64_t uLow = std::min(uFirst, uLast), uHigh = std::max(uFirst, uLast);
    const int64_t vLow = std::min(vFirst, vLast), vHigh = std::max(vFirst, vLast);
    first = uLow >> 16, last = uHigh >> 16, row = vLow >> 16;
    // Columns first .. last + 1, none of them the wrap to column 0; one row.
    if (uLow < 0 || last + 1 >= s.texWidth || last - first > 2 * lanes - 2 || vLow < 0 || (vHigh >> 16) != row ||
        row >= s.texHeight)
      return false;
  }
  const int64_t below = row + 1 == s.texHeight ? 0 : row + 1;
  const int64_t top = row * s.texPitch + first, bottom = below * s.texPitch + first;
  if (top > s.blockLimit || bottom > s.blockLimit) return false;
  u = s.u.unwrapped(d, uFirst);
  v = s.v.unwrapped(d, vFirst);
  // Lanes outside the group may index anything: lookUp keeps the index in
  // range, and those pixels are not drawn.
  const PixelVec<D> left = hn::Sub(hn::ShiftRight<16>(u), hn::Set(d, static_cast<int32_t>(first)));
  const PixelVec<D> right = hn::Add(left, hn::Set(d, 1));
  const int32_t* texels = s.texels;
  if constexpr (kWideVectors<D>) {
    // Both rows' 2 x Lanes texels in one vector each, looked up at once.
    const TexelRowTag<D> d2;
    const WordTag<D> du;
    const hn::Vec<TexelRowTag<D>> topRow = hn::LoadU(d2, texels + top), bottomRow = hn::LoadU(d2, texels + bottom);
    const PixelVec<D> within = hn::Set(d, static_cast<int32_t>(2 * lanes - 1));
    const auto leftIndex = hn::IndicesFromVec(d2, hn::ZeroExtendVector(d2, hn::And(left, within)));
    const auto rightIndex = hn::IndicesFromVec(d2, hn::ZeroExtendVector(d2, hn::And(right, within)));
    t[0] = hn::BitCast(du, hn::LowerHalf(d, hn::TableLookupLanes(topRow, leftIndex)));
    t[1] = hn::BitCast(du, hn::LowerHalf(d, hn::TableLookupLanes(topRow, rightIndex)));
    t[2] = hn::BitCast(du, hn::LowerHalf(d, hn::TableLookupLanes(bottomRow, leftIndex)));
    t[3] = hn::BitCast(du, hn::LowerHalf(d, hn::TableLookupLanes(bottomRow, rightIndex)));
    return true;
  }
  const PixelVec<D> topLow = hn::LoadU(d, texels + top), bottomLow = hn::LoadU(d, texels + bottom);
  if (last - first <= lanes - 2) {
    // The columns fit one vector (short rows, a magnified texture).
    const auto leftIndex = hn::IndicesFromVec(d, hn::And(left, hn::Set(d, static_cast<int32_t>(lanes - 1))));
    const auto rightIndex = hn::IndicesFromVec(d, hn::And(right, hn::Set(d, static_cast<int32_t>(lanes - 1))));
    const WordTag<D> du;
    t[0] = hn::BitCast(du, hn::TableLookupLanes(topLow, leftIndex));
    t[1] = hn::BitCast(du, hn::TableLookupLanes(topLow, rightIndex));
    t[2] = hn::BitCast(du, hn::TableLookupLanes(bottomLow, leftIndex));
    t[3] = hn::BitCast(du, hn::TableLookupLanes(bottomLow, rightIndex));
    return true;
  }
  const PixelVec<D> topHigh = hn::LoadU(d, texels + top + lanes);
  const PixelVec<D> bottomHigh = hn::LoadU(d, texels + bottom + lanes);
  t[0] = lookUp(d, topLow, topHigh, left);
  t[1] = lookUp(d, topLow, topHigh, right);
  t[2] = lookUp(d, bottomLow, bottomHigh, left);
  t[3] = lookUp(d, bottomLow, bottomHigh, right);
  return true;
}

// The bilinear filter's four texels of each pixel and its reduced
// coordinates.
template <class D>
HWY_INLINE void linearTexels(D d, const Shading<D>& s, const GroupStart& g, int32_t n, WordVec<D>* t,
                             PixelVec<D>& u, PixelVec<D>& v) {
  const int64_t uFirst = s.u.reduce(g.u), vFirst = s.v.reduce(g.v);
  if constexpr (hn::MaxLanes(D()) > 1) {
    if (blockTexels(d, s, uFirst, uFirst + (n - 1) * s.uStep, vFirst, vFirst + (n - 1) * s.vStep, t, u, v)) return;
  } else {
    (void)n;
  }
  u = s.u.group(d, uFirst);
  v = s.v.group(d, vFirst);
  const PixelVec<D> one = hn::Set(d, 1);
  const PixelVec<D> x0 = hn::ShiftRight<16>(u), y0 = hn::ShiftRight<16>(v);
  // The right and lower neighbours of the last column and row are the first.
  PixelVec<D> x1 = hn::Add(x0, one), y1 = hn::Add(y0, one);
  x1 = hn::IfThenZeroElse(hn::Eq(x1, hn::Set(d, s.texWidth)), x1);
  y1 = hn::IfThenZeroElse(hn::Eq(y1, hn::Set(d, s.texHeight)), y1);
  const PixelVec<D> pitch = hn::Set(d, s.texPitch);
  const PixelVec<D> top = hn::Mul(y0, pitch), bottom = hn::Mul(y1, pitch);
  t[0] = fetch(d, s, hn::Add(top, x0));
  t[1] = fetch(d, s, hn::Add(top, x1));
  t[2] = fetch(d, s, hn::Add(bottom, x0));
  t[3] = fetch(d, s, hn::Add(bottom, x1));
}

// ---- Shading a group

// The depths of a group's pixels, 0..65535.
template <class D>
HWY_INLINE PixelVec<D> groupDepths(D d, const Shading<D>& s, int64_t zFirst, int32_t n) {
  const int64_t zLast = zFirst + (n - 1) * s.zStep;
  if (((zFirst | zLast) >> 32) == 0) {
    // Every pixel's depth is in range, so 32-bit lanes do without clamping.
    const WordTag<D> du;
    return hn::BitCast(d, hn::ShiftRight<16>(hn::BitCast(
                              du, hn::Add(hn::Set(d, static_cast<int32_t>(static_cast<uint32_t>(zFirst))), s.zLanes))));
  }
  alignas(64) int32_t depths[hn::MaxLanes(D())];
  for (size_t i = 0; i < hn::Lanes(d); ++i) {
    const int64_t z = (zFirst + static_cast<int64_t>(i) * s.zStep) >> 16;
    depths[i] = static_cast<int32_t>(std::clamp<int64_t>(z, 0, 65535));
  }
  return hn::Load(d, depths);
}

// Shades the `active` pixels of the first n (1 .. Lanes) of a group at
// color and depth, which hold a whole vector each (the other lanes are read
// and written back as they are). The depth test comes first, so that hidden
// groups cost little.
template <TexKind T, CombineKind C, BlendKind B, DepthKind Z, class D>
HWY_INLINE void shadeGroup(D d, const Shading<D>& s, const GroupStart& g, uint32_t* color, uint16_t* depth,
                           int32_t n, hn::Mask<D> active) {
  const WordTag<D> du;
  const hn::Rebind<uint16_t, D> d16;
  auto pass = active;
  if constexpr (Z == DepthKind::LessEqual) {
    const PixelVec<D> z = groupDepths(d, s, g.z, n);
    const PixelVec<D> stored = hn::BitCast(d, hn::PromoteTo(du, hn::LoadU(d16, depth)));
    pass = hn::And(pass, hn::Not(hn::Gt(z, stored)));
    if (hn::AllFalse(d, pass)) return;
    if (s.depthWrite) hn::StoreU(hn::DemoteTo(d16, hn::IfThenElse(pass, z, stored)), d16, depth);
  }
  auto diffuse = [&] {
    if (s.flat) return s.flatDiffuse;
    PixelVec<D> channel[4];
    for (int c = 0; c < 4; ++c)
      channel[c] = hn::Add(hn::Set(d, static_cast<int32_t>(g.color[c])), s.colorLanes[c]);
    return diffuseOf(d, channel);
  };
  Color<D> src;
  if constexpr (T == TexKind::None) {
    src = diffuse();
  } else {
    Color<D> texel;
    if constexpr (T == TexKind::Linear) {
      WordVec<D> t[4];
      PixelVec<D> u, v;
      linearTexels(d, s, g, n, t, u, v);
      texel = bilinear(d, t[0], t[1], t[2], t[3], u, v);
    } else {
      texel = splitColor(d, pointTexels(d, s, s.u.group(d, s.u.reduce(g.u)), s.v.group(d, s.v.reduce(g.v))));
    }
    src = modulate<C>(d, texel, s.flat ? s.flatFactor : combineFactor<C>(d, diffuse()));
  }
  const WordVec<D> dst = hn::LoadU(du, color);
  if constexpr (B == BlendKind::SrcAlpha) src = blendSrcAlpha(d, src, splitColor(d, dst));
  hn::StoreU(hn::IfThenElse(hn::RebindMask(du, pass), joinColor(d, src), dst), du, color);
}

// shadeGroup on copies of the group's pixels, for a group whose vectors
// would reach past the end of the colour or depth buffer.
template <TexKind T, CombineKind C, BlendKind B, DepthKind Z, class D>
HWY_NOINLINE void shadeGroupCopied(D d, const Shading<D>& s, const GroupStart& g, uint32_t* color, uint16_t* depth,
                                   int32_t n) {
  alignas(64) uint32_t colors[hn::MaxLanes(D())] = {};
  alignas(64) uint16_t depths[hn::MaxLanes(D())] = {};
  const auto count = static_cast<size_t>(n);
  std::memcpy(colors, color, count * sizeof(uint32_t));
  if constexpr (Z == DepthKind::LessEqual) std::memcpy(depths, depth, count * sizeof(uint16_t));
  shadeGroup<T, C, B, Z>(d, s, g, colors, depths, n, hn::FirstN(d, count));
  std::memcpy(color, colors, count * sizeof(uint32_t));
  if constexpr (Z == DepthKind::LessEqual) std::memcpy(depth, depths, count * sizeof(uint16_t));
}

// shadeGroup where the vectors from color and depth may reach past the ends
// of the buffers.
template <TexKind T, CombineKind C, BlendKind B, DepthKind Z, class D>
HWY_INLINE void shadeGroupAt(D d, const Shading<D>& s, const GroupStart& g, uint32_t* color, uint16_t* depth,
                             int64_t colorOffset, int64_t depthOffset, int32_t n) {
  if (HWY_LIKELY(colorOffset <= s.colorLimit && (Z == DepthKind::Off || depthOffset <= s.depthLimit)))
    shadeGroup<T, C, B, Z>(d, s, g, color, depth, n, hn::FirstN(d, static_cast<size_t>(n)));
  else
    shadeGroupCopied<T, C, B, Z>(d, s, g, color, depth, n);
}

// ---- Rows

// Successive rows of a triangle: first pixel, pixel count (0 for rows
// outside the triangle or the target), the offsets of the first pixel in the
// colour and the depth buffer, and the start values there.
struct RowSet {
  alignas(64) int32_t x0[kBatchRows];
  alignas(64) int32_t count[kBatchRows];
  alignas(64) int32_t color[4][kBatchRows];
  alignas(64) int64_t colorAt[kBatchRows];
  alignas(64) int64_t depthAt[kBatchRows];
  alignas(64) int64_t z[kBatchRows];
  alignas(64) int64_t u[kBatchRows];
  alignas(64) int64_t v[kBatchRows];
  // Bit r for each row r with pixels, and for each with more than a group.
  uint32_t withPixels = 0, longer = 0;
};

// Clamps into [-limit, limit] as clampMagnitude does; NaN becomes -limit.
template <class DF>
HWY_INLINE hn::Vec<DF> clampLanes(DF df, hn::Vec<DF> value, double limit) {
  const hn::Vec<DF> low = hn::Set(df, -limit), high = hn::Set(df, limit);
  const hn::Vec<DF> above = hn::IfThenElse(hn::Gt(value, low), value, low);
  return hn::IfThenElse(hn::Lt(above, high), above, high);
}

// Whole numbers |value| < 2^51 as 64-bit integers: added to 1.5 * 2^52, a
// whole number takes the low bits of the sum's mantissa.
template <class DF>
HWY_INLINE hn::Vec<hn::Rebind<int64_t, DF>> wholeToInt64(DF df, hn::Vec<DF> value) {
  const hn::Rebind<int64_t, DF> di;
  const hn::Vec<DF> magic = hn::Set(df, 6755399441055744.0);
  return hn::Sub(hn::BitCast(di, hn::Add(value, magic)), hn::BitCast(di, magic));
}

// Lanes of |value| < 2^51 as 64-bit integers, rounded toward zero.
// (Highway's conversion takes any double, which costs many steps on sets
// without a 64-bit conversion.)
template <class DF>
HWY_INLINE hn::Vec<hn::Rebind<int64_t, DF>> truncateToInt64(DF df, hn::Vec<DF> value) {
  return wholeToInt64(df, hn::Trunc(value));
}

// Attribute a at offsets (dx, dy) from the planes' origin, clamped, with the
// operations of the span set-up in the same order (no fused multiply-add).
template <class DF>
HWY_INLINE hn::Vec<DF> planeAt(DF df, const TrianglePlanes& p, int a, hn::Vec<DF> dx, hn::Vec<DF> dy, double limit) {
  const hn::Vec<DF> at =
      hn::Add(hn::Add(hn::Set(df, p.value[a]), hn::Mul(hn::Set(df, p.dx[a]), dx)), hn::Mul(hn::Set(df, p.dy[a]), dy));
  return clampLanes(df, at, limit);
}

// ceil(num / den) of an edge at each row, exactly: num (an integer below
// 2^53, so exact in a double) times the rounded reciprocal is within one of
// the floor while the quotient (a column) stays below 2^40, which the guard
// band ensures.
template <class DF>
HWY_INLINE hn::Vec<DF> edgeColumns(DF df, const TriangleRows::Edge& e, hn::Vec<DF> rows) {
  const hn::Vec<DF> den = hn::Set(df, static_cast<double>(e.den));
  const hn::Vec<DF> num =
      hn::Add(hn::Set(df, static_cast<double>(e.base)), hn::Mul(rows, hn::Set(df, static_cast<double>(e.step))));
  const hn::Vec<DF> q = hn::Trunc(hn::Mul(num, hn::Set(df, e.reciprocal)));
  // With the floor f and its remainder in [0, den), r = num - q den is that
  // remainder plus (f - q) den, and the ceiling is q + [r > 0] + [r > den]
  // - [r <= -den] for q = f - 1, f or f + 1.
  const hn::Vec<DF> r = hn::Sub(num, hn::Mul(q, den));
  const hn::Vec<DF> zero = hn::Zero(df), one = hn::Set(df, 1.0);
  const hn::Vec<DF> up = hn::Add(hn::IfThenElseZero(hn::Gt(r, zero), one), hn::IfThenElseZero(hn::Gt(r, den), one));
  return hn::Sub(hn::Add(q, up), hn::IfThenElseZero(hn::Le(r, hn::Neg(den)), one));
}

// The rows first .. first + Lanes - 1 of a triangle into rows at .. of the
// set: their pixels and the start values the kernel reads (colours unless
// the triangle has one colour, depth with a depth test, texture coordinates
// with a texture). The pixel offsets are exact in doubles: a buffer holds far
// fewer than 2^51 pixels.
template <bool Colors, bool Depth, bool Texture>
HWY_INLINE void rowSet(const TrianglePlanes& p, const TriangleRows& t, const RenderTarget& target, int32_t groupLanes,
                       int64_t first, int at, RowSet& s) {
  const RowTag df;
  using VF = hn::Vec<RowTag>;
  const hn::Rebind<int32_t, RowTag> di;
  const auto lanes = static_cast<int64_t>(hn::Lanes(df));
  const VF row = hn::Iota(df, static_cast<double>(first));
  VF shortEdge;
  if (first + lanes <= t.rowMid)
    shortEdge = edgeColumns(df, t.upper, row);
  else if (first >= t.rowMid)
    shortEdge = edgeColumns(df, t.lower, row);
  else
    shortEdge = hn::IfThenElse(hn::Lt(row, hn::Set(df, static_cast<double>(t.rowMid))), edgeColumns(df, t.upper, row),
                               edgeColumns(df, t.lower, row));
  const VF longEdge = edgeColumns(df, t.longEdge, row);
  const VF left = hn::Max(t.longEdgeLeft ? longEdge : shortEdge, hn::Zero(df));
  const VF right = hn::Min(t.longEdgeLeft ? shortEdge : longEdge, hn::Set(df, static_cast<double>(target.width)));
  const auto inside = hn::Lt(row, hn::Set(df, static_cast<double>(t.rowBottom)));
  const VF count = hn::IfThenElseZero(inside, hn::Max(hn::Sub(right, left), hn::Zero(df)));
  hn::Store(hn::DemoteTo(di, left), di, s.x0 + at);
  hn::Store(hn::DemoteTo(di, count), di, s.count + at);
  // The row bits straight from the lanes: read back from the counts, a
  // vector load would span several stores, which the processor cannot
  // forward.
  if constexpr (HWY_TARGET != HWY_EMU128) {
    uint8_t bits[8] = {};
    hn::StoreMaskBits(df, hn::Gt(count, hn::Zero(df)), bits);
    s.withPixels |= static_cast<uint32_t>(bits[0]) << at;
    hn::StoreMaskBits(df, hn::Gt(count, hn::Set(df, static_cast<double>(groupLanes))), bits);
    s.longer |= static_cast<uint32_t>(bits[0]) << at;
  }
  const hn::Rebind<int64_t, RowTag> dw;
  // (Highway's portable code would convert lane by lane: there shadeRows
  // finds the offsets of the rows with pixels one by one.)
  if constexpr (HWY_TARGET != HWY_EMU128) {
    hn::Store(wholeToInt64(df, hn::Add(hn::Mul(row, hn::Set(df, static_cast<double>(target.colorPitch))), left)), dw,
              s.colorAt + at);
    if constexpr (Depth)
      hn::Store(wholeToInt64(df, hn::Add(hn::Mul(row, hn::Set(df, static_cast<double>(target.depthPitch))), left)),
                dw, s.depthAt + at);
  }

  const VF dx = hn::Sub(left, hn::Set(df, p.ox));
  const VF dy = hn::Sub(row, hn::Set(df, p.oy));
  if constexpr (Depth) hn::Store(truncateToInt64(df, planeAt(df, p, kZ, dx, dy, kWideStartLimit)), dw, s.z + at);
  if constexpr (Texture) {
    hn::Store(truncateToInt64(df, planeAt(df, p, kU, dx, dy, kWideStartLimit)), dw, s.u + at);
    hn::Store(truncateToInt64(df, planeAt(df, p, kV, dx, dy, kWideStartLimit)), dw, s.v + at);
  }
  if constexpr (Colors) {
    for (int c = 0; c < 4; ++c)
      hn::Store(hn::DemoteTo(di, planeAt(df, p, c, dx, dy, kColorStartLimit)), di, s.color[c] + at);
  }
}

// The start of the group at pixel i of row r of the set: the values the
// kernel reads.
template <bool Depth, bool Texture>
HWY_INLINE GroupStart groupAt(const RowSet& s, const TrianglePlanes& p, int r, int32_t i, bool colors) {
  GroupStart g{};
  if (colors)
    for (int c = 0; c < 4; ++c)
      g.color[c] =
          static_cast<uint32_t>(s.color[c][r]) + static_cast<uint32_t>(i) * static_cast<uint32_t>(p.colorStep[c]);
  if constexpr (Depth) g.z = s.z[r] + i * p.zStep;
  if constexpr (Texture) {
    g.u = s.u[r] + i * p.uStep;
    g.v = s.v[r] + i * p.vStep;
  }
  return g;
}

// Shades the group at pixel i of row r of the set. Checked: its vectors may
// reach past the end of the colour or the depth buffer.
template <TexKind T, CombineKind C, BlendKind B, DepthKind Z, bool Checked, class D>
HWY_INLINE void shadeRowGroup(D d, const Shading<D>& s, const RenderTarget& target, const TrianglePlanes& planes,
                              const RowSet& set, int r, int32_t i, bool colors, int32_t lanes) {
  constexpr bool kDepth = Z == DepthKind::LessEqual;
  const int64_t colorOffset = set.colorAt[r] + i;
  const int64_t depthOffset = kDepth ? set.depthAt[r] + i : 0;
  const GroupStart g = groupAt<kDepth, T != TexKind::None>(set, planes, r, i, colors);
  uint32_t* const color = target.color + colorOffset;
  uint16_t* const depth = kDepth ? target.depth + depthOffset : nullptr;
  const int32_t n = std::min(set.count[r] - i, lanes);
  if constexpr (Checked)
    shadeGroupAt<T, C, B, Z>(d, s, g, color, depth, colorOffset, depthOffset, n);
  else
    shadeGroup<T, C, B, Z>(d, s, g, color, depth, n, hn::FirstN(d, static_cast<size_t>(n)));
}

// Whether a triangle's vertices share one diffuse colour: its colour planes
// are level.
HWY_INLINE bool isFlat(const TrianglePlanes& p) {
  return p.dx[0] == 0 && p.dx[1] == 0 && p.dx[2] == 0 && p.dx[3] == 0 && p.dy[0] == 0 && p.dy[1] == 0 &&
         p.dy[2] == 0 && p.dy[3] == 0;
}

template <TexKind T, CombineKind C, BlendKind B, DepthKind Z>
HWY_NOINLINE void shadeRows(const KernelContext& k, const RenderTarget& target, const TrianglePlanes& planes,
                            const TriangleRows& rows) {
  const GroupTag d;
  constexpr bool kDepth = Z == DepthKind::LessEqual, kTexture = T != TexKind::None;
  const bool flat = isFlat(planes);
  // A triangle of one colour: its planes' values, cut to fixed point as every
  // row start would be (the steps are zero).
  int32_t flatStart[4] = {};
  if (flat)
    for (int c = 0; c < 4; ++c) flatStart[c] = toColorFixed(planes.value[c], kColorStartLimit);
  Shading<GroupTag> s(d, k, target, planes.colorStep, planes.zStep, planes.uStep, planes.vStep, flat, flatStart);
  if constexpr (kTexture) {
    if (flat) s.flatFactor = combineFactor<C>(d, s.flatDiffuse);
  }
  const auto lanes = static_cast<int32_t>(hn::Lanes(d));
  const auto rowLanes = static_cast<int>(hn::Lanes(RowTag()));
  // A group in a row above the last has a whole vector of pixels from its
  // first in either buffer when their pitches are at least Lanes - 1; the
  // groups of other rows are checked.
  const bool pitchesHoldGroups =
      target.colorPitch >= lanes - 1 && (!kDepth || target.depthPitch >= lanes - 1);
  const int64_t uncheckedBelow = pitchesHoldGroups ? int64_t{target.height} - 1 : 0;
  for (int64_t first = rows.rowTop; first < rows.rowBottom; first += kBatchRows) {
    RowSet set;
    const int rowsHere = static_cast<int>(std::min<int64_t>(rows.rowBottom - first, kBatchRows));
    for (int at = 0; at < rowsHere; at += rowLanes) {
      if (flat)
        rowSet<false, kDepth, kTexture>(planes, rows, target, lanes, first + at, at, set);
      else
        rowSet<true, kDepth, kTexture>(planes, rows, target, lanes, first + at, at, set);
    }
    if constexpr (HWY_TARGET == HWY_EMU128) {
      // Highway's portable code would compare and collect lane by lane.
      for (int r = 0; r < rowsHere; ++r) {
        set.withPixels |= static_cast<uint32_t>(set.count[r] > 0) << r;
        set.longer |= static_cast<uint32_t>(set.count[r] > lanes) << r;
      }
    }
    const uint32_t withPixels = set.withPixels, longer = set.longer;
    const int64_t unchecked = std::clamp<int64_t>(uncheckedBelow - first, 0, kBatchRows);
    const uint32_t checkedRows = unchecked >= kBatchRows ? 0u : ~((1u << unchecked) - 1);
    if constexpr (HWY_TARGET == HWY_EMU128) {
      // The offsets of the rows with pixels (see rowSet).
      for (uint32_t m = withPixels; m != 0; m &= m - 1) {
        const auto r = static_cast<int>(hwy::Num0BitsBelowLS1Bit_Nonzero32(m));
        set.colorAt[r] = (first + r) * target.colorPitch + set.x0[r];
        if constexpr (kDepth) set.depthAt[r] = (first + r) * target.depthPitch + set.x0[r];
      }
    }
    // Each row's first group, then the rest of the longer rows.
    for (uint32_t m = withPixels & ~checkedRows; m != 0; m &= m - 1) {
      const auto r = static_cast<int>(hwy::Num0BitsBelowLS1Bit_Nonzero32(m));
      shadeRowGroup<T, C, B, Z, false>(d, s, target, planes, set, r, 0, !flat, lanes);
    }
    for (uint32_t m = longer & ~checkedRows; m != 0; m &= m - 1) {
      const auto r = static_cast<int>(hwy::Num0BitsBelowLS1Bit_Nonzero32(m));
      for (int32_t i = lanes; i < set.count[r]; i += lanes)
        shadeRowGroup<T, C, B, Z, false>(d, s, target, planes, set, r, i, !flat, lanes);
    }
    for (uint32_t m = withPixels & checkedRows; m != 0; m &= m - 1) {
      const auto r = static_cast<int>(hwy::Num0BitsBelowLS1Bit_Nonzero32(m));
      for (int32_t i = 0; i < set.count[r]; i += lanes)
        shadeRowGroup<T, C, B, Z, true>(d, s, target, planes, set, r, i, !flat, lanes);
    }
  }
}

// ---- Whole triangles

// The attribute slots of a triangle's planes, in as many vectors as they
// take.
using SlotTag = hn::CappedTag<double, kAttributeSlots>;
constexpr int kSlotLanes = static_cast<int>(hn::MaxLanes(SlotTag()));
constexpr int kSlotVectors = kAttributeSlots / kSlotLanes;

// A vertex's attribute slots in SpanInput units: its colour bytes, then u,
// v, z and a zero, loaded as floats, widened, scaled and offset.
template <class DS>
HWY_INLINE void vertexSlots(DS ds, const RasterVertex& v, const double* scale, hn::Vec<DS>* out) {
  using D4 = hn::Full128<float>;
  using D2 = hn::Half<D4>;
  const D4 d4;
  const D2 d2;
  const hn::Half<D2> d1;
  const hn::Rebind<int32_t, D4> di4;
  const hn::Rebind<uint8_t, D4> db4;
  const auto color = hn::ConvertTo(d4, hn::PromoteTo(di4, hn::LoadU(db4, reinterpret_cast<const uint8_t*>(&v.diffuse))));
  const auto uvz = hn::Combine(d4, hn::ZeroExtendVector(d2, hn::LoadU(d1, &v.z)), hn::LoadU(d2, &v.u));
  constexpr size_t kLanes = hn::MaxLanes(DS());
  constexpr int kVectors = kAttributeSlots / static_cast<int>(kLanes);
  hn::Vec<DS> slots[kVectors];
  if constexpr (kLanes == 8) {
    slots[0] = hn::PromoteTo(ds, hn::Combine(hn::Rebind<float, DS>(), uvz, color));
  } else if constexpr (kLanes == 4) {
    slots[0] = hn::PromoteTo(ds, color);
    slots[1] = hn::PromoteTo(ds, uvz);
  } else {
    slots[0] = hn::PromoteTo(ds, hn::LowerHalf(d2, color));
    slots[1] = hn::PromoteTo(ds, hn::UpperHalf(d2, color));
    slots[2] = hn::PromoteTo(ds, hn::LowerHalf(d2, uvz));
    slots[3] = hn::PromoteTo(ds, hn::UpperHalf(d2, uvz));
  }
  for (int j = 0; j < kVectors; ++j)
    out[j] = hn::Add(hn::Mul(slots[j], hn::Load(ds, scale + j * kLanes)), hn::Load(ds, kSlotOffset + j * kLanes));
}

// planesThrough for all slots at once.
template <class DS>
HWY_INLINE void slotPlanes(DS ds, const TriangleSetUp& setUp, const RasterVertex& a, const RasterVertex& b,
                           const RasterVertex& c, double e1x, double e1y, double e2x, double e2y, double area,
                           TrianglePlanes& g) {
  using V = hn::Vec<DS>;
  V f0[kSlotVectors], f1[kSlotVectors], f2[kSlotVectors];
  vertexSlots(ds, a, setUp.slotScale, f0);
  vertexSlots(ds, b, setUp.slotScale, f1);
  vertexSlots(ds, c, setUp.slotScale, f2);
  const V inverse = hn::Set(ds, 1.0 / area);
  for (int j = 0; j < kSlotVectors; ++j) {
    const V d1 = hn::Sub(f1[j], f0[j]), d2 = hn::Sub(f2[j], f0[j]);
    hn::Store(f0[j], ds, g.value + j * kSlotLanes);
    hn::Store(hn::Mul(hn::Sub(hn::Mul(d1, hn::Set(ds, e2y)), hn::Mul(d2, hn::Set(ds, e1y))), inverse), ds,
              g.dx + j * kSlotLanes);
    hn::Store(hn::Mul(hn::Sub(hn::Mul(d2, hn::Set(ds, e1x)), hn::Mul(d1, hn::Set(ds, e2x))), inverse), ds,
              g.dy + j * kSlotLanes);
  }
}

// cutSteps in vectors.
template <class DS>
HWY_INLINE void slotSteps(DS ds, TrianglePlanes& g) {
  using V = hn::Vec<DS>;
  const hn::Rebind<int32_t, DS> di;
  const hn::Rebind<int64_t, DS> dw;
  alignas(64) int64_t wide[kAttributeSlots];
  for (int j = 0; j < kSlotVectors; ++j) {
    const V limit = hn::Load(ds, kSlotStepLimit + j * kSlotLanes);
    const V dx = hn::Load(ds, g.dx + j * kSlotLanes);
    const V above = hn::IfThenElse(hn::Gt(dx, hn::Neg(limit)), dx, hn::Neg(limit));
    const V step = hn::IfThenElse(hn::Lt(above, limit), above, limit);
    if (j * kSlotLanes < 4) hn::Store(hn::DemoteTo(di, step), di, g.colorStep + j * kSlotLanes);
    if ((j + 1) * kSlotLanes > 4) hn::Store(truncateToInt64(ds, step), dw, wide + j * kSlotLanes);
  }
  g.zStep = wide[kZ];
  g.uStep = wide[kU];
  g.vStep = wide[kV];
}

// The rasteriser's triangle set-up for a triangle within the guard band, and
// its rows.
template <bool Textured, CombineKind C, BlendKind B, DepthKind Z>
HWY_NOINLINE bool shadeTriangle(const TriangleSetUp& setUp, const RasterVertex& a, const RasterVertex& b,
                                const RasterVertex& c) {
  const double xs[3] = {a.x, b.x, c.x};
  const double ys[3] = {a.y, b.y, c.y};
  const RenderTarget& target = *setUp.target;
  // A corner at infinity or not a number lies outside the band too: the
  // general set-up discards the triangle.
  if (!insideGuardBand(xs, ys, 3, target)) return false;
  const double e1x = xs[1] - xs[0], e1y = ys[1] - ys[0];
  const double e2x = xs[2] - xs[0], e2y = ys[2] - ys[0];
  const double area = e1x * e2y - e2x * e1y;  // > 0: clockwise on the screen (y down)
  if (area == 0 || !std::isfinite(area)) return true;
  if ((setUp.cullMode == D3DCULL_CCW && area < 0) || (setUp.cullMode == D3DCULL_CW && area > 0)) return true;
  // Tested after the culling, which discards half of a closed mesh's
  // triangles (a point marker's) all the same: a triangle is drawn only when
  // every test passes.
  if (!attributesFinite(a, b, c)) return true;
  int64_t fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    fx[i] = toSubpixels(xs[i]);
    fy[i] = toSubpixels(ys[i]);
  }
  SortedTriangle sorted;
  if (!sortRows(fx, fy, target.height, sorted)) return true;

  const KernelContext& k = *setUp.context;
  TrianglePlanes g;
  g.ox = xs[0];
  g.oy = ys[0];
  slotPlanes(SlotTag(), setUp, a, b, c, e1x, e1y, e2x, e2y, area, g);
  const bool linear = Textured && linearFilterFor(g, setUp.minFilter, setUp.magFilter);
  slotSteps(SlotTag(), g);
  const TriangleRows rows = rowsOf(sorted);
  if constexpr (!Textured)
    shadeRows<TexKind::None, CombineKind::Diffuse, B, Z>(k, target, g, rows);
  else if (linear)
    shadeRows<TexKind::Linear, C, B, Z>(k, target, g, rows);
  else
    shadeRows<TexKind::Point, C, B, Z>(k, target, g, rows);
  return true;
}

// ---- Lines
//
// A line is drawn a block of pixel centres at a time: first their places in
// the target (offsets into the colour and the depth buffer), the pixels asked
// for meanwhile, then the pixels. The lines of a frame lie anywhere in the
// target, and the places of a whole block give the pixels time to come in.
// Offsets are 32-bit: the rasteriser leaves larger targets to the general
// pipeline.

constexpr int kLineBlock = 128;

// The places of a block's centres; -1 as the colour offset of a centre
// outside the target.
struct LineBlock {
  alignas(64) int32_t color[kLineBlock];
  alignas(64) int32_t depth[kLineBlock];
};

// A line's centres and the offsets of a step along its axes.
struct LineAxes {
  double n0, m0, slope, minorSize, direction;
  int64_t colorMajor, colorMinor, depthMajor, depthMinor;

  HWY_INLINE LineAxes(const LineSteps& l, const RenderTarget& target)
      : n0(l.n0), m0(l.m0), slope(l.slope), minorSize(l.minorSize), direction(l.direction),
        colorMajor(l.xMajor ? 1 : target.colorPitch), colorMinor(l.xMajor ? target.colorPitch : 1),
        depthMajor(l.xMajor ? 1 : target.depthPitch), depthMinor(l.xMajor ? target.depthPitch : 1) {}
};

// The places of n centres from centre `first` (linePixel's k, a whole
// number) one by one: linePixel's sums, with the major coordinate stepped
// instead of converted at each centre (calling linePixel for each centre
// made the portable set's lines ~5 % slower).
template <bool Depth>
HWY_INLINE void placeBlockOneByOne(const LineAxes& a, const RenderTarget& target, double first, int32_t n,
                                   LineBlock& b) {
  double centre = first;  // whole numbers: exact
  auto major = static_cast<int64_t>(first);
  const auto step = static_cast<int64_t>(a.direction);
  for (int32_t i = 0; i < n; ++i, centre += a.direction, major += step) {
    const double minor = a.n0 + (centre - a.m0) * a.slope + 0.5;
    if (minor >= 0 && minor < a.minorSize) {
      const auto pixel = static_cast<int64_t>(minor);
      b.color[i] = static_cast<int32_t>(major * a.colorMajor + pixel * a.colorMinor);
      b.depth[i] = static_cast<int32_t>(major * a.depthMajor + pixel * a.depthMinor);
      hwy::Prefetch(target.color + b.color[i]);
      if constexpr (Depth) hwy::Prefetch(target.depth + b.depth[i]);
    } else {
      b.color[i] = -1;
    }
  }
}

// The same a group of centres at a time, as linePixel finds them lane by
// lane (the same operations).
template <bool Depth, class D>
HWY_INLINE void placeBlockInGroups(D d, const LineAxes& a, const RenderTarget& target, double first, int32_t n,
                                   LineBlock& b) {
  using DH = hn::Half<D>;
  using DF = hn::Rebind<double, DH>;
  const DH dh;
  const DF df;
  const auto lanes = static_cast<int32_t>(hn::Lanes(d));
  const auto n0 = hn::Set(df, a.n0), m0 = hn::Set(df, a.m0), slope = hn::Set(df, a.slope);
  const auto half = hn::Set(df, 0.5), minorSize = hn::Set(df, a.minorSize), zero = hn::Zero(df);
  const auto outside = hn::Set(df, -1.0);
  const auto colorMajor = hn::Set(d, static_cast<int32_t>(a.colorMajor));
  const auto colorMinor = hn::Set(d, static_cast<int32_t>(a.colorMinor));
  const auto depthMajor = hn::Set(d, static_cast<int32_t>(a.depthMajor));
  const auto depthMinor = hn::Set(d, static_cast<int32_t>(a.depthMinor));
  const auto none = hn::Set(d, -1);
  // The pixels of the minor coordinate at centres k, -1 outside.
  auto pixels = [&](hn::Vec<DF> k) {
    const auto minor = hn::Add(hn::Add(n0, hn::Mul(hn::Sub(k, m0), slope)), half);
    const auto in = hn::And(hn::Ge(minor, zero), hn::Lt(minor, minorSize));
    return hn::DemoteTo(dh, hn::IfThenElse(in, minor, outside));
  };
  const auto direction = hn::Set(df, a.direction);
  const auto advance = hn::Set(df, a.direction * lanes);
  // The centres of a group's lower and upper half (whole numbers: exact).
  auto kLow = hn::Add(hn::Set(df, first), hn::Mul(hn::Iota(df, 0), direction));
  auto kHigh = hn::Add(hn::Set(df, first), hn::Mul(hn::Iota(df, lanes / 2), direction));
  for (int32_t i = 0; i < n; i += lanes, kLow = hn::Add(kLow, advance), kHigh = hn::Add(kHigh, advance)) {
    const auto minor = hn::Combine(d, pixels(kHigh), pixels(kLow));
    const auto major = hn::Combine(d, hn::DemoteTo(dh, kHigh), hn::DemoteTo(dh, kLow));
    const auto inside = hn::Gt(minor, none);
    hn::Store(hn::IfThenElse(inside, hn::Add(hn::Mul(major, colorMajor), hn::Mul(minor, colorMinor)), none), d,
              b.color + i);
    hn::Store(hn::Add(hn::Mul(major, depthMajor), hn::Mul(minor, depthMinor)), d, b.depth + i);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (b.color[i] < 0) continue;
    hwy::Prefetch(target.color + b.color[i]);
    if constexpr (Depth) hwy::Prefetch(target.depth + b.depth[i]);
  }
}

// div255 in both 16-bit halves of a word: blue | red or green | alpha
// products, each below 2^16 - 255.
HWY_INLINE uint32_t div255Pairs(uint32_t t) { return ((t + 0x00FF00FFu) >> 8) & 0x00FF00FFu; }

// Whether a 16.16 value stepped from start count - 1 times stays within
// 0 .. limit << 16, so that no pixel needs clamping.
HWY_INLINE bool staysWithin(int64_t start, int64_t step, int64_t count, int64_t limit) {
  const int64_t last = start + (count - 1) * step;
  return start >= 0 && last >= 0 && start < (limit << 16) && last < (limit << 16);
}

// An untextured line's colour and depth from a centre on, in plain integers.
// Unclamped (every channel within 0 .. 2^24 - 1 at every centre), blue and
// red are held as blue + red * 2^32, green and alpha alike, so that each
// pair steps in one add.
template <bool Clamp>
struct PlainPen {
  uint32_t channel[4];
  uint64_t blueRed, greenAlpha, blueRedStep, greenAlphaStep;
  int64_t z, zStep;
  uint32_t channelStep[4];

  HWY_INLINE PlainPen(const SpanInput& s, int64_t k) : z(s.z + k * s.zStep), zStep(s.zStep) {
    for (int c = 0; c < 4; ++c) {
      channelStep[c] = static_cast<uint32_t>(s.colorStep[c]);
      channel[c] = static_cast<uint32_t>(s.color[c]) + static_cast<uint32_t>(k) * channelStep[c];
    }
    blueRed = pair(channel[0], channel[2]);
    greenAlpha = pair(channel[1], channel[3]);
    blueRedStep = pairStep(s.colorStep[0], s.colorStep[2]);
    greenAlphaStep = pairStep(s.colorStep[1], s.colorStep[3]);
  }
  static uint64_t pair(uint32_t low, uint32_t high) { return uint64_t{low} | uint64_t{high} << 32; }
  static uint64_t pairStep(int32_t low, int32_t high) {
    return static_cast<uint64_t>(int64_t{low}) + (uint64_t{static_cast<uint32_t>(high)} << 32);
  }
  HWY_INLINE uint16_t depth() const {
    return static_cast<uint16_t>(Clamp ? std::clamp<int64_t>(z >> 16, 0, 65535) : z >> 16);
  }
  HWY_INLINE uint32_t color() const {
    if constexpr (Clamp) {
      uint32_t packed = 0;
      for (int c = 0; c < 4; ++c)
        packed |= static_cast<uint32_t>(std::clamp(static_cast<int32_t>(channel[c]) >> 16, 0, 255)) << (8 * c);
      return packed;
    } else {
      const uint64_t x = ((blueRed >> 16) & 0x000000FF000000FFu) | ((greenAlpha >> 8) & 0x0000FF000000FF00u);
      return static_cast<uint32_t>(x | x >> 16);
    }
  }
  HWY_INLINE void step() {
    if constexpr (Clamp) {
      for (int c = 0; c < 4; ++c) channel[c] += channelStep[c];
    } else {
      blueRed += blueRedStep;
      greenAlpha += greenAlphaStep;
    }
    z += zStep;
  }
};

// A colour word's blue | red and green | alpha channels, one to each 16-bit
// half.
HWY_INLINE uint32_t blueRed(uint32_t color) { return color & 0x00FF00FFu; }
HWY_INLINE uint32_t greenAlpha(uint32_t color) { return (color >> 8) & 0x00FF00FFu; }

// A source colour blended over dst by its alpha, two channels to a word.
template <BlendKind B>
HWY_INLINE uint32_t blendPlain(uint32_t src, uint32_t dst) {
  if constexpr (B == BlendKind::Off) {
    return src;
  } else {
    const uint32_t a = src >> 24, rest = 255 - a;
    const uint32_t br = div255Pairs(blueRed(src) * a + blueRed(dst) * rest);
    const uint32_t ga = div255Pairs(greenAlpha(src) * a + greenAlpha(dst) * rest);
    return br | ga << 8;
  }
}

// The places of a line's centres one by one as placeBlockOneByOne finds
// them, into a ring of offsets; the pixels asked for meanwhile. SamePitch:
// the depth buffer's rows are as far apart as the colour buffer's, and one
// offset serves both.
constexpr int kPlainRing = 32;  // a power of two
constexpr int kPlainAhead = 16;  // the centres placed ahead of the one drawn
struct PlainPlaces {
  alignas(64) int32_t color[kPlainRing];
  alignas(64) int32_t depth[kPlainRing];
};
template <bool Depth, bool SamePitch>
struct PlainPlacer {
  double centre, n0, m0, slope, minorSize, direction;
  int64_t color, colorMajor, colorMinor, depth, depthMajor, depthMinor;
  uint32_t* targetColors;
  uint16_t* targetDepths;

  HWY_INLINE PlainPlacer(const LineAxes& a, const RenderTarget& target, double first)
      : centre(first), n0(a.n0), m0(a.m0), slope(a.slope), minorSize(a.minorSize), direction(a.direction),
        color(static_cast<int64_t>(first) * a.colorMajor), colorMajor(a.colorMajor * static_cast<int64_t>(a.direction)),
        colorMinor(a.colorMinor), depth(static_cast<int64_t>(first) * a.depthMajor),
        depthMajor(a.depthMajor * static_cast<int64_t>(a.direction)), depthMinor(a.depthMinor),
        targetColors(target.color), targetDepths(target.depth) {}
  HWY_INLINE void place(PlainPlaces& r, int64_t i) {
    const int at = static_cast<int>(i & (kPlainRing - 1));
    const double minor = n0 + (centre - m0) * slope + 0.5;
    const bool inside = minor >= 0 && minor < minorSize;
    // Outside the target: the pixel of the major coordinate's first row,
    // asked for but not drawn.
    const auto pixel = static_cast<int64_t>(inside ? minor : 0.0);
    const auto colorAt = static_cast<int32_t>(color + pixel * colorMinor);
    const auto depthAt = SamePitch ? colorAt : static_cast<int32_t>(depth + pixel * depthMinor);
    r.color[at] = inside ? colorAt : -1;
    if constexpr (!SamePitch) r.depth[at] = depthAt;
    hwy::Prefetch(targetColors + colorAt);
    if constexpr (Depth) hwy::Prefetch(targetDepths + depthAt);
    centre += direction;
    color += colorMajor;
    if constexpr (!SamePitch) depth += depthMajor;
  }
};

// An untextured line on the portable code, pixel by pixel (its emulated
// vectors would gather and scatter lane by lane): each centre placed
// kPlainAhead centres before it is drawn. Centres from clampFrom on need
// their colour or depth clamped. Opaque: the alpha channel is 255 at every
// centre, so that blending keeps the source colour (div255(c * 255 + dst *
// 0) == c).
template <BlendKind B, DepthKind Z, bool SamePitch, bool Opaque>
HWY_INLINE void shadePlainLine(const RenderTarget& target, const LineAxes& axes, const LineSteps& l,
                               const SpanInput& s, int64_t clampFrom, bool writesDepth) {
  constexpr bool kDepth = Z == DepthKind::LessEqual;
  constexpr BlendKind kBlend = Opaque ? BlendKind::Off : B;
  uint32_t* const targetColors = target.color;
  uint16_t* const targetDepths = target.depth;
  PlainPlaces r;
  PlainPlacer<kDepth, SamePitch> placer(axes, target, l.first);
  const int64_t count = l.count;
  const int64_t ahead = std::min<int64_t>(kPlainAhead, count);
  for (int64_t i = 0; i < ahead; ++i) placer.place(r, i);
  // Draws centres from .. to - 1, placing the centre kPlainAhead on where
  // Placing.
  auto draw = [&](auto clamp, auto placing, int64_t from, int64_t to) {
    PlainPen<decltype(clamp)::value> pen(s, from);
    for (int64_t i = from; i < to; ++i) {
      if constexpr (decltype(placing)::value) placer.place(r, i + kPlainAhead);
      const int at = static_cast<int>(i & (kPlainRing - 1));
      const int32_t colorAt = r.color[at];
      if (colorAt >= 0) {
        bool visible = true;
        if constexpr (kDepth) {
          uint16_t& stored = targetDepths[SamePitch ? colorAt : r.depth[at]];
          const uint16_t depth = pen.depth();
          visible = depth <= stored;
          if (visible && writesDepth) stored = depth;
        }
        if (visible) targetColors[colorAt] = blendPlain<kBlend>(pen.color(), targetColors[colorAt]);
      }
      pen.step();
    }
  };
  using Yes = std::true_type;
  using No = std::false_type;
  const int64_t placingTo = count - ahead;  // centres drawn while placing
  const int64_t plainTo = std::min(clampFrom, count);
  if (plainTo >= placingTo) {
    draw(No(), Yes(), 0, placingTo);
    draw(No(), No(), placingTo, plainTo);
    if (plainTo < count) draw(Yes(), No(), plainTo, count);
  } else {
    draw(No(), Yes(), 0, plainTo);
    draw(Yes(), Yes(), plainTo, placingTo);
    draw(Yes(), No(), placingTo, count);
  }
}

// The pixels of a block in groups: gathered, shaded together and written
// back one by one.
template <TexKind T, CombineKind C, BlendKind B, DepthKind Z, class D>
HWY_INLINE void shadeBlockInGroups(D d, const Shading<D>& s, const RenderTarget& target, const LineBlock& b,
                                   int64_t blockStart, int32_t n, bool writesDepth, const SpanInput& span) {
  const WordTag<D> du;
  const hn::Rebind<uint16_t, D> d16;
  constexpr bool kDepth = Z == DepthKind::LessEqual;
  constexpr int kLanes = static_cast<int>(hn::MaxLanes(D()));
  const auto lanes = static_cast<int32_t>(hn::Lanes(d));
  uint32_t* const targetColors = target.color;
  uint16_t* const targetDepths = target.depth;
  alignas(64) uint32_t colors[kLanes] = {};
  alignas(64) uint16_t depths[kLanes] = {};
  // The last depth offset a 32-bit gather may start at.
  const PixelVec<D> depthGatherLimit =
      hn::Set(d, static_cast<int32_t>(static_cast<int64_t>(target.height - 1) * target.depthPitch + target.width - 2));
  const PixelVec<D> none = hn::Set(d, -1);
  for (int32_t i = 0; i < n; i += lanes) {
    const int32_t count = std::min(n - i, lanes);
    const PixelVec<D> colorAt = hn::Load(d, b.color + i);
    const auto inside = hn::And(hn::Gt(colorAt, none), hn::FirstN(d, static_cast<size_t>(count)));
    if (hn::AllFalse(d, inside)) continue;
    hn::Store(hn::BitCast(du, hn::GatherIndex(d, reinterpret_cast<const int32_t*>(targetColors),
                                              hn::IfThenElseZero(inside, colorAt))),
              du, colors);
    if constexpr (kDepth) {
      const PixelVec<D> depthAt = hn::IfThenElseZero(inside, hn::Load(d, b.depth + i));
      if (HWY_LIKELY(hn::AllFalse(d, hn::Gt(depthAt, depthGatherLimit)))) {
        // Two depths from each offset, the first of them the pixel's.
        const PixelVec<D> pairs =
            hn::GatherOffset(d, reinterpret_cast<const int32_t*>(targetDepths), hn::Add(depthAt, depthAt));
        hn::Store(hn::DemoteTo(d16, hn::And(pairs, hn::Set(d, 0xFFFF))), d16, depths);
      } else {
        for (int j = 0; j < count; ++j) depths[j] = b.color[i + j] >= 0 ? targetDepths[b.depth[i + j]] : 0;
      }
    }
    const int64_t first = blockStart + i;
    GroupStart g;
    for (int c = 0; c < 4; ++c)
      g.color[c] = static_cast<uint32_t>(span.color[c]) +
                   static_cast<uint32_t>(first) * static_cast<uint32_t>(span.colorStep[c]);
    g.z = span.z + first * span.zStep;
    g.u = span.u + first * span.uStep;
    g.v = span.v + first * span.vStep;
    shadeGroup<T, C, B, Z>(d, s, g, colors, depths, count, inside);
    for (int j = 0; j < count; ++j) {
      const int32_t at = b.color[i + j];
      if (at < 0) continue;
      targetColors[at] = colors[j];
      if (writesDepth) targetDepths[b.depth[i + j]] = depths[j];
    }
  }
}

template <TexKind T, CombineKind C, BlendKind B, DepthKind Z>
HWY_NOINLINE void shadeLine(const KernelContext& k, const RenderTarget& target, const LineSteps& line,
                            SpanInput& span) {
  const GroupTag d;
  constexpr bool kDepth = Z == DepthKind::LessEqual;
  // Highway's portable code places the pixels one by one and shades
  // untextured ones so: its emulated vectors convert, gather and scatter
  // lane by lane.
  constexpr bool kOneByOne = HWY_TARGET == HWY_EMU128;
  constexpr bool kPlain = kOneByOne && T == TexKind::None;
  // Copies, which the pixel stores cannot change.
  const LineSteps l = line;
  const SpanInput s = span;
  const LineAxes axes(l, target);
  const bool writesDepth = kDepth && k.depthWrite;
  if constexpr (kPlain) {
    // Clamped are only the pixels from the first that needs it: the last,
    // half a pixel beyond the end vertex, or all.
    auto needsClamp = [&](int64_t count) {
      bool clamp = kDepth && !staysWithin(s.z, s.zStep, count, 65536);
      for (int c = 0; c < 4; ++c) clamp = clamp || !staysWithin(s.color[c], s.colorStep[c], count, 256);
      return clamp;
    };
    int64_t clampFrom = l.count;
    if (needsClamp(l.count)) clampFrom = l.count > 1 && !needsClamp(l.count - 1) ? l.count - 1 : 0;
    const bool opaque = B == BlendKind::SrcAlpha &&
                        staysWithin(int64_t{s.color[3]} - (255 << 16), s.colorStep[3], l.count, 1);
    const bool samePitch = !kDepth || target.depthPitch == target.colorPitch;
    if (samePitch && opaque)
      shadePlainLine<B, Z, true, true>(target, axes, l, s, clampFrom, writesDepth);
    else if (samePitch)
      shadePlainLine<B, Z, true, false>(target, axes, l, s, clampFrom, writesDepth);
    else if (opaque)
      shadePlainLine<B, Z, false, true>(target, axes, l, s, clampFrom, writesDepth);
    else
      shadePlainLine<B, Z, false, false>(target, axes, l, s, clampFrom, writesDepth);
    return;
  }
  const bool flat = s.colorStep[0] == 0 && s.colorStep[1] == 0 && s.colorStep[2] == 0 && s.colorStep[3] == 0;
  Shading<GroupTag> shading(d, k, target, s.colorStep, s.zStep, s.uStep, s.vStep, flat, s.color);
  if constexpr (T != TexKind::None) {
    if (flat) shading.flatFactor = combineFactor<C>(d, shading.flatDiffuse);
  }
  LineBlock b;
  for (int64_t blockStart = 0; blockStart < l.count; blockStart += kLineBlock) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(l.count - blockStart, kLineBlock));
    const double first = l.first + static_cast<double>(l.direction * blockStart);
    if constexpr (kOneByOne)
      placeBlockOneByOne<kDepth>(axes, target, first, n, b);
    else
      placeBlockInGroups<kDepth>(d, axes, target, first, n, b);
    shadeBlockInGroups<T, C, B, Z>(d, shading, target, b, blockStart, n, writesDepth, s);
  }
}

// ---- The table

template <TexKind T, CombineKind C, BlendKind B, DepthKind Z>
void fillOne(KernelTable& table) {
  const auto t = static_cast<int>(T), c = static_cast<int>(C), b = static_cast<int>(B), z = static_cast<int>(Z);
  table.rows[t][c][b][z] = &shadeRows<T, C, B, Z>;
  table.lines[t][c][b][z] = &shadeLine<T, C, B, Z>;
  if constexpr (T != TexKind::Linear)
    table.triangles[T == TexKind::Point][c][b][z] = &shadeTriangle<T == TexKind::Point, C, B, Z>;
}

template <TexKind T, CombineKind C>
void fillStates(KernelTable& table) {
  fillOne<T, C, BlendKind::Off, DepthKind::Off>(table);
  fillOne<T, C, BlendKind::Off, DepthKind::LessEqual>(table);
  fillOne<T, C, BlendKind::SrcAlpha, DepthKind::Off>(table);
  fillOne<T, C, BlendKind::SrcAlpha, DepthKind::LessEqual>(table);
}

inline SimdLevel thisLevel() {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  return SimdLevel::Avx512;
#elif HWY_TARGET == HWY_AVX2
  return SimdLevel::Avx2;
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
  return SimdLevel::Sse4;
#elif HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
  return SimdLevel::Scalar;
#else
  return kWidestSimd;
#endif
}

inline KernelTable makeTable() {
  KernelTable table;
  table.level = thisLevel();
#if HWY_ARCH_X86 || HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
  table.name = simdLevelName(table.level);
#else
  table.name = hwy::TargetName(HWY_TARGET);
#endif
#if HWY_TARGET != HWY_SCALAR
  // Highway's one-lane fallback cannot hold two colour channels to a lane:
  // there the general pipeline draws everything.
  fillStates<TexKind::None, CombineKind::Diffuse>(table);
  fillStates<TexKind::Point, CombineKind::TextureColorModulateAlpha>(table);
  fillStates<TexKind::Point, CombineKind::ModulateColorTextureAlpha>(table);
  fillStates<TexKind::Linear, CombineKind::TextureColorModulateAlpha>(table);
  fillStates<TexKind::Linear, CombineKind::ModulateColorTextureAlpha>(table);
#endif
  return table;
}

}  // namespace HWY_NAMESPACE
}  // namespace sarvens::d3d8
HWY_AFTER_NAMESPACE();

#endif  // SARVENS_D3D8_RASTER_KERNELS_INL_H_
