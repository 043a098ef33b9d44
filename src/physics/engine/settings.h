// Engine-wide integer types, tuning constants and the two heap entry points.
// Every constant is used exactly as it stands: the host's time unit is the millisecond.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;

inline constexpr float b2_epsilon = 1.1920929e-7f;  // 2^-23
inline constexpr float b2_linearSlop = 0.005f;
inline constexpr float b2_polygonRadius = std::bit_cast<float>(0x3C23D70Au);  // 0.01
inline constexpr float b2_angularSlop = 0.034906588f;
inline constexpr float b2_maxLinearCorrection = 20.0f;
inline constexpr float b2_maxAngularCorrection = 0.13962635f;
inline constexpr float b2_velocityThreshold = 0.0005f;
inline constexpr float b2_contactBaumgarte = 0.2f;
inline constexpr float b2_toiBaumgarte = 0.75f;
inline constexpr float b2_maxTranslation = 200.0f;
inline constexpr float b2_maxTranslationSquared = 40000.0f;
inline constexpr float b2_maxRotation = 1.5707964f;
inline constexpr float b2_maxRotationSquared = 2.4674013f;
inline constexpr float b2_timeToSleep = 100.0f;
inline constexpr float b2_linearSleepToleranceSquared = std::bit_cast<float>(0x2EDBE6FEu);
inline constexpr float b2_angularSleepToleranceSquared = std::bit_cast<float>(0x30A77719u);
inline constexpr float b2_aabbExtension = 0.1f;
inline constexpr float b2_aabbMultiplier = 2.0f;
inline constexpr int32 b2_maxTOIContactsPerIsland = 32;
inline constexpr int32 b2_maxTOIJointsPerIsland = 32;
inline constexpr float b2_toiStop = 0.9999881f;  // 1 - 100 * 2^-23
inline constexpr float b2_maxConditionNumber = 100.0f;
inline constexpr int32 b2_maxManifoldPoints = 2;

inline constexpr int32 b2_nullNode = -1;
inline constexpr int32 b2_treeInitialCapacity = 0x20000;
inline constexpr int32 b2_broadPhaseBufferCapacity = 16;

inline constexpr int32 b2_chunkSize = 4096;
inline constexpr int32 b2_maxBlockSize = 640;
inline constexpr int32 b2_blockSizes = 14;
inline constexpr int32 b2_chunkArrayIncrement = 128;

inline constexpr int32 b2_stackSize = 102400;
inline constexpr int32 b2_maxStackEntries = 32;

// Every engine heap block passes through these two.
void* b2Alloc(int32 size);
void b2Free(void* mem);

// Asks for the memory at an address ahead of its use, so that the waits of a walk over scattered
// objects overlap. Any address will do, null included; nothing is read through it.
inline void b2Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    static_cast<void>(address);
#endif
}
