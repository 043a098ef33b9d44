// The --profile report: one line per 120 recorded frames, averages over them, and a reset.

#include "app/frame_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Moves to the start before reading, as a stream needs a change of position between writing and
// reading. The file stays open for the caller to close.
std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// Frame i of a call takes i + 1 ms of wall time, 1.5 ms of scripts and 0.25 ms of physics.
void recordFrames(FrameProfile& profile, std::FILE* out, int count, int* printed) {
    for (int i = 0; i < count; ++i) {
        profile.frameStart = 1000;
        // The times are in nanoseconds: frame i ends i + 1 million after its start, which the
        // report shows as i + 1 ms.
        profile.mark = 1000 + static_cast<std::uint64_t>(i + 1) * 1000000;
        profile.scripts += 1.5;
        profile.physics += 0.25;
        profile.entityUpdate += 3.0;
        // A true result means that a report was written with this frame, so the caller's counter
        // gives the number of reports.
        if (printFrameProfile(profile, 1000 + i, out)) ++*printed;
    }
}

TEST(FrameProfile, ReportsEvery120FramesAndResets) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FrameProfile profile;
    profile.enabled = true;
    int printed = 0;
    // One frame short of a report. The single frame recorded next starts again at i = 0, so it
    // adds a second time of 1 ms and carries the frame number 1000.
    recordFrames(profile, out, 119, &printed);
    EXPECT_EQ(printed, 0);
    recordFrames(profile, out, 1, &printed);
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(
        readAll(out),
        "PROFILE frame=1000 work_ms=1.750 p95_ms=114.000 max_ms=119.000 clock=0.000 vm=0.000 setup=0.000 "
        "draw=0.000 scripts=1.500 physics=0.250 present=0.000\n");
    // Times and sums must both be cleared, or the next report would average over frames that were
    // already reported.
    EXPECT_TRUE(profile.frameTimes.empty());
    EXPECT_EQ(profile.scripts, 0.0);
    EXPECT_EQ(profile.entityUpdate, 0.0);
    std::fclose(out);
}

TEST(FrameProfile, DetailAddsItsLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FrameProfile profile;
    profile.enabled = true;
    profile.detail = true;
    int printed = 0;
    // All 120 frames come from one call here, so the report falls on i = 119 and shows frame 1119.
    recordFrames(profile, out, 120, &printed);
    std::string text = readAll(out);
    // The newline in front of the text checks that the detail starts a line of its own after the
    // summary.
    EXPECT_NE(text.find("\nPROFILE_DETAIL frame=1119 entity_update_ms=3.000 entity_post_ms=0.000 "
                        "process_update_ms=0.000 process_post_ms=0.000\n"),
              std::string::npos)
        << text;
    std::fclose(out);
}

TEST(FrameProfile, OffRecordsNothing) {
    FrameProfile profile;
    int printed = 0;
    // Twice the report interval with profiling left off. No report and no stored time may result,
    // so nothing reaches stderr.
    recordFrames(profile, stderr, 240, &printed);
    EXPECT_EQ(printed, 0);
    EXPECT_TRUE(profile.frameTimes.empty());
}

}  // namespace
