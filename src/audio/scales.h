// Musical notes and scales: the note numbers of note names, the four built-in scales, and the map
// from a height in the world to a scale position and from a scale position to a note under a mode
// and a transposition. Pure functions; the scale-of-the-world process's methods sit on top of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int kBaseNote = 96;

struct Scale {
    const char* name;
    std::span<const int> notes;
    int notesPerOctave;
};

inline constexpr int kScaleCount = 4;
// The scale of an index 0 to 3, else null.
const Scale* scaleAt(std::int64_t index);

// The note of a name such as "C4" or "Fs3" (C0 = 0 ... B7 = 95), 96 for "BASE_NOTE", -1 for anything
// else.
int noteNumberOfName(std::string_view name);

// The scale position of a height: the world repeats every nine steps of 2.44 units, in single
// precision; below 0 it is 0.
std::int32_t scalePositionOfHeight(float y, std::int32_t offset, int count);

// The note at scale position `position` (>= 0) of the scale rotated by `mode` degrees and moved by
// `transpose` semitones, within 0 to 95.
int noteAtScalePosition(const Scale& scale, std::int32_t position, std::int32_t mode, std::int32_t transpose);

// The height of one pass through a scale's list.
inline float scaleBandHeight(const Scale& scale) {
    return static_cast<float>(scale.notes.size()) * 2.44f;
}
