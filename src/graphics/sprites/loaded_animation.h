// A sprite container as an animation: its frames' sizes, index maps and pixels, a 16-colour palette,
// the play clock in milliseconds and the named sequences that scripts define. Nothing here touches
// textures: a frame's handle is 0 until the graphics layer gives it one. Readers that draw wrap
// currentFrame into the frame count; the clock never indexes an array with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/core/two_colour_palette.h"
#include "graphics/sprites/sprite_container.h"

inline constexpr double kAnimationFrameMs = 33.333333333333336;
inline constexpr double kAnimationStepMs = 16.666666;

using PaletteBank = RolePalette;
using AnimationIndexMaps = std::vector<std::vector<std::uint8_t>>;

struct AnimationStep {
    std::int32_t frame = 0;
    float share = 0.0f;
};

struct AnimationSequence {
    std::vector<AnimationStep> steps;
    float totalTime = 0.0f;
};

struct LoadedAnimation {
    std::vector<std::int32_t> frameTextures;
    std::vector<std::vector<std::uint8_t>> framePixels;
    std::shared_ptr<const AnimationIndexMaps> frameIndexData;  // shared by every record of the path
    std::vector<std::uint8_t> frameIndexBits;
    std::vector<std::int32_t> frameWidths;
    std::vector<std::int32_t> frameHeights;
    PaletteBank palette = buildDefaultPalette();
    std::string path;
    std::int32_t currentFrame = 0;
    std::int32_t sourcePixelWidth = 1;
    std::int32_t sourcePixelHeight = 1;
    double playPosition = 0.0;
    double duration = -1.0;
    bool playing = false;
    bool managed = false;
    bool active = true;
    bool once = false;
    bool hidden = false;
    bool hideAtEnd = false;
    bool reversed = false;
    bool playToFrame = false;
    bool returnToDefault = false;
    std::int32_t targetFrame = -1;
    bool hasIndexFrames = false;
    std::int32_t paletteBank = 0;
    std::int32_t currentSequence = 0;
    std::int32_t defaultSequence = 0;
    std::map<std::int32_t, AnimationSequence> sequences;
    std::map<std::int32_t, double> sequenceDurations;
    PaletteBank uploadedPalette{};
    bool uploadedPaletteValid = false;
    std::vector<std::int32_t> frameIndexTextures;
    std::int32_t overlayAnimation = -1;

    int frameCount() const { return static_cast<int>(frameTextures.size()); }
    // Steps of the current sequence when it has one, else the frame count.
    int stepCount() const;
    // currentFrame wrapped into 0 .. count - 1; -1 without frames.
    int shownFrame() const;
    // The frame is a 4-bit index frame with a non-empty map.
    bool isIndexFrame(int frame) const;
    int widthOf(int frame) const;
    int heightOf(int frame) const;
};

// `duration` when it is not negative, else one frame time per frame (at least one).
double animationDuration(const LoadedAnimation& record);
void updateAnimationFrame(LoadedAnimation& record);
// Id 0 always; any other only when it names a sequence. The old sequence's duration is remembered.
bool selectAnimationSequence(LoadedAnimation& record, std::int32_t id);
void animUpdateDoneFlag(LoadedAnimation& record);
// One step of one record's clock; does nothing unless it is playing and active.
void advanceAnimationClock(LoadedAnimation& record, double stepMs);
// Pairs of (frame, ms); false, changing nothing, for a bad pair or a total that is not positive.
bool defineAnimationSequence(LoadedAnimation& record, std::int32_t id,
                             const std::vector<std::pair<std::int32_t, float>>& pairs);
// Puts the clock just inside the frame's step: the position is the step's start fraction plus a
// hundredth of its share, times the duration.
void setAnimationCurrentFrame(LoadedAnimation& record, double frame);

// Appends the decoded frames (textures 0) and sets the source size; `consolePrefixed` for paths under
// the console data folder. Returns the texture memory the frames will take.
std::int64_t appendAnimationFrames(LoadedAnimation& record, SpriteContainer&& container,
                                   bool consolePrefixed);
// The texture memory of one frame.
std::int64_t animationFrameMemory(std::int32_t width, std::int32_t height, bool indexed);
