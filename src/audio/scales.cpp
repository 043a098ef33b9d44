/*
 * Does the arithmetic between note names, world heights, scale positions and note numbers. A
 * height becomes a position in scalePositionOfHeight, and noteAtScalePosition turns that position
 * into a note; the note lists are constant, so nothing here keeps state.
 */
#include "audio/scales.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMajor[] = {48, 50, 52, 53, 55, 57, 59};
constexpr int kPentatonic[] = {48, 50, 52, 55, 57, 60, 62, 64, 67, 69, 72, 74, 76, 79, 81};
constexpr int kMinor[] = {45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69};
constexpr int kChromatic[] = {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};

// The notes per octave are given separately because a list may span more than one octave: "PEN"
// has 15 entries but 5 to the octave.
constexpr Scale kScales[kScaleCount] = {
    {"MAJ", kMajor, 7},
    {"PEN", kPentatonic, 5},
    {"MIN", kMinor, 7},
    {"CHR", kChromatic, 12},
};

constexpr float kWorldBand = 21.960001f;

}  // namespace

const Scale* scaleAt(std::int64_t a_index) {
    return a_index >= 0 && a_index < kScaleCount ? &kScales[a_index] : nullptr;
}

int noteNumberOfName(std::string_view a_name) {
    if (a_name == "BASE_NOTE") return kBaseNote;
    if (a_name.empty()) return -1;
    // Semitones above C, as octaves start at C: "Fs3" is 5 + 1 + 36 = 42.
    static constexpr int kPitch[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    const char letter = a_name[0];
    if (letter < 'A' || letter > 'G') return -1;
    int pitch = kPitch[letter - 'A'];
    if (a_name.size() == 1) return -1;
    std::size_t octaveAt = 1;
    if (a_name[1] == 's') {
        // E and B have no sharp in this naming.
        if (letter == 'E' || letter == 'B') return -1;
        ++pitch;
        octaveAt = 2;
    }
    if (a_name.size() != octaveAt + 1) return -1;
    const char digit = a_name[octaveAt];
    if (digit < '0' || digit > '7') return -1;
    return pitch + 12 * (digit - '0');
}

std::int32_t scalePositionOfHeight(float a_y, std::int32_t a_offset, int a_count) {
    // fmod keeps the sign of the height, so a negative remainder is moved up by one band.
    float r = std::fmod(a_y, kWorldBand);
    if (r < 0.0f) r = r + kWorldBand;
    const float count = static_cast<float>(a_count);
    // r stays below one band, so the quotient is a small number of steps.
    const auto steps = static_cast<std::int64_t>(std::trunc(r / (count * 2.44f) * count));
    // With 7 notes and offset 0, height 5 is 2 steps and gives position 1; the first step gives
    // -1, clamped to 0.
    const std::int64_t position = static_cast<std::int64_t>(a_offset) + steps - 1;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, INT32_MAX));
}

int noteAtScalePosition(const Scale& a_scale, std::int32_t a_position, std::int32_t a_mode,
                        std::int32_t a_transpose) {
    const std::int64_t count = static_cast<std::int64_t>(a_scale.notes.size());
    const std::int64_t a = std::max<std::int64_t>(a_position, 0);
    std::int64_t note = 0;
    if (a_mode >= 0) {
        const std::int64_t d = a_mode;
        // The degrees rotate within one octave: wrapping past the list's end adds no octave.
        note = (d / count + a / count) * 12 +
               a_scale.notes[static_cast<std::size_t>((a % count + d % count) % count)];
    } else {
        // Widened before negating, since the lowest 32-bit value has no positive counterpart.
        const std::int64_t m = -static_cast<std::int64_t>(a_mode);
        note = a_scale.notes[static_cast<std::size_t>((a % count + count - m % count) % count)] -
               (m / count + a / count) * 12 - 12;
    }
    note += a_transpose;
    return static_cast<int>(std::clamp<std::int64_t>(note, 0, 95));
}
