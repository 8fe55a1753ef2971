/*
 * Converts floats to 16-bit half floats and back, checks image sizes and averages pixel values.
 * half_float_pixels chooses at run time between a vector path on x86 and float_to_half for each
 * value. Both paths give the same bits, so a change to rounding, clamping or NaN handling must be
 * made in both.
 */
#include "core/image/float_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRELVIK_HAVE_F16C_PATH 1
#endif

namespace brelvik {
namespace {

uint32_t bits_of(float v) {
    uint32_t x;
    std::memcpy(&x, &v, 4);
    return x;
}

float float_of(uint32_t x) {
    float v;
    std::memcpy(&v, &x, 4);
    return v;
}

#ifdef BRELVIK_HAVE_F16C_PATH
// Eight values at a time where the processor converts in hardware: clamped to the finite range,
// NaN to zero, then rounded to nearest even as the scalar path does.
__attribute__((target("avx,f16c"))) void convert_f16c(const float* in, std::uint16_t* out, size_t n) {
    const __m256 hi = _mm256_set1_ps(HALF_FLOAT_MAX);
    const __m256 lo = _mm256_set1_ps(-HALF_FLOAT_MAX);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 v = _mm256_loadu_ps(in + i);
        // The mask is all ones for numbers and all zeros for NaN, so the AND below turns NaN into
        // +0.
        const __m256 ordered = _mm256_cmp_ps(v, v, _CMP_ORD_Q);
        v = _mm256_and_ps(_mm256_max_ps(_mm256_min_ps(v, hi), lo), ordered);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    // Up to seven values left over from the groups of eight.
    for (; i < n; ++i) out[i] = float_to_half(in[i]);
}
#endif

}  // namespace

void check_image_size(std::int64_t width, std::int64_t height, const ImageSizeLimits& limits) {
    const auto text = [](std::int64_t w, std::int64_t h) {
        return std::to_string(w) + " x " + std::to_string(h);
    };
    if (width <= 0 || height <= 0)
        throw ImageSizeError("the image has no pixels (" + text(width, height) + ")");
    if (width > limits.max_side || height > limits.max_side)
        throw ImageSizeError(text(width, height) + " pixels: a side is larger than " +
                             std::to_string(limits.max_side));
    // The sides are bounded first, so huge dimensions are refused before they can overflow this
    // product.
    if (width * height > limits.max_pixels)
        throw ImageSizeError(text(width, height) + " pixels are more than the " +
                             std::to_string(limits.max_pixels) + " an environment map may hold");
}

std::uint16_t float_to_half(float v) {
    uint32_t x = bits_of(v);
    const auto sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
    x &= 0x7fffffffu;
    if (x > 0x7f800000u) return 0;                // NaN
    if (x >= 0x477fe000u) return sign | 0x7bffu;  // 65504 and beyond, infinity included
    if (x >= 0x38800000u) {                       // a normal half
        // Subtracting 112 from the exponent field moves the bias from 127 to 15: 1.0 is 0x3f800000
        // and becomes 0x3c00.
        uint32_t h = (x - 0x38000000u) >> 13;
        const uint32_t rest = x & 0x1fffu;
        // Ties go to the even value. A carry out of the mantissa correctly raises the exponent,
        // and cannot reach infinity because 65504 and above returned earlier.
        if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
        return static_cast<uint16_t>(sign | h);
    }
    if (x < 0x33000000u) return sign;  // below half the smallest subnormal
    const uint32_t e = x >> 23;
    const uint32_t m = (x & 0x7fffffu) | 0x800000u;
    // The exponent field is 102 to 112 here, so the shift stays within 14 to 24. For 2^-24 it is
    // 23, which leaves h = 1, the smallest subnormal.
    const uint32_t shift = 126u - e;
    uint32_t h = m >> shift;
    const uint32_t rest = m & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (h & 1u))) ++h;
    return static_cast<uint16_t>(sign | h);
}

float half_to_float(std::uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t e = (h >> 10) & 0x1fu;
    uint32_t m = h & 0x3ffu;
    if (e == 0) {
        if (m == 0) return float_of(sign);
        int shift = 0;
        // Shifts a subnormal until its leading bit reaches the implicit-one position. For h = 1
        // that takes 10 steps, giving exponent 113 - 10 = 103, which is 2^-24.
        while (!(m & 0x400u)) {
            m <<= 1;
            ++shift;
        }
        m &= 0x3ffu;
        return float_of(sign | ((113u - shift) << 23) | (m << 13));
    }
    // Infinity has a zero mantissa and stays infinite; NaN keeps its mantissa bits.
    if (e == 31) return float_of(sign | 0x7f800000u | (m << 13));
    return float_of(sign | ((e + 112u) << 23) | (m << 13));
}

std::vector<std::uint16_t> half_float_pixels(const FloatImage& image) {
    std::vector<std::uint16_t> out(image.pixels.size());
    const float* in = image.pixels.data();
    const size_t n = out.size();
#ifdef BRELVIK_HAVE_F16C_PATH
    // Every processor with AVX2 converts half-floats too (the name of that feature is not known to
    // every compiler's builtin).
    if (__builtin_cpu_supports("avx2")) {
        convert_f16c(in, out.data(), n);
        return out;
    }
#endif
    for (size_t i = 0; i < n; ++i) out[i] = float_to_half(in[i]);
    return out;
}

// Averages all stored channel values together, without luminance weights. The sum is a double so
// that small values are not lost in large images.
double mean_value(const FloatImage& image) {
    if (image.pixels.empty()) return 0.0;
    double sum = 0;
    for (const float v : image.pixels) sum += v;
    return sum / double(image.pixels.size());
}

}  // namespace brelvik
