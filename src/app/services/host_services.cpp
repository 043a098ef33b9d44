#include "app/services/host_services.h"

#include "app/script/call_helpers.h"
#include "app/services/neutral_services.h"
#include "online/online_client_service.h"

namespace {

class ChosenProviders final : public ServiceProviders {
public:
    explicit ChosenProviders(WorldState& a_world) : m_entities(a_world), m_online(callScriptFunction) {}

    HostServices services() { return {&m_entities, &m_graphics, &m_physicsHost, &m_audio, &m_online}; }

private:
    NeutralEntityService m_entities;
    NeutralGraphicsService m_graphics;
    NeutralPhysicsHostService m_physicsHost;
    NeutralAudioService m_audio;
    CommunityOnlineService m_online;
};

}  // namespace

std::unique_ptr<ServiceProviders> chooseHostServices(WorldState& a_world, HostServices& a_services) {
    auto providers = std::make_unique<ChosenProviders>(a_world);
    a_services = providers->services();
    return providers;
}
