// fsa export and import against plain libpng on the same frames. The container, made here, holds
// 4096 BCI frames up to 256 x 128 role pixels, run-length encoded and raw in turn. Export is compared
// with encoding the same role images (8-bit palette, the same 16 entries, default compression and
// filters) into as many files; import with decoding those PNG files again. Targets: 1.2 each.
#include <png.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/sprite_files.h"
#include "tools/assets/commands.h"
#include "tools/assets/fsa_codec.h"
#include "tools/assets/fsa_command.h"
#include "tools/assets/game_files.h"
#include "tools/assets/palette_files.h"

namespace {

// Builds a synthetic sprite container in a temporary folder and times exporting it to PNG files
// and importing those files back, each in alternation with a bare libpng loop over the same
// images. The import stage reads what the last export run left on disk, so the two stages must
// stay in this order. At the end the rebuilt container must equal the original byte for byte, and
// a failure in a timed run or in that comparison makes the exit code 1.
constexpr int kFrames = 4096;

// CPU time, user and system: the figures stay comparable on a machine shared with other work.
double cpuMs() {
    // The process clock covers all threads and leaves out time spent waiting, for example on the
    // disk.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timed {
    std::string folder;  // emptied before each run, outside the timing
    std::function<void()> run;
    // Starts above any real time, so the first run always replaces it.
    double best = 1e300;
};

// Ours and theirs take turns, so a change in the machine's load falls on both alike.
void bestOfAlternating(int runs, Timed& ours, Timed& theirs) {
    for (int i = 0; i < runs; ++i) {
        for (Timed* timed : {&ours, &theirs}) {
            // Clearing happens before a run and not after it, so the files of the last run remain
            // for later stages to read.
            std::filesystem::remove_all(timed->folder);
            std::filesystem::create_directories(timed->folder);
            const double start = cpuMs();
            timed->run();
            timed->best = std::min(timed->best, cpuMs() - start);
        }
    }
}

void report(const char* what, double ours, const char* peer, double theirs, double target) {
    // Lower is better: 600 ms against 500 ms gives 1.20, which still counts as within a 1.2
    // target.
    const double ratio = ours / theirs;
    std::printf("%-28s ours %9.1f ms   %-22s %9.1f ms CPU   ratio %.2f %s %.1f)\n", what, ours, peer, theirs,
                ratio, ratio <= target ? "(within" : "(ABOVE", target);
}

// Sprite-like pixel bytes: a few filled ellipses of roles on an empty ground, with an outline.
Bytes framePixels(int w, int h, std::uint32_t seed) {
    Bytes pixels(std::size_t(w) * h, 0);
    // The sequence depends only on the seed, so every execution of the benchmark builds the same
    // frames. The + 1 gives seed 0 a nonzero start.
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int shape = 0; shape < 4; ++shape) {
        const int cx = int(next() % w), cy = int(next() % h);
        // Radii start at 2, so the divisions below never meet zero. A row of 128 bytes gives 2 to
        // 43, a row of 8 gives 2 or 3.
        const int rx = 2 + int(next() % std::max(2, w / 3)), ry = 2 + int(next() % std::max(2, h / 3));
        // Roles run from 1 to 15, which keeps 0 for the empty ground.
        const std::uint8_t fill = std::uint8_t(1 + next() % 15), edge = std::uint8_t(1 + next() % 15);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double dx = double(x - cx) / rx, dy = double(y - cy) / ry, d = dx * dx + dy * dy;
                // d is 1 on the ellipse's border, and the band above 0.8 becomes the outline. A
                // byte holds two role pixels, so the role goes into both halves: role 5 gives 5 *
                // 17 = 85, or 0x55, the same value the shift and or produce. Later shapes paint
                // over earlier ones.
                if (d <= 1.0)
                    pixels[std::size_t(y) * w + x] = std::uint8_t(d > 0.8 ? edge * 17 : fill << 4 | fill);
            }
        }
    }
    return pixels;
}

// Sizes vary with the frame index through two different multipliers, so widths and heights don't
// move together: frame 0 is 8 x 8 bytes, frame 1 is 45 x 61. Even frames are run-length encoded
// and odd ones stored raw.
Bytes makeContainer() {
    std::vector<spritefiles::Entry> entries;
    entries.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const int w = 8 + (i * 37) % 121;  // bytes per row: up to 128, 256 role pixels
        const int h = 8 + (i * 53) % 121;
        Bytes pixels = framePixels(w, h, std::uint32_t(i));
        const bool encoded = i % 2 == 0;
        Bytes payload = encoded ? encodeBciRle(pixels) : pixels;
        // The size passed is that of the unpacked pixels even when the payload is encoded.
        entries.push_back({"frame" + std::to_string(i) + ".bci",
                           spritefiles::bci(std::uint16_t(w), std::uint16_t(h), std::uint32_t(pixels.size()),
                                            encoded ? 1 : 0, payload)});
    }
    return spritefiles::container(entries);
}

bool saveFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so the file is closed even after a short write. Its
    // result matters too, since buffered bytes may only fail to reach the disk at this point.
    return std::fclose(file) == 0 && ok;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng alone, with writePng's settings.
bool plainEncode(const PngImage& image, Bytes& out) {
    // Callers reuse one buffer across images, and appendBytes only ever adds to its end.
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> plte;
    std::vector<png_byte> alpha;
    for (const auto& entry : image.palette) {
        plte.push_back({entry[0], entry[1], entry[2]});
        alpha.push_back(entry[3]);
    }
    while (!alpha.empty() && alpha.back() == 255) alpha.pop_back();
    std::vector<png_bytep> rows(image.height);
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(&image.pixels[std::size_t(y) * image.width]);
    // libpng reports errors by jumping back here. The vectors above are built before this point,
    // so the jump skips no destructor and they are released on the normal return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte.data(), int(plte.size()));
    // PNG treats palette entries beyond the end of tRNS as opaque, so trailing 255s were dropped:
    // alphas 0, 128, 255, 255 are written as 0, 128. With every entry opaque the chunk is left
    // out.
    if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct Reader {
    const Bytes* bytes;
    std::size_t at;
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // Comparing with the bytes left avoids an overflowing sum, and at never passes the size.
    // png_error doesn't return: it jumps to the setjmp in plainDecode, so the copy below can't run
    // past the end.
    if (length > reader->bytes->size() - reader->at) png_error(png, "truncated");
    std::copy_n(reader->bytes->data() + reader->at, length, out);
    reader->at += length;
}

// libpng alone: the indices of an 8-bit palette PNG, row by row.
bool plainDecode(const Bytes& bytes, Bytes& pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&bytes, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, readBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // One byte per pixel is enough because the input is 8-bit palette data and no libpng
    // transformation is requested.
    pixels.resize(std::size_t(width) * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = &pixels[std::size_t(y) * width];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char pattern[] = "/tmp/bench_fsa.XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the path is copied only
    // afterwards.
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const Bytes bytes = makeContainer();
    const std::string source = dir + "/frames.fsa";
    if (!saveFile(source, bytes)) return 1;
    std::printf("%d frames, %zu bytes in %s\n", kFrames, bytes.size(), dir.c_str());

    FsaContainer container;
    std::string error;
    if (!readFsaContainer(bytes, container, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The role images are expanded before any timing, so the libpng side pays only for encoding
    // and writing, while the export command starts from the container's path.
    std::vector<PngImage> images(container.frames.size());
    std::vector<std::string> names(container.frames.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        expandRoleImage(container.frames[i], authoringRolePalette(), images[i]);
        names[i] = frameFileName(i, container.frames[i]);
    }

    // Shared by all four timed lambdas. Each puts its work before && ok, so an earlier failure is
    // remembered without skipping later work and distorting the times.
    bool ok = true;
    // fsa export writes its frames quietly; only its summary line reaches the output.
    const std::string exported = dir + "/export";
    const std::string plainFolder = dir + "/plain";
    Timed exportRun{exported, [&] {
                        ToolArgs args = {source, exported};
                        ok = runFsaExport(args) == 0 && ok;
                    }};
    Timed encodeRun{plainFolder, [&] {
                        Bytes png;
                        for (std::size_t i = 0; i < images.size(); ++i) {
                            ok = plainEncode(images[i], png) && saveFile(plainFolder + "/" + names[i], png) &&
                                 ok;
                        }
                    }};
    bestOfAlternating(5, exportRun, encodeRun);
    report("fsa export", exportRun.best, "libpng encode + write", encodeRun.best, 1.2);

    const std::string rebuilt = dir + "/rebuilt/frames.fsa";
    Timed importRun{dir + "/rebuilt", [&] {
                        ToolArgs args = {exported, rebuilt};
                        ok = runFsaImport(args) == 0 && ok;
                    }};
    // Decoding writes nothing. The folder is there only because the timing loop empties and
    // creates one for each side.
    Timed decodeRun{dir + "/decoded", [&] {
                        Bytes png, pixels;
                        for (const std::string& name : names) {
                            ok = readFileBytes(exported + "/" + name, png) && plainDecode(png, pixels) && ok;
                        }
                    }};
    bestOfAlternating(5, importRun, decodeRun);
    report("fsa import", importRun.best, "read + libpng decode", decodeRun.best, 1.2);

    Bytes back;
    // Must run before the temporary folder is removed, since the rebuilt file lives inside it.
    ok = readFileBytes(rebuilt, back) && back == bytes && ok;
    std::filesystem::remove_all(dir);
    if (!ok) std::fprintf(stderr, "bench_fsa: a run failed or the rebuilt container differs\n");
    return ok ? 0 : 1;
}
