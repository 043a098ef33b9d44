/*
 * Turns script parameters into multipart uploads. Each submit function collects its parts, chooses
 * the request path and hands both to submitMultipart, which encodes the body and submits it with
 * the result kind that later tells the pump how to read the reply. An id that goes into a path is
 * checked with isSafePathValue first, and a refused input pushes 0 and sends nothing. The language
 * number comes from the settings, not from the script.
 */
#include "online/publishing.h"

#include <array>
#include <utility>
#include <vector>

#include "data/script/save_requests.h"
#include "online/community_requests.h"
#include "online/multipart.h"
#include "online/requests.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

struct LanguageNumber {
    std::string_view language;
    std::int32_t number;
};

// The array size must match the rows: a spare slot would hold an empty language with number 0, and
// an empty text would match it instead of falling to 1.
constexpr std::array<LanguageNumber, 25> kLanguageNumbers = {{
    {"ja", 0},     {"en", 1},  {"en-us", 1},    {"fr", 2},     {"es", 3},  {"de", 4},     {"it", 5},
    {"nl", 6},     {"pt", 7},  {"pt-pt", 7},    {"ru", 8},     {"ko", 9},  {"zh-tw", 10}, {"zh-hant", 10},
    {"zh-cn", 11}, {"zh", 11}, {"zh-hans", 11}, {"fi", 12},    {"sv", 13}, {"da", 14},    {"no", 15},
    {"nb", 15},    {"pl", 16}, {"pt-br", 17},   {"en-gb", 18},
}};

// Builds the body and posts it, or pushes 0 when no boundary fits.
void submitMultipart(OnlineContext& context, gmThread* thread, const std::string& path,
                     const std::vector<FormPart>& parts, OnlineResultKind kind) {
    std::string body, contentType;
    if (!buildMultipartBody(parts, body, contentType)) {
        thread->pushInt(0);
        return;
    }
    OnlineRequestSpec spec;
    spec.resultKind = kind;
    submitOnlineRequest(context, thread,
                        newPostRequest(context.settings, path, std::move(body), std::move(contentType)),
                        std::move(spec), true);
}

std::string languageNumberText(const OnlineContext& context) {
    return std::to_string(networkLanguageNumber(context.settings.language));
}

}  // namespace

std::int32_t networkLanguageNumber(std::string_view language) {
    // Lower case and "-" bring spellings together: "pt_BR" becomes "pt-br" and gives 17. The whole
    // key must match a row, so "fr-ca" gives 1.
    std::string key;
    for (char c : language) {
        if (c == '_') c = '-';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        key.push_back(c);
    }
    for (const LanguageNumber& row : kLanguageNumbers)
        if (row.language == key) return row.number;
    return 1;
}

std::optional<std::string> scriptArgBytes(gmThread* thread, int index) {
    const gmVariable& value = thread->paramVar(index);
    if (!value.isTable()) return std::nullopt;
    gmMachine* machine = thread->getMachine();
    gmTableObject* table = value.getTableObject();
    std::optional<std::string> bytes = saveRequestContents(machine, table);
    if (!bytes) return std::nullopt;
    const gmVariable size = table->getByString(machine, "size");
    // A size that is no integer, is negative or is not below the length leaves the bytes whole.
    // Size 0 gives an empty string, which submitPublishLevel still accepts as present.
    if (size.isInt() && size.getInt() >= 0 && std::size_t(size.getInt()) < bytes->size())
        bytes->resize(std::size_t(size.getInt()));
    return bytes;
}

void submitPublishLevel(OnlineContext& context, gmThread* thread) {
    std::optional<std::string> level = scriptArgBytes(thread, 3);
    std::optional<std::string> image = scriptArgBytes(thread, 4);
    std::optional<std::string> sound = scriptArgBytes(thread, 5);
    const std::string levelId = scriptArgToText(thread, 8);
    const std::string baseVersion = scriptArgToText(thread, 9);
    // The level id goes raw into the path.
    if (!level || !image || !sound || !isSafePathValue(levelId)) {
        thread->pushInt(0);
        return;
    }
    std::vector<FormPart> parts;
    // A base version counts only together with a level id: level 42 and version 7 give
    // /~level:42/~version:7.
    if (!levelId.empty() && !baseVersion.empty())
        parts.push_back({"baseVersionId", "/~level:" + levelId + "/~version:" + baseVersion, ""});
    parts.push_back({"title", scriptArgToText(thread, 6), ""});
    parts.push_back({"description", scriptArgToText(thread, 7), ""});
    parts.push_back({"image", std::move(*image), "image/png"});
    parts.push_back({"level", std::move(*level), "application/vnd.orvendel.level"});
    parts.push_back({"sound", std::move(*sound), "application/vnd.orvendel.sound"});
    parts.push_back({"vrm_xn_language", languageNumberText(context), ""});
    // Without a level id a new level is created; otherwise the id names the level to update.
    const std::string path = levelId.empty() ? "~level:*.create" : "~level:" + levelId + ".update";
    submitMultipart(context, thread, path, parts, OnlineResultKind::PublishResult);
}

void submitCloudSave(OnlineContext& context, gmThread* thread) {
    // The identity comes from the session, so a script cannot name another one. It becomes part of
    // the path and is therefore checked like a level id.
    const std::string& own = context.session.onlineIdentityId;
    if (!isSafePathValue(own)) {
        thread->pushInt(0);
        return;
    }
    const std::vector<FormPart> parts = {
        {"mutable", "true", ""},
        {"deleteLevel", "HARD", ""},
        {"file", scriptArgToText(thread, 2), ""},
    };
    submitMultipart(context, thread, "~identity:" + own + "/~content:progress.put", parts,
                    OnlineResultKind::Text);
}

// The path is fixed and script text goes only into the parts, so no path check is needed.
void submitGriefReport(OnlineContext& context, gmThread* thread) {
    const std::vector<FormPart> parts = {
        {"reportLanguageId", languageNumberText(context), ""},
        {"reporterCountryCode", "us", ""},
        {"item", scriptArgToText(thread, 3), ""},
        {"reportReason", scriptArgToText(thread, 4), ""},
        {"platformId", "1", ""},
        {"consoleId", "", ""},
    };
    submitMultipart(context, thread, "~grief:*.post", parts, OnlineResultKind::Json);
}
