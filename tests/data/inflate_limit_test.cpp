// Every inflation has its bound before it starts: a stream that would pass it fails at the bound,
// whatever it would have grown to, and text that fits is read as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "data/inflate.h"
#include "data/save_script_fixture.h"
#include "support/test_files.h"
#include "data/text_limits.h"
#include "data/vfs.h"
#include "support/znarc_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(InflateLimit, AStreamFitsUpToItsLimitAndNotOneByteMore) {
    struct Case {
        std::size_t produced, limit;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},
        {100, 100, true},
        {101, 100, false},
        {std::size_t(1) << 20, (std::size_t(1) << 20) - 1, false},
        {std::size_t(1) << 20, std::numeric_limits<std::size_t>::max(), true},
    };
    for (const Case& c : cases) {
        const Bytes in = bytesOf(znarc_test::zlibCompress(std::string(c.produced, ' ')));
        Bytes out = bytesOf("kept");
        EXPECT_EQ(inflateBlock(in, out, c.limit), c.fits) << c.produced << " into " << c.limit;
        Bytes expected = bytesOf("kept");
        if (c.fits) expected.resize(4 + c.produced, ' ');
        EXPECT_EQ(out, expected) << "a stream that does not fit leaves the output as it was";
    }
}

TEST(InflateLimit, TheStreamsOwnBoundHoldsEveryStreamOfThatLength) {
    // Zeros at the strongest level come closest to deflate's best ratio.
    const std::string zeros(std::size_t(32) << 20, '\0');
    const std::string packed = znarc_test::zlibCompress(zeros);
    EXPECT_GT(zeros.size() / packed.size(), 1000u);
    EXPECT_GE(inflatedSizeBound(packed.size()), zeros.size());
    Bytes out;
    ASSERT_TRUE(inflateBlock(bytesOf(packed), out));
    EXPECT_EQ(out.size(), zeros.size());
}

// The ".z" rule of the file system: a community level and a game file each have their own limit.
TEST(InflateLimit, CompressedTextOfTheFileSystemStopsAtItsLimit) {
    testfiles::TempDir dir;
    Vfs vfs;
    ASSERT_TRUE(vfs.addAssetDirectory(dir.path()));
    std::filesystem::create_directories(dir / "community");
    ASSERT_TRUE(vfs.setCommunityLevelFolder(dir / "community"));
    struct Case {
        const char* file;  // inside the folder
        const char* path;  // as read
        std::size_t limit;
    };
    const Case cases[] = {
        {"community/lvl.ZSN", "__community_levels/lvl.json.z", kCommunityLevelTextLimit},
        {"levels/big.json.z", "levels/big.json.z", kGameTextLimit},
    };
    for (const Case& c : cases) {
        for (std::size_t length : {c.limit, c.limit + 1}) {
            testfiles::writeBytes(dir / c.file, znarc_test::zlibCompress(std::string(length, ' '), 1));
            std::optional<std::string> text = vfs.readText(c.path);
            if (length == c.limit) {
                ASSERT_TRUE(text) << c.path;
                EXPECT_EQ(text->size(), length);
            } else {
                EXPECT_FALSE(text) << c.path << " past its limit is unreadable";
            }
        }
    }
}

class SaveTextLimit : public testing_save::ScriptedSaveTest {};

// A save inflates into the area a downloaded text gets; one that does not fit there is unreadable,
// through the save-folder file loader and through a load request alike.
TEST_F(SaveTextLimit, ACompressedSavePastTheLimitIsUnreadable) {
    for (std::size_t length : {kSaveTextLimit, kSaveTextLimit + 1}) {
        recorded.clear();
        const std::string json = "[" + std::string(length - 2, ' ') + "]";
        testfiles::writeBytes(saves + "/big.json.z", znarc_test::zlibCompress(json));
        run(R"(
            record(GameMonkeyScript.loadTableFromCompressedJsonFile("big.json.z", 0) == null);
            l = SAVEDATA_reqLoadFile("big.json.z", 100000);
            SAVEDATA_doRequest(); SAVEDATA_processRequest();
            record(GameMonkeyScript.loadTableFromCompressedJsonSaveRequest(l) == null);
        )");
        const bool fits = length == kSaveTextLimit;
        EXPECT_EQ(recorded, (std::vector<std::string>{fits ? "0" : "1", fits ? "0" : "1"})) << length;
        EXPECT_EQ(lastLog.find("missing json big.json.z") != std::string::npos, !fits) << lastLog;
    }
}

}  // namespace
