/*
 * Offers the online functions to the host as one service object that owns the OnlineContext they
 * all work on. The methods forward to free functions and add that context. Registration hands out
 * the address of the context, so this object must stay in place and alive while scripts can still
 * call the natives.
 */
#include "online/online_client_service.h"

#include "online/online_api.h"
#include "online/pump.h"
#include "online/score_helpers.h"

// Only stores the caller and the options; the client is made from them later, in startOnline or
// setOnlineSetting.
CommunityOnlineService::CommunityOnlineService(OnlineScriptCaller a_callScript,
                                               online::ClientOptions a_options) {
    m_context.callScript = std::move(a_callScript);
    m_context.clientOptions = std::move(a_options);
}

bool CommunityOnlineService::startOnline(const std::string& a_settingsPath) {
    // The leading :: is needed: a plain name would find this method first and the call would not
    // compile.
    return ::startOnline(m_context, a_settingsPath);
}

void CommunityOnlineService::registerOnlineApi(gmMachine* a_machine) {
    ::registerOnlineApi(m_context, a_machine);
}

gmNativeFunction CommunityOnlineService::native(OnlineNative a_which) {
    switch (a_which) {
        case OnlineNative::packScore:
            return canteloPackScore;
        case OnlineNative::unpackScore:
            return canteloUnpackScore;
        case OnlineNative::baseKeyValue:
            return canteloBaseKeyValue;
        case OnlineNative::parseLevelObjectString:
            return canteloParseLevelObjectString;
        case OnlineNative::isScoreGreaterThan:
            return canteloIsScoreGreaterThan;
        case OnlineNative::laurelUnlock:
            return networkLaurelUnlock;
        // A new OnlineNative value without its own case ends up here and yields null without a
        // warning.
        default:
            return nullptr;
    }
}

void CommunityOnlineService::pumpOnlineResponses(gmMachine* a_machine) {
    ::pumpOnlineResponses(m_context, a_machine);
}

std::string CommunityOnlineService::getOnlineSetting(const std::string& a_name) {
    return ::getOnlineSetting(m_context.settings, a_name);
}

std::string CommunityOnlineService::getOnlineSettingLabel(const std::string& a_name, int a_maxChars) {
    return ::getOnlineSettingLabel(m_context.settings, a_name, a_maxChars);
}

bool CommunityOnlineService::setOnlineSetting(const std::string& a_name, const std::string& a_value,
                                              const std::string& a_saveFolder) {
    return ::setOnlineSetting(m_context, a_name, a_value, a_saveFolder);
}

// Returns a copy, so the caller's text does not change when a later request replaces the
// description.
std::string CommunityOnlineService::streamedLevelDescription() const {
    return m_context.streamedLevelDescription;
}
