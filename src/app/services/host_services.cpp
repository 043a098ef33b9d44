#include "app/services/host_services.h"

#include "app/services/neutral_services.h"

HostServices& hostServices() {
    static NeutralEntityService entities;
    static NeutralGraphicsService graphics;
    static NeutralPhysicsHostService physicsHost;
    static NeutralAudioService audio;
    static NeutralOnlineService online;
    static HostServices services{&entities, &graphics, &physicsHost, &audio, &online};
    return services;
}
