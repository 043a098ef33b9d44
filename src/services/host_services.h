// The neighbouring subsystems as one host reaches them: one interface each, all chosen together in
// src/app/services/host_services.cpp. Tests point single entries at fakes.
#pragma once

#include "services/audio_service.h"
#include "services/entity_service.h"
#include "services/graphics_service.h"
#include "services/online_service.h"
#include "services/physics_host_service.h"
#include "services/shell_service.h"

struct HostServices {
    EntityService* entities = nullptr;
    GraphicsService* graphics = nullptr;
    PhysicsHostService* physicsHost = nullptr;
    AudioService* audio = nullptr;
    OnlineService* online = nullptr;
    ShellService* shell = nullptr;
};
