/*
 * Turns a play position in milliseconds into a frame number, and keeps the frame arrays and
 * sequences it is read against. The clock step moves the position and then derives the frame from
 * position, duration, sequence and direction; setting a frame works backwards to a position and
 * then uses the same derivation. The current sequence's duration sits in `duration`, while the map
 * remembers one for each id left or defined. Frames must be appended before a sequence names them,
 * because its definition checks them against the frame count.
 */
#include "graphics/sprites/loaded_animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Truncated towards zero into lo .. hi; NaN is lo.
std::int64_t clampedTrunc(double a_value, std::int64_t a_lo, std::int64_t a_hi) {
    // The negated test also catches NaN. Both bounds are checked before the cast, since converting
    // a double outside the integer's range is undefined.
    if (!(a_value > static_cast<double>(a_lo))) return a_lo;
    if (a_value >= static_cast<double>(a_hi)) return a_hi;
    return static_cast<std::int64_t>(a_value);
}

// Null when the current id has no entry, as for id 0 until a script defines it; callers then use
// plain frame order.
const AnimationSequence* currentSequenceOf(const LoadedAnimation& a_record) {
    auto found = a_record.sequences.find(a_record.currentSequence);
    return found == a_record.sequences.end() ? nullptr : &found->second;
}

}  // namespace

int LoadedAnimation::stepCount() const {
    const AnimationSequence* sequence = currentSequenceOf(*this);
    return sequence ? static_cast<int>(sequence->steps.size()) : frameCount();
}

int LoadedAnimation::shownFrame() const {
    const int n = frameCount();
    // Also keeps the remainder below from dividing by zero. A negative remainder is shifted up:
    // with 4 frames, -1 gives -1 and then 3.
    if (n <= 0) return -1;
    const int f = currentFrame % n;
    return f < 0 ? f + n : f;
}

bool LoadedAnimation::isIndexFrame(int a_frame) const {
    if (a_frame < 0 || static_cast<size_t>(a_frame) >= frameIndexBits.size() || frameIndexBits[a_frame] != 4)
        return false;
    return frameIndexData && static_cast<size_t>(a_frame) < frameIndexData->size() &&
           !(*frameIndexData)[static_cast<size_t>(a_frame)].empty();
}

int LoadedAnimation::widthOf(int a_frame) const {
    return a_frame >= 0 && static_cast<size_t>(a_frame) < frameWidths.size() ? frameWidths[a_frame] : 0;
}

int LoadedAnimation::heightOf(int a_frame) const {
    return a_frame >= 0 && static_cast<size_t>(a_frame) < frameHeights.size() ? frameHeights[a_frame] : 0;
}

double animationDuration(const LoadedAnimation& a_record) {
    if (a_record.duration >= 0.0) return a_record.duration;
    // An explicit duration of 0 is returned above as it is; only a negative one means "work it out
    // from the frames".
    return static_cast<double>(std::max(a_record.frameCount(), 1)) * kAnimationFrameMs;
}

void updateAnimationFrame(LoadedAnimation& a_record) {
    const int n = a_record.frameCount();
    if (n <= 0) {
        a_record.currentFrame = 0;
        return;
    }
    const double d = animationDuration(a_record);
    // Zero would be a divisor below, so the first frame in play direction is shown instead.
    if (d == 0.0) {
        a_record.currentFrame = a_record.reversed ? n - 1 : 0;
        return;
    }
    const AnimationSequence* sequence = currentSequenceOf(a_record);
    if (sequence && !sequence->steps.empty() && sequence->totalTime > 0.0f) {
        const auto x = static_cast<float>(a_record.playPosition / d);
        const size_t count = sequence->steps.size();
        // The last step is the fallback when the position is at or past the end, or when rounding
        // leaves the summed shares short of x.
        size_t chosen = count - 1;
        float sum = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            sum += sequence->steps[i].share;
            // Strictly greater, so a boundary belongs to the following step and a step with no
            // share is passed over. With shares 0.25 and 0.75, x = 0.3 fails at 0.25 and picks
            // step 1 at 1.0.
            if (sum > x) {
                chosen = i;
                break;
            }
        }
        // Played backwards, the run shows its steps mirrored.
        if (a_record.reversed) chosen = count - 1 - chosen;
        a_record.currentFrame = sequence->steps[chosen].frame;
        return;
    }
    // Without a usable sequence every frame gets equal time. With 4 frames over 100 ms, position
    // 60 gives 60 / 25 = frame 2, or frame 1 reversed; position 100 is held at 3.
    const double f = d / n;
    const std::int64_t e = f <= 0.0 ? 0 : clampedTrunc(a_record.playPosition / f, 0, n - 1);
    a_record.currentFrame = static_cast<std::int32_t>(a_record.reversed ? n - e - 1 : e);
}

bool selectAnimationSequence(LoadedAnimation& a_record, std::int32_t a_id) {
    if (a_id != 0 && a_record.sequences.find(a_id) == a_record.sequences.end()) return false;
    // Stored before the id changes, or it would land under the new id. A stored -1 is kept too and
    // restores the worked-out duration later. Position and frame are left for the caller to
    // refresh.
    a_record.sequenceDurations[a_record.currentSequence] = a_record.duration;
    a_record.currentSequence = a_id;
    auto remembered = a_record.sequenceDurations.find(a_id);
    a_record.duration = remembered == a_record.sequenceDurations.end() ? -1.0 : remembered->second;
    return true;
}

// Recomputes `playing` for a play-once record after a seek or redefinition, so moving back from
// the end starts it again. Records that hide at their end are left to the clock step.
void animUpdateDoneFlag(LoadedAnimation& a_record) {
    if (a_record.once && !a_record.hideAtEnd)
        a_record.playing = !(animationDuration(a_record) <= a_record.playPosition);
}

void advanceAnimationClock(LoadedAnimation& a_record, double a_stepMs) {
    if (!a_record.playing || !a_record.active) return;
    // The duration is read before the position moves: a switch made below counts from next step.
    const double d = animationDuration(a_record);
    a_record.playPosition += a_stepMs;
    // The modes are tried in order: return to default, play to frame, then once or loop. If the
    // default id is unknown the sequence stays, but the position still restarts forwards.
    if (a_record.returnToDefault) {
        if (d <= a_record.playPosition) {
            selectAnimationSequence(a_record, a_record.defaultSequence);
            a_record.playPosition = 0.0;
            a_record.reversed = false;
            a_record.returnToDefault = false;
        }
        updateAnimationFrame(a_record);
        return;
    }
    // The position is not wrapped here, so past the duration the frame stays on the last step in
    // play direction.
    if (a_record.playToFrame) {
        updateAnimationFrame(a_record);
        if (a_record.currentFrame == a_record.targetFrame) {
            a_record.playing = false;
            a_record.playToFrame = false;
            a_record.targetFrame = -1;
        }
        return;
    }
    if (a_record.once) {
        // A hiding record ends only beyond its duration, so landing exactly on it still shows the
        // final frame for another step.
        const bool ended = a_record.hideAtEnd ? d < a_record.playPosition : d <= a_record.playPosition;
        if (ended) {
            if (!a_record.hideAtEnd) a_record.playPosition = d;
            a_record.playing = false;
        }
    } else if (d > 0.0) {
        // fmod keeps the sign of the position, so a negative step needs the correction: -10 of 100
        // becomes 90. A zero duration skips this, as fmod by zero is NaN.
        a_record.playPosition = std::fmod(a_record.playPosition, d);
        if (a_record.playPosition < 0.0) a_record.playPosition += d;
    }
    updateAnimationFrame(a_record);
    // Runs after the frame update and clears its own flags, so hiding happens once per request.
    if (a_record.once && !a_record.playing && a_record.hideAtEnd) {
        a_record.once = false;
        a_record.hidden = true;
        a_record.hideAtEnd = false;
    }
}

bool defineAnimationSequence(LoadedAnimation& a_record, std::int32_t a_id,
                             const std::vector<std::pair<std::int32_t, float>>& a_pairs) {
    if (a_id < 0) return false;
    // Built in a local and stored only after all checks, which is what leaves the record unchanged
    // on failure.
    AnimationSequence sequence;
    sequence.steps.reserve(a_pairs.size());
    float total = 0.0f;
    for (const auto& [frame, time] : a_pairs) {
        if (frame < 0 || frame >= a_record.frameCount() || !std::isfinite(time) || time < 0.0f) return false;
        sequence.steps.push_back({frame, time});
        total += time;
    }
    // Finite times can still add up to infinity, so the total is checked as well as each time.
    if (sequence.steps.empty() || !(total > 0.0f) || !std::isfinite(total)) return false;
    // Times become fractions of the whole: 100 and 300 ms total 400 and give shares 0.25 and 0.75.
    const float scale = 1.0f / total;
    for (AnimationStep& step : sequence.steps) step.share = step.share * scale;
    sequence.totalTime = total;
    a_record.sequenceDurations[a_id] = total;
    // The running duration is a separate copy, so redefining the current sequence must update it
    // as well as the map.
    if (a_id == a_record.currentSequence) a_record.duration = total;
    a_record.sequences[a_id] = std::move(sequence);
    if (a_id == a_record.currentSequence) {
        updateAnimationFrame(a_record);
        animUpdateDoneFlag(a_record);
    }
    return true;
}

void setAnimationCurrentFrame(LoadedAnimation& a_record, double a_frame) {
    const int n = a_record.frameCount();
    if (n <= 0) return;
    const AnimationSequence* sequence = currentSequenceOf(a_record);
    float p = 0.0f;
    if (sequence && !sequence->steps.empty()) {
        // The argument counts steps of the sequence, not frame numbers, and is held within the
        // step list.
        const auto k = static_cast<size_t>(
            clampedTrunc(a_frame, 0, static_cast<std::int64_t>(sequence->steps.size()) - 1));
        float s = 0.0f;
        for (size_t i = 0; i < k; ++i) s += sequence->steps[i].share;
        // Going slightly inside the step keeps rounding from selecting the one before. For step 1
        // of shares 0.25 and 0.75 over 400 ms, p is 0.2575 and the position 103 ms.
        p = s + 0.01f * sequence->steps[k].share;
    } else {
        const std::int64_t k = clampedTrunc(a_frame, 0, n - 1);
        const float share = 1.0f / static_cast<float>(n);
        float s = 0.0f;
        for (std::int64_t i = 0; i < k; ++i) s += share;
        p = s + 0.01f * share;
    }
    a_record.playPosition = static_cast<double>(p) * animationDuration(a_record);
    updateAnimationFrame(a_record);
    animUpdateDoneFlag(a_record);
}

std::int64_t animationFrameMemory(std::int32_t a_width, std::int32_t a_height, bool a_indexed) {
    if (a_width < 1 || a_height < 1) return 0;
    // Widened before multiplying so large sides don't overflow 32 bits. A 10 x 10 RGBA frame takes
    // 400 bytes, rounded up to 448; an indexed one takes 100, rounded to 128, plus 1024.
    std::int64_t n = static_cast<std::int64_t>(a_width) * a_height * (a_indexed ? 1 : 4);
    n = (n + 3) / 4 * 4;
    n = (n + 63) / 64 * 64;
    return n + (a_indexed ? 1024 : 0);
}

std::int64_t appendAnimationFrames(LoadedAnimation& a_record, SpriteContainer&& a_container,
                                   bool a_consolePrefixed) {
    // Other records may hold the same list, so a copy is extended and swapped in at the end; they
    // keep the old one.
    auto maps = std::make_shared<AnimationIndexMaps>(a_record.frameIndexData ? *a_record.frameIndexData
                                                                             : AnimationIndexMaps{});
    std::int64_t memory = 0;
    for (SpriteFrame& frame : a_container.frames) {
        // Must be read before the move below empties the index pixels. Each array here gains one
        // entry per frame, even an empty map, so one index fits them all.
        const bool indexed = !frame.indexPixels.empty();
        a_record.framePixels.push_back(std::move(frame.rgbaPixels));
        a_record.frameTextures.push_back(0);
        maps->push_back(std::move(frame.indexPixels));
        a_record.frameIndexBits.push_back(frame.indexBits);
        a_record.frameWidths.push_back(frame.width);
        a_record.frameHeights.push_back(frame.height);
        if (indexed) a_record.hasIndexFrames = true;
        // The last frame with a side above 1 decides that side. A 64 x 64 frame not from a PNG
        // gives 128 x 64, or 64 x 32 when console-prefixed.
        if (frame.width > 1)
            a_record.sourcePixelWidth = frame.fromPng || a_consolePrefixed ? frame.width : 2 * frame.width;
        if (frame.height > 1)
            a_record.sourcePixelHeight = frame.fromPng       ? frame.height
                                         : a_consolePrefixed ? frame.height / 2
                                                             : frame.height;
        memory += animationFrameMemory(frame.width, frame.height, indexed);
    }
    a_record.frameIndexData = std::move(maps);
    return memory;
}
