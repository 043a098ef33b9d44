/*
 * Gathers the entity, graphics, physics, audio, online and shell services of one host in a single
 * object and hands out plain pointers to its members. The audio, online and shell classes decide
 * which function a script native gets: the host's own where there is one, then a placeholder or
 * the Input library. The pointers are good only while the returned owner lives.
 */
#include "app/services/host_services.h"

#include "app/host_context.h"
#include "app/input/input_api.h"
#include "app/pc_host.h"
#include "app/script/call_helpers.h"
#include "app/services/neutral_services.h"
#include "app/services/placeholder_natives.h"
#include "audio/game_audio.h"
#include "data/save_folder.h"
#include "graphics/game_graphics_service.h"
#include "online/online_client_service.h"
#include "physics/host/physics_host.h"
#include "world/world_entity_service.h"

namespace {

// The mixer, with placeholders for the script natives it does not have yet.
class ChosenAudioService final : public GameAudio {
public:
    gmNativeFunction native(AudioNative a_which) override {
        // A null from the mixer means it has no such native, and only then does the placeholder
        // step in.
        if (gmNativeFunction own = GameAudio::native(a_which)) return own;
        return placeholderNative(a_which);
    }
};

// The community client on this host: downloaded pictures become textures through graphics, level
// downloads go into the save folder. The PCHost settings functions are the shell's own, on the
// client's settings.
class ChosenOnlineService final : public CommunityOnlineService {
public:
    using CommunityOnlineService::CommunityOnlineService;
    // Both callbacks are in place before the base class registers its functions. They hold the
    // host context by reference, so it has to outlive this service.
    void registerOnlineApi(gmMachine* a_machine) override {
        HostContext& host = hostContext(a_machine);
        OnlineContext& online = context();
        online.newOnlineTextureTable = [&host](gmMachine* a_m, const std::string& a_key, std::string_view a_png) {
            // The graphics service is looked up when a picture arrives, not when the callback is
            // set.
            return host.services().graphics->newOnlineTextureTable(a_m, a_key, a_png);
        };
        online.writeSaveFile = [&host](std::string_view a_name, std::string_view a_bytes) {
            return writeSaveFileAtomic(host.data().areas, a_name, a_bytes);
        };
        CommunityOnlineService::registerOnlineApi(a_machine);
    }
    gmNativeFunction native(OnlineNative a_which) override {
        // The three settings cases come first, so the client's own native() is not asked for them.
        switch (a_which) {
        case OnlineNative::getOnlineSetting: return pcHostGetOnlineSetting;
        case OnlineNative::getOnlineSettingLabel: return pcHostGetOnlineSettingLabel;
        case OnlineNative::setOnlineSetting: return pcHostSetOnlineSetting;
        default:
            if (gmNativeFunction own = CommunityOnlineService::native(a_which)) return own;
            return placeholderNative(a_which);
        }
    }
};

// The shell's own display functions and the Input library.
class ChosenShellService final : public ShellService {
public:
    gmNativeFunction native(ShellNative a_which) override {
        switch (a_which) {
        case ShellNative::getResolutionLabel: return pcHostGetResolutionLabel;
        case ShellNative::cycleResolution: return pcHostCycleResolution;
        case ShellNative::isFullscreen: return pcHostIsFullscreen;
        case ShellNative::setFullscreen: return pcHostSetFullscreen;
        case ShellNative::quit: return pcHostQuit;
        // Whatever inputNative gives is passed on as it is; no placeholder is tried here.
        default: return inputNative(a_which);
        }
    }
};

class ChosenProviders final : public ServiceProviders {
public:
    ChosenProviders(WorldState& a_world, const Vfs& a_vfs)
        : m_entities(a_world), m_graphics(a_vfs), m_online(callScriptFunction) {}

    HostServices services() {
        return {&m_entities, &m_graphics, &m_physicsHost, &m_audio, &m_online, &m_shell};
    }

private:
    // Members are destroyed in reverse order, the shell first and the entities last.
    WorldEntityService m_entities;
    GameGraphicsService m_graphics;
    PhysicsHost m_physicsHost;
    ChosenAudioService m_audio;
    ChosenOnlineService m_online;
    ChosenShellService m_shell;
};

}  // namespace

std::unique_ptr<ServiceProviders> chooseHostServices(WorldState& a_world, const Vfs& a_vfs,
                                                     HostServices& a_services) {
    auto providers = std::make_unique<ChosenProviders>(a_world, a_vfs);
    // The pointers lead into the heap object, whose address does not change when the unique_ptr is
    // handed to the caller.
    a_services = providers->services();
    return providers;
}
