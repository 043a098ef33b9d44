#include "app/services/host_services.h"

#include "app/services/neutral_services.h"
#include "audio/game_audio.h"

namespace {

class ChosenProviders final : public ServiceProviders {
public:
    explicit ChosenProviders(WorldState& a_world) : m_entities(a_world) {}

    HostServices services() { return {&m_entities, &m_graphics, &m_physicsHost, &m_audio, &m_online}; }

private:
    NeutralEntityService m_entities;
    NeutralGraphicsService m_graphics;
    NeutralPhysicsHostService m_physicsHost;
    GameAudio m_audio;
    NeutralOnlineService m_online;
};

}  // namespace

std::unique_ptr<ServiceProviders> chooseHostServices(WorldState& a_world, HostServices& a_services) {
    auto providers = std::make_unique<ChosenProviders>(a_world);
    a_services = providers->services();
    return providers;
}
