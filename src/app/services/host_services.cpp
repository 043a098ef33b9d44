#include "app/services/host_services.h"

#include "app/services/neutral_services.h"

namespace {

class ChosenProviders final : public ServiceProviders {
public:
    ChosenProviders(WorldState& a_world, const Vfs& a_vfs) : m_entities(a_world), m_graphics(a_vfs) {}

    HostServices services() {
        return {&m_entities, &m_graphics, &m_physicsHost, &m_audio, &m_online, &m_shell};
    }

private:
    NeutralEntityService m_entities;
    NeutralGraphicsService m_graphics;
    NeutralPhysicsHostService m_physicsHost;
    NeutralAudioService m_audio;
    NeutralOnlineService m_online;
    NeutralShellService m_shell;
};

}  // namespace

std::unique_ptr<ServiceProviders> chooseHostServices(WorldState& a_world, const Vfs& a_vfs,
                                                     HostServices& a_services) {
    auto providers = std::make_unique<ChosenProviders>(a_world, a_vfs);
    a_services = providers->services();
    return providers;
}
