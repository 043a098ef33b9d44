// What the shell needs of the online community client at start-up.
#pragma once

#include <string>

#include "script/value.h"

class gmMachine;

// ---- The natives of this subsystem that registration binds besides the client's own globals.
#define QB_ONLINE_NATIVES(X)                                            \
    X(packScore, "Cantelo_PackScore")                                   \
    X(unpackScore, "Cantelo_UnpackScore")                               \
    X(baseKeyValue, "Cantelo_BaseKeyValue")                             \
    X(parseLevelObjectString, "Cantelo_ParseLevelObjectString")         \
    X(isScoreGreaterThan, "Cantelo_IsScoreGreaterThan")                 \
    X(laurelUnlock, "Network_LaurelUnlock")                             \
    X(getOnlineSetting, "PCHost.getOnlineSetting")                      \
    X(getOnlineSettingLabel, "PCHost.getOnlineSettingLabel")            \
    X(setOnlineSetting, "PCHost.setOnlineSetting")                      \
    X(goOnline, "OnlineCoordinator_GoOnline")                           \
    X(goOffline, "OnlineCoordinator_GoOffline")                         \
    X(isOnline, "OnlineCoordinator_IsOnline")                           \
    X(isOffline, "OnlineCoordinator_IsOffline")                         \
    X(isConnecting, "OnlineCoordinator_IsConnecting")                   \
    X(isWaitingForEula, "OnlineCoordinator_IsWaitingForEulaAcceptance") \
    X(isLoggedIntoPlatform, "OnlineCoordinator_IsLoggedIntoPlatform")   \
    X(getLastError, "OnlineCoordinator_GetLastError")                   \
    X(getOnlineID, "OnlineCoordinator_GetOnlineID")                     \
    X(getNetworkLanguageCode, "Network_GetNetworkLanguageCode")

enum class OnlineNative : int {
#define QB_NATIVE_ID(id, name) id,
    QB_ONLINE_NATIVES(QB_NATIVE_ID)
#undef QB_NATIVE_ID
        count
};

class OnlineService {
public:
    virtual ~OnlineService() = default;
    // Reads the online settings and starts the client or stays offline; true when the file was read.
    virtual bool startOnline(const std::string& settingsPath) = 0;
    // Registers the client's own script globals (the coordinator, network and community names).
    virtual void registerOnlineApi(gmMachine* machine) = 0;

    // The PCHost online settings: a value scripts may see (never the password), its display label
    // at most maxChars code points long, and a change that rewrites the settings file (true when it
    // was written; the file goes beside the save folder when start-up recorded none).
    virtual std::string getOnlineSetting(const std::string& name) = 0;
    virtual std::string getOnlineSettingLabel(const std::string& name, int maxChars) = 0;
    virtual bool setOnlineSetting(const std::string& name, const std::string& value,
                                  const std::string& saveFolder) = 0;
    // The native behind one of the client's script names.
    virtual gmNativeFunction native(OnlineNative which) = 0;

    // ---- The main loop's call, once per fixed step before GAME_Update (not while the world is frozen).
    // Finished responses go to their callbacks; the EULA gate of the login runs first.
    virtual void pumpOnlineResponses(gmMachine* machine) = 0;

    // ---- What the level summary names for a level played from the network (empty: nothing yet).
    virtual std::string streamedLevelDescription() const { return {}; }
};
