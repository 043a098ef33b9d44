// Frame dumps on request: QB_SHOT names the file (its first "%d" becomes the presented-frame
// number), QB_SHOT_FRAME lists the frame numbers, comma-separated (default "40"). A dump is a
// binary PPM: "P6\n<width> <height>\n255\n" and RGB rows from the top of the image down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FrameDumpSettings {
    std::optional<std::string> path;  // unset: no dumps
    std::string frames = "40";

    static FrameDumpSettings fromEnvironment();
    // Each entry reads as atoi does, so a blank or "x" counts as 0.
    bool chosen(int frame) const;
    // The text of the path with its first "%d" replaced; nothing else in it is a format.
    std::string pathFor(int frame) const;
};

// Writes rows given bottom-up (as GL reads them) top-down; a file that cannot be opened is skipped.
void writePpmFile(const std::string& path, const std::uint8_t* rgbBottomUp, int width, int height);
