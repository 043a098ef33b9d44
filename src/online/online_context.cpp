/*
 * Keeps the HTTP client in step with the settings: both functions update the settings first and
 * make a client only when these name a server.
 */
#include "online/online_context.h"

#include <cstdio>

#include "platform/fs.h"

bool startOnline(OnlineContext& context, const std::string& path) {
    std::string error;
    // A failed read returns before the client is touched.
    if (!readOnlineSettings(context.settings, path, error)) {
        std::fprintf(stderr, "[online] %s: %s; staying offline\n", path.c_str(), error.c_str());
        return false;
    }
    if (!context.settings.serverUrl.empty()) {
        // The old workers are joined before the new ones start.
        context.onlineClient.reset();
        // Assignment alone would build the new client before destroying the old one, so both would
        // exist for a moment.
        context.onlineClient = std::make_unique<online::Client>(context.clientOptions);
        // The address is logged without its user part, which may hold a password.
        std::fprintf(stderr, "[online] using %s\n", urlWithoutUserInfo(context.settings.serverUrl).c_str());
    }
    return true;
}

bool setOnlineSetting(OnlineContext& context, std::string_view name, std::string_view value,
                      const std::string& saveFolder) {
    OnlineSettings& settings = context.settings;
    std::string* field = onlineSettingField(settings, name);
    // An unknown name ends here, before a setting or the file changes.
    if (!field) return false;
    *field = name == "serverUrl" ? normaliseEnteredServerUrl(value) : std::string(value);

    if (settings.configPath.empty()) {
        std::string folder = saveFolder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // With saveFolder "/a/save/" the slash is trimmed and the file becomes "/a/online.json",
        // beside the save folder.
        settings.configPath = platform::joinPath(platform::parentPath(folder), "online.json");
    }
    std::string error;
    const bool written = writeOnlineSettings(settings, error);
    if (!written) std::fprintf(stderr, "[online] %s\n", error.c_str());

    // Runs even after a failed write, since the new value already holds in memory.
    if (!settings.serverUrl.empty() && !context.onlineClient)
        context.onlineClient = std::make_unique<online::Client>(context.clientOptions);
    return written;
}
