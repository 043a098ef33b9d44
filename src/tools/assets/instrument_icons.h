// The two toolbox icons of a new instrument: the retail icon of its kind copied as it is, or the
// modder's picture scaled to 174 and 87 pixels square by an alpha-weighted area average.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/assets/game_files.h"
#include "tools/assets/instrument_command.h"
#include "tools/assets/png_image.h"

struct IconFile {
    std::string path;  // relative to the overlay
    Bytes bytes;
};

// Zero, one or two files; false with `error` set when the --icon picture cannot be used. Notes go to
// the standard output.
bool prepareInstrumentIcons(GameFiles& files, const InstrumentKind& kind,
                            const std::optional<std::string>& icon, const std::string& iconName,
                            std::vector<IconFile>& out, std::string& error);

// An indexed picture as RGBA; an index beyond the palette is transparent black.
PngImage indexedToRgba(const PngImage& image);
// RGBA in and out; the aspect ratio is not kept.
PngImage resizeImageArea(const PngImage& image, std::int32_t width, std::int32_t height);
