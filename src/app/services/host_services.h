// The neighbouring subsystems as the shell reaches them: one set, chosen in host_services.cpp.
// Until a subsystem is built its neutral stand-in answers (neutral_services.h).
#pragma once

#include "app/services/audio_service.h"
#include "app/services/entity_service.h"
#include "app/services/graphics_service.h"
#include "app/services/online_service.h"
#include "app/services/physics_host_service.h"

struct HostServices {
    EntityService* entities;
    GraphicsService* graphics;
    PhysicsHostService* physicsHost;
    AudioService* audio;
    OnlineService* online;
};

HostServices& hostServices();
