/*
 * Converts between PNG bytes and PngImage in memory through libpng. readPng and writePng check
 * their input, own the buffers and a guard for the libpng structs, and then call decode or encode,
 * which hold the setjmp point. A libpng error goes to onPngError, which stores the message in the
 * caller's error string and jumps back there, so the call returns false. An indexed image has one
 * byte per pixel, the palette index; any other has four, in RGBA order.
 */
#include "tools/assets/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "tools/assets/game_files.h"

namespace {

// Beyond these a crafted header could make the decoder allocate far more than any sprite needs.
constexpr png_uint_32 maxPngSide = 32768;
// The side limit alone is not enough: a picture of 32768 by 32768 would need 4 GiB as RGBA. The
// decoded pixels are therefore held to 512 MiB in total.
constexpr std::size_t maxPngPixelBytes = std::size_t(512) << 20;
// Deflate never expands more than about 1032 to 1, so the stored rows must fit that bound.
constexpr std::size_t maxDeflateRatio = 1032;

// The message is copied before the jump, which abandons the libpng frames. libpng does not allow
// an error handler to return, so the jump is required.
void onPngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Supplying an empty handler keeps libpng from printing warnings to the standard error stream, as
// its default does.
void onPngWarning(png_structp, png_const_charp) {}

// The position never passes the size; the length test in readFromBuffer relies on this.
struct PngInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void readFromBuffer(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // Comparing with the bytes that remain avoids a sum that could overflow. png_error does not
    // return, so the copy is not reached for short input.
    if (length > input->size - input->position) png_error(png, "truncated PNG");
    std::memcpy(out, input->data + input->position, length);
    input->position += length;
}

void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The bytes are already in the vector, so there is nothing to flush. With a null callback libpng
// may fall back to its stdio flush, which expects a FILE.
void flushNothing(png_structp) {}

// Lives in the frame of readPng, outside the setjmp frame, so the structs are freed on success, on
// early returns and after a libpng error alike. A null png is accepted by the destroy call.
struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Only libpng calls and containers built before setjmp live in these frames, so a longjmp out of
// libpng skips no destructor.
bool decode(png_structp png, png_infop info, PngInput& input, PngImage& image, std::vector<png_bytep>& rows,
            std::string& error) {
    // setjmp returns 0 on the first pass and nonzero when onPngError jumps back. The error text is
    // set by then, and the image may be partly filled.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &input, readFromBuffer);
    png_set_user_limits(png, maxPngSide, maxPngSide);
    // The image's buffers are kept for the next picture read into it.
    image.width = image.height = 0;
    image.indexed = false;
    image.palette.clear();
    image.pixels.clear();
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    int colourType = png_get_color_type(png, info);
    // Each stored row has one filter byte in front of its pixels. This is read before any
    // transform is applied, so it describes the rows as the file holds them.
    std::size_t storedRow = png_get_rowbytes(png, info) + 1;
    // A 1000-byte file may claim at most 1000 * 1032 + 4096 = 1036096 bytes of rows, so a header
    // for 1000 by 1000 RGBA, which needs 4001000, is refused before pixels are allocated. The
    // constant leaves room for very small files.
    if (storedRow * height > input.size * maxDeflateRatio + 4096) {
        error = "PNG dimensions do not fit its data";
        return false;
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        image.indexed = true;
        // Unpacks 1, 2 and 4-bit indices to one byte each without scaling them, so they still
        // point at the same palette entries.
        if (bitDepth < 8) png_set_packing(png);
        png_colorp plte = nullptr;
        int plteCount = 0;
        png_get_PLTE(png, info, &plte, &plteCount);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        // The tRNS chunk may list fewer alphas than there are colours. With 3 alphas and 16
        // colours, entries 3 to 15 become opaque.
        for (int i = 0; i < plteCount; ++i) {
            image.palette.push_back({plte[i].red, plte[i].green, plte[i].blue,
                                     i < alphaCount && alpha ? alpha[i] : std::uint8_t(255)});
        }
    } else {
        // These transforms bring every non-palette type to 8-bit RGBA. Low-depth grey is scaled,
        // so a 1-bit white becomes 255, and a transparent colour key becomes real alpha.
        if (bitDepth == 16) png_set_strip_16(png);
        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        // Adds an opaque fourth byte only where the picture has no alpha of its own; existing
        // alpha is kept.
        png_set_filler(png, 255, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Must follow all the transform calls: from here on png_get_rowbytes reports the converted
    // row, which is what the buffer is sized by.
    png_read_update_info(png, info);
    std::size_t rowBytes = png_get_rowbytes(png, info);
    // The rows are addressed by this width, so a layout the transforms did not bring to one or
    // four bytes per pixel is refused.
    if (rowBytes != (image.indexed ? width : std::size_t(width) * 4)) {
        error = "unsupported PNG layout";
        return false;
    }
    if (rowBytes * height > maxPngPixelBytes) {
        error = "PNG too large";
        return false;
    }
    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(height);
    image.pixels.resize(rowBytes * height);
    // The row pointers are set only after the pixels have their final size, since a later resize
    // could move them.
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    // Reads on to the end of the file, so data cut off after the last row still fails, even though
    // the pixels are already filled in.
    png_read_end(png, nullptr);
    return true;
}

bool encode(png_structp png, png_infop info, const PngImage& image, std::vector<png_color>& plte,
            std::vector<png_byte>& alpha, std::vector<png_bytep>& rows, Bytes& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.indexed) {
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
        if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool readPng(const Bytes& bytes, PngImage& image, std::string& error) {
    // The length is tested first because the signature check reads eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        error = "not a PNG";
        return false;
    }
    ReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (guard.png) guard.info = png_create_info_struct(guard.png);
    if (!guard.png || !guard.info) {
        error = "libpng init failed";
        return false;
    }
    PngInput input{bytes.data(), bytes.size(), 0};
    std::vector<png_bytep> rows;
    return decode(guard.png, guard.info, input, image, rows, error);
}

bool writePng(const PngImage& image, Bytes& out, std::string& error) {
    out.clear();
    std::size_t stride = image.indexed ? std::size_t(image.width) : std::size_t(image.width) * 4;
    // The sign tests come before the comparison, so the stride of a negative width is never relied
    // on. An empty picture is an error too.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != stride * std::size_t(image.height)) {
        error = "PNG image size does not match its pixels";
        return false;
    }
    std::vector<png_color> plte;
    std::vector<png_byte> alpha;
    if (image.indexed) {
        std::size_t alphaCount = 0;
        for (std::size_t i = 0; i < image.palette.size(); ++i) {
            const auto& entry = image.palette[i];
            plte.push_back({entry[0], entry[1], entry[2]});
            alpha.push_back(entry[3]);
            // Remembers the position after the last entry that is not opaque. Alphas 0, 255, 128,
            // 255 give 3, and the trailing 255 is dropped because PNG readers treat missing alphas
            // as opaque; a fully opaque palette writes no tRNS chunk.
            if (entry[3] != 255) alphaCount = i + 1;
        }
        alpha.resize(alphaCount);
    }
    std::vector<png_bytep> rows(image.height);
    for (std::int32_t y = 0; y < image.height; ++y) {
        // The cast is needed because the libpng row type is not const; writing does not change the
        // pixels.
        rows[y] = const_cast<png_bytep>(image.pixels.data()) + std::size_t(y) * stride;
    }
    // Only a starting guess of half the raw size, to limit regrowth; the output can still grow
    // past it.
    out.reserve(stride * image.height / 2 + 1024);

    WriteGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (guard.png) guard.info = png_create_info_struct(guard.png);
    if (!guard.png || !guard.info) {
        error = "libpng init failed";
        return false;
    }
    return encode(guard.png, guard.info, image, plte, alpha, rows, out);
}

bool writePngFile(const std::string& path, const PngImage& image, std::string& error) {
    Bytes bytes;
    // The picture is encoded completely before the file is touched, so an encoding error leaves an
    // existing file as it was.
    if (!writePng(image, bytes, error)) return false;
    return writeFileBytes(path, bytes, error);
}
