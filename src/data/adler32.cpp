/*
 * Continues an Adler-32 check value over a byte range, either with AVX2 code or with zlib's own
 * routine. The choice is made at run time on each call, and the AVX2 code is built in only for
 * x86-64 with GCC or Clang. That path takes 32-byte blocks in rounds, folds each round's vector
 * totals into two 64-bit sums reduced modulo 65521, and finishes the last bytes one at a time.
 */
#include "data/adler32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QB_ADLER_AVX2 1
#endif

namespace {

constexpr std::uint32_t kBase = 65521;

#ifdef QB_ADLER_AVX2

constexpr std::size_t kLanes = 32;
// Blocks between two reductions: the weighted lane sums and the running byte sums stay far inside
// 32 bits, and the 64-bit totals cannot overflow.
constexpr std::size_t kBlocksPerRound = 4096 / kLanes;

std::uint32_t horizontalSum(__m256i v) __attribute__((target("avx2")));
std::uint32_t horizontalSum(__m256i v) {
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return std::uint32_t(_mm_cvtsi128_si32(sum));
}

// Over a block of 32 bytes b[0..31] entered with sums s1, s2: s1 gains the byte sum and s2 gains
// 32 * s1 + the sum of (32 - i) * b[i].
std::uint32_t adler32Avx2(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count)
    __attribute__((target("avx2")));
std::uint32_t adler32Avx2(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    // Two neighbouring products add up to at most 255 * 32 + 255 * 31 = 16065, so the signed
    // 16-bit results of maddubs never saturate.
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                             16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (count >= kLanes) {
        const std::size_t blocks = std::min(count / kLanes, kBlocksPerRound);
        __m256i byteSums = zero, earlierSums = zero, weighted = zero;
        for (std::size_t k = 0; k < blocks; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
            // Added before this block's bytes join byteSums: a byte counts 32 more times in s2 for
            // each later block of the round.
            earlierSums = _mm256_add_epi32(earlierSums, byteSums);
            byteSums = _mm256_add_epi32(byteSums, _mm256_sad_epu8(v, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
            bytes += kLanes;
        }
        // Needs s1 as it stood when the round began, so s2 has to be updated before s1.
        s2 += kLanes * (blocks * s1 + horizontalSum(earlierSums)) + horizontalSum(weighted);
        s1 += horizontalSum(byteSums);
        s1 %= kBase;
        s2 %= kBase;
        count -= blocks * kLanes;
    }
    for (; count > 0; --count) {
        s1 += *bytes++;
        s2 += s1;
    }
    return std::uint32_t((s2 % kBase) << 16 | (s1 % kBase));
}

#endif

}  // namespace

std::uint32_t adler32Update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
#ifdef QB_ADLER_AVX2
    if (__builtin_cpu_supports("avx2")) return adler32Avx2(adler, bytes, count);
#endif
    return std::uint32_t(adler32_z(adler, bytes, count));
}
