// The host's online service: the community client with its settings file, offered to the shell.
#pragma once

#include "online/online_context.h"
#include "services/online_service.h"

class CommunityOnlineService : public OnlineService {
public:
    explicit CommunityOnlineService(OnlineScriptCaller callScript, online::ClientOptions clientOptions = {});

    bool startOnline(const std::string& settingsPath) override;
    void registerOnlineApi(gmMachine* machine) override;
    // The score helpers and Network_LaurelUnlock; null for the names the host answers itself.
    gmNativeFunction native(OnlineNative which) override;
    std::string getOnlineSetting(const std::string& name) override;
    std::string getOnlineSettingLabel(const std::string& name, int maxChars) override;
    bool setOnlineSetting(const std::string& name, const std::string& value,
                          const std::string& saveFolder) override;
    void pumpOnlineResponses(gmMachine* machine) override;
    std::string streamedLevelDescription() const override;

    OnlineContext& context() { return m_context; }

private:
    OnlineContext m_context;
};
