/*
 * Holds the choice of frames to dump, builds each file name and writes the pixels as an image. The
 * settings come from the environment; chosen and pathFor then answer for a given frame number
 * without changing them.
 */
#include "graphics/frame_dump.h"

#include <cstdio>
#include <cstdlib>

FrameDumpSettings FrameDumpSettings::fromEnvironment() {
    FrameDumpSettings settings;
    if (const char* path = std::getenv("QB_SHOT")) settings.path = path;
    if (const char* frames = std::getenv("QB_SHOT_FRAME")) settings.frames = frames;
    return settings;
}

bool FrameDumpSettings::chosen(int a_frame) const {
    // Without this test an empty list would be read as one blank entry, which counts as 0 and
    // would choose frame 0.
    if (frames.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t comma = frames.find(',', start);
        // For "3,40" the entries are "3" and then, from position 2, "40"; the last one runs to the
        // end.
        const std::string entry =
            frames.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (std::atoi(entry.c_str()) == a_frame) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

std::string FrameDumpSettings::pathFor(int a_frame) const {
    std::string out = path.value_or("");
    const size_t at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(a_frame));
    return out;
}

void writePpmFile(const std::string& a_path, const std::uint8_t* a_rgb, int a_width, int a_height) {
    std::FILE* file = std::fopen(a_path.c_str(), "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%d %d\n255\n", a_width, a_height);
    const size_t stride = static_cast<size_t>(a_width) * 3;
    for (int row = a_height - 1; row >= 0; --row)
        std::fwrite(a_rgb + stride * static_cast<size_t>(row), 1, stride, file);
    std::fclose(file);
}
