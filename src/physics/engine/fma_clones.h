// The hottest engine loops are built twice, with and without the fused multiply-add
// instruction, and the loader picks the one the CPU runs. Both give the same bits: a
// fused multiply-add is correctly rounded whether the instruction or the library does it.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define B2_FMA_CLONES __attribute__((target_clones("fma", "default")))
#define B2_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define B2_FMA_CLONES
#define B2_ALWAYS_INLINE inline
#endif
