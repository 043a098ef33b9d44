#include "online/community_requests.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "online/publishing.h"
#include "online/requests.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// What a row does besides building its request from the templates.
enum class Step : std::uint8_t {
    none,
    followPut,     // refused for the player's own identity
    heartsDelete,  // the rating goes first, without a callback
    recordForm,    // the body is the fields table as a form
    levelData,     // the entity model's summary names the streamed level
    thumbnail,     // the texture is keyed by its address
    contentImage,  // a picture host, not the community server
    download,      // three parts into the save folder
    publish,
    cloudSave,
    grief,
};

// Templates: literal text with {t3} (parameter 3's text), {id3} (or the own identity), {own},
// {q3} (as a query), {and3} (as further query pairs), {f3} (as an object folder), {enc3} and
// {enc:...} (form-encoded), {type3} (the index type of a query), {content:name} and the {follow},
// {queued} and {rating} paths. In a path every raw value must be safe; encoded ones always are.
struct CommunityRow {
    const char* name;
    int minimum;
    bool post;
    const char* path;
    const char* body;
    const char* contentType;
    OnlineResultKind kind;
    Step step;
};

constexpr const char* kForm = "application/x-www-form-urlencoded";
using K = OnlineResultKind;

constexpr CommunityRow kRows[kCommunityRequestCount] = {
    {"Cantelo_Index_Page", 4, false, "~index:{type3}.page{q3}", nullptr, "", K::Json, Step::none},
    {"Cantelo_Metadata_All", 4, false, "{f3}~metadata:*.get", nullptr, "", K::Json, Step::none},
    {"Cantelo_Metadata_Get", 5, false, "{f3}~metadata:{enc4}.get", nullptr, "", K::Text, Step::none},
    {"Cantelo_Albums_Page", 3, false, "~albums/~link:*.page{q3}", nullptr, "", K::Json, Step::none},
    {"Cantelo_Album_Page", 4, false, "~album:{t3}/~link:*.page{q4}", nullptr, "", K::Json, Step::none},
    {"Cantelo_Queued_Get", 4, false, "{queued}.get", nullptr, "", K::Json, Step::none},
    {"Cantelo_Rating_Get", 4, false, "{rating}.get", nullptr, "", K::Json, Step::none},
    {"Cantelo_Rating_Put", 5, true, "{rating}.put", "value={t4}", kForm, K::Json, Step::none},
    {"Cantelo_Leaderboard_Page", 4, false, "{f3}~leaderboard.page{q4}", nullptr, "", K::JsonWideInts,
     Step::none},
    {"Cantelo_Leaderboard_Near", 5, false, "{f3}~leaderboard.near?entrant={enc:/~identity:{t4}}{and5}",
     nullptr, "", K::JsonWideInts, Step::none},
    {"Cantelo_Leaderboard_Post", 5, true, "{f3}~leaderboard.post", "score={t4}", kForm, K::JsonWideInts,
     Step::none},
    {"Cantelo_Following_Page", 4, false, "~identity:{id3}/~follow:*.page{q4}", nullptr, "", K::Json,
     Step::none},
    {"Cantelo_Followers_Page", 4, false, "~identity:{id3}/~followers.page{q4}", nullptr, "", K::Json,
     Step::none},
    {"Cantelo_LevelHearts_Page", 4, false, "~identity:{id3}/~like:*.page{q4}", nullptr, "", K::Json,
     Step::none},
    {"Cantelo_LevelHearts_Get", 4, false, "~level:{t3}.get", nullptr, "", K::Json, Step::none},
    {"Cantelo_LevelHearts_Post", 4, false, "~level:{t3}.put", nullptr, "", K::Json, Step::none},
    {"Cantelo_LevelHearts_Delete", 4, false, "~level:{t3}.delete", nullptr, "", K::Json, Step::heartsDelete},
    {"Cantelo_Following_Get", 4, false, "{follow}.get", nullptr, "", K::Json, Step::none},
    {"Cantelo_Following_Put", 4, false, "{follow}.put", nullptr, "", K::Json, Step::followPut},
    {"Cantelo_Following_Delete", 4, false, "{follow}.delete", nullptr, "", K::Json, Step::none},
    {"Cantelo_Queued_Page", 3, false, "~identity:{own}/~queued:*.page{q3}", nullptr, "", K::Json, Step::none},
    {"Cantelo_Queued_Put", 4, false, "{queued}.put", nullptr, "", K::Json, Step::none},
    {"Cantelo_Queued_Delete", 4, false, "{queued}.delete", nullptr, "", K::Json, Step::none},
    {"Cantelo_ActivityStream_Page", 5, false, "~identity:{id3}/~stream:{t4}.page{q5}", nullptr, "", K::Json,
     Step::none},
    {"Cantelo_FeaturedLevel_Get", 4, false, "~identity:{t3}/~metadata:featuredlevel.get", nullptr, "",
     K::Text, Step::none},
    {"Cantelo_FeaturedLevel_Post", 4, true, "~identity:{own}/~metadata:featuredlevel.put", "/~level:{t3}",
     "text/plain", K::Json, Step::none},
    {"Cantelo_Record_Post", 5, true, "~identity:{own}/~record:{enc:/~level:{t3}}.post", nullptr, kForm,
     K::Json, Step::recordForm},
    {"Cantelo_UnpublishLevel", 4, false, "~level:{t3}.delete", nullptr, "", K::Json, Step::none},
    {"Cantelo_GetSnapshot", 4, false, "~level:{t3}.latest", nullptr, "", K::Json, Step::none},
    {"Cantelo_GetLevelVersions", 4, false, "~level:{t3}/~version:*.get", nullptr, "", K::Json, Step::none},
    {"Cantelo_GetLevelDescription", 5, false, "~level:{t3}/~upload:{t4}.get", nullptr, "", K::JsonRequired,
     Step::none},
    {"Cantelo_GetLevelData", 5, false, "{content:level}", nullptr, "", K::Document, Step::levelData},
    {"Cantelo_GetSoundData", 5, false, "{content:sound}", nullptr, "", K::CompressedText, Step::none},
    {"Cantelo_GetLevelThumbnail", 5, false, "{content:image}", nullptr, "", K::Image, Step::thumbnail},
    {"Cantelo_GetContentImage", 4, false, nullptr, nullptr, "", K::Image, Step::contentImage},
    {"Cantelo_SaveLevelAndAssetsToDisk", 6, false, nullptr, nullptr, "", K::DownloadPart, Step::download},
    {"Cantelo_PublishLevel", 10, true, nullptr, nullptr, "", K::PublishResult, Step::publish},
    {"Cantelo_GetCloudSave", 2, false, "~identity:{own}/~content:progress/data.get", nullptr, "", K::Json,
     Step::none},
    {"Cantelo_PostCloudSave", 3, true, nullptr, nullptr, "", K::Text, Step::cloudSave},
    {"Cantelo_Grief_Post", 5, true, nullptr, nullptr, "", K::Json, Step::grief},
};

constexpr const char* kHeartsRatingPath = "~level:{t3}/~rating:{enc:/~identity:{own}}.delete";

OnlineContext& contextOf(gmThread* thread) {
    return *static_cast<OnlineContext*>(const_cast<void*>(thread->getFunctionObject()->getUserData()));
}

// The text after "type=" in the query up to the next "&", or "*" when the query names no type.
std::string indexType(std::string_view query) {
    const std::string text = "&" + std::string(query);
    const std::size_t found = text.find("&type=");
    if (found == std::string::npos) return "*";
    const std::size_t start = found + 6;
    const std::size_t end = text.find('&', start);
    return text.substr(start, end == std::string::npos ? end : end - start);
}

// Expands one template for the calling thread; `ok` turns false when a raw value is not safe.
class TemplateExpander {
public:
    TemplateExpander(const OnlineContext& context, gmThread* thread, bool checked)
        : m_context(context), m_thread(thread), m_checked(checked) {}

    bool ok() const { return m_ok; }

    std::string expand(std::string_view text) {
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t open = text.find('{', at);
            if (open == std::string_view::npos) {
                out.append(text.substr(at));
                break;
            }
            out.append(text.substr(at, open - at));
            std::size_t close = open + 1;
            for (int depth = 1; close < text.size(); ++close) {
                if (text[close] == '{') ++depth;
                if (text[close] == '}' && --depth == 0) break;
            }
            out.append(field(text.substr(open + 1, close - open - 1)));
            at = close + 1;
        }
        return out;
    }

private:
    std::string raw(std::string value) {
        if (m_checked && !isSafePathValue(value)) m_ok = false;
        return value;
    }

    std::string field(std::string_view name) {
        const std::string& own = m_context.session.onlineIdentityId;
        if (name.starts_with("enc:")) {
            TemplateExpander inner(m_context, m_thread, false);
            return urlEncodeForm(inner.expand(name.substr(4)));
        }
        if (name.starts_with("content:")) {
            raw(scriptArgToText(m_thread, 3));
            raw(scriptArgToText(m_thread, 4));
            return levelContentPath(m_thread, name.substr(8));
        }
        if (name == "own") return raw(own);
        if (name == "follow" || name == "queued") {
            raw(own);
            return name == "follow" ? followPath(m_context, m_thread, "")
                                    : queuedPath(m_context, m_thread, "");
        }
        if (name == "rating") {
            raw(folderPrefix(scriptArgToText(m_thread, 3)));
            return ratingPath(m_context, m_thread, "");
        }

        std::size_t digits = 0;
        while (digits < name.size() && !(name[digits] >= '0' && name[digits] <= '9')) ++digits;
        if (digits == name.size()) return {};
        const std::string_view kind = name.substr(0, digits);
        const int index = name[digits] - '0';
        const std::string text = scriptArgToText(m_thread, index);
        if (kind == "t") return raw(text);
        if (kind == "id") return raw(identityOrOwn(m_context, m_thread, index));
        if (kind == "q") return queryFromText(text);
        if (kind == "f") return raw(folderPrefix(text));
        if (kind == "enc") return urlEncodeForm(text);
        if (kind == "type") return indexType(text);
        if (kind == "and") {
            if (text.empty()) return {};
            return "&" + (text.front() == '&' ? text.substr(1) : text);
        }
        return {};
    }

    const OnlineContext& m_context;
    gmThread* m_thread;
    bool m_checked;
    bool m_ok = true;
};

// The fields table as pairs, unencoded (scripts build these texts themselves), at most 2000 bytes.
std::string recordForm(gmThread* thread) {
    const gmVariable& fields = thread->paramVar(4);
    std::string body;
    if (!fields.isTable()) return body;
    int cursor = -2;
    while (const gmTableNode* node = fields.getTableObject()->nextNode(&cursor)) {
        std::string pair = body.empty() ? std::string() : std::string("&");
        pair += scriptValueToText(node->m_key);
        pair += '=';
        pair += scriptValueToText(node->m_value);
        if (body.size() + pair.size() > 2000) break;
        body += pair;
    }
    return body;
}

// What the level summary prints for a level played from the network.
std::string streamedLevelText(gmThread* thread, const std::string& url) {
    gmTableObject* level = thread->paramVar(1).isTable() ? thread->paramVar(1).getTableObject() : nullptr;
    if (!level) return url;
    gmMachine* machine = thread->getMachine();
    const gmVariable name = level->getByString(machine, "levelName");
    const gmVariable id = level->getByString(machine, "levelID");
    if (!name.isString() && id.isNull()) return url;
    char buffer[256];
    std::string text = name.isString() ? scriptValueToText(name) : std::string("?");
    return text + " id=" + id.asString(machine, buffer, int(sizeof buffer)) + " url=" + url;
}

void submitContentImage(OnlineContext& context, gmThread* thread) {
    std::string address = scriptArgToText(thread, 3);
    if (address.size() < 3 || address.find("://") == std::string::npos) {
        std::string_view path = address;
        if (!path.empty() && path.front() == '/') path.remove_prefix(1);
        address = context.settings.imageBaseUrl + "/" + std::string(path);
    }
    online::Request request;
    request.url = address;
    OnlineRequestSpec spec;
    spec.resultKind = OnlineResultKind::Image;
    spec.textureKey = "online:" + address;
    submitOnlineRequest(context, thread, std::move(request), std::move(spec), false);
}

void submitLevelDownload(OnlineContext& context, gmThread* thread) {
    TemplateExpander paths(context, thread, true);
    std::array<std::string, 3> contentPaths;
    for (std::size_t part = 0; part < 3; ++part)
        contentPaths[part] =
            paths.expand("{content:" + std::string(onlineLevelAssetExtensions[part].content) + "}");
    if (!paths.ok()) {
        thread->pushInt(0);
        return;
    }
    const std::int32_t downloadId = context.nextLevelDownloadId++;
    context.levelDownloads[downloadId].targetPath = scriptArgToText(thread, 5);
    const gmVariable& tag = thread->paramVar(2);
    for (std::size_t part = 0; part < 3; ++part) {
        online::Request request = newGetRequest(context.settings, contentPaths[part]);
        request.useSession = true;
        request.tag = tag.isInt() ? tag.getInt() : 0;
        const std::int32_t id = context.onlineClient->submit(std::move(request));
        // A part the client refuses would never come back: the download is given up at once, and
        // the parts already sent find no download when they return.
        if (id == 0) {
            context.levelDownloads.erase(downloadId);
            thread->pushInt(0);
            return;
        }
        OnlineRequestSpec spec;
        spec.resultKind = OnlineResultKind::DownloadPart;
        spec.sessionGeneration = context.session.onlineSessionGeneration;
        spec.downloadId = downloadId;
        spec.partIndex = std::int32_t(part);
        context.pendingOnlineRequests[id] = std::move(spec);
    }
    gmMachine* machine = thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* entry = machine->allocTableObject();
    entry->set(machine, 0, thread->paramVar(0));
    entry->set(machine, 1, thread->paramVar(1));
    onlineRequestTable(machine)->set(machine, -downloadId, gmVariable(entry));
    thread->pushInt(1);
}

void runCommunityRow(const CommunityRow& row, gmThread* thread) {
    OnlineContext& context = contextOf(thread);
    if (thread->getNumParams() < row.minimum) {
        thread->pushInt(-1);
        return;
    }
    if (!context.onlineClient || context.session.onlineState != 7) {
        thread->pushInt(0);
        return;
    }
    switch (row.step) {
        case Step::contentImage:
            return submitContentImage(context, thread);
        case Step::download:
            return submitLevelDownload(context, thread);
        case Step::publish:
            return submitPublishLevel(context, thread);
        case Step::cloudSave:
            return submitCloudSave(context, thread);
        case Step::grief:
            return submitGriefReport(context, thread);
        default:
            break;
    }
    if (row.step == Step::followPut && scriptArgToText(thread, 3) == context.session.onlineIdentityId) {
        thread->pushInt(0);
        return;
    }

    TemplateExpander paths(context, thread, true);
    const std::string path = paths.expand(row.path);
    const std::string sidePath = row.step == Step::heartsDelete ? paths.expand(kHeartsRatingPath) : "";
    if (!paths.ok()) {
        thread->pushInt(0);
        return;
    }
    online::Request request;
    if (row.post) {
        std::string body = row.step == Step::recordForm ? recordForm(thread)
                           : row.body ? TemplateExpander(context, thread, false).expand(row.body)
                                      : std::string();
        request = newPostRequest(context.settings, path, std::move(body), row.contentType);
    } else {
        request = newGetRequest(context.settings, path);
    }
    OnlineRequestSpec spec;
    spec.resultKind = row.kind;
    if (row.step == Step::thumbnail) spec.textureKey = "online:" + request.url;
    if (row.step == Step::levelData)
        context.streamedLevelDescription = streamedLevelText(thread, request.url);
    if (row.step == Step::heartsDelete) {
        // The rating goes with the heart; its reply finds no record and is dropped.
        online::Request rating = newGetRequest(context.settings, sidePath);
        rating.useSession = true;
        context.onlineClient->submit(std::move(rating));
    }
    submitOnlineRequest(context, thread, std::move(request), std::move(spec), true);
}

template <std::size_t Row>
int communityRequest(gmThread* thread) {
    runCommunityRow(kRows[Row], thread);
    return GM_OK;
}

template <std::size_t... Rows>
constexpr std::array<OnlineApiRow, sizeof...(Rows)> apiRows(std::index_sequence<Rows...>) {
    return {{{kRows[Rows].name, communityRequest<Rows>}...}};
}

constexpr auto kApiRows = apiRows(std::make_index_sequence<kCommunityRequestCount>());

}  // namespace

const std::array<OnlineApiRow, kCommunityRequestCount>& communityRequestRows() {
    return kApiRows;
}

bool isSafePathValue(std::string_view text) {
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '?' || c == '#' || c == '\\' || byte <= 0x20 || byte == 0x7F) return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('/', start);
        const std::string_view segment =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}
