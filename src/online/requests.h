// How the community service is addressed and how requests reach the client: text from script values,
// form encoding, the path builders, request records, the callback table of pending script requests,
// the online error codes and the inflating of compressed bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "online/client.h"
#include "online/online_context.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;

// The error codes scripts see.
enum OnlineError : std::int32_t {
    ONLINE_OK = 0,
    ONLINE_ERROR_TRANSPORT = -11,
    ONLINE_ERROR_REFUSED = -12,
    ONLINE_ERROR_STATUS = -13,
    ONLINE_ERROR_TIMEOUT = -14,
    ONLINE_ERROR_TLS = -16,
    ONLINE_ERROR_HOST = -19,
};

// The inflate area of compressed bodies and texts: 0x4FFFFF bytes, one less than 5 MiB.
inline constexpr std::size_t kOnlineInflateLimit = 0x4FFFFF;

std::string scriptArgToText(gmThread* thread, int index);
std::string scriptValueToText(const gmVariable& value);
std::string identityOrOwn(const OnlineContext& context, gmThread* thread, int index);
std::string folderPrefix(std::string_view text);
std::string queryFromText(std::string_view text);
std::string urlEncodeForm(std::string_view bytes);

std::string levelContentPath(gmThread* thread, std::string_view name);
std::string followPath(const OnlineContext& context, gmThread* thread, std::string_view suffix);
std::string queuedPath(const OnlineContext& context, gmThread* thread, std::string_view suffix);
std::string ratingPath(const OnlineContext& context, gmThread* thread, std::string_view suffix);

std::string onlineRequestUrl(const OnlineSettings& settings, std::string_view path);
online::Request newGetRequest(const OnlineSettings& settings, std::string_view path);
online::Request newPostRequest(const OnlineSettings& settings, std::string_view path, std::string body,
                               std::string contentType);

// Pushes 1 when the client took the request (its callback is then recorded), else 0. The caller
// has made sure a client exists.
void submitOnlineRequest(OnlineContext& context, gmThread* thread, online::Request request,
                         OnlineRequestSpec spec);
// The same with the session header chosen by the caller: the community functions send it on every
// request to the community server and never to a picture host.
void submitOnlineRequest(OnlineContext& context, gmThread* thread, online::Request request,
                         OnlineRequestSpec spec, bool useSession);
void submitLevelRequest(OnlineContext& context, gmThread* thread, std::string_view suffix);
// A request whose response goes to a native handler only; its id, 0 when the client refused it.
std::int32_t submitInternalRequest(OnlineContext& context, online::Request request,
                                   OnlineResponseHandler handler);

gmTableObject* onlineRequestTable(gmMachine* machine);
// Calls the callback stored under `key` once and forgets it; `count` is at most 3.
void callOnlineScriptCallback(const OnlineContext& context, gmMachine* machine, int key,
                              const gmVariable* values, int count);

std::int32_t onlineErrorFromTransport(const online::Response& response);
std::optional<std::string> uncompressZlibString(std::string_view bytes);
std::string uncompressBodyIfZlib(std::string_view bytes);
