#include "online/login.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "data/script/json_reader.h"
#include "online/identity_ticket.h"
#include "online/requests.h"
#include "online/sha1.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"

namespace {

bool succeeded(const online::Response& response) {
    return response.httpStatus == 200 || response.httpStatus == 201;
}

// An id or name of the reply: a string as it stands, an int in decimal, anything else empty.
std::string idText(gmMachine* machine, gmTableObject* table, const char* name) {
    if (!table) return {};
    const gmVariable value = table->getByString(machine, name);
    if (value.isString()) {
        const gmStringObject* string = value.getStringObject();
        return std::string(string->getString(), std::size_t(string->getLength()));
    }
    if (value.isInt()) return std::to_string(value.getInt());
    return {};
}

// Whether the top-level member names a refusal: false, null, 0, "false" or "0". A missing member
// refuses nothing. The table cannot tell null from missing, so the members are walked here.
bool hatchwayRefuses(gmMachine* machine, std::string_view body) {
    gmCollectionGuard hold(machine);
    std::size_t cursor = 0;
    skipJsonWhitespace(body, cursor);
    if (cursor >= body.size() || body[cursor] != '{') return false;
    ++cursor;
    bool refuses = false;
    // Every turn consumes input or ends the walk.
    for (;;) {
        skipJsonWhitespace(body, cursor);
        if (cursor < body.size() && body[cursor] == ',') {
            ++cursor;
            continue;
        }
        if (cursor >= body.size() || body[cursor] != '"') break;
        const gmVariable key = parseJsonString(machine, body, cursor);
        skipJsonWhitespace(body, cursor);
        if (cursor >= body.size() || body[cursor] != ':') break;
        ++cursor;
        skipJsonWhitespace(body, cursor);
        const std::size_t valueStart = cursor;
        const gmVariable value = parseJsonToTable(machine, body, cursor);
        if (cursor == valueStart) break;
        const gmStringObject* name = key.getStringObject();
        if (!name ||
            std::string_view(name->getString(), std::size_t(name->getLength())) != "hatchway_authorized")
            continue;
        if (value.isNull()) {
            refuses = body.substr(valueStart, 4) == "null";
        } else if (value.isInt()) {
            refuses = value.getInt() == 0;
        } else if (value.isFloat()) {
            refuses = value.getFloat() == 0.0f;
        } else if (value.isString()) {
            const std::string_view text(value.getStringObject()->getString(),
                                        std::size_t(value.getStringObject()->getLength()));
            refuses = text == "false" || text == "0";
        } else {
            refuses = false;
        }
    }
    return refuses;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::uint64_t accountNumberOf(const std::string& text) {
    std::uint64_t number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

bool hasPassword(const OnlineSettings& settings) {
    return !settings.email.empty() && !settings.password.empty();
}

}  // namespace

bool urlHostIsLoopback(std::string_view url) {
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
        return host == "::1";
    }
    host = rest.substr(0, rest.find(':'));
    std::string lower;
    for (char c : host) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "localhost") return true;
    // 127.a.b.c with four plain decimal parts.
    if (!lower.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    while (start <= lower.size()) {
        const std::size_t dot = lower.find('.', start);
        const std::string_view part = std::string_view(lower).substr(start, dot - start);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || value > 255)
            return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

online::Request buildLoginRequest(const OnlineSettings& settings) {
    online::Request request;
    request.post = true;
    request.headers.push_back("X-Hatchway-Client: Hatchway");
    // A redirect would carry the password to wherever it points.
    request.followRedirects = false;
    if (hasPassword(settings)) {
        request.url = settings.serverUrl + "/identity/login/account";
        request.contentType = "application/json";
        request.body = "{\"email\":" + quoteJsonString(settings.email) +
                       ",\"password\":" + quoteJsonString(settings.password) + "}";
    } else {
        request.url = settings.serverUrl + "/identity/login/token/zqn";
        request.contentType = "application/octet-stream";
        request.body = buildIdentityTicket(accountNumberOf(settings.accountId),
                                           settings.onlineId.empty() ? "Player" : settings.onlineId, "us");
    }
    return request;
}

void onlineLogin(OnlineContext& context, gmMachine*) {
    OnlineSession& session = context.session;
    const OnlineSettings& settings = context.settings;
    if (session.onlineState != 0) return;
    session.onlineLastError = ONLINE_OK;
    if (!context.onlineClient) {
        session.onlineLastError = ONLINE_ERROR_TRANSPORT;
        return;
    }
    if (!hasPassword(settings) && settings.accountId.empty()) {
        std::fprintf(stderr, "[online] %s needs email/password or accountId\n", settings.configPath.c_str());
        session.onlineLastError = ONLINE_ERROR_REFUSED;
        return;
    }
    if (hasPassword(settings) && !startsWithNoCase(settings.serverUrl, "https://") &&
        !urlHostIsLoopback(settings.serverUrl)) {
        std::fprintf(stderr, "[online] refusing to send the password to %s without https\n",
                     urlWithoutUserInfo(settings.serverUrl).c_str());
        session.onlineLastError = ONLINE_ERROR_REFUSED;
        return;
    }
    ++session.onlineSessionGeneration;
    session.onlineIdentityId.clear();
    session.onlineDisplayName.clear();
    session.onlineState = 1;

    online::Request request = buildLoginRequest(settings);
    std::fprintf(stderr, "[online] logging in to %s\n", urlWithoutUserInfo(request.url).c_str());
    const std::int32_t id = context.onlineClient->submit(std::move(request));
    if (id == 0) return;
    OnlineRequestSpec spec;
    spec.resultKind = OnlineResultKind::Internal;
    spec.sessionGeneration = session.onlineSessionGeneration;
    spec.handler = [&context](gmMachine* machine, const online::Response& response) {
        onlineLoginDone(context, machine, response);
    };
    context.pendingOnlineRequests[id] = std::move(spec);
}

void onlineLoginDone(OnlineContext& context, gmMachine* machine, const online::Response& response) {
    OnlineSession& session = context.session;
    if (response.transportError != 0) {
        onlineGoOffline(context, onlineErrorFromTransport(response));
        return;
    }
    if (response.httpStatus == 401 || response.httpStatus == 403) {
        onlineGoOffline(context, ONLINE_ERROR_REFUSED);
        return;
    }
    if (!succeeded(response)) {
        onlineGoOffline(context, ONLINE_ERROR_STATUS);
        return;
    }
    std::string sessionId;
    session.onlineAuthorized = false;
    const std::string& body = response.body;
    if (!body.empty() && body[0] == '{') {
        gmCollectionGuard hold(machine);
        std::size_t cursor = 0;
        gmTableObject* reply = parseJsonToTable(machine, body, cursor).getTableObject();
        gmTableObject* sessionTable =
            reply ? reply->getByString(machine, "session").getTableObject() : nullptr;
        gmTableObject* person =
            sessionTable ? sessionTable->getByString(machine, "person").getTableObject() : nullptr;
        sessionId = idText(machine, sessionTable, "id");
        session.onlineIdentityId = idText(machine, person, "id");
        session.onlineDisplayName = idText(machine, person, "display_name");
        session.onlineAuthorized = !sessionId.empty() && !hatchwayRefuses(machine, body);
    }
    if (session.onlineDisplayName.empty()) session.onlineDisplayName = context.settings.onlineId;
    const bool haveSession = !sessionId.empty();
    if (context.onlineClient) context.onlineClient->setSessionId(std::move(sessionId));
    std::fprintf(stderr, "[online] login %ld: %s session, %s\n", long(response.httpStatus),
                 haveSession ? "a" : "no", session.onlineAuthorized ? "authorized" : "not authorized");
    session.onlineState = 2;
    submitInternalRequest(
        context, newGetRequest(context.settings, "~identity:*.hello"),
        [&context](gmMachine*, const online::Response& reply) { onlineHelloDone(context, reply); });
}

void onlineHelloDone(OnlineContext& context, const online::Response& response) {
    if (response.transportError != 0) {
        onlineGoOffline(context, onlineErrorFromTransport(response));
        return;
    }
    if (!succeeded(response) && context.session.onlineAuthorized) {
        onlineGoOffline(context, ONLINE_ERROR_STATUS);
        return;
    }
    onlineRequestEula(context);
}

void onlineRequestEula(OnlineContext& context) {
    context.session.onlineState = 3;
    const std::string path = "zol/" + urlEncodeForm(context.settings.region) + "/" +
                             urlEncodeForm(context.settings.language) + "/~eula.get";
    submitInternalRequest(
        context, newGetRequest(context.settings, path),
        [&context](gmMachine*, const online::Response& reply) { onlineEulaDone(context, reply); });
}

void onlineEulaDone(OnlineContext& context, const online::Response& response) {
    OnlineSession& session = context.session;
    if (response.transportError != 0) {
        onlineGoOffline(context, onlineErrorFromTransport(response));
        return;
    }
    if (!succeeded(response)) {
        onlineGoOffline(context, ONLINE_ERROR_STATUS);
        return;
    }
    std::string text = response.body;
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    for (char& c : text)
        if (c == '\t') c = ' ';
    session.onlineEulaVersion = sha1Hex(text);
    session.onlineEulaText = text + "\n";
    std::fprintf(stderr, "[online] EULA %s:\n%s\n", session.onlineEulaVersion.c_str(), text.c_str());
    session.onlineState = 4;
}

void onlineRequestGlobals(OnlineContext& context) {
    OnlineSession& session = context.session;
    session.onlineState = 6;
    session.onlineGlobalsPending = 4;
    const std::string lang = urlEncodeForm(context.settings.language);
    const std::string paths[4] = {
        "global/featured/~metadata:*.get",
        "global/featured/" + lang + "/~metadata:*.get",
        "global/news/~metadata:*.get",
        "global/news/" + lang + "/~metadata:*.get",
    };
    for (int slot = 0; slot < 4; ++slot) {
        (slot < 2 ? session.onlineFeaturedDocs[slot] : session.onlineNewsDocs[slot - 2]).clear();
        submitInternalRequest(context, newGetRequest(context.settings, paths[slot]),
                              [&context, slot](gmMachine*, const online::Response& reply) {
                                  onlineGlobalDocDone(context, reply, slot);
                              });
    }
}

void onlineGlobalDocDone(OnlineContext& context, const online::Response& response, int slot) {
    OnlineSession& session = context.session;
    if (succeeded(response) && slot >= 0 && slot < 4)
        (slot < 2 ? session.onlineFeaturedDocs[slot] : session.onlineNewsDocs[slot - 2]) = response.body;
    if (--session.onlineGlobalsPending > 0) return;
    session.onlineState = 7;
    std::fprintf(stderr, "[online] online as %s (identity %s)\n", session.onlineDisplayName.c_str(),
                 session.onlineIdentityId.c_str());
}

namespace {

void endSession(OnlineContext& context, std::int32_t code) {
    OnlineSession& session = context.session;
    ++session.onlineSessionGeneration;
    session.onlineLastError = code;
    session.onlineState = 0;
    if (context.onlineClient) {
        context.onlineClient->cancelSessionRequests();
        context.onlineClient->setSessionId({});
    }
}

}  // namespace

void onlineGoOffline(OnlineContext& context, std::int32_t code) {
    std::fprintf(stderr, "[online] offline (error %d)\n", int(code));
    endSession(context, code);
}

void coordinatorGoOffline(OnlineContext& context) {
    endSession(context, ONLINE_OK);
}
