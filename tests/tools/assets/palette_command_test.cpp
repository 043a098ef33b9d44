// qb_assets palette, run as a user would: shown ramps, exported files and their count, and the
// colours loader's failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "tool_harness.h"
#include "tools/assets/zlib_codec.h"

namespace {

namespace fs = std::filesystem;
using assets_test::readFile;
using assets_test::readText;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;

const std::string colours = "fixtures/colours/colours.dat";

std::string golden(const std::string& name) {
    return readText("golden/" + name);
}

// Writes 32 bytes per line as 64 hex digits, so a binary file can be compared with a text golden
// and a mismatch can be read.
std::string hexLines(const assets_test::Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        // One condition covers both a full line and the last byte, so input whose length is a
        // multiple of 32 does not end in an extra blank line. 297 bytes give nine full lines and
        // one of nine bytes.
        if (i % 32 == 31 || i + 1 == bytes.size()) out += '\n';
    }
    return out;
}

class PaletteCommand : public testing::Test {
protected:
    // A game archive set in the caller's environment would change what the tool finds. The failure
    // test below expects the message that no archive was found.
    void SetUp() override { unsetenv("QB_ZNARC"); }
    // googletest builds a new fixture object for each test, so files written here are not shared
    // between tests.
    ScratchFolder folder;
};

// Unknown options are reported first and the argument count is still checked afterwards, so one
// run can print both messages. An option that lacks its value ends the run with that message
// alone, without the usage text.
TEST_F(PaletteCommand, UnknownOptionsAreReportedWhateverTheCount) {
    const std::string usage = golden("palette_usage.txt");
    const std::string showNeeds = "qb_assets: palette show needs N\n" + usage + "\n";
    const std::string exportNeeds = "qb_assets: palette export needs OUTDIR\n" + usage + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"show"}, showNeeds},
        {{"show", "3", "--bogus"}, "qb_assets: unknown option --bogus\n" + showNeeds},
        {{"show", "3", "4", "--bogus"}, "qb_assets: unknown option --bogus\n" + showNeeds},
        {{"show", "3", "--pair"}, "qb_assets: unknown option --pair\n" + showNeeds},
        {{"export"}, exportNeeds},
        {{"export", "a", "b"}, exportNeeds},
        {{"export", "--x", "a", "b"}, "qb_assets: unknown option --x\n" + exportNeeds},
        {{"export", "a", "--patch"}, "qb_assets: --patch needs a value\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"palette"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runTool(args);
        // The number of arguments is the label for a failing case; the exact stderr text below
        // tells the rest.
        EXPECT_EQ(r.status, 1) << c.args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// The golden text has the creature line first and the bg line second. Cutting just after the first
// newline gives the expected output for each pair on its own. A pair the scheme lacks, and scheme
// 100, print nothing and still succeed.
TEST_F(PaletteCommand, ShowPrintsEachPairRamp) {
    const std::string all = golden("palette_show_3.txt");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"3"}, all},
        {{"3", "--pair", "creature"}, all.substr(0, all.find('\n') + 1)},
        {{"3", "--pair=bg"}, all.substr(all.find('\n') + 1)},
        {{"3", "--pair", "wall"}, ""},
        {{"100"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"palette", "show", "--colours", colours};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    // Text that is not a number gets the same answer as an absent scheme number and is echoed as
    // typed. Here --colours follows the scheme, while above it comes first, so both orders are
    // covered.
    for (const char* missing : {"99", "abc", "007x"}) {
        auto r = runTool({"palette", "show", missing, "--colours", colours});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("qb_assets: no scheme ") + missing + "\n");
    }
}

TEST_F(PaletteCommand, ExportWritesEveryFileAndCountsThem) {
    std::string out = folder / "palettes";
    auto r = runTool({"palette", "export", out, "--colours", colours});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The 9 counts schemes.json along with the eight .gpl and .ase files. A change to what is
    // exported must keep this number equal to the size of the set below.
    EXPECT_EQ(r.out, "exported 3 scheme(s), 4 named colour(s), 9 palette file(s) to " + out + "\n");

    // Directory iteration has no fixed order, so the paths go into a set. Comparing whole sets
    // also catches files that should not have been written, and generic_string gives forward
    // slashes on any platform.
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) written.insert(fs::relative(entry.path(), out).generic_string());
    }
    const std::set<std::string> expected = {
        "authoring.gpl",          "authoring.ase",          "schemes.json",
        "schemes/3/creature.gpl", "schemes/3/creature.ase", "schemes/3/bg.gpl",
        "schemes/3/bg.ase",       "schemes/10/bg.gpl",      "schemes/10/bg.ase",
    };
    EXPECT_EQ(written, expected);
    for (const char* name : {"authoring.gpl", "schemes/3/creature.gpl", "schemes.json"}) {
        EXPECT_EQ(readText(out + "/" + name), golden(std::string("palette_export/") + name)) << name;
    }
    EXPECT_EQ(hexLines(readFile(out + "/authoring.ase")), golden("authoring_ase.hex"));
    for (const char* name : {"authoring.ase", "schemes/3/bg.ase", "schemes/10/bg.ase"}) {
        // These three files have the same size although they hold different colours.
        EXPECT_EQ(fs::file_size(out + "/" + name), 297u) << name;
    }
}

// The role name becomes part of the output path. From schemes/1 inside the output folder, ../../up
// would land at out/up, so the role is skipped with a message while the export goes on and
// succeeds. The role a/b contains a slash too, but stays inside and simply gets a subfolder.
TEST_F(PaletteCommand, RoleNamesThatWouldLeaveTheFolderAreSkipped) {
    writeFile(folder / "colours.dat",
              "s1_../../up_fill 1 1 1\ns1_../../up_out 0 0 0\ns1_a/b_fill 1 1 1\ns1_a/b_out 0 0 0\n");
    auto r = runTool({"palette", "export", folder / "out", "--colours", folder / "colours.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "skipping unsafe role name ../../up of scheme 1\n");
    // Five files: two authoring files, schemes.json and the two for a/b. The skipped role adds
    // none.
    EXPECT_EQ(r.out,
              "exported 1 scheme(s), 0 named colour(s), 5 palette file(s) to " + (folder / "out") + "\n");
    EXPECT_TRUE(fs::exists(folder / "out/schemes/1/a/b.ase"));
    EXPECT_FALSE(fs::exists(folder / "out/up.gpl"));
    // One level higher than the check above, in case the path were resolved from another starting
    // folder.
    EXPECT_FALSE(fs::exists(folder / "up.gpl"));
}

TEST_F(PaletteCommand, ColoursFailuresAndCompressedColours) {
    writeFile(folder / "bad.dat", "white 1 1 1\n\n\n\n\n\ns3_bg_fill 1 0\n");
    // The same colours compressed with zlib must load without the caller saying that they are
    // compressed.
    writeFile(folder / "packed.dat", zlibCompress(readFile(colours), 9));
    // A regular file in the place of a parent folder makes creating blocker/out fail.
    writeFile(folder / "blocker", "a file where a folder must go");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"show", "3", "--colours", folder / "bad.dat"},
         1,
         "qb_assets: colours.dat line 7: expected <name> <r> <g> <b>\n"},
        {{"show", "3", "--colours", "Trundel/none.dat"},
         1,
         "qb_assets: cannot read Trundel/none.dat (no game archive found; pass --znarc PATH or set "
         "QB_ZNARC)\n"},
        {{"show", "3", "--colours", folder / "packed.dat"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"palette"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runTool(args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err);
    }
    auto blocked = runTool({"palette", "export", folder / "blocker/out", "--colours", colours});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    // rfind with start position 0 is a starts-with test. The text after the colon is left open and
    // printed if the check fails.
    EXPECT_EQ(blocked.err.rfind("qb_assets: cannot create " + (folder / "blocker/out") + ": ", 0), 0u)
        << blocked.err;
}

}  // namespace
