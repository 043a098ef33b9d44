/*
 * Checks how the online service loads its settings file, when it creates or keeps a client, and
 * how it stores changes made on the settings screen. Each test owns a service and a temporary
 * folder, and looks at the outcome through the service's context. The steps of a test build on
 * each other: the recorded path, the settings and the client carry over from one call to the next,
 * so their order matters.
 */
#include "online/online_client_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/test_files.h"

namespace {

// Mode 0600 keeps the reader from warning about other users, which would spoil the exact
// comparison of standard error.
void writeOwnerOnly(const std::string& path, const std::string& text) {
    testfiles::writeBytes(path, text);
    ::chmod(path.c_str(), 0600);
}

// The user info in the address must stay in the setting but not appear in the start-up message.
const char* kSettings = R"({"serverUrl": "https://user:pw@community.invalid/kws/", "password": "hunter2"})";

TEST(OnlineService, StartUpReadsTheFileAndStartsAClientOnlyForAServer) {
    testfiles::TempDir dir;
    CommunityOnlineService service(nullptr);
    OnlineContext& context = service.context();

    testing::internal::CaptureStderr();
    // A missing file counts as success: no message, and no client because there is no server
    // address.
    EXPECT_TRUE(service.startOnline(dir / "online.json"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(context.onlineClient, nullptr);

    writeOwnerOnly(dir / "online.json", kSettings);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(service.startOnline(dir / "online.json"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[online] using https://community.invalid\n");
    ASSERT_NE(context.onlineClient, nullptr);
    EXPECT_EQ(context.settings.serverUrl, "https://user:pw@community.invalid");

    // A second start replaces the client: request ids start again.
    online::Request request;
    // Port 1 on the loopback address keeps the request on this machine; only the returned id
    // matters.
    request.url = "http://127.0.0.1:1/";
    EXPECT_EQ(context.onlineClient->submit(request), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(service.startOnline(dir / "online.json"));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(context.onlineClient.get(), nullptr);
    // The old client had already given out 1, so a second 1 can only come from a new client.
    EXPECT_EQ(context.onlineClient->submit(request), 1);

    // The server address comes before the bad account number, so the last check shows that it was
    // dropped along with the failed read.
    writeOwnerOnly(dir / "broken.json", R"({"serverUrl": "x", "accountId": "1e5"})");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(service.startOnline(dir / "broken.json"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[online] " + dir / "broken.json" +
                  ": accountId must be a decimal account number; staying offline\n");
    EXPECT_EQ(service.getOnlineSetting("serverUrl"), "");
}

TEST(OnlineService, SettingsScreenChangesRewriteTheFileAndStartAClientOnce) {
    testfiles::TempDir dir;
    CommunityOnlineService service(nullptr);
    OnlineContext& context = service.context();
    const std::string saves = dir / "saves/";

    // No file recorded at start-up: it goes beside the save folder.
    EXPECT_FALSE(service.setOnlineSetting("accountId", "1", saves));
    // The refusal has nothing to do with the number, as 1 is a valid account; this setting cannot
    // be changed here, and no file is written.
    EXPECT_FALSE(testfiles::exists(dir / "online.json"));
    EXPECT_TRUE(service.setOnlineSetting("password", "pw", saves));
    EXPECT_EQ(context.settings.configPath, dir / "online.json");
    EXPECT_EQ(context.onlineClient, nullptr);

    // Blanks at the ends go first, then the trailing slashes, then /kws.
    EXPECT_TRUE(service.setOnlineSetting("serverUrl", "  https://a.example/kws// ", saves));
    EXPECT_EQ(service.getOnlineSetting("serverUrl"), "https://a.example");
    ASSERT_NE(context.onlineClient, nullptr);
    // Kept only to compare addresses: an equal pointer later means the client was not replaced.
    online::Client* client = context.onlineClient.get();

    // An existing client stays, whatever the address becomes.
    EXPECT_TRUE(service.setOnlineSetting("serverUrl", "https://b.example", saves));
    EXPECT_EQ(context.onlineClient.get(), client);
    EXPECT_TRUE(service.setOnlineSetting("serverUrl", "", saves));
    EXPECT_EQ(context.onlineClient.get(), client);

    OnlineSettings back;
    std::string error;
    ASSERT_TRUE(readOnlineSettings(back, dir / "online.json", error));
    EXPECT_EQ(back.password, "pw");
    EXPECT_EQ(back.serverUrl, "");
    // The password reached the file, as shown above, but is not handed back; its label has one
    // star per character.
    EXPECT_EQ(service.getOnlineSetting("password"), "");
    EXPECT_EQ(service.getOnlineSettingLabel("password", 28), "**");

    // A failed write reports itself, keeps the assignment and answers false.
    context.settings.configPath = dir / "no/such/folder/online.json";
    testing::internal::CaptureStderr();
    // The text is written to a .tmp file beside the target first, so the message names that path.
    EXPECT_FALSE(service.setOnlineSetting("email", "e@x", saves));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[online] cannot write " + dir / "no/such/folder/online.json.tmp\n");
    EXPECT_EQ(service.getOnlineSetting("email"), "e@x");
}

}  // namespace
