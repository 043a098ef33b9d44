// What the online client keeps between requests on the main thread: the login state, one record per
// submitted request until its response is pumped, and the level downloads in progress.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "online/client.h"

class gmMachine;

enum class OnlineResultKind : std::int32_t {
    Json = 0,
    Text = 1,
    JsonWideInts = 2,
    Document = 3,
    Image = 4,
    PublishResult = 5,
    JsonRequired = 6,
    CompressedText = 7,
    DownloadPart = 8,
    Internal = 9,
};

using OnlineResponseHandler = std::function<void(gmMachine*, const online::Response&)>;

struct OnlineRequestSpec {
    OnlineResultKind resultKind = OnlineResultKind::Json;
    std::int32_t sessionGeneration = 0;
    OnlineResponseHandler handler;
    std::string textureKey;
    std::string traceName;
    std::int32_t downloadId = 0;
    std::int32_t partIndex = 0;
};

struct LevelDownload {
    std::string targetPath;
    std::int32_t remainingParts = 3;
    std::int32_t levelSize = 0;
    std::int32_t audioSize = 0;
    std::int32_t screenshotSize = 0;
};

struct OnlineLevelAssetExtension {
    const char* content;
    const char* extension;
};
inline constexpr std::array<OnlineLevelAssetExtension, 3> onlineLevelAssetExtensions{{
    {"level", ".json.z"},
    {"sound", ".jef"},
    {"image", ".png"},
}};

// The login sequence's state; the values of onlineState run from 0 offline to 7 online.
struct OnlineSession {
    std::int32_t onlineState = 0;
    std::int32_t onlineLastError = 0;
    bool onlineAuthorized = false;
    std::string onlineIdentityId;
    std::string onlineDisplayName;
    std::string onlineEulaText;
    std::string onlineEulaVersion;
    std::array<std::string, 2> onlineFeaturedDocs;
    std::array<std::string, 2> onlineNewsDocs;
    std::int32_t onlineGlobalsPending = 0;
    std::int32_t onlineSessionGeneration = 0;
};
