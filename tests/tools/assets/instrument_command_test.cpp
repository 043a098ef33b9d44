// qb_assets instrument, run as a modder would on a packed fixture archive: the checks and their
// order, the files of a new instrument, replacing one, and the overlay's menu and listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio_fixtures.h"
#include "tool_harness.h"
#include "tools/assets/png_image.h"
#include "tools/assets/wav_codec.h"

namespace {

namespace fs = std::filesystem;
using assets_test::readFile;
using assets_test::readText;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;
using audio_fixture::wav16;

// Path of the packed fixture archive, handed in as a macro. Tests that need game data pass it
// through --znarc; those that need it to be absent pass /nonexistent/game.znarc instead.
const std::string archive = QB_ASSETS_INSTRUMENT_ARCHIVE;
// The exact text the tool puts at the end of the overlay's menu file. It is compared byte for
// byte, so a change to the generated wording has to be made here as well. The patch test also
// relies on the start of the first line, which is where it cuts an older hook off.
const std::string hookLines =
    "// --- qb_assets mod menu (generated; regenerate with `qb_assets instrument menu`)\n"
    "GameMonkeyScript.loadScript(\"Trundel/Mods/MenuAdditions.gm\");\n";

// Expected outputs too long to write inline. Callers add a newline after the usage text, because
// the tool's message ends with one more than the golden string holds.
std::string golden(const std::string& name) {
    return readText("golden/" + name);
}

// The list is taken by value, so putting the subcommand in front leaves the caller's case table
// untouched.
std::vector<std::string> instrument(std::vector<std::string> args) {
    args.insert(args.begin(), "instrument");
    return args;
}

// A 0.1 s tone of the given layout.
Bytes tone(std::uint16_t channels, std::uint32_t rate) {
    // Frames are interleaved and each channel of a frame gets the same value. The frame count is
    // rate / 10, so 22050 Hz gives 2205 frames and 44100 Hz gives 4410; that is why the reports
    // below read 0.100 s. The amplitude of 8000 stays well inside 16 bits.
    std::vector<int> values;
    for (std::uint32_t i = 0; i < rate / 10; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) values.push_back(int(8000 * std::sin(0.05 * i)));
    }
    return wav16(channels, rate, values);
}

// Every regular file under the folder, relative and sorted.
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> files;
    // The directory iterator would throw on a missing folder, so absence counts as an empty list.
    // Empty directories don't show up either, because only regular files are collected.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    }
    // Directory iteration has no specified order. Sorting by bytes puts capitals before small
    // letters, so expected lists have Trundel/Mods ahead of Trundel/images.
    std::sort(files.begin(), files.end());
    return files;
}

// Decodes a written sample with the project's own codec and checks the 16-bit depth on the way.
// EXPECT is used because ASSERT cannot return from a function with a result; after a failed read
// the caller still gets the AudioData and its own checks run too.
AudioData readBack(const std::string& path) {
    Bytes bytes = readFile(path);
    WavInfo info;
    AudioData audio;
    std::string error;
    EXPECT_TRUE(readWav(bytes.data(), bytes.size(), info, &audio, error)) << path << ": " << error;
    EXPECT_EQ(info.bitsPerSample, 16) << path;
    return audio;
}

// One colour repeated over the whole picture, so scaling must leave that colour unchanged and a
// test can check a pixel exactly. The picture is opaque only if the caller passes 255 as the
// fourth byte.
Bytes opaquePng(std::int32_t width, std::int32_t height, std::array<std::uint8_t, 4> colour) {
    PngImage image;
    image.width = width;
    image.height = height;
    for (std::int32_t i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(writePng(image, bytes, error)) << error;
    return bytes;
}

// Several rows break more than one rule, and the expected message shows which check comes first:
// my-bass also lacks --kind, yet NAME is reported. The rows share one overlay path that must not
// exist after any run, so a refusal may not leave even an empty folder behind.
TEST(InstrumentNew, ChecksRunInOrderBeforeAnythingIsWritten) {
    ScratchFolder folder;
    const std::string s = folder.path() + "/s";
    writeFile(s + "/ok/C4V1.wav", tone(1, 44100));
    // C4 has layers V1 and V2 but D4 has only V1. The highest layer found sets the range for all
    // roots, so D4 is reported as lacking V2.
    for (const char* name : {"C4V1", "C4V2", "D4V1"})
        writeFile(s + "/layers/" + name + ".wav", tone(1, 44100));
    writeFile(s + "/huge/C4V1.wav", tone(1, 44100));
    // This layer number is far beyond a 64-bit integer. The message must quote its digits
    // unchanged, and the complaint falls on C4, which stops at V1 and so lacks V2 first.
    writeFile(s + "/huge/D4V99999999999999999999999.wav", tone(1, 44100));
    writeFile(s + "/none/readme.txt", "x");
    writeFile(s + "/readme.txt", "x");
    // Both names normalise to C4V1. They sit in separate folders because a file system that
    // ignores case would merge them into one file.
    writeFile(s + "/a/C4V1.wav", tone(1, 44100));
    writeFile(s + "/b/c4v1.wav", tone(1, 44100));
    writeFile(s + "/two/x.wav", tone(1, 44100));
    writeFile(s + "/two/y.wav", tone(1, 44100));
    // The RIFF tag is right but the header is cut short after seven bytes, so the failure has to
    // come from parsing and not from the file name, which is valid.
    const Bytes garbage = {'R', 'I', 'F', 'F', 1, 2, 3};
    writeFile(s + "/bad/C4V1.wav", garbage);
    // A well-formed file with zero frames: it decodes, and is then refused for having no audio.
    writeFile(s + "/silent/C4V1.wav", wav16(1, 44100, {}));
    writeFile(s + "/bad.png", "not a picture");
    WavInfo info;
    std::string wavError;
    // The expected text for the bad sample is taken from the codec itself, so rewording a codec
    // message doesn't break this test. The run stops here if the bytes are accepted, since
    // wavError would then hold nothing to compare with.
    ASSERT_FALSE(readWav(garbage.data(), garbage.size(), info, nullptr, wavError));

    const std::string ov = folder.path() + "/ov";
    const std::string u = golden("instrument_usage.txt");
    const std::vector<std::string> base = {"new", ov, "Zap", "--znarc", archive};
    // Copies the base arguments for each row, so rows can't affect one another. The bass helper
    // goes through it too, after putting a valid --kind in front, for the checks that come after
    // the kind.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::string kindBass[] = {"--kind", "bass"};
    auto bass = [&](std::vector<std::string> more) {
        more.insert(more.begin(), std::begin(kindBass), std::end(kindBass));
        return with(more);
    };
    // The err texts leave out the first "qb_assets: ", which the loop adds. A row that expects two
    // messages, such as the one for -x, therefore spells out the second prefix itself.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"new"}, "instrument new needs OVERLAY NAME\n" + u + "\n"},
        {{"new", ov, "--kind", "bass"}, "instrument new needs OVERLAY NAME\n" + u + "\n"},
        {{"new", ov, "-x"}, "unknown option -x\nqb_assets: instrument new needs OVERLAY NAME\n" + u + "\n"},
        {{"new", ov, "Zap", "--znarc"}, "--znarc needs a value\n"},
        {{"new", ov, "9lives", "--kind", "bass", s + "/ok"},
         "NAME must be letters and digits, starting with a letter: 9lives\n"},
        {{"new", ov, "my-bass"}, "NAME must be letters and digits, starting with a letter: my-bass\n"},
        {{"new", ov, ""}, "NAME must be letters and digits, starting with a letter: \n"},
        {with({"--samples", s + "/ok"}), "--kind is required\n" + u + "\n"},
        {with({"--kind", "perc", "--samples", s + "/ok"}), "unknown --kind perc\n"},
        {bass({}), "--samples is required\n"},
        {bass({"--samples", s + "/ok", "--fixed-pitch", "--pitched"}),
         "--fixed-pitch and --pitched are exclusive\n"},
        {bass({"--samples", s + "/ok", "--rate", "22050"}), "--rate must be 44100 or 48000\n"},
        {bass({"--samples", s + "/ok", "--label", "a\"b"}),
         "--label/--section/--musician must be non-empty without quotes, backslashes or control "
         "characters\n"},
        {bass({"--samples", s + "/ok", "--section", "a\\"}),
         "--label/--section/--musician must be non-empty without quotes, backslashes or control "
         "characters\n"},
        {bass({"--samples", s + "/ok", "--musician="}),
         "--label/--section/--musician must be non-empty without quotes, backslashes or control "
         "characters\n"},
        {bass({"--samples", s + "/ok", "--mixer-from", "X\"); evil(\""}),
         "--mixer-from must be a type name of letters, digits and underscores: X\"); evil(\"\n"},
        // Arguments after NAME are samples, the last one first.
        {bass({s + "/x.wav", s + "/y.wav"}), "no such sample file or folder: " + s + "/y.wav\n"},
        {bass({"--samples", s + "/none"}), "no .wav samples found\n"},
        {bass({"--samples", s + "/readme.txt"}), s + "/readme.txt: name must be <Note>[s]<Octave>V<Vel>.wav "
                                                     "(for example C4V1.wav, Fs2V1.wav); or pass one "
                                                     "file with --root NOTE\n"},
        {bass({"--samples", s + "/a", "--samples", s + "/b"}), "two samples map to C4V1.wav\n"},
        {bass({"--samples", s + "/two", "--root", "C4"}), "--root takes exactly one sample file\n"},
        {bass({"--samples", s + "/two/x.wav", "--root", "H2"}),
         "--root must be a note such as C4 or Fs3: H2\n"},
        {bass({"--samples", s + "/layers"}), "root D4 lacks velocity layer V2 (every root needs V1..V2)\n"},
        {bass({"--samples", s + "/huge"}),
         "root C4 lacks velocity layer V2 (every root needs V1..V99999999999999999999999)\n"},
        {bass({"--samples", s + "/bad"}), s + "/bad/C4V1.wav: " + wavError + "\n"},
        {bass({"--samples", s + "/silent"}), s + "/silent/C4V1.wav: no audio\n"},
        {bass({"--samples", s + "/ok", "--mixer-from", "Unknown"}), "no mixer.dat entry for Unknown\n"},
        {bass({"--samples", s + "/ok", "--volume", "1.5"}), "--volume must be 0..1\n"},
        {bass({"--samples", s + "/ok", "--gate", "-1"}), "--gate must be >= 0\n"},
        {bass({"--samples", s + "/ok", "--icon", s + "/bad.png"}), s + "/bad.png: not a PNG\n"},
        {bass({"--samples", s + "/ok", "--icon", s + "/missing.png"}),
         s + "/missing.png: No such file or directory\n"},
        {{"new", ov, "Zap", "--znarc", "/nonexistent/game.znarc", "--kind", "bass", "--samples", s + "/ok",
          "--mixer-from", "X"},
         "cannot read Trundel/mixer.dat: failed to mount ZNARC: /nonexistent/game.znarc\n"},
    };
    for (const auto& c : cases) {
        auto r = runTool(instrument(c.args));
        // The opening of the message identifies the row in a failure; substr accepts texts shorter
        // than 40 characters.
        const std::string label = c.err.substr(0, 40);
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(r.err, "qb_assets: " + c.err) << label;
        EXPECT_FALSE(fs::exists(ov)) << label;
    }
}

TEST(InstrumentNew, WritesSamplesScriptIconsAndMenu) {
    ScratchFolder folder;
    const std::string src = folder / "src", ov = folder / "ov";
    // With no --rate given, 22050 Hz is neither of the two accepted output rates and is resampled
    // to 48000: 2205 frames become 4800. The 44100 Hz file below keeps its rate.
    writeFile(src + "/C4V1.wav", tone(1, 22050));
    // Small letters, a sharp sign and a capital extension in one name; the output must be
    // Fs4V1.wav.
    writeFile(src + "/f#4v1.WAV", tone(2, 44100));
    // A dot file and a text file inside a sample folder are passed over without a message. The
    // same kind of text file named directly as a sample is an error, as the check table above
    // shows.
    writeFile(src + "/.C4V2.wav", tone(1, 44100));
    writeFile(src + "/readme.txt", "x");
    // Six channels in, one channel out, while the stereo file stays stereo. This sample is also
    // given as a bare argument next to a --samples folder, so both ways of naming input are merged
    // into one instrument.
    writeFile(folder / "extra/D4V1.wav", tone(6, 48000));
    auto r = runTool(instrument({"new", ov, "Zap", "--kind", "bass", "--samples", src,
                                 folder / "extra/D4V1.wav", "--znarc", archive}));
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    // Lines come in the order of the output names, not of the arguments, so D4V1 from the second
    // source lands between the two files of the first. The output is on the left, the source on
    // the right.
    EXPECT_EQ(r.out,
              "  C4V1.wav <- C4V1.wav (1 ch, 48000 Hz, 0.100 s)\n"
              "  D4V1.wav <- D4V1.wav (1 ch, 48000 Hz, 0.100 s)\n"
              "  Fs4V1.wav <- f#4v1.WAV (2 ch, 44100 Hz, 0.100 s)\n"
              "wrote " +
                  ov +
                  "/Trundel/EntityPacks/Mods/Zap.gm (Trundel_EntityPacks_Mods_Zap, 3 sample(s), "
                  "scale pitch)\n"
                  "menu: 1 instrument(s) in 1 section(s)\n");
    // The listing is complete, so a leftover temporary file would fail the test as surely as a
    // missing output. The sound folder uses the name in small letters, mods_zap, while the script
    // keeps Zap.
    const std::vector<std::string> expected = {
        "Trundel/EntityMenuContents_AddedAll.gm",
        "Trundel/EntityPacks/Mods/Zap.gm",
        "Trundel/Mods/MenuAdditions.gm",
        "Trundel/images/EntityMenu/Icons/Trundel_EntityPacks_Mods_Zap.png",
        "Trundel/sounds/multisampled/mods_zap/C4V1.wav",
        "Trundel/sounds/multisampled/mods_zap/D4V1.wav",
        "Trundel/sounds/multisampled/mods_zap/Fs4V1.wav",
        "Zol_Trundel/images/EntityMenu/Icons/Trundel_EntityPacks_Mods_Zap.png",
    };
    EXPECT_EQ(filesUnder(ov), expected);
    EXPECT_EQ(readText(ov + "/Trundel/EntityPacks/Mods/Zap.gm"), golden("instrument_zap.gm"));
    EXPECT_EQ(readText(ov + "/Trundel/Mods/MenuAdditions.gm"), golden("instrument_menu.gm"));
    EXPECT_EQ(readText(ov + "/Trundel/EntityMenuContents_AddedAll.gm"),
              readText("fixtures/instrument/Trundel/EntityMenuContents_AddedAll.gm") + "\n" + hookLines);
    // Without --icon, the retail HillsBass pictures are copied under the new type's name. The
    // comparison is of raw bytes, so decoding and encoding them again would fail even if the
    // pixels matched.
    for (const char* prefix : {"Trundel/", "Zol_Trundel/"}) {
        const std::string icon = std::string(prefix) + "images/EntityMenu/Icons/";
        EXPECT_EQ(readFile(ov + "/" + icon + "Trundel_EntityPacks_Mods_Zap.png"),
                  readFile("fixtures/instrument/" + icon + "Trundel_EntityPacks_HillsBass.png"));
    }
    // Frame counts follow from 0.1 s at the output rate: 48000 gives 4800 and 44100 gives 4410.
    const struct {
        const char* key;
        int rate;
        std::size_t channels, frames;
    } samples[] = {{"C4V1", 48000, 1, 4800}, {"D4V1", 48000, 1, 4800}, {"Fs4V1", 44100, 2, 4410}};
    for (const auto& c : samples) {
        AudioData audio = readBack(ov + "/Trundel/sounds/multisampled/mods_zap/" + c.key + ".wav");
        EXPECT_EQ(audio.sampleRate, c.rate) << c.key;
        EXPECT_EQ(audio.channelCount(), c.channels) << c.key;
        EXPECT_EQ(audio.frameCount(), c.frames) << c.key;
    }

    // A second NAME of another case would share the sound folder; it is refused, --force or not.
    auto twin = runTool(
        instrument({"new", ov, "ZAP", "--kind", "bass", "--samples", src, "--force", "--znarc", archive}));
    EXPECT_EQ(twin.status, 1);
    EXPECT_EQ(twin.err, "qb_assets: " + ov +
                            "/Trundel/EntityPacks/Mods/Zap.gm differs from ZAP only in case; both "
                            "would use the sound folder " +
                            ov + "/Trundel/sounds/multisampled/mods_zap\n");
    // The same file names as before the refused run: no ZAP script and no extra samples have
    // appeared.
    EXPECT_EQ(filesUnder(ov), expected);
}

// The source is already 48000 Hz, so the default keeps it and only an explicit --rate 44100
// changes it. The kind decides the pitch mode, kick fixed and percussion scaled, unless --pitched
// or --fixed-pitch overrides it. The rows also cover kinds in other letter cases and the
// --rate=VALUE form.
TEST(InstrumentNew, RateOptionAndPitchChoice) {
    ScratchFolder folder;
    writeFile(folder / "C4V1.wav", tone(2, 48000));
    const struct {
        std::vector<std::string> options;
        std::string sampleLine, pitch;
    } cases[] = {
        {{"--kind", "KICK"}, "  C4V1.wav <- C4V1.wav (2 ch, 48000 Hz, 0.100 s)\n", "fixed"},
        {{"--kind", "kick", "--pitched", "--rate", "44100"},
         "  C4V1.wav <- C4V1.wav (2 ch, 44100 Hz, 0.100 s)\n",
         "scale"},
        {{"--kind", "bass", "--fixed-pitch", "--rate=48000"},
         "  C4V1.wav <- C4V1.wav (2 ch, 48000 Hz, 0.100 s)\n",
         "fixed"},
        {{"--kind", "Percussion"}, "  C4V1.wav <- C4V1.wav (2 ch, 48000 Hz, 0.100 s)\n", "scale"},
    };
    int run = 0;
    for (const auto& c : cases) {
        // A fresh overlay for each row; in a shared one the second run would be refused because
        // Zap.gm exists.
        const std::string ov = folder / ("ov" + std::to_string(run++));
        std::vector<std::string> args = {"new",     ov,     "Zap", "--samples", folder / "C4V1.wav",
                                         "--znarc", archive};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = runTool(instrument(args));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.sampleLine)) << r.out;
        EXPECT_NE(r.out.find(", 1 sample(s), " + c.pitch + " pitch)\n"), std::string::npos) << r.out;
        const std::string script = readText(ov + "/Trundel/EntityPacks/Mods/Zap.gm");
        // Compares two truth values, so the script must mention isIgnoringPitch when the pitch is
        // fixed and must not mention it when it is scaled.
        EXPECT_EQ(script.find("isIgnoringPitch") != std::string::npos, c.pitch == "fixed");
    }
}

TEST(InstrumentNew, ForceReplacesAndAFailedWriteKeepsThePreviousInstrument) {
    ScratchFolder folder;
    const std::string ov = folder / "ov";
    const std::string sounds = ov + "/Trundel/sounds/multisampled/mods_zap";
    const std::string script = ov + "/Trundel/EntityPacks/Mods/Zap.gm";
    const std::string icons = "images/EntityMenu/Icons/Trundel_EntityPacks_Mods_Zap.png";
    writeFile(folder / "one/C4V1.wav", tone(1, 44100));
    writeFile(folder / "one/C4V2.wav", tone(1, 44100));
    writeFile(folder / "two/D4V1.wav", tone(1, 48000));
    // Not a WAV. If the run without --force got as far as reading samples, its message would be
    // about this file and not about the existing script.
    writeFile(folder / "bad/C4V1.wav", "junk");
    writeFile(folder / "pic.png", opaquePng(3, 5, {9, 8, 7, 255}));
    // A file the tool did not make, placed in the sound folder before the first run. It has to
    // survive the first write as well as the forced replacement.
    writeFile(sounds + "/notes.txt", "kept");
    auto first = runTool(instrument({"new", ov, "Zap", "--kind", "bass", "--samples", folder / "one",
                                     "--icon", folder / "pic.png", "--znarc", archive}));
    ASSERT_EQ(first.status, 0) << first.err;
    // State of the overlay after the first run, compared later with what the blocked run leaves
    // behind.
    const std::vector<std::string> before = filesUnder(ov);
    const std::string firstScript = readText(script);
    PngImage big;
    std::string error;
    // A 3 x 5 picture comes out as a 174 x 174 square, and its single colour must pass through the
    // scaling unchanged.
    ASSERT_TRUE(readPng(readFile(ov + "/Zol_Trundel/" + icons), big, error)) << error;
    EXPECT_EQ(big.width, 174);
    EXPECT_EQ(big.height, 174);
    EXPECT_EQ(std::vector<std::uint8_t>(big.pixels.begin(), big.pixels.begin() + 4),
              (std::vector<std::uint8_t>{9, 8, 7, 255}));

    // Without --force the script's presence stops the run before any sample is read.
    auto again = runTool(
        instrument({"new", ov, "Zap", "--kind", "bass", "--samples", folder / "bad", "--znarc", archive}));
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "qb_assets: " + script + " exists; pass --force to replace it\n");

    // A new file that cannot be put in place leaves the previous instrument as it was.
    fs::create_directories(script + ".tmp/blocker");
    // The directory made above occupies the path where the tool writes its temporary script, and
    // it isn't empty, so a plain remove can't clear it. The write therefore fails after the new
    // samples have been accepted.
    auto blocked = runTool(instrument(
        {"new", ov, "Zap", "--kind", "snare", "--samples", folder / "two", "--force", "--znarc", archive}));
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "qb_assets: cannot write " + script + ".tmp\n");
    // The obstacle has to go before the forced run below, which needs the same temporary path.
    fs::remove_all(script + ".tmp");
    // The old samples and icons are still listed, D4V1.wav from the failed run is not, and the
    // script text is unchanged.
    EXPECT_EQ(filesUnder(ov), before);
    EXPECT_EQ(readText(script), firstScript);

    auto forced = runTool(instrument(
        {"new", ov, "Zap", "--kind", "snare", "--samples", folder / "two", "--force", "--znarc", archive}));
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.out.find("note: no retail HillsSnare icon; the toolbox shows the label\n"),
              std::string::npos);
    // Replacement also removes what the new instrument lacks. C4V1 and C4V2 are gone because the
    // new set holds only D4V1, and the icons are gone because the fixture has no HillsSnare
    // picture to put in their place.
    EXPECT_EQ(filesUnder(ov), (std::vector<std::string>{
                                  "Trundel/EntityMenuContents_AddedAll.gm",
                                  "Trundel/EntityPacks/Mods/Zap.gm",
                                  "Trundel/Mods/MenuAdditions.gm",
                                  "Trundel/sounds/multisampled/mods_zap/D4V1.wav",
                                  "Trundel/sounds/multisampled/mods_zap/notes.txt",
                              }));
    EXPECT_NE(readText(script).find("Trundel/EntityPacks/BaseSnarePlant.gm"), std::string::npos);
}

// The samples and script come first and the menu last, so a lost archive gives status 1 with a
// usable instrument on disk. Mixer and icon lookups only print a note here. An explicit
// --mixer-from is stricter: in the check table it fails the run when the archive is missing.
TEST(InstrumentNew, WithoutGameDataTheInstrumentIsWrittenButTheMenuFails) {
    ScratchFolder folder;
    const std::string ov = folder / "ov";
    writeFile(folder / "C4V1.wav", tone(1, 44100));
    auto r = runTool(instrument({"new", ov, "Zap", "--kind", "bass", "--samples", folder / "C4V1.wav",
                                 "--znarc", "/nonexistent/game.znarc"}));
    EXPECT_EQ(r.status, 1);
    // The report ends with the "wrote" line. There is no "menu:" line, since that step failed and
    // reported on stderr.
    EXPECT_EQ(r.out,
              "  C4V1.wav <- C4V1.wav (1 ch, 44100 Hz, 0.100 s)\n"
              "note: no mixer.dat entry for Trundel_EntityPacks_HillsBass; using volume 0.6\n"
              "note: no retail HillsBass icon; the toolbox shows the label\n"
              "wrote " +
                  ov +
                  "/Trundel/EntityPacks/Mods/Zap.gm (Trundel_EntityPacks_Mods_Zap, 1 sample(s), "
                  "scale pitch)\n");
    EXPECT_EQ(r.err,
              "qb_assets: cannot read retail Trundel/EntityMenuContents_AddedAll.gm: failed to mount ZNARC: "
              "/nonexistent/game.znarc\n");
    const std::string script = readText(ov + "/Trundel/EntityPacks/Mods/Zap.gm");
    // After the type and channel 0 come six values in the order the script's own comment lists:
    // four zeros for gate and pan, then 0.6 as both minimum and maximum volume, matching the
    // fallback in the note.
    EXPECT_TRUE(
        script.ends_with("// Mixer settings:\n"
                         "// channel 0 is gameplay, 99 the editor preview; values are\n"
                         "// gateSteps, gateStepsRand, minPan, maxPan, minVol, maxVol.\n"
                         "ENTITYBASE_SetMixerData(MIXER_AUTO_ID_START + ENTITY_GetType("
                         "\"Trundel_EntityPacks_Mods_Zap\"), 0, 0.000000, 0.000000, 0.000000, 0.000000, "
                         "0.600000, 0.600000);\n"))
        << script;
    EXPECT_EQ(filesUnder(ov), (std::vector<std::string>{"Trundel/EntityPacks/Mods/Zap.gm",
                                                        "Trundel/sounds/multisampled/mods_zap/C4V1.wav"}));
}

// The opening of a generated script. These two lines are enough for list and menu to recognise an
// instrument, so the tests need no script body. Callers start the attributes with a space.
std::string header(const std::string& attributes) {
    return "// Generated by qb_assets instrument new; edit freely.\n// qb_assets-menu:" + attributes + "\n";
}

TEST(InstrumentMenu, ListsAndRegeneratesFromTheOverlayScripts) {
    ScratchFolder folder;
    const std::string ov = folder / "ov";
    const std::string mods = ov + "/Trundel/EntityPacks/Mods/";
    writeFile(mods + "Bass.gm", header(" type=\"T_Bass\" label=\"Bass\" section=\"S2\" musician=\"Ann\""));
    // The label stands before the type and there is no musician: the order of attributes is free
    // and the musician is optional.
    writeFile(mods + "Zed.gm", header(" label=\"Zed\" type=\"T_Zed\" section=\"S1\""));
    writeFile(mods + "alpha.gm", header(" type=\"T_alpha\" label=\"alpha\" section=\"S2\" musician=\"Bob\""));
    // Its header is valid, but the capital extension keeps it out of the listing.
    writeFile(mods + "Extra.GM", header(" type=\"T_Extra\" label=\"Extra\" section=\"S1\""));
    // This script and the four after it each have one header defect: no section, an empty label, a
    // backslash in the label, a space in the type, a control character in the label. They are left
    // out without a message and the status stays 0.
    writeFile(mods + "NoSection.gm", header(" type=\"T_No\" label=\"No\""));
    writeFile(mods + "EmptyLabel.gm", header(" type=\"T_Empty\" label=\"\" section=\"S1\""));
    writeFile(mods + "Slash.gm", header(" type=\"T_Slash\" label=\"back\\\" section=\"S1\""));
    writeFile(mods + "Spaced.gm", header(" type=\"T Spaced\" label=\"Spaced\" section=\"S1\""));
    writeFile(mods + "Control.gm", header(" type=\"T_Control\" label=\"a\rb\" section=\"S1\""));

    auto list = runTool(instrument({"list", ov}));
    EXPECT_EQ(list.status, 0) << list.err;
    // Scripts are taken in byte order of their names, so alpha comes after Zed.
    EXPECT_EQ(list.out,
              "T_Bass  label \"Bass\"  section \"S2\"\n"
              "T_Zed  label \"Zed\"  section \"S1\"\n"
              "T_alpha  label \"alpha\"  section \"S2\"\n");

    auto menu = runTool(instrument({"menu", ov, "--znarc", archive}));
    EXPECT_EQ(menu.status, 0) << menu.err;
    EXPECT_EQ(menu.out, "menu: 3 instrument(s) in 2 section(s)\n");
    const std::string hookPath = ov + "/Trundel/EntityMenuContents_AddedAll.gm";
    const std::string menuPath = ov + "/Trundel/Mods/MenuAdditions.gm";
    const std::string hook = readText(hookPath), script = readText(menuPath);
    // Bass and alpha share section S2 but name different musicians. Bass.gm opens the section with
    // Ann, alpha.gm is read later, and its Bob is what the section shows; Bass still stands first
    // among the items.
    EXPECT_NE(script.find(
                  "sectionName = \"S2\",\n        albumName = \"S2\",\n        musicianName = { _(\"Music by "
                  "%1\"), \"Bob\" },\n        items = {\n            { label = \"Bass\""),
              std::string::npos)
        << script;
    // Sections keep the order in which scripts first name them, not alphabetical order: Bass
    // brings in S2 before Zed brings in S1.
    EXPECT_LT(script.find("\"S2\""), script.find("\"S1\""));
    // A second run must give identical files. Appending to the overlay's own copy would stack
    // another hook at the end each time.
    auto twice = runTool(instrument({"menu", ov, "--znarc", archive}));
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(readText(hookPath), hook);
    EXPECT_EQ(readText(menuPath), script);

    // A patch whose menu text already carries a hook gives the same single hook.
    auto patched =
        runTool(instrument({"menu", ov, "--znarc", archive, "--patch", QB_ASSETS_INSTRUMENT_PATCH}));
    EXPECT_EQ(patched.status, 0) << patched.err;
    // The patch's menu text replaces the one from the archive. Its old hook is cut off at the
    // marker and the current one appended, so the expected text is the part before the marker plus
    // hookLines.
    const std::string patchText =
        readText("fixtures/instrument_patch/Trundel/EntityMenuContents_AddedAll.gm");
    EXPECT_EQ(readText(hookPath),
              patchText.substr(0, patchText.find("// --- qb_assets mod menu")) + hookLines);

    // Without game data both files stay as they were.
    runTool(instrument({"menu", ov, "--znarc", archive}));
    // The run just above rebuilt the menu without the patch, so both files again match the texts
    // saved earlier and can be compared with them after this failure.
    auto lost = runTool(instrument({"menu", ov, "--znarc", "/nonexistent/game.znarc"}));
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.err,
              "qb_assets: cannot read retail Trundel/EntityMenuContents_AddedAll.gm: failed to mount "
              "ZNARC: /nonexistent/game.znarc\n");
    EXPECT_EQ(readText(hookPath), hook);
    EXPECT_EQ(readText(menuPath), script);

    // The last instrument gone, both menu files go, with no game data needed.
    fs::remove_all(mods);
    auto empty = runTool(instrument({"menu", ov, "--znarc", "/nonexistent/game.znarc"}));
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "no mod instruments in " + ov + "; removed the overlay menu\n");
    // This shows that no files are left; emptied folders would not appear in the listing.
    EXPECT_EQ(filesUnder(ov), std::vector<std::string>{});
    EXPECT_EQ(runTool(instrument({"list", ov})).out, "");

    // A menu file the user wrote, without the generated hook, is not ours to remove.
    writeFile(hookPath, "global getEntityMenu = function() { return null; };\n");
    writeFile(menuPath, "// old\n");
    EXPECT_EQ(runTool(instrument({"menu", ov})).status, 0);
    // The generated MenuAdditions.gm is removed even with unfamiliar text in it, while the menu
    // contents file without the hook stays. No --znarc is passed, because nothing has to be read
    // from the game.
    EXPECT_EQ(filesUnder(ov), std::vector<std::string>{"Trundel/EntityMenuContents_AddedAll.gm"});
}

// None of the overlays named here exist, and the message is about the arguments, not about a
// missing folder. list takes no options, so --znarc x counts against it, while menu accepts
// --znarc but only one overlay. Unlike the first table, the err texts here include the leading
// prefix.
TEST(InstrumentMenu, ArgumentsAreCountedFirst) {
    const std::string u = golden("instrument_usage.txt");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"list"}, "qb_assets: instrument list needs OVERLAY\n" + u + "\n"},
        {{"list", "ov", "--znarc", "x"}, "qb_assets: instrument list needs OVERLAY\n" + u + "\n"},
        {{"list", "-x"},
         "qb_assets: unknown option -x\nqb_assets: instrument list needs OVERLAY\n" + u + "\n"},
        {{"menu"}, "qb_assets: instrument menu needs OVERLAY\n" + u + "\n"},
        {{"menu", "a", "b", "--znarc", "x"}, "qb_assets: instrument menu needs OVERLAY\n" + u + "\n"},
        {{"menu", "a", "--patch"}, "qb_assets: --patch needs a value\n"},
        {{"help"}, "qb_assets: unknown instrument action 'help'\n" + u + "\n"},
    };
    for (const auto& c : cases) {
        auto r = runTool(instrument(c.args));
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
