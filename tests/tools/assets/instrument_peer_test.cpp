// Outside programs read what qb_assets instrument writes: soxi and Python's wave module its samples,
// pngcheck and a PNG reader in Python (zlib and struct only) its icons. They confirm the outputs;
// the expected values come from the tool's own description of them.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_fixtures.h"
#include "tool_harness.h"
#include "tools/assets/png_image.h"

namespace {

using assets_test::runProgram;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;

// Width, height, bit depth, colour type and the first and last pixel of an 8-bit RGBA PNG.
constexpr const char* pngReader = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat = 8, b''
while at < len(data):
    size, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + size]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT':
        idat += body
    at += 12 + size
raw, stride, rows, prior = zlib.decompress(idat), width * 4, [], None
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    up = prior or bytearray(stride)
    for i in range(stride):
        left = line[i - 4] if i >= 4 else 0
        corner = up[i - 4] if i >= 4 else 0
        if kind == 1: line[i] = (line[i] + left) & 255
        elif kind == 2: line[i] = (line[i] + up[i]) & 255
        elif kind == 3: line[i] = (line[i] + (left + up[i]) // 2) & 255
        elif kind == 4:
            p = left + up[i] - corner
            pa, pb, pc = abs(p - left), abs(p - up[i]), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up[i] if pb <= pc else corner)) & 255
    rows.append(line)
    prior = line
print(width, height, depth, colour, tuple(rows[0][:4]), tuple(rows[-1][-4:]))
)";

// One run covers both sample paths: C4V1 has to be resampled and D4V1 can keep its rate. The
// supplied picture is wider than it is tall, so the icons also show that it is fitted to a square.
TEST(InstrumentPeers, SamplesAndIconsReadBackOutside) {
    ScratchFolder folder;
    std::vector<int> stereo;
    // 2205 frames at 22050 Hz last 0.1 s and become 4800 frames at 48000 Hz. The right channel is
    // silent, and the output must still have two channels.
    for (int i = 0; i < 2205; ++i) stereo.insert(stereo.end(), {int(9000 * std::sin(0.03 * i)), 0});
    writeFile(folder / "src/C4V1.wav", audio_fixture::wav16(2, 22050, stereo));
    writeFile(folder / "src/D4V1.wav", audio_fixture::wav16(1, 44100, std::vector<int>(4410, 1000)));
    // 200 x 100: the left half opaque red, the right half transparent.
    PngImage picture;
    picture.width = 200;
    picture.height = 100;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            const bool left = x < 100;
            // The transparent half carries a faint red of 7. Its pixels must end up as four zeros,
            // so colour hidden under alpha 0 may not leak into the icon.
            picture.pixels.insert(picture.pixels.end(),
                                  {std::uint8_t(left ? 250 : 7), 0, 0, std::uint8_t(left ? 255 : 0)});
        }
    }
    Bytes png;
    std::string error;
    ASSERT_TRUE(writePng(picture, png, error)) << error;
    writeFile(folder / "icon.png", png);
    const std::string ov = folder / "ov";
    auto r = runTool({"instrument", "new", ov, "Zap", "--kind", "chord", "--samples", folder / "src",
                      "--icon", folder / "icon.png", "--znarc", QB_ASSETS_INSTRUMENT_ARCHIVE});
    ASSERT_EQ(r.status, 0) << r.err;

    const struct {
        // The values are strings because they are compared with printed output. Frame counts are
        // 0.1 s at the output rate: 4800 and 4410.
        const char* key;
        const char *rate, *channels, *frames;
    } samples[] = {{"C4V1", "48000", "2", "4800"}, {"D4V1", "44100", "1", "4410"}};
    for (const auto& c : samples) {
        const std::string path = ov + "/Trundel/sounds/multisampled/mods_zap/" + c.key + ".wav";
        // The soxi options ask in turn for the rate, channel count, bits per sample and encoding.
        // Each answer is one line, hence the newline added to the expected text.
        EXPECT_EQ(runProgram("soxi", {"-r", path}).out, std::string(c.rate) + "\n") << c.key;
        EXPECT_EQ(runProgram("soxi", {"-c", path}).out, std::string(c.channels) + "\n") << c.key;
        EXPECT_EQ(runProgram("soxi", {"-b", path}).out, "16\n") << c.key;
        EXPECT_EQ(runProgram("soxi", {"-e", path}).out, "Signed Integer PCM\n") << c.key;
        auto py = runProgram("python3",
                             {"-c",
                              "import sys, wave\n"
                              "w = wave.open(sys.argv[1])\n"
                              "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())\n",
                              path});
        // The third number is the sample width in bytes, 2 for 16 bits. For C4V1 the whole line
        // reads "48000 2 2 4800".
        EXPECT_EQ(py.out, std::string(c.rate) + " " + c.channels + " 2 " + c.frames + "\n") << py.err;
    }
    // Each line gives width, height, bit depth 8 and colour type 6, which is RGBA, then the first
    // pixel of the top row and the last pixel of the bottom row. Those corners lie far from the
    // edge between the halves, so blending there can't alter them: pure red on the left, fully
    // zero on the right.
    const struct {
        const char* prefix;
        const char* described;
    } icons[] = {{"Zol_Trundel/", "174 174 8 6 (250, 0, 0, 255) (0, 0, 0, 0)\n"},
                 {"Trundel/", "87 87 8 6 (250, 0, 0, 255) (0, 0, 0, 0)\n"}};
    for (const auto& c : icons) {
        const std::string path =
            ov + "/" + c.prefix + "images/EntityMenu/Icons/Trundel_EntityPacks_Mods_Zap.png";
        // pngcheck verifies the chunk checksums, which the Python reader steps over without
        // looking at them. The reader in turn undoes the row filters and shows real pixel values,
        // so the two checks complement each other.
        auto check = runProgram("pngcheck", {"-q", path});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        auto read = runProgram("python3", {"-c", pngReader, path});
        EXPECT_EQ(read.out, c.described) << read.err;
    }
}

}  // namespace
