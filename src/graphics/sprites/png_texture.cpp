/*
 * Decodes PNG bytes held in memory and answers size questions from fixed header offsets without
 * decoding. RGBA output uses libpng's simplified reader; palette indices need the low-level one,
 * whose errors jump back into two small helper functions that turn them into false. Both decoders
 * clear their outputs first and fill them only once the whole image has been read, while guard
 * objects release the libpng state on every return.
 */
#include "graphics/sprites/png_texture.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// The 8-byte signature, 4-byte length and 4-byte chunk name put IHDR data at 16; width, height and
// bit depth fill 16 to 24.
constexpr int kColourTypeAt = 25;

// The simplified reader frees its state on failure and when it finishes; this frees it on the paths
// that return between the two.
struct PngImageGuard {
    png_image image{};
    ~PngImageGuard() { png_image_free(&image); }
};

// Borrows the caller's bytes, which must outlive the decode. `position` never passes `size`, so
// the subtraction in the read callback cannot wrap.
struct MemoryReader {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position;
};

void pngReadFromMemory(png_structp a_png, png_bytep a_destination, png_size_t a_length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(a_png));
    // Compared with what remains rather than by adding to the position, which could overflow.
    // png_error does not return, so the copy is never reached for a short file.
    if (a_length > reader->size - reader->position) png_error(a_png, "truncated");
    std::memcpy(a_destination, reader->bytes + reader->position, a_length);
    reader->position += a_length;
}

// Damaged files are an expected input: nothing is printed, the error only ends the decode.
void silentError(png_structp a_png, png_const_charp) {
    // libpng requires an error handler not to return; this lands in the setjmp of whichever read
    // helper is running.
    png_longjmp(a_png, 1);
}
void silentWarning(png_structp, png_const_charp) {}

// libpng reports through longjmp: no object with a destructor may live in these frames.
bool readIndexedHeader(png_structp a_png, png_infop a_info, std::uint32_t& a_width, std::uint32_t& a_height) {
    if (setjmp(png_jmpbuf(a_png))) return false;
    png_read_info(a_png, a_info);
    a_width = png_get_image_width(a_png, a_info);
    a_height = png_get_image_height(a_png, a_info);
    // Spreads 1, 2 and 4-bit indices to one byte each. It must come before png_read_update_info,
    // which works out the row size the caller then checks.
    png_set_packing(a_png);
    png_set_interlace_handling(a_png);
    png_read_update_info(a_png, a_info);
    return true;
}

bool readIndexedRows(png_structp a_png, png_bytepp a_rows) {
    // A fresh jump target is needed because the header helper's frame is gone once it has
    // returned. The row storage belongs to the caller, so a jump skips no destructor.
    if (setjmp(png_jmpbuf(a_png))) return false;
    png_read_image(a_png, a_rows);
    // Reads on to the end of the file, so damage after the pixel data also fails the decode.
    png_read_end(a_png, nullptr);
    return true;
}

struct PngReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadGuard() {
        // The info struct is passed only if it was created, which covers a failure between the two
        // creation calls.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

}  // namespace

bool decodePngRgba(const std::uint8_t* a_bytes, std::size_t a_size, std::int32_t a_largestSide,
                   PngPixels& a_out) {
    a_out = PngPixels{};
    if (!a_bytes || a_size == 0) return false;
    PngImageGuard guard;
    png_image& image = guard.image;
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, a_bytes, a_size)) return false;
    // Only the header has been read here. The limit is tested for being below 1 before its cast,
    // as a negative value would become a huge unsigned one.
    if (image.width == 0 || image.height == 0 || a_largestSide < 1 ||
        image.width > static_cast<std::uint32_t>(a_largestSide) ||
        image.height > static_cast<std::uint32_t>(a_largestSide)) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(std::size_t(image.width) * image.height * 4);
    // A row stride of 0 means tightly packed rows, matching the buffer size above.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    a_out.width = static_cast<std::int32_t>(image.width);
    a_out.height = static_cast<std::int32_t>(image.height);
    a_out.rgba = std::move(pixels);
    return true;
}

bool decodePngIndexed(const std::uint8_t* a_bytes, std::size_t a_size, std::vector<std::uint8_t>& a_indices,
                      std::int32_t& a_width, std::int32_t& a_height, std::int32_t a_largestSide) {
    a_indices.clear();
    a_width = a_height = 0;
    // Turns away other colour types before any libpng state is created; the size test keeps byte
    // 25 inside the data.
    if (!a_bytes || a_size <= std::size_t(kColourTypeAt) || a_bytes[kColourTypeAt] != 3) return false;
    PngReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silentError, silentWarning);
    if (!guard.png) return false;
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info) return false;
    // A header may claim any size; libpng refuses what passes the limit before it allocates rows.
    const std::uint32_t limit = a_largestSide < 1 ? 1u : static_cast<std::uint32_t>(a_largestSide);
    png_set_user_limits(guard.png, limit, limit);
    MemoryReader reader{a_bytes, a_size, 0};
    png_set_read_fn(guard.png, &reader, pngReadFromMemory);

    std::uint32_t width = 0, height = 0;
    if (!readIndexedHeader(guard.png, guard.info, width, height)) return false;
    // Rows are laid exactly `width` bytes apart, so a longer libpng row would run into the next
    // one or past the buffer.
    if (width == 0 || height == 0 || png_get_color_type(guard.png, guard.info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_rowbytes(guard.png, guard.info) != width) {
        return false;
    }
    std::vector<std::uint8_t> indices(std::size_t(width) * height, 0);
    std::vector<png_bytep> rows(height);
    // All rows point into one block: at width 5, row 2 starts at byte 10.
    for (std::uint32_t r = 0; r < height; ++r) rows[r] = indices.data() + std::size_t(r) * width;
    if (!readIndexedRows(guard.png, rows.data())) return false;
    a_indices = std::move(indices);
    a_width = static_cast<std::int32_t>(width);
    a_height = static_cast<std::int32_t>(height);
    return true;
}

bool pngHeaderSize(const std::uint8_t* a_bytes, std::size_t a_size, std::uint32_t& a_width,
                   std::uint32_t& a_height) {
    // 24 bytes reach just past the height field. On failure the outputs are left untouched.
    if (!a_bytes || a_size < 24 || a_bytes[0] != 137 || a_bytes[1] != 'P' || a_bytes[2] != 'N' ||
        a_bytes[3] != 'G') {
        return false;
    }
    // Most significant byte first: 0, 0, 1, 44 reads as 300.
    auto bigEndian = [&](std::size_t at) {
        return std::uint32_t(a_bytes[at]) << 24 | std::uint32_t(a_bytes[at + 1]) << 16 |
               std::uint32_t(a_bytes[at + 2]) << 8 | std::uint32_t(a_bytes[at + 3]);
    };
    a_width = bigEndian(16);
    a_height = bigEndian(20);
    return true;
}

std::int64_t textureMemoryEstimate(const std::uint8_t* a_bytes, std::size_t a_size, std::int64_t a_width,
                                   std::int64_t a_height) {
    std::int64_t perPixel = 4;
    // Data too short to hold the colour type gives -1, which takes the default of 4 bytes per
    // pixel.
    const int colourType = a_bytes && a_size > std::size_t(kColourTypeAt) ? a_bytes[kColourTypeAt] : -1;
    switch (colourType) {
        case 0:
            perPixel = 1;
            break;
        case 2:
            perPixel = 4;
            break;
        case 3:
            perPixel = 1;
            break;
        case 4:
            perPixel = 2;
            break;
        default:
            perPixel = 4;
            break;
    }
    // A 100 x 30 palette image needs 3000 bytes, rounded up to 3008, plus 1024, so 4032. An empty
    // size skips the rounding.
    std::int64_t bytes = perPixel * a_width * a_height;
    bytes = bytes > 0 ? (bytes + 3) / 4 * 4 : 0;
    bytes = bytes > 0 ? (bytes + 63) / 64 * 64 : 0;
    return bytes + (colourType == 3 ? 1024 : 0);
}

std::int32_t pngBitsPerPixel(const std::uint8_t* a_bytes, std::size_t a_size) {
    // Bit depth is not consulted, so a 1-bit palette file still reports 8. Grey with alpha and
    // unreadable data both report 32.
    const int colourType = a_bytes && a_size > std::size_t(kColourTypeAt) ? a_bytes[kColourTypeAt] : -1;
    switch (colourType) {
        case 0:
        case 3:
            return 8;
        case 2:
            return 24;
        default:
            return 32;
    }
}
