/*
 * Exercises the two ways scripts write saves, the request queue and the Add/SaveAll pair, along
 * with screenshots and result contents. A request call returns a ticket, SAVEDATA_doRequest runs
 * the queue, and SAVEDATA_processRequest reports the run's code and makes room for new requests.
 * The tests run short scripts through the fixture, then compare the recorded lines and the bytes
 * in the save folder. The queue state lives in context.saveRequests, which some tests replace to
 * start afresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/inflate.h"
#include "data/save_screenshot.h"
#include "data/save_script_fixture.h"
#include "data/script/save_requests.h"
#include "services/host_services.h"

namespace {

using testing_save::ScriptedSaveTest;
using Lines = std::vector<std::string>;

class SaveRequestTest : public ScriptedSaveTest {};

// The slash in a/b becomes an underscore on disk while the ticket keeps the name it was given.
// Processing a successful run also sets the script's ticket table to null.
TEST_F(SaveRequestTest, WriteLoadMeasureDeleteCycle) {
    ASSERT_TRUE(run(R"(
        w = SAVEDATA_reqSaveString("a/b", "hello");
        record(w.getIfDone(), w.getFilename(), w.getSize(), SAVEDATA_isRequestDone());
        record(SAVEDATA_doRequest(), w.getIfDone(), w.getIfError());
        record(SAVEDATA_processRequest());
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"0 a/b 5 1", "1 1 0", "0"}));
    EXPECT_EQ(folderNames(saves), Lines{"a_b"});
    EXPECT_EQ(testfiles::readBytes(saves + "/a_b"), "hello");
    EXPECT_EQ(machine.getGlobals()->getByString(&machine, "__qb_saveTickets").m_type, GM_NULL);

    // A load that fails does not stop the run: the delete queued after it still succeeds and
    // empties the folder, while processing reports 2.
    recorded.clear();
    ASSERT_TRUE(run(R"(
        s = SAVEDATA_reqGetFileSize("a/b");
        l = SAVEDATA_reqLoadFile("a/b", s);
        d = SAVEDATA_reqDelete("a/b");
        SAVEDATA_doRequest();
        record(s.getSize(), s.getIfError(), l.getSize(), l.getIfError(), l._hostBinary, d.getIfError());
        record(SAVEDATA_processRequest());
    )")) << lastLog;
    // The size request's result was read before its run: its size was still 0, so the load's
    // maximum is 0 and the five-byte file does not fit.
    EXPECT_EQ(recorded, (Lines{"5 0 0 1  0", "2"}));
    EXPECT_TRUE(folderNames(saves).empty());
}

TEST_F(SaveRequestTest, LoadAgainstItsMaximum) {
    // The explicit length of 10 keeps the zero byte, which would otherwise end the string. The
    // data comes back as two lowercase hex digits per byte, so the newline, zero and last byte
    // read 0a00ff.
    testfiles::writeBytes(saves + "/ten.bin", std::string("0123456\n\0\xff", 10));
    // A file exactly as long as the maximum fits. One that is too long sets the size to 0, whereas
    // a missing file leaves the size at the maximum asked for, here 5.
    const struct {
        const char* name;
        int maximum;
        const char* expected;
    } cases[] = {
        {"ten.bin", 5, "1 0"},
        {"ten.bin", 10, "0 10 303132333435360a00ff"},
        {"missing.bin", 5, "1 5"},
    };
    for (const auto& c : cases) {
        recorded.clear();
        // Each case starts from a new queue, because the script clears its requests without ever
        // calling SAVEDATA_processRequest.
        context.saveRequests = SaveRequests();
        ASSERT_TRUE(run(
            "l = SAVEDATA_reqLoadFile(\"" + std::string(c.name) + "\", " + std::to_string(c.maximum) +
            "); SAVEDATA_doRequest();"
            "if (l.getIfError()) { record(1, l.getSize()); } else { record(0, l.getSize(), l._hostBinary); }"
            "SAVEDATA_clearRequest(1);"))
            << lastLog;
        EXPECT_EQ(recorded, Lines{c.expected}) << c.name << " " << c.maximum;
    }
}

// Measuring a missing file is no error and gives size 0, but deleting one sets the ticket's error
// flag.
TEST_F(SaveRequestTest, MeasureAndDeleteOfMissingFiles) {
    ASSERT_TRUE(run(R"(
        s = SAVEDATA_reqGetFileSize("none");
        d = SAVEDATA_reqDelete("none");
        SAVEDATA_doRequest();
        record(s.getIfError(), s.getSize(), d.getIfError());
    )")) << lastLog;
    EXPECT_EQ(recorded, Lines{"0 0 1"});
}

// The refusal comes before anything is written, so the valid write to keep is marked as failed too
// and the old content survives. Until the run is processed, new requests return null and a second
// run returns 0. Processing reports 130 and leaves the queue as it was: the needed space is still
// 3, the length of "new" plus 0, until SAVEDATA_clearRequest(1) empties it.
TEST_F(SaveRequestTest, AnEmptyWriteRefusesTheWholeRunAndStaysQueued) {
    testfiles::writeBytes(saves + "/keep", "old");
    ASSERT_TRUE(run(R"(
        a = SAVEDATA_reqSaveString("keep", "new");
        b = SAVEDATA_reqSaveString("empty", "");
        SAVEDATA_doRequest();
        record(a.getIfError(), b.getIfError(), SAVEDATA_isRequestDone());
        record(SAVEDATA_reqGetFileSize("x"), SAVEDATA_doRequest());
        record(SAVEDATA_processRequest(), SAVEDATA_calcNeededSpace());
        SAVEDATA_clearRequest(1);
        record(SAVEDATA_calcNeededSpace());
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1 1 1", "null 0", "130 3", "0"}));
    EXPECT_EQ(testfiles::readBytes(saves + "/keep"), "old");
    EXPECT_EQ(folderNames(saves), Lines{"keep"});
}

// The write to first.gm fails, so second is never written and its ticket carries the error as
// well. The run reports 4. SAVEDATA_resetLastRequests then clears the done and error flags on
// tickets the script still holds.
TEST_F(SaveRequestTest, AFailedWriteStopsTheRun) {
    ASSERT_TRUE(run(R"(
        a = SAVEDATA_reqSaveString("first.gm", "x");
        b = SAVEDATA_reqSaveString("second", "y");
        SAVEDATA_doRequest();
        record(a.getIfError(), b.getIfError(), SAVEDATA_processRequest());
        SAVEDATA_resetLastRequests();
        record(a.getIfDone(), b.getIfError());
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1 1 4", "0 0"}));
    EXPECT_TRUE(folderNames(saves).empty());
}

// Processing with no run gives 1, and running an empty queue also returns 1 without blocking later
// requests. Tickets are numbered from 0 in queue order. SAVEDATA_clearRequest without an argument
// leaves both one-byte writes queued, so the needed space stays 2. With the argument 1 it drops
// them and numbering starts again at 0.
TEST_F(SaveRequestTest, ProcessWithoutARunAndTicketNumbering) {
    ASSERT_TRUE(run(R"(
        record(SAVEDATA_processRequest(), SAVEDATA_doRequest());
        a = SAVEDATA_reqSaveString("one", "1");
        b = SAVEDATA_reqSaveString("two", "2");
        record(__qb_saveTickets[0] == a, __qb_saveTickets[1] == b);
        SAVEDATA_clearRequest();
        record(SAVEDATA_calcNeededSpace());
        SAVEDATA_clearRequest(1);
        c = SAVEDATA_reqSaveString("three", "3");
        record(__qb_saveTickets[0] == c);
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1 1", "1 1", "2", "1"}));
}

TEST_F(SaveRequestTest, RequestParameterErrors) {
    // An empty message is found in any log, so those rows check only that the call fails.
    const std::pair<const char*, const char*> cases[] = {
        {"SAVEDATA_reqGetFileSize();", "expecting 1 param(s)"},
        {"SAVEDATA_reqLoadFile(\"a\");", "expecting 2 param(s)"},
        {"SAVEDATA_reqDelete(3);", "expecting param 0 as string"},
        {"SAVEDATA_reqSaveString(\"a\", 2);", "expecting param 1 as string"},
        {"SAVEDATA_reqSaveString(\"a\", \"b\", 1.5);", "expecting param 2 as int"},
        {"SAVEDATA_reqLoadFile(\"a\", -1);", ""},
        {"SAVEDATA_reqLoadFile(\"a\", \"big\");", ""},
        {"SAVEDATA_reqSaveString(\"..\", \"b\");", ""},
        {"SAVEDATA_reqSaveScreenShot(\"shot.png\", 2);", ""},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_FALSE(run(text)) << text;
        EXPECT_NE(lastLog.find(message), std::string::npos) << text << "\n" << lastLog;
    }
    // The needed space is 0 afterwards, so none of the rejected writes was left in the queue.
    EXPECT_TRUE(run("record(SAVEDATA_calcNeededSpace());"));
    EXPECT_EQ(recorded, Lines{"0"});
}

// The save folder and its parents do not exist here, so the media query must climb to an existing
// ancestor to get a figure above 0. The quota is expected to be exactly 1048576.
TEST_F(SaveRequestTest, FreeSpaceIsAskedOfTheNearestExistingFolder) {
    std::filesystem::remove_all(saves);
    context.areas.saveFolder = saves + "/not/yet";
    ASSERT_TRUE(run("record(SAVEDATA_getSystemFreeSpaceQuota(), SAVEDATA_getSystemFreeSpaceMedia() > 0);"));
    EXPECT_EQ(recorded, Lines{"1048576 1"});
}

// The third argument 1 asks for compression. Loading returns the packed bytes as stored, and the
// copy writes them unchanged, so both files must match byte for byte; packing a second time would
// break that. Each run is processed before the next request because requests are refused until
// then. The load ticket stays usable after processing, both as the source of the copy and for
// reading the table.
TEST_F(SaveRequestTest, CompressedWriteAndCopyFromALoad) {
    ASSERT_TRUE(run(R"(
        w = SAVEDATA_reqSaveString("level.json.z", "{\"a\":1}", 1);
        SAVEDATA_doRequest(); SAVEDATA_processRequest();
        l = SAVEDATA_reqLoadFile("level.json.z", 1000);
        SAVEDATA_doRequest(); SAVEDATA_processRequest();
        c = SAVEDATA_reqSaveFromLoadRequest("copy.json.z", l);
        SAVEDATA_doRequest();
        record(SAVEDATA_processRequest());
        t = GameMonkeyScript.loadTableFromCompressedJsonSaveRequest(l);
        record(t.a);
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"0", "1"}));
    std::string packed = testfiles::readBytes(saves + "/level.json.z");
    EXPECT_EQ(testfiles::readBytes(saves + "/copy.json.z"), packed);
    std::vector<std::uint8_t> text;
    ASSERT_TRUE(inflateBlock(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), text));
    EXPECT_EQ(std::string(text.begin(), text.end()), "{\"a\":1}");
}

// Without the icon file the call returns null and queues nothing to wait for. With it,
// SAVEDATA_isRequestDone turns 0 until the run has happened, unlike a plain string write, which
// leaves it at 1.
TEST_F(SaveRequestTest, CreateSaveWritesTheIconAndIsRefusedWithoutOne) {
    ASSERT_TRUE(run("record(SAVEDATA_reqCreateSave(), SAVEDATA_isRequestDone());"));
    EXPECT_EQ(recorded, Lines{"null 1"});
    testfiles::writeBytes(game + "/Zol_Trundel/SaveIcon/ICON0.PNG", "\x89PNGicon");
    recorded.clear();
    ASSERT_TRUE(run(R"(
        r = SAVEDATA_reqCreateSave();
        record(r.getFilename(), SAVEDATA_isRequestDone());
        SAVEDATA_doRequest();
        record(SAVEDATA_isRequestDone(), SAVEDATA_processRequest());
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"ICON0.PNG 0", "1 0"}));
    EXPECT_EQ(testfiles::readBytes(saves + "/ICON0.PNG"), "\x89PNGicon");
}

// Fills a 4 by 2 RGBA frame whose red byte is the pixel's index, row * 4 + column, with the other
// channels 0. Any sampled pixel can therefore be traced back to its position: red 6 is row 1,
// column 2.
bool fakeCapture(CapturedFrame& frame) {
    frame.width = 4;
    frame.height = 2;
    frame.rgba.assign(4 * 2 * 4, 0);
    for (int i = 0; i < 4 * 2; ++i) frame.rgba[std::size_t(i) * 4] = std::uint8_t(i);
    return true;
}

// Graphics that can do nothing but capture the fake frame.
class CapturingGraphics : public GraphicsService {
public:
    void setScreenshotFolder(const std::string&) override {}
    void loadDefaultColours() override {}
    void ensureGroundScratchTables(gmMachine*) override {}
    gmNativeFunction videoHelperNative(VideoHelper) override { return nullptr; }
    // Uses the same frame as the direct sampling test, so both start from known pixels.
    bool captureFrame(CapturedFrame& frame) override { return fakeCapture(frame); }
    gmNativeFunction native(GraphicsNative) override { return nullptr; }
    void registerDrawListMethods(gmMachine*, gmTableObject*) override {}
    void ensureVideoRootDrawList(gmMachine*) override {}
    void loadExtraStrings() override {}
    const std::string* localisedText(const std::string&) override { return nullptr; }
    void normaliseButtonTags(std::string&) override {}
    std::string resolveAssetPath(const std::string& path) override { return path; }
    void appendTextEntryInput(TextEntryState&, const std::string&) override {}
    void stopTextEntry(TextEntryState&, bool) override {}
    void drawTextEntryOverlay(gmMachine*, const TextEntryState&) override {}
    gmTableObject* ensureTextureMember(gmMachine*, gmTableObject*, const std::string&, float, float) override {
        return nullptr;
    }
    void ensureDimensionsMember(gmMachine*, gmTableObject*, const char*, float, float) override {}
    gmVariable newScriptColour(gmMachine*, float, float, float, float) override { return gmVariable(); }
};

TEST_F(SaveRequestTest, ScreenshotIsSampledAndWrittenAsPng) {
    const char* script = R"(
        r = SAVEDATA_reqSaveScreenShot("shot.png", 2);
        SAVEDATA_doRequest();
        record(SAVEDATA_processRequest());
    )";
    // Without graphics there is no frame to take.
    EXPECT_FALSE(run(script));
    EXPECT_FALSE(std::filesystem::exists(saves + "/shot.png"));
    CapturingGraphics graphics;
    HostServices services;
    services.graphics = &graphics;
    context.services = &services;
    // Drops whatever the failed first run left in the queue, so the second run starts clean.
    context.saveRequests = SaveRequests();
    bool ran = run(script);
    // The service objects are locals of this test. The pointer is cleared before the assertion,
    // which may return early, so the context never keeps an address that has gone out of scope.
    context.services = nullptr;
    ASSERT_TRUE(ran) << lastLog;
    std::string png = testfiles::readBytes(saves + "/shot.png");
    // A PNG opens with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes together. The chunk
    // type sits at offset 12, and the width and height follow at 16 as big-endian 32-bit numbers.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x02\0\0\0\x01", 8));  // 2 by 1
}

TEST(SaveScreenshot, PointSamplingReadsRowsFromTheBottomUp) {
    CapturedFrame frame;
    fakeCapture(frame);
    // The sampled pixel of the only output row is captured row H - 1 = 1 (the top), columns 0 and 2.
    std::optional<std::string> png = saveScreenshotPng(frame, 2);
    ASSERT_TRUE(png);
    std::size_t idat = png->find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // A PNG chunk stores its data length in the four big-endian bytes before its type. The top
    // byte is widened to unsigned first, since shifting a promoted int by 24 could reach the sign
    // bit.
    std::uint32_t length = std::uint32_t(std::uint8_t((*png)[idat - 4])) << 24 |
                           std::uint8_t((*png)[idat - 3]) << 16 | std::uint8_t((*png)[idat - 2]) << 8 |
                           std::uint8_t((*png)[idat - 1]);
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(inflateBlock(reinterpret_cast<const std::uint8_t*>(png->data() + idat + 4), length, raw));
    // One filter byte of 0 comes first, then two RGBA pixels. Their reds are 1 * 4 + 0 = 4 and 1 *
    // 4 + 2 = 6.
    EXPECT_EQ(raw, (std::vector<std::uint8_t>{0, 4, 0, 0, 0, 6, 0, 0, 0}));
    // A sampling value of 0 yields no image at all.
    EXPECT_FALSE(saveScreenshotPng(frame, 0));
}

TEST_F(SaveRequestTest, SaveAllWritesShortNamesAndReportsCollisions) {
    ASSERT_TRUE(run(R"(
        record(SAVEDATA_SaveAll());
        record(SAVEDATA_AddString("save.json", "progress"), SAVEDATA_AddCompressedString("myLevels/level_01.json.z", "lvl"));
        record(SAVEDATA_AddString("save.json", "progress2"), SAVEDATA_AddString("SAVE.json", "other"));
        record(SAVEDATA_AddString("..", "x"), SAVEDATA_SaveAll());
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1", "1 1", "1 0", "0 1"}));
    EXPECT_EQ(folderNames(saves), (Lines{"LEVEL_01.ZSN", "SAVE.JSO"}));
    EXPECT_EQ(testfiles::readBytes(saves + "/SAVE.JSO"), "progress2");
    std::string packed = testfiles::readBytes(saves + "/LEVEL_01.ZSN");
    std::vector<std::uint8_t> text;
    ASSERT_TRUE(inflateBlock(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), text));
    EXPECT_EQ(std::string(text.begin(), text.end()), "lvl");
}

// Unlike the request queue, SaveAll carries on after a failed write, so OK.TXT is still stored.
// The second call returns 1, which shows that the failed entry is not kept for another try.
TEST_F(SaveRequestTest, SaveAllReportsAFailedWrite) {
    ASSERT_TRUE(run(R"(
        SAVEDATA_AddString("boot.gm", "x");
        SAVEDATA_AddString("ok.txt", "y");
        record(SAVEDATA_SaveAll(), SAVEDATA_SaveAll());
    )")) << lastLog;
    EXPECT_EQ(recorded, Lines{"0 1"});
    EXPECT_EQ(folderNames(saves), Lines{"OK.TXT"});
}

TEST_F(SaveRequestTest, ResultContentsInBothForms) {
    // The tables and strings below are held only by C++ locals, which the collector does not see
    // as references, so collection is held off while they are in use.
    gmCollectionGuard hold(&machine);
    // Hex must be lowercase and of even length. An empty hex string is valid and gives empty
    // contents, which differs from no contents at all.
    const struct {
        const char* field;
        const char* value;
        std::optional<std::string> expected;
    } cases[] = {
        {"_hostBinary", "0aff", std::string("\x0a\xff")},
        {"_hostBinary", "0aFF", std::nullopt},
        {"_hostBinary", "abc", std::nullopt},
        {"_hostBinary", "zz", std::nullopt},
        {"_hostBinary", "", std::string()},
        {"contents", "text", std::string("text")},
    };
    for (const auto& c : cases) {
        gmTableObject* table = machine.allocTableObject();
        table->setByString(&machine, c.field, gmVariable(machine.allocStringObject(c.value)));
        EXPECT_EQ(saveRequestContents(&machine, table), c.expected) << c.value;
    }
    EXPECT_FALSE(saveRequestContents(&machine, nullptr));
    EXPECT_FALSE(saveRequestContents(&machine, machine.allocTableObject()));
    // The flag selects the hex form, which keeps the zero byte. The text form ends at it, so the
    // same three bytes come back as just "a".
    gmTableObject* result = newSaveFileResult(&machine, std::string("a\0b", 3), true, "f");
    EXPECT_EQ(saveRequestContents(&machine, result), std::optional<std::string>(std::string("a\0b", 3)));
    result = newSaveFileResult(&machine, std::string("a\0b", 3), false, "f");
    EXPECT_EQ(saveRequestContents(&machine, result), std::optional<std::string>("a"));
}

}  // namespace
