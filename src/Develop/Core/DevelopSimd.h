// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Vector types and maths for the develop kernel, on the compiler's generic vectors so the
// same source builds for SSE2 (4 lanes) and AVX2 (8 lanes). Everything is always inlined
// into the kernel entry points and uses only IEEE operations in a fixed order (no fused
// multiply-add is ever formed), so every instruction set gives bit-identical pixels.
//
// The transcendental functions are polynomial approximations good to a few float ulps,
// far inside one half-float step, which is what the develop output keeps.
//
// Eight-lane vectors only ever run inside the kernel's AVX2 entry point, but these helpers
// are compiled for the baseline target, so the few AVX instructions used for eight lanes
// (sign mask, rounding) are written as assembly.

#include <cstdint>
#include <cstring>
#include <utility>

#define VT_SIMD_INLINE inline __attribute__((always_inline))
#define VT_SIMD_LAMBDA __attribute__((always_inline))

namespace vt::develop::simd {

template <int N> struct VecTypes;
template <> struct VecTypes<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef std::int32_t I __attribute__((vector_size(16)));
    typedef std::uint32_t U __attribute__((vector_size(16)));
    typedef double D __attribute__((vector_size(32)));
    typedef std::uint64_t Q __attribute__((vector_size(32)));
};
template <> struct VecTypes<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef std::int32_t I __attribute__((vector_size(32)));
    typedef std::uint32_t U __attribute__((vector_size(32)));
    typedef double D __attribute__((vector_size(64)));
    typedef std::uint64_t Q __attribute__((vector_size(64)));
};

template <class F> constexpr int lanesOf = int(sizeof(F) / sizeof(float));
template <class F> using IOf = typename VecTypes<lanesOf<F>>::I;
template <class F> using UOf = typename VecTypes<lanesOf<F>>::U;
template <class F> using DOf = typename VecTypes<lanesOf<F>>::D;
template <class F> using QOf = typename VecTypes<lanesOf<F>>::Q;

template <class F> VT_SIMD_INLINE F splat(float v) { return F{} + v; }

// A broadcast constant the optimiser may not look through. Comparing against a visible
// constant makes the compiler rewrite `a < c ? a : c` into a compare and blend; against an
// opaque value it stays the single min/max instruction whose semantics it has exactly.
template <class F> VT_SIMD_INLINE F opaque(float v) {
    F r = F{} + v;
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(r));
#endif
    return r;
}

template <class F> VT_SIMD_INLINE IOf<F> asInt(F v) { return (IOf<F>)v; }
template <class F> VT_SIMD_INLINE UOf<F> asUint(F v) { return (UOf<F>)v; }
template <class F, class I> VT_SIMD_INLINE F asFloat(I v) { return (F)v; }

// max/min/clamp with NaN going to the second operand (so max(NaN, 0) is 0).
template <class F> VT_SIMD_INLINE F vmax(F a, F b) { return a > b ? a : b; }
template <class F> VT_SIMD_INLINE F vmin(F a, F b) { return a < b ? a : b; }
template <class F> VT_SIMD_INLINE F vmax(F a, float b) { return vmax(a, opaque<F>(b)); }
template <class F> VT_SIMD_INLINE F vmin(F a, float b) { return vmin(a, opaque<F>(b)); }
template <class F> VT_SIMD_INLINE F vclamp(F x, float lo, float hi) { return vmin(vmax(x, lo), hi); }
template <class F> VT_SIMD_INLINE F vclamp(F x, F lo, F hi) { return vmin(vmax(x, lo), hi); }
template <class F, class M> VT_SIMD_INLINE F select(M mask, F a, F b) { return mask ? a : b; }

// True when any lane of a comparison mask is set: one sign-mask move on x86.
template <class M> VT_SIMD_INLINE bool anyLane(M mask) {
#if defined(__x86_64__)
    typedef float F4 __attribute__((vector_size(16)));
    if constexpr (sizeof(M) == 16) {
        return __builtin_ia32_movmskps((F4)mask) != 0;
    } else if constexpr (sizeof(M) == 32) {
        int bits;
        asm("vmovmskps %[m], %[b]" : [b] "=r"(bits) : [m] "x"(mask));
        return bits != 0;
    }
#endif
    bool any = false;
    for (int i = 0; i < int(sizeof(M) / 4); ++i) any |= mask[i] != 0;
    return any;
}

// base[idx] per lane. (The AVX2 gather instruction measured no faster than these loads.)
template <class F> VT_SIMD_INLINE F gather(const float* base, IOf<F> idx) {
    F out;
    for (int l = 0; l < lanesOf<F>; ++l) out[l] = base[idx[l]];
    return out;
}

template <class F> VT_SIMD_INLINE F vabs(F x) { return asFloat<F>(asUint(x) & 0x7FFFFFFFu); }

// floor() for |x| below 2^31: truncate, then step down where that went up. AVX2 processors
// (eight lanes) have the rounding instruction, which gives the same exact result.
template <class F> VT_SIMD_INLINE F vfloorSmall(F x) {
#if defined(__x86_64__)
    if constexpr (lanesOf<F> == 8) {
        F out;
        asm("vroundps $9, %[x], %[o]" : [o] "=x"(out) : [x] "x"(x));
        return out;
    }
#endif
    const F t = __builtin_convertvector(__builtin_convertvector(x, IOf<F>), F);
    return t - asFloat<F>(asInt(splat<F>(1.0f)) & (t > x));
}
// floor() for any x: values of 2^23 and beyond (and NaN) are already integral and pass through.
template <class F> VT_SIMD_INLINE F vfloor(F x) { return select(vabs(x) < 8388608.0f, vfloorSmall(x), x); }
template <class F> VT_SIMD_INLINE F fract(F x) { return x - vfloor(x); }
template <class F> VT_SIMD_INLINE F fractSmall(F x) { return x - vfloorSmall(x); }

template <class F> VT_SIMD_INLINE F vsqrt(F x) {
    F r;
    for (int i = 0; i < lanesOf<F>; ++i) r[i] = __builtin_sqrtf(x[i]);
    return r;
}

// 2^x: a degree-6 near-minimax polynomial for 2^f on f in [−0.5, 0.5] (approximation error
// 2e−9, the rest is float rounding), scaled by 2^n; exact at integers (2^0 is 1). Results below 2^−126 are not
// needed anywhere in the develop and stay at about 2^−126 instead of going subnormal.
template <class F> VT_SIMD_INLINE F vexp2(F x) {
    using I = IOf<F>;
    x = vclamp(x, -126.0f, 127.0f);
    const F n = vfloorSmall(x + 0.5f);
    const F f = x - n;
    F p = splat<F>(1.5461444698569129e-04f);
    p = p * f + 1.3400428177615838e-03f;
    p = p * f + 9.6180566785246370e-03f;
    p = p * f + 5.5503272266703020e-02f;
    p = p * f + 2.4022650922288757e-01f;
    p = p * f + 6.9314720670283260e-01f;
    p = p * f + 1.0f;
    return p * asFloat<F>((__builtin_convertvector(n, I) + 127) << 23);
}

// log2(x) for positive normal x: the exponent plus u·Q(u) for the mantissa m = 1 + u in
// [√½, √2], Q a degree-8 near-minimax polynomial (error below 6e−8); log2(1) is exactly 0.
template <class F> VT_SIMD_INLINE F vlog2Normal(F x) {
    using I = IOf<F>;
    const I bits = asInt(x);
    I e = ((bits >> 23) & 0xFF) - 127;
    F m = asFloat<F>((bits & 0x007FFFFF) | 0x3F800000);
    const I big = m > 1.41421356f;
    m = select(big, m * 0.5f, m);
    e = e - big;  // the mask is −1 where the mantissa was halved
    const F u = m - 1.0f;
    F q = splat<F>(0.12310968467191453f);
    q = q * u - 0.20586188051276051f;
    q = q * u + 0.21607822552243777f;
    q = q * u - 0.23916988140104180f;
    q = q * u + 0.28790326092450148f;
    q = q * u - 0.36069326813533616f;
    q = q * u + 0.48091075345941256f;
    q = q * u - 0.72134746824956245f;
    q = q * u + 1.4426950035679822f;
    return u * q + __builtin_convertvector(e, F);
}

// log2(x) for any x ≥ 0: subnormals are scaled up first, log2(0) is −infinity.
template <class F> VT_SIMD_INLINE F vlog2(F x) {
    const IOf<F> tiny = x < 1.17549435e-38f;
    const F r = vlog2Normal(select(tiny, x * 8388608.0f, x)) - asFloat<F>(asInt(splat<F>(23.0f)) & tiny);
    return select(x == 0.0f, splat<F>(-__builtin_inff()), r);
}

// x^y for x ≥ 0 and y > 0 (0^y is 0, 1^y is exactly 1).
template <class F> VT_SIMD_INLINE F vpow(F x, float y) {
    return select(x == 0.0f, F{}, vexp2(y * vlog2(x)));
}
// x^y where x is known to be a positive normal float (or its lane is discarded anyway).
template <class F> VT_SIMD_INLINE F vpowNormal(F x, float y) { return vexp2(y * vlog2Normal(x)); }

// sin of a float argument, reduced and evaluated in double precision so the result is the
// float nearest the true sine for the arguments grain positions produce (|x| up to ~10^7).
template <class F> VT_SIMD_INLINE F vsin(F x) {
    using D = DOf<F>;
    using I = IOf<F>;
    const D d = __builtin_convertvector(x, D);
    const D shifter = D{} + 6755399441055744.0;  // 1.5·2^52: adding it rounds to an integer
    const D k = (d * 0.63661977236758134 + shifter) - shifter;
    const D r = (d - k * 1.5707963267341256) - k * 6.0771005065061922e-11;
    const D r2 = r * r;
    D s = D{} + 1.6059043836821613e-10;
    s = s * r2 - 2.5052108385441720e-08;
    s = s * r2 + 2.7557319223985893e-06;
    s = s * r2 - 1.9841269841269841e-04;
    s = s * r2 + 8.3333333333333333e-03;
    s = s * r2 - 1.6666666666666666e-01;
    s = r + r * r2 * s;
    D c = D{} + 2.0876756987868099e-09;
    c = c * r2 - 2.7557319223985888e-07;
    c = c * r2 + 2.4801587301587302e-05;
    c = c * r2 - 1.3888888888888889e-03;
    c = c * r2 + 4.1666666666666667e-02;
    c = c * r2 - 0.5;
    c = c * r2 + 1.0;
    const F sf = __builtin_convertvector(s, F);
    const F cf = __builtin_convertvector(c, F);
    const I q = __builtin_convertvector(__builtin_convertvector(k, F), I) & 3;
    F v = select((q & 1) != 0, cf, sf);
    return select((q & 2) != 0, -v, v);
}

// Exact widening of half floats held in the low 16 bits of each lane (the high 16 bits 0).
// Eight lanes use the processor's conversion, which every AVX2 processor has (the kernel's
// AVX2 entry point checks for it): the same floats, a NaN quieted, which no step tells apart.
template <class F> VT_SIMD_INLINE F halfToFloat(UOf<F> h) {
#if defined(__x86_64__)
    if constexpr (lanesOf<F> == 8) {
        F out;
        UOf<F> packed;
        asm("vpackusdw %[h], %[h], %[t]\n\t"
            "vpermq $0x08, %[t], %[t]\n\t"
            "vcvtph2ps %x[t], %[o]"
            : [o] "=x"(out), [t] "=&x"(packed)
            : [h] "x"(h));
        return out;
    }
#endif
    const UOf<F> sign = (h & 0x8000u) << 16;
    const UOf<F> em = h & 0x7FFFu;
    const F finite = asFloat<F>(em << 13) * 5.192296858534828e+33f;  // 2^112
    const F special = asFloat<F>((em << 13) | 0x7F800000u);
    const F magnitude = select(em >= 0x7C00u, special, finite);
    return asFloat<F>(asUint(magnitude) | sign);
}

// IEEE round-to-nearest-even narrowing to half floats (sign, infinities and NaN kept).
template <class F> VT_SIMD_INLINE UOf<F> floatToHalf(F v) {
    using U = UOf<F>;
    U f = asUint(v);
    const U sign = f & 0x80000000u;
    f ^= sign;
    const U special = select(f > 0x7F800000u, U{} + 0x7E00u, U{} + 0x7C00u);
    const U small = asUint(asFloat<F>(f) + 0.5f) - 0x3F000000u;
    const U normal = (f + 0xC8000FFFu + ((f >> 13) & 1u)) >> 13;
    U out = select(f < 0x38800000u, small, normal);
    out = select(f >= 0x47800000u, special, out);
    return out | (sign >> 16);
}

// Half-float RGBA pixels to and from lanes: N pixels in, the low 16 bits of each lane out,
// with one contiguous load or store per group (alpha is dropped on load, 1.0 on store).
// Lanes are viewed as pairs of 16-bit halves (low half first) so no vector is narrower than
// the lanes themselves.
template <class F> struct HalfPixels {
    static constexpr int N = lanesOf<F>;
    typedef std::uint16_t S2 __attribute__((vector_size(N * 4)));
    typedef std::uint16_t S4 __attribute__((vector_size(N * 8)));

    // a0 b0 a1 b1 … from the low halves of two lane vectors.
    template <std::size_t... I> static VT_SIMD_INLINE void zipLow(S2& out, const S2& a, const S2& b, std::index_sequence<I...>) {
        out = __builtin_shufflevector(a, b, (I % 2 ? 2 * N + 2 * (I / 2) : 2 * (I / 2))...);
    }
    // a0 a1 b0 b1 a2 a3 b2 b3 …
    template <std::size_t... I> static VT_SIMD_INLINE void zipPairs(S4& out, const S2& a, const S2& b, std::index_sequence<I...>) {
        out = __builtin_shufflevector(a, b, ((I / 2) % 2 ? 2 * N + (I / 4) * 2 + I % 2 : (I / 4) * 2 + I % 2)...);
    }
    // Channel C of every pixel in the low half of each lane, 0 in the high half.
    template <std::size_t C, std::size_t... I> static VT_SIMD_INLINE void pick(UOf<F>& out, const S4& v, std::index_sequence<I...>) {
        const S4 picked = __builtin_shufflevector(v, S4{}, (I % 2 || I >= 2 * N ? 4 * N : 4 * (I / 2) + C)...);
        std::memcpy(&out, &picked, sizeof out);
    }

    static VT_SIMD_INLINE void store(std::uint16_t* dst, UOf<F> r, UOf<F> g, UOf<F> b) {
        const S2 alpha = (S2)(UOf<F>{} + 0x3C00u);
        S2 rg, ba;
        zipLow(rg, (S2)r, (S2)g, std::make_index_sequence<2 * N>{});
        zipLow(ba, (S2)b, alpha, std::make_index_sequence<2 * N>{});
        S4 out;
        zipPairs(out, rg, ba, std::make_index_sequence<4 * N>{});
        std::memcpy(dst, &out, sizeof out);
    }
    static VT_SIMD_INLINE void load(const std::uint16_t* src, UOf<F>& r, UOf<F>& g, UOf<F>& b) {
        S4 v;
        std::memcpy(&v, src, sizeof v);
        pick<0>(r, v, std::make_index_sequence<4 * N>{});
        pick<1>(g, v, std::make_index_sequence<4 * N>{});
        pick<2>(b, v, std::make_index_sequence<4 * N>{});
    }
};

}  // namespace vt::develop::simd
