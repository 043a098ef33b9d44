/*
 * Carries finished online requests back to the scripts. A pump first runs the EULA gate, then
 * takes results from the client until none is left; a result is matched by request id to its
 * pending spec, and one without a spec is dropped. The result kind decides how the body becomes a
 * script value, which the callback gets together with a code, 0 for success. Internal replies go
 * to a handler instead, and the parts of a level download are counted until the last one is in,
 * with a single callback for them all.
 */
#include "online/pump.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/script/json_reader.h"
#include "data/script/xml_reader.h"
#include "online/login.h"
#include "online/requests.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"

namespace {

constexpr const char* kAcceptedEulaFunction = "SAVEDATAHELPER_HasAcceptedEula";

// The script truth rule: numbers when non-zero (a NaN is), anything else unless null.
bool isTrue(const gmVariable& value) {
    if (value.isInt()) return value.getInt() != 0;
    if (value.isFloat()) return value.getFloat() != 0.0f;
    return !value.isNull();
}

bool eulaAccepted(OnlineContext& context, gmMachine* machine) {
    const gmVariable function = machine->getGlobals()->getByString(machine, kAcceptedEulaFunction);
    // Without this script function there is nothing to ask and the gate opens; with the function
    // but no way to call it, the answer is no.
    if (!function.isFunction()) return true;
    if (!context.callScript) return false;
    gmCollectionGuard hold(machine);
    const std::string& version = context.session.onlineEulaVersion;
    const gmVariable argument(machine->allocStringObject(version.c_str(), int(version.size())));
    gmVariable result;
    const int status =
        context.callScript(machine, function.getFunctionObject(), gmVariable(), &argument, 1, &result);
    // A call that ends with another status counts as a refusal, whatever result holds.
    return status == 3 && isTrue(result);
}

void runEulaGate(OnlineContext& context, gmMachine* machine) {
    OnlineSession& session = context.session;
    // The gate acts only in these two states. A refusal sets 5, so the function is asked again on
    // the next pump while that state lasts.
    if (session.onlineState != 4 && session.onlineState != 5) return;
    if (!eulaAccepted(context, machine)) {
        session.onlineState = 5;
        return;
    }
    if (session.onlineAuthorized)
        onlineRequestGlobals(context);
    else
        onlineGoOffline(context, ONLINE_ERROR_REFUSED);
}

bool traceOn(OnlineContext& context) {
    // The environment is read once per context and the answer kept. The variable only has to
    // exist; even an empty value turns tracing on.
    if (!context.traceFlag) context.traceFlag = std::getenv("QB_ONLINE_TRACE") != nullptr;
    return *context.traceFlag;
}

gmVariable scriptString(gmMachine* machine, std::string_view text) {
    // A script string ends at its first zero byte.
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    return gmVariable(machine->allocStringObject(text.data(), int(text.size())));
}

gmVariable jsonValue(gmMachine* machine, std::string_view body, bool wideInts) {
    // Only a body whose first byte opens an object or array is parsed; anything else, leading
    // space included, gives null.
    if (body.empty() || (body[0] != '{' && body[0] != '[')) return gmVariable();
    std::size_t cursor = 0;
    JsonReadOptions options;
    options.largeIntegersAsText = wideInts;
    return parseJsonToTable(machine, body, cursor, options);
}

gmVariable documentValue(gmMachine* machine, std::string_view body) {
    const std::string text = uncompressBodyIfZlib(body);
    if (text.empty()) return gmVariable();
    if (text[0] == '<') return gmVariable(parseXmlToTable(machine, text));
    if (text[0] == '{' || text[0] == '[') {
        std::size_t cursor = 0;
        return parseJsonToTable(machine, text, cursor);
    }
    return gmVariable();
}

void deliverPublishResult(OnlineContext& context, gmMachine* machine, std::int32_t id, bool success,
                          std::int32_t code, std::string_view body) {
    const gmVariable reply = jsonValue(machine, body, false);
    gmTableObject* table = reply.getTableObject();
    const gmVariable idValue = success && table ? table->getByString(machine, "id") : gmVariable();
    if (const gmStringObject* string = idValue.getStringObject()) {
        const std::string_view text(string->getString(), std::size_t(string->getLength()));
        const std::size_t level = text.size() >= 7 ? text.find("~level:") : std::string_view::npos;
        const std::size_t colon = text.rfind(':');
        // A colon after the one in "~level:" is required. In "/~level:42/~version:7" level is 1
        // and colon is 19, past 7, so start 8 and slash 10 give "42", and the text after colon
        // gives "7". "~level:42" alone falls through to the failure callback.
        if (level != std::string_view::npos && colon != std::string_view::npos && colon > level + 6) {
            const std::size_t start = level + 7;
            const std::size_t slash = text.find('/', start);
            const gmVariable values[3] = {
                scriptString(machine,
                             text.substr(start, slash == std::string_view::npos ? slash : slash - start)),
                scriptString(machine, text.substr(colon + 1)), gmVariable::makeInt(code)};
            callOnlineScriptCallback(context, machine, id, values, 3);
            return;
        }
    }
    // A reply without a usable id is a failure even when the status was good, so code 0 becomes 1.
    const gmVariable values[3] = {gmVariable(), gmVariable(), gmVariable::makeInt(code == 0 ? 1 : code)};
    callOnlineScriptCallback(context, machine, id, values, 3);
}

void completeDownloadPart(OnlineContext& context, gmMachine* machine, const OnlineRequestSpec& spec,
                          bool success, std::string_view body) {
    auto found = context.levelDownloads.find(spec.downloadId);
    if (found == context.levelDownloads.end()) return;
    LevelDownload& download = found->second;
    // A failed part stores nothing but is still counted below, so the callback comes even then.
    // The index is checked because it selects from arrays of three.
    if (success && spec.partIndex >= 0 && spec.partIndex < 3) {
        const std::string name =
            download.targetPath + onlineLevelAssetExtensions[std::size_t(spec.partIndex)].extension;
        // A part longer than a size field holds cannot be reported, so it is not stored either.
        const bool fits = body.size() <= std::size_t(INT32_MAX);
        if (fits && context.writeSaveFile && context.writeSaveFile(name, body)) {
            std::int32_t* sizes[3] = {&download.levelSize, &download.audioSize, &download.screenshotSize};
            *sizes[spec.partIndex] = std::int32_t(body.size());
        }
    }
    if (--download.remainingParts > 0) return;

    gmCollectionGuard hold(machine);
    gmTableObject* sizes = machine->allocTableObject();
    sizes->setByString(machine, "levelSize", gmVariable::makeInt(download.levelSize));
    sizes->setByString(machine, "audioSize", gmVariable::makeInt(download.audioSize));
    sizes->setByString(machine, "screenshotSize", gmVariable::makeInt(download.screenshotSize));
    // An empty part counts as missing: sizes 5000, 300 and 0 give -1.
    const bool complete = download.levelSize >= 1 && download.audioSize >= 1 && download.screenshotSize >= 1;
    // The key is read before erase, which invalidates found and download. The callback is looked
    // up under the negated download id.
    const std::int32_t key = -found->first;
    context.levelDownloads.erase(found);
    const gmVariable values[2] = {gmVariable(sizes), gmVariable::makeInt(complete ? 0 : -1)};
    callOnlineScriptCallback(context, machine, key, values, 2);
}

}  // namespace

void pumpOnlineResponse(OnlineContext& context, gmMachine* machine, online::Response response) {
    auto found = context.pendingOnlineRequests.find(response.requestId);
    if (found == context.pendingOnlineRequests.end()) return;
    const OnlineRequestSpec spec = std::move(found->second);
    // Taken out before any handler or callback runs, so one that submits a new request cannot
    // disturb this entry.
    context.pendingOnlineRequests.erase(found);

    // With status 0 and no body, a cancelled request goes on as a failed one, whose code is 1
    // below.
    if (response.cancelled) {
        response.httpStatus = 0;
        response.body.clear();
    }
    if (spec.resultKind == OnlineResultKind::Internal) {
        // A reply from an earlier session is dropped, so its handler cannot act on the present
        // one.
        if (spec.sessionGeneration == context.session.onlineSessionGeneration && !response.cancelled &&
            spec.handler)
            spec.handler(machine, response);
        return;
    }

    const bool success = response.httpStatus == 200 || response.httpStatus == 201;
    // 200 and 201 give 0, a missing status gives 1, and others pass through, such as 404.
    std::int32_t code = success ? 0 : (response.httpStatus == 0 ? 1 : response.httpStatus);
    // A server address may carry an account in its user part; no line shows it.
    if (success) {
        if (traceOn(context))
            std::fprintf(stderr, "[online] %s -> %ld (%zu bytes)\n",
                         urlWithoutUserInfo(spec.traceName).c_str(), long(response.httpStatus),
                         response.body.size());
    } else if (!response.cancelled) {
        std::string suffix;
        if (response.transportError != 0)
            suffix = std::string(" (") + curl_easy_strerror(CURLcode(response.transportError)) + ")";
        std::fprintf(stderr, "[online] %s -> %ld%s\n", urlWithoutUserInfo(spec.traceName).c_str(),
                     long(response.httpStatus), suffix.c_str());
    }

    // Every value made below is held until its callback has it.
    gmCollectionGuard hold(machine);
    const std::string_view body = response.body;
    if (spec.resultKind == OnlineResultKind::PublishResult) {
        deliverPublishResult(context, machine, response.requestId, success, code, body);
        return;
    }
    if (spec.resultKind == OnlineResultKind::DownloadPart) {
        completeDownloadPart(context, machine, spec, success, body);
        return;
    }

    gmVariable value;
    switch (spec.resultKind) {
        case OnlineResultKind::Json:
            // Parsed for failed requests too: a 404 whose body is an object gives that table and
            // 404. An empty body on 200 gives null with code 0, where JsonRequired would give 1.
            value = jsonValue(machine, body, false);
            break;
        case OnlineResultKind::JsonWideInts:
            value = jsonValue(machine, body, true);
            break;
        case OnlineResultKind::Text:
            value = scriptString(machine, body);
            break;
        case OnlineResultKind::Document:
            if (success) value = documentValue(machine, body);
            // A good status with nothing usable in the body must not look like success.
            if (value.isNull() && code == 0) code = 1;
            break;
        case OnlineResultKind::Image:
            if (success && context.newOnlineTextureTable)
                value = context.newOnlineTextureTable(machine, spec.textureKey, body);
            if (value.isNull() && code == 0) code = 1;
            break;
        case OnlineResultKind::JsonRequired:
            value = jsonValue(machine, body, false);
            if (value.isNull() && code == 0) code = 1;
            break;
        case OnlineResultKind::CompressedText:
            if (success) {
                // A zlib stream usually begins with byte 0x78, the letter x; other bodies pass as
                // text. When inflating fails, the script gets an empty string.
                const bool zlib = body.size() >= 2 && body[0] == 'x';
                value =
                    scriptString(machine, zlib ? uncompressZlibString(body).value_or(std::string()) : body);
            }
            break;
        default:
            break;
    }
    const gmVariable values[2] = {value, gmVariable::makeInt(code)};
    callOnlineScriptCallback(context, machine, response.requestId, values, 2);
}

void pumpOnlineResponses(OnlineContext& context, gmMachine* machine) {
    if (!context.onlineClient) return;
    // Runs before the results are taken, so a state of 4 set while handling a reply meets the gate
    // on the next pump.
    runEulaGate(context, machine);
    online::Response response;
    // A handler may replace nothing but the session; the client stays while the pump runs.
    while (context.onlineClient && context.onlineClient->takeResult(response))
        pumpOnlineResponse(context, machine, std::move(response));
}
