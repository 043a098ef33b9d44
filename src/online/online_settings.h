// The online settings and online.json: a strict reader with exact messages, a writer that replaces
// the file whole (owner-only, never through a link), and the values and labels the settings screen shows.
#pragma once

#include <string>
#include <string_view>

struct OnlineSettings {
    std::string configPath;
    std::string serverUrl;
    std::string accountId;
    std::string onlineId;
    std::string email;
    std::string password;
    std::string region = "VRMA";
    std::string language = "en";
    std::string imageBaseUrl = "https://storage.googleapis.com";
    // The file at configPath could not be read; the next write moves it aside instead of losing it.
    bool unreadableFileAtPath = false;
};

// False with the reason in `error` when the file is not valid; a file that cannot be opened is no
// error. After a failure the settings are the defaults again (configPath kept).
bool readOnlineSettings(OnlineSettings& settings, const std::string& path, std::string& error);
bool writeOnlineSettings(OnlineSettings& settings, std::string& error);
std::string quoteJsonString(std::string_view bytes);

// The field scripts may address by name ("serverUrl", "onlineId", "email", "password"), else null.
std::string* onlineSettingField(OnlineSettings& settings, std::string_view name);

// What the settings screen shows: the value of serverUrl, onlineId or email, never the password.
std::string getOnlineSetting(OnlineSettings& settings, std::string_view name);
// A label at most `maxChars` code points long (8 when below 9); the password as asterisks.
std::string getOnlineSettingLabel(OnlineSettings& settings, std::string_view name, int maxChars);
// The serverUrl as the settings screen gives it: trailing "/" and spaces, leading spaces and one
// "/kws" suffix removed.
std::string normaliseEnteredServerUrl(std::string_view value);

// The URL without a "user:password@" part, for diagnostics.
std::string urlWithoutUserInfo(std::string_view url);
