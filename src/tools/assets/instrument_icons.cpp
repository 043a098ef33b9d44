/*
 * Produces an instrument's toolbox icons in two sizes, either from the game data or from a PNG the
 * user names. prepareInstrumentIcons picks the source: retail icons pass through as raw bytes,
 * while a user's picture is decoded, expanded by indexedToRgba, scaled by resizeImageArea once for
 * each size and encoded again. The results go back to the caller as names and bytes; nothing is
 * written to disk here.
 */
#include "tools/assets/instrument_icons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/fs.h"

namespace {

struct IconSize {
    const char* prefix;
    std::int32_t side;
};

// Each prefix serves both to find the retail icon and to name the result, so both sources yield
// the same file names.
constexpr IconSize iconSizes[] = {{"Zol_Trundel/", 174}, {"Trundel/", 87}};

// Clamping comes before the cast because converting a double outside the byte range is undefined
// behaviour. 127.5 rounds to 128.
std::uint8_t toByte(double value) {
    return std::uint8_t(std::round(std::clamp(value, 0.0, 255.0)));
}

}  // namespace

PngImage indexedToRgba(const PngImage& image) {
    if (!image.indexed) return image;
    PngImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(image.pixels.size() * 4, 0);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::size_t index = image.pixels[i];
        // An index beyond the palette leaves its pixel at the zero fill, which is transparent
        // black.
        if (index >= image.palette.size()) continue;
        std::copy(image.palette[index].begin(), image.palette[index].end(), out.pixels.begin() + i * 4);
    }
    return out;
}

// Averages the source area under each target pixel, weighting colour by alpha. Width and height
// must be positive, since both are divisors, and the source must hold four bytes per pixel. The
// axes scale separately, so a picture that is not square is stretched to fit.
PngImage resizeImageArea(const PngImage& image, std::int32_t width, std::int32_t height) {
    PngImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    const std::int64_t sourceWidth = image.width, sourceHeight = image.height;
    // A buffer too short for its stated size, such as one with a single index byte per pixel,
    // gives a fully transparent result instead of reads past the end.
    if (image.pixels.size() < std::size_t(sourceWidth * sourceHeight * 4)) return out;
    const double sx = double(sourceWidth) / width, sy = double(sourceHeight) / height;
    for (std::int32_t i = 0; i < height; ++i) {
        const double y0 = i * sy, y1 = (i + 1) * sy;
        // The cap matters when rounding pushes the last edge slightly above the source height,
        // where ceil would add a row that does not exist.
        const std::int64_t rowEnd = std::min(std::int64_t(std::ceil(y1)), sourceHeight);
        for (std::int32_t j = 0; j < width; ++j) {
            const double x0 = j * sx, x1 = (j + 1) * sx;
            const std::int64_t columnEnd = std::min(std::int64_t(std::ceil(x1)), sourceWidth);
            double alphaSum = 0.0, weightSum = 0.0, red = 0.0, green = 0.0, blue = 0.0;
            for (std::int64_t row = std::int64_t(y0); row < rowEnd; ++row) {
                // This is the part of the source row inside the target's span. At a scale of 1.5,
                // target row 1 spans 1.5 to 3.0 and takes 0.5 of source row 1 and all of row 2.
                const double coverY = std::min(y1, double(row + 1)) - std::max(y0, double(row));
                for (std::int64_t column = std::int64_t(x0); column < columnEnd; ++column) {
                    const double w =
                        (std::min(x1, double(column + 1)) - std::max(x0, double(column))) * coverY;
                    if (w <= 0.0) continue;
                    const std::uint8_t* pixel = &image.pixels[std::size_t(row * sourceWidth + column) * 4];
                    const double a = pixel[3] / 255.0;
                    alphaSum += a * w;
                    weightSum += w;
                    red += pixel[0] * a * w;
                    green += pixel[1] * a * w;
                    blue += pixel[2] * a * w;
                }
            }
            // Where everything covered is transparent, alphaSum is zero and the divisions below
            // would fail, so the pixel keeps its zero fill.
            if (!(weightSum > 0.0 && alphaSum > 0.0)) continue;
            std::uint8_t* target = &out.pixels[(std::size_t(i) * std::size_t(width) + std::size_t(j)) * 4];
            // Colour is divided by alphaSum but alpha by the covered area, so transparent pixels
            // do not darken edges. Half opaque red and half transparent gives red 255 with alpha
            // 128.
            target[0] = toByte(red / alphaSum);
            target[1] = toByte(green / alphaSum);
            target[2] = toByte(blue / alphaSum);
            target[3] = toByte(alphaSum / weightSum * 255.0);
        }
    }
    return out;
}

bool prepareInstrumentIcons(GameFiles& files, const InstrumentKind& kind,
                            const std::optional<std::string>& icon, const std::string& iconName,
                            std::vector<IconFile>& out, std::string& error) {
    out.clear();
    if (!icon) {
        for (const IconSize& size : iconSizes) {
            const std::string retail = std::string(size.prefix) +
                                       "images/EntityMenu/Icons/Trundel_EntityPacks_Hills" +
                                       std::string(kind.kindName) + ".png";
            Bytes bytes;
            // Either size may be missing without an error. If both are, the function still
            // succeeds with an empty `out`, so callers must accept a result without icons.
            if (readGameFile(files, retail, bytes)) out.push_back({size.prefix + iconName, std::move(bytes)});
        }
        if (out.empty()) {
            std::printf("note: no retail Hills%s icon; the toolbox shows the label\n",
                        std::string(kind.kindName).c_str());
        }
        return true;
    }
    Bytes bytes;
    // The user's picture is read from disk only, with no lookup in the game data.
    if (!readFileBytes(*icon, bytes)) {
        const std::string reason = platform::notReadableReason(*icon);
        error = *icon + ": " + (reason.empty() ? "cannot read the file" : reason);
        return false;
    }
    PngImage picture;
    std::string reason;
    if (!readPng(bytes, picture, reason)) {
        error = *icon + ": " + reason;
        return false;
    }
    picture = indexedToRgba(picture);
    for (const IconSize& size : iconSizes) {
        Bytes encoded;
        // A failure here can leave the first size in `out`, so the list is meaningful only when
        // the function returns true.
        if (!writePng(resizeImageArea(picture, size.side, size.side), encoded, error)) return false;
        out.push_back({size.prefix + iconName, std::move(encoded)});
    }
    return true;
}
