/*
 * Turns script arguments into service addresses, hands the requests to the client and records,
 * under the id the client returns, what is needed to answer each one. A script request leaves two
 * records: a native spec in context.pendingOnlineRequests and a script table entry with its
 * callback and callback value, which callOnlineScriptCallback later uses up. A request for a
 * native handler leaves only the spec. In script calls, parameters 0 and 1 are the callback and
 * its value, 2 is an optional tag, and path arguments start at 3. The last functions prepare
 * responses, mapping transport errors to script codes and inflating bodies.
 */
#include "online/requests.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "script/function_object.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// Both names are script globals, so what is stored under them stays reachable for the garbage
// collector.
constexpr const char* kRequestsGlobal = "__qb_onlineRequests";
constexpr const char* kRunningCallbackGlobal = "__qb_onlineCallback";

// The longest finite double takes 317 characters under "%f", sign included, so 512 bytes do not
// cut a number short.
std::string formatNumber(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Strings are copied by length, so zero bytes inside them survive. A value that is no string, int
// or float gives empty text, which callers such as identityOrOwn treat as not given.
std::string valueText(const gmVariable& value, const char* floatFormat) {
    if (value.isString()) {
        const gmStringObject* string = value.getStringObject();
        return std::string(string->getString(), std::size_t(string->getLength()));
    }
    if (value.isInt()) return std::to_string(value.getInt());
    if (value.isFloat()) return formatNumber(floatFormat, value.getFloat());
    return {};
}

// A tag given as a float counts toward zero; what no int can hold counts as 0.
std::int32_t tagOf(const gmVariable& value) {
    if (value.isInt()) return value.getInt();
    if (!value.isFloat()) return 0;
    const double number = std::trunc(double(value.getFloat()));
    // Written as a negated range test so that NaN, which fails both comparisons, also ends as 0.
    // The test must come before the cast, which is undefined for values outside the int range:
    // 2147483648.0 gives 0, while -1.9 was already cut to -1.
    if (!(number >= double(INT32_MIN) && number <= double(INT32_MAX))) return 0;
    return std::int32_t(number);
}

}  // namespace

// "%g" keeps six significant digits: 0.5 gives "0.5", but the float 1234567.0 gives "1.23457e+06".
// Ints keep all their digits, so a large id has to arrive as an int or a string.
std::string scriptArgToText(gmThread* thread, int index) {
    return valueText(thread->paramVar(index), "%g");
}

// Unlike scriptArgToText, floats get six decimals here: 2.0 becomes "2.000000".
std::string scriptValueToText(const gmVariable& value) {
    return valueText(value, "%f");
}

// An empty string counts as missing just as null does, so both select the identity of the current
// session.
std::string identityOrOwn(const OnlineContext& context, gmThread* thread, int index) {
    std::string text = scriptArgToText(thread, index);
    return text.empty() ? context.session.onlineIdentityId : text;
}

// The result can be put straight before a path segment: "//a/b" becomes "a/b/". Text of slashes
// alone becomes empty, not "/", so no empty folder enters the path.
std::string folderPrefix(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    std::string prefix(text);
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    return prefix;
}

// Takes parameters written to follow others as well as plain ones: "&a=1" and "a=1" both give
// "?a=1". Only one leading '&' is dropped, and the text is not encoded here.
std::string queryFromText(std::string_view text) {
    if (text.empty()) return {};
    if (text.front() == '&') text.remove_prefix(1);
    std::string query(1, '?');
    query.append(text);
    return query;
}

// Encodes bytes, not characters, so UTF-8 text becomes one %XX group per byte. A space becomes
// "%20" rather than '+', and '/', '~' and ':' are encoded too, which lets a whole object path
// travel as one path segment.
std::string urlEncodeForm(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        // Through unsigned char, since a negative char would index before the start of kHex.
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

// Level 12, version 3 and the name "a" give "~level:12/~version:3/~content:a/data.get". Nothing is
// encoded here, so the name must already suit a path.
std::string levelContentPath(gmThread* thread, std::string_view name) {
    return "~level:" + scriptArgToText(thread, 3) + "/~version:" + scriptArgToText(thread, 4) +
           "/~content:" + std::string(name) + "/data.get";
}

// The followed identity is encoded as a whole so its slash does not split the path. With own id 5
// and argument 9 this is "~identity:5/~follow:%2F%7Eidentity%3A9", then the suffix unencoded.
std::string followPath(const OnlineContext& context, gmThread* thread, std::string_view suffix) {
    return "~identity:" + context.session.onlineIdentityId +
           "/~follow:" + urlEncodeForm("/~identity:" + scriptArgToText(thread, 3)) + std::string(suffix);
}

std::string queuedPath(const OnlineContext& context, gmThread* thread, std::string_view suffix) {
    return "~identity:" + context.session.onlineIdentityId +
           "/~queued:" + urlEncodeForm("/~level:" + scriptArgToText(thread, 3)) + std::string(suffix);
}

// The roles are reversed compared with followPath: the rated object is the folder and the own
// identity is the encoded part. "~level:4" rated by identity 5 gives
// "~level:4/~rating:%2F%7Eidentity%3A5".
std::string ratingPath(const OnlineContext& context, gmThread* thread, std::string_view suffix) {
    return folderPrefix(scriptArgToText(thread, 3)) +
           "~rating:" + urlEncodeForm("/~identity:" + context.session.onlineIdentityId) + std::string(suffix);
}

// One leading slash is dropped because the joined prefix already ends in one.
std::string onlineRequestUrl(const OnlineSettings& settings, std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return settings.serverUrl + "/kws/" + std::string(path);
}

online::Request newGetRequest(const OnlineSettings& settings, std::string_view path) {
    online::Request request;
    request.url = onlineRequestUrl(settings, path);
    return request;
}

online::Request newPostRequest(const OnlineSettings& settings, std::string_view path, std::string body,
                               std::string contentType) {
    online::Request request = newGetRequest(settings, path);
    request.post = true;
    request.body = std::move(body);
    request.contentType = std::move(contentType);
    return request;
}

void submitOnlineRequest(OnlineContext& context, gmThread* thread, online::Request request,
                         OnlineRequestSpec spec) {
    // Picture hosts are not the community server: they never see the session.
    const bool useSession = spec.resultKind != OnlineResultKind::Image;
    submitOnlineRequest(context, thread, std::move(request), std::move(spec), useSession);
}

// An id of 0, from the client or because there is none, means that nothing was sent. The script
// then gets 0, and since no record is made its callback will not run.
void submitOnlineRequest(OnlineContext& context, gmThread* thread, online::Request request,
                         OnlineRequestSpec spec, bool useSession) {
    request.useSession = useSession;
    // The address is copied now because the request is moved into the client below.
    spec.traceName = request.url;
    if (thread->getNumParams() > 2) request.tag = tagOf(thread->paramVar(2));
    const std::int32_t id = context.onlineClient ? context.onlineClient->submit(std::move(request)) : 0;
    if (id == 0) {
        thread->pushInt(0);
        return;
    }
    spec.sessionGeneration = context.session.onlineSessionGeneration;
    context.pendingOnlineRequests[id] = std::move(spec);

    gmMachine* machine = thread->getMachine();
    // The new entry hangs on nothing until the last set puts it in the request table, and that
    // table may itself be allocated in between. The guard spans all of these steps.
    gmCollectionGuard hold(machine);
    gmTableObject* entry = machine->allocTableObject();
    entry->set(machine, 0, thread->paramVar(0));
    entry->set(machine, 1, thread->paramVar(1));
    onlineRequestTable(machine)->set(machine, id, gmVariable(entry));
    thread->pushInt(1);
}

void submitLevelRequest(OnlineContext& context, gmThread* thread, std::string_view suffix) {
    OnlineRequestSpec spec;
    spec.resultKind = OnlineResultKind::Json;
    submitOnlineRequest(
        context, thread,
        newGetRequest(context.settings, "~level:" + scriptArgToText(thread, 3) + std::string(suffix)),
        std::move(spec));
}

// Needs no script thread and makes no table entry. The handler travels in the spec, and on refusal
// it is dropped without being called.
std::int32_t submitInternalRequest(OnlineContext& context, online::Request request,
                                   OnlineResponseHandler handler) {
    request.useSession = true;
    const std::int32_t id = context.onlineClient ? context.onlineClient->submit(std::move(request)) : 0;
    if (id == 0) return 0;
    OnlineRequestSpec spec;
    spec.resultKind = OnlineResultKind::Internal;
    spec.sessionGeneration = context.session.onlineSessionGeneration;
    spec.handler = std::move(handler);
    context.pendingOnlineRequests[id] = std::move(spec);
    return id;
}

// Created on first use. The global then keeps the table, and with it the callbacks waiting in it,
// alive between calls.
gmTableObject* onlineRequestTable(gmMachine* machine) {
    gmTableObject* globals = machine->getGlobals();
    if (gmTableObject* table = globals->getByString(machine, kRequestsGlobal).getTableObject()) return table;
    gmCollectionGuard hold(machine);
    gmTableObject* table = machine->allocTableObject();
    globals->setByString(machine, kRequestsGlobal, gmVariable(table));
    return table;
}

// The callback receives its stored value first and then the given values, so a count of 2 makes a
// call with three arguments.
void callOnlineScriptCallback(const OnlineContext& context, gmMachine* machine, int key,
                              const gmVariable* values, int count) {
    gmVariable args[4];
    gmFunctionObject* function = nullptr;
    {
        // The entry leaves the table before the call, so a callback runs at most once; the global
        // keeps it reachable while it runs.
        gmCollectionGuard hold(machine);
        gmTableObject* requests = onlineRequestTable(machine);
        const gmVariable entryValue = requests->get(gmVariable::makeInt(key));
        requests->set(machine, key, gmVariable());
        gmTableObject* entry = entryValue.getTableObject();
        // A key without an entry, or an entry whose callback is no function, ends here quietly.
        // The entry has already been removed by then.
        if (!entryValue.isTable() || !entry->get(gmVariable::makeInt(0)).isFunction()) return;
        function = entry->get(gmVariable::makeInt(0)).getFunctionObject();
        machine->getGlobals()->setByString(machine, kRunningCallbackGlobal, entryValue);
        args[0] = entry->get(gmVariable::makeInt(1));
        for (int i = 0; i < count && i < 3; ++i) args[i + 1] = values[i];
    }
    if (context.callScript) {
        const int status =
            context.callScript(machine, function, gmVariable(), args, std::min(count, 3) + 1, nullptr);
        if (status == 4) std::fprintf(stderr, "[online] script callback raised an exception\n");
    }
    // Lets go of the entry, also when no callScript was set and nothing ran.
    machine->getGlobals()->setByString(machine, kRunningCallbackGlobal, gmVariable());
}

// Use this only for a response that failed: every code not listed, 0 included, becomes
// ONLINE_ERROR_TRANSPORT.
std::int32_t onlineErrorFromTransport(const online::Response& response) {
    switch (response.transportError) {
        case 6:
            return ONLINE_ERROR_HOST;
        case 28:
            return ONLINE_ERROR_TIMEOUT;
        case 35:
        case 58:
        case 60:
        case 77:
            return ONLINE_ERROR_TLS;
        default:
            return ONLINE_ERROR_TRANSPORT;
    }
}

// One zlib stream into at most the inflate area; the area grows as the text does, so a small body
// costs a small buffer. Bytes after the end of the stream are not looked at.
std::optional<std::string> uncompressZlibString(std::string_view bytes) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    // Starts at four times the input, but at least 4096 bytes and at most the limit: 100 bytes of
    // input get 4096, and 2 MiB get the full 0x4FFFFF.
    std::string out(std::min<std::size_t>(kOnlineInflateLimit, std::max<std::size_t>(bytes.size() * 4, 4096)),
                    '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    std::size_t inputLeft = bytes.size();
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out == out.size()) {
            // Leaves with status still Z_OK, so a text too large for the area is refused whole
            // instead of being returned cut.
            if (out.size() == kOnlineInflateLimit) break;
            out.resize(std::min(kOnlineInflateLimit, out.size() * 2));
        }
        if (stream.avail_in == 0) {
            // avail_in is narrower than size_t on 64-bit systems, so input is handed over in
            // pieces of at most 1 GiB. zlib advances next_in itself; only the count is refilled.
            stream.avail_in = uInt(std::min<std::size_t>(inputLeft, 1u << 30));
            inputLeft -= stream.avail_in;
        }
        // Worked out anew each round, because resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data()) + stream.total_out;
        stream.avail_out = uInt(out.size() - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0) break;  // the stream ended early
        if (status == Z_BUF_ERROR) status = Z_OK;  // room ran out: grow and go on
    }
    const std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    // Only a stream that reached its end and passed zlib's checksum counts; partial output is
    // thrown away.
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

// 'x' is 0x78, the usual first byte of a zlib stream. Any body of two or more bytes that starts
// with it is inflated, and gives empty text when that fails. Other bodies are copied unchanged.
std::string uncompressBodyIfZlib(std::string_view bytes) {
    if (bytes.size() < 2 || bytes[0] != 'x') return std::string(bytes);
    return uncompressZlibString(bytes).value_or(std::string());
}
