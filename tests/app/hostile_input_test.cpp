// End-to-end runs of gamehost on crafted inputs: a community level that inflates past its limit is
// refused with the level's message, and a folder or a pipe where a script was looked for is named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_files.h"
#include "data/text_limits.h"
#include "support/znarc_writer.h"

namespace {

namespace fs = std::filesystem;

const std::vector<znarc_test::File> kGame = {
    {"Trundel/BexoPopup.gm", "global BexoPopup = 1;"},
    {"Trundel/ScrollingString.gm", "global ScrollingString = 1;"},
    {"T.gm", "global Main = function(p) { return table(constructor = function() {}); };"},
};

std::vector<std::string> gameArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--znarc", "game.znarc", "--script", "T.gm"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(GamehostHostileInput, ACommunityLevelPastItsLimitIsRefusedWithTheLevelsMessage) {
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(kGame));
    // A valid entity list padded with blanks to one byte past the limit: a few kilobytes on disk.
    const std::string head = "{\"entities\":[", tail = "]}";
    const std::string level =
        head + std::string(kCommunityLevelTextLimit + 1 - head.size() - tail.size(), ' ') + tail;
    const std::string packed = znarc_test::zlibCompress(level);
    ASSERT_LT(packed.size(), 32u * 1024);
    testfiles::writeBytes(dir / "community/foo.ZSN", packed);

    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, gameArgs({"--community-levels", "community", "--level", "foo"}), dir.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "missing or invalid community level: community/foo.ZSN\n");
    EXPECT_EQ(run.status, 1);
}

// The fixed message stays the first line; the second says what stood where the file was expected.
TEST(GamehostHostileInput, AFolderOrAPipeWhereAScriptWasExpectedIsNamed) {
    testfiles::TempDir root;
    fs::create_directories(root / "bin");
    fs::copy_file(GAMEHOST_PATH, root / "bin/gamehost");
    const std::string program = root / "bin/gamehost";
    testfiles::writeBytes(root / "game.znarc", znarc_test::pack(kGame));

    fs::create_directories(root / "assets/T.gm");
    testsupport::ProgramRun run = testsupport::runProgram(program, gameArgs({"--assets", "assets"}), root.path());
    EXPECT_EQ(run.err, "failed to read T.gm\n  assets/T.gm: is a folder\n");
    EXPECT_EQ(run.status, 1);
    fs::remove_all(root / "assets");

    fs::create_directories(root / "overlay/T.gm");
    run = testsupport::runProgram(program, gameArgs(), root.path());
    EXPECT_EQ(run.err, "failed to read T.gm\n  " + (root / "overlay/T.gm") + ": is a folder\n");
    EXPECT_EQ(run.status, 1);
    fs::remove_all(root / "overlay");

    fs::create_directories(root / "assets/Trundel");
    ASSERT_EQ(::mkfifo((root / "assets/Trundel/BexoPopup.gm").c_str(), 0600), 0);
    run = testsupport::runProgram(program, gameArgs({"--assets", "assets"}), root.path());
    EXPECT_EQ(run.err,
              "failed to read Trundel/BexoPopup.gm\n  assets/Trundel/BexoPopup.gm: is not a regular file\n");
    EXPECT_EQ(run.status, 1);

    fs::create_directories(root / "community/foo.ZSN");
    run = testsupport::runProgram(program, gameArgs({"--community-levels", "community", "--level", "foo"}),
                              root.path());
    EXPECT_EQ(run.err,
              "missing or invalid community level: community/foo.ZSN\n  community/foo.ZSN: is a folder\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
