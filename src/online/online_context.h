// Everything the online client of one host owns: the settings, the HTTP client while the settings
// name a server, the session and the pending requests. The host's online service holds it; the
// script face reaches it through the user data of its natives.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "online/client.h"
#include "online/online_session.h"
#include "online/online_settings.h"
#include "script/value.h"

class gmFunctionObject;
class gmMachine;

// The shell's way of calling a script function (3 finished, 4 and 7 failed).
using OnlineScriptCaller =
    std::function<int(gmMachine* machine, gmFunctionObject* function, const gmVariable& thisValue,
                      const gmVariable* args, int argCount, gmVariable* result)>;

struct OnlineContext {
    OnlineSettings settings;
    std::unique_ptr<online::Client> onlineClient;
    OnlineSession session;
    std::unordered_map<std::int32_t, OnlineRequestSpec> pendingOnlineRequests;
    std::unordered_map<std::int32_t, LevelDownload> levelDownloads;
    std::int32_t nextLevelDownloadId = 1;
    // How every client of this host is made (tests trust their own certificate authority here).
    online::ClientOptions clientOptions;
    OnlineScriptCaller callScript;
    // What the pump asks of the host: a texture table made from PNG bytes (null when they do not
    // decode), and a file written whole into the save folder (false when refused or failed).
    std::function<gmVariable(gmMachine* machine, const std::string& key, std::string_view png)>
        newOnlineTextureTable;
    std::function<bool(std::string_view name, std::string_view bytes)> writeSaveFile;
    // Whether QB_ONLINE_TRACE is set, read the first time a success could be traced.
    std::optional<bool> traceFlag;
    // What the level summary names for a level played from the network: the last level asked for.
    std::string streamedLevelDescription;
};

// Reads the settings at `path` and starts a client when they name a server (replacing one that
// runs), or stays offline; false when the file could not be read.
bool startOnline(OnlineContext& context, const std::string& path);

// The settings screen's change: normalises and assigns the value, rewrites the file and starts a
// client when there is a server and none runs yet; true when the file was written.
bool setOnlineSetting(OnlineContext& context, std::string_view name, std::string_view value,
                      const std::string& saveFolder);
