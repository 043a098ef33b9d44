// The choice of the neighbouring subsystems for one host. host_services.cpp is the one place that
// makes it; until a subsystem is built its neutral stand-in (neutral_services.h) answers.
#pragma once

#include <memory>

#include "services/host_services.h"

class Vfs;
struct WorldState;

// Owns the chosen providers; the host context keeps it for its whole life.
class ServiceProviders {
public:
    virtual ~ServiceProviders() = default;
};

using ServiceChooser = std::unique_ptr<ServiceProviders> (*)(WorldState& world, const Vfs& vfs,
                                                           HostServices& services);

// The game's choice, defined by the shell's top library (qb_app). Makes the providers for one host and points every entry of `services` at them; the file system
// is the host's, read once it is mounted.
std::unique_ptr<ServiceProviders> chooseHostServices(WorldState& world, const Vfs& vfs,
                                                     HostServices& services);
