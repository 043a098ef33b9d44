/*
 * Binds script global names to native functions that share one OnlineContext, handed to each of
 * them as user data. Calls that start or end a session go on to the login code, while the query
 * natives read the settings and the session fields and answer at once. Scripts therefore start a
 * login and then poll the state, since no native here waits for a reply. The rows of this file and
 * those of the community requests are joined into one table, which registration walks in order.
 */
#include "online/online_api.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "data/script/json_reader.h"
#include "online/community_requests.h"
#include "online/login.h"
#include "online/requests.h"
#include "script/function_object.h"
#include "script/host_params.h"
#include "script/native_methods.h"
#include "script/table.h"

namespace {

// The user data is the address that registerOnlineApi put in the entry, so a native from this
// table must be bound through it. The context has to outlive every script call, because nothing
// here checks the pointer.
OnlineContext& contextOf(gmThread* thread) {
    return *static_cast<OnlineContext*>(const_cast<void*>(thread->getFunctionObject()->getUserData()));
}

int pushState(gmThread* thread, bool value) {
    thread->pushInt(value ? 1 : 0);
    return GM_OK;
}

// Returns to the script before the login has an outcome; isConnecting, isWaitingForEula and
// getLastError tell how it goes.
int goOnline(gmThread* thread) {
    onlineLogin(contextOf(thread), thread->getMachine());
    return GM_OK;
}

int goOffline(gmThread* thread) {
    coordinatorGoOffline(contextOf(thread));
    return GM_OK;
}

int isOnline(gmThread* thread) {
    return pushState(thread, contextOf(thread).session.onlineState == 7);
}

int isOffline(gmThread* thread) {
    return pushState(thread, contextOf(thread).session.onlineState == 0);
}

// States 0, 5 and 7 have queries of their own, and whatever is left counts as connecting. Exactly
// one of the four queries is therefore true at a time: state 3 answers 1 here and 0 in the others,
// state 5 only in isWaitingForEula. A new state with its own query must be excluded here too.
int isConnecting(gmThread* thread) {
    const int state = contextOf(thread).session.onlineState;
    return pushState(thread, state != 0 && state != 5 && state != 7);
}

int isWaitingForEula(gmThread* thread) {
    return pushState(thread, contextOf(thread).session.onlineState == 5);
}

// Looks at the client and the server address, not at the session, so it can be 1 while onlineState
// is still 0.
int isLoggedIntoPlatform(gmThread* thread) {
    const OnlineContext& context = contextOf(thread);
    return pushState(thread, context.onlineClient && !context.settings.serverUrl.empty());
}

int getLastError(gmThread* thread) {
    thread->pushInt(contextOf(thread).session.onlineLastError);
    return GM_OK;
}

// Falls back to the id from the settings as long as the session has no display name.
int getOnlineId(gmThread* thread) {
    const OnlineContext& context = contextOf(thread);
    const std::string& name = context.session.onlineDisplayName;
    gmPushText(thread, name.empty() ? context.settings.onlineId : name);
    return GM_OK;
}

int getNetworkLanguageCode(gmThread* thread) {
    gmPushText(thread, contextOf(thread).settings.language);
    return GM_OK;
}

int canteloIsOnline(gmThread* thread) {
    const OnlineContext& context = contextOf(thread);
    return pushState(thread, context.onlineClient && context.session.onlineState == 7);
}

int getUserIdentityId(gmThread* thread) {
    gmPushText(thread, contextOf(thread).session.onlineIdentityId);
    return GM_OK;
}

int getEula(gmThread* thread) {
    gmPushText(thread, contextOf(thread).session.onlineEulaText);
    return GM_OK;
}

int getEulaVersion(gmThread* thread) {
    gmPushText(thread, contextOf(thread).session.onlineEulaVersion);
    return GM_OK;
}

// Both documents go into the same table, index 0 first, so the script sees one result.
int pushMergedDocuments(gmThread* thread, const std::array<std::string, 2>& documents) {
    gmMachine* machine = thread->getMachine();
    // Until pushTable the new table is known only to this local variable, so the guard must cover
    // both the filling and the push.
    gmCollectionGuard hold(machine);
    gmTableObject* result = machine->allocTableObject();
    for (const std::string& document : documents) indexedJsonToTables(machine, result, document);
    thread->pushTable(result);
    return GM_OK;
}

int getFeaturedSearches(gmThread* thread) {
    return pushMergedDocuments(thread, contextOf(thread).session.onlineFeaturedDocs);
}

int getNews(gmThread* thread) {
    return pushMergedDocuments(thread, contextOf(thread).session.onlineNewsDocs);
}

// Joins the pairs as key=value with & between them, in the table's own node order. An argument
// that is no table gives an empty string.
int gameMonkey2QueryString(gmThread* thread) {
    gmTableObject* table = thread->paramVar(0).isTable() ? thread->paramVar(0).getTableObject() : nullptr;
    std::string query;
    if (table) {
        // nextNode moves the cursor through its address; -2 is the value that starts a walk.
        int cursor = -2;
        while (const gmTableNode* node = table->nextNode(&cursor)) {
            std::string pair = query.empty() ? std::string() : std::string("&");
            pair += scriptValueToText(node->m_key);
            pair += '=';
            pair += scriptValueToText(node->m_value);
            // The pair already carries its &, so the result stays below 2000 bytes: at 1990 a pair
            // of 9 still fits and one of 10 ends the loop. Pairs go in whole or not at all, and
            // later ones are dropped even if they are shorter.
            if (query.size() + pair.size() >= 2000) break;
            query += pair;
        }
    }
    gmPushText(thread, query);
    return GM_OK;
}

int urlEncode(gmThread* thread) {
    gmPushText(thread, urlEncodeForm(scriptArgToText(thread, 0)));
    return GM_OK;
}

// Does nothing without a client or without an argument.
int purge(gmThread* thread) {
    OnlineContext& context = contextOf(thread);
    if (!context.onlineClient || thread->getNumParams() < 1) return GM_OK;
    const gmVariable& tag = thread->paramVar(0);
    std::int32_t value = 0;
    if (tag.isInt()) {
        value = tag.getInt();
    } else if (tag.isFloat()) {
        // The cast drops the fraction, so 3.9 becomes 3 and -3.9 becomes -3. The range test must
        // come first because converting a float outside the int range is undefined; a NaN fails
        // both comparisons and leaves 0.
        const float number = tag.getFloat();
        // What no int holds counts as 0, like every other type.
        if (number > -2147483648.0f && number < 2147483648.0f) value = std::int32_t(number);
    }
    context.onlineClient->cancel(value);
    return GM_OK;
}

// A row added below needs kOnlineApiCount raised by one. A row too many does not compile, but a
// row too few leaves an entry with a null name and function that would still be registered.
constexpr std::size_t kOwnRowCount = kOnlineApiCount - kCommunityRequestCount;

// The names that send no request; the community family follows them.
constexpr OnlineApiRow kOwnRows[kOwnRowCount] = {
    {"OnlineCoordinator_GoOnline", goOnline},
    {"OnlineCoordinator_GoOffline", goOffline},
    {"OnlineCoordinator_IsOnline", isOnline},
    {"OnlineCoordinator_IsOffline", isOffline},
    {"OnlineCoordinator_IsConnecting", isConnecting},
    {"OnlineCoordinator_IsWaitingForEulaAcceptance", isWaitingForEula},
    {"OnlineCoordinator_IsLoggedIntoPlatform", isLoggedIntoPlatform},
    {"OnlineCoordinator_GetLastError", getLastError},
    {"OnlineCoordinator_GetOnlineID", getOnlineId},
    {"OnlineCoordinator_HasChatPermissions", gmNativeReturnOne},
    {"OnlineCoordinator_IsReadyGoOffline", gmNativeReturnOne},
    {"OnlineCoordinator_IsSendQueueFull", gmNativeReturnZero},
    {"Network_ActivityStreamPost", gmNativeReturnZero},
    {"Network_GetNetworkLanguageCode", getNetworkLanguageCode},
    {"Network_SetNetworkLanguageFont", gmNativeNoResult},
    {"Network_ClearNetworkLanguageFont", gmNativeNoResult},
    {"Network_WebBrowserLaunch", gmNativeNoResult},
    {"Cantelo_IsOnline", canteloIsOnline},
    {"Cantelo_GetUserIdentityId", getUserIdentityId},
    {"Cantelo_GetEula", getEula},
    {"Cantelo_GetEulaVersion", getEulaVersion},
    {"CanteloGlobals_GetFeaturedSearches", getFeaturedSearches},
    {"CanteloGlobals_GetNews", getNews},
    {"Cantelo_GameMonkey2QueryString", gameMonkey2QueryString},
    {"Cantelo_UrlEncode", urlEncode},
    {"Cantelo_Purge", purge},
};

}  // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid.
const std::array<OnlineApiRow, kOnlineApiCount>& onlineApiRows() {
    static const std::array<OnlineApiRow, kOnlineApiCount> rows = [] {
        std::array<OnlineApiRow, kOnlineApiCount> all{};
        std::copy(std::begin(kOwnRows), std::end(kOwnRows), all.begin());
        std::copy(communityRequestRows().begin(), communityRequestRows().end(), all.begin() + kOwnRowCount);
        return all;
    }();
    return rows;
}

// Each entry lives for one turn of the loop and differs from its row only by the context address.
void registerOnlineApi(OnlineContext& context, gmMachine* machine) {
    for (const OnlineApiRow& row : onlineApiRows()) {
        const gmFunctionEntry entry{row.name, row.native, &context};
        machine->registerLibrary(&entry, 1);
    }
}
