#include "online/online_client_service.h"

CommunityOnlineService::CommunityOnlineService(OnlineScriptCaller a_callScript,
                                               online::ClientOptions a_options) {
    m_context.callScript = std::move(a_callScript);
    m_context.clientOptions = std::move(a_options);
}

bool CommunityOnlineService::startOnline(const std::string& a_settingsPath) {
    return ::startOnline(m_context, a_settingsPath);
}

// The coordinator and community globals bind here once they exist; until then scripts see none.
void CommunityOnlineService::registerOnlineApi(gmMachine*) {}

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
