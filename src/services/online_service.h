// What the shell needs of the online community client at start-up.
#pragma once

#include <string>

class gmMachine;

class OnlineService {
public:
    virtual ~OnlineService() = default;
    // Reads the online settings and starts the client or stays offline; true when the file was read.
    virtual bool startOnline(const std::string& settingsPath) = 0;
    // Registers the client's own script globals.
    virtual void registerOnlineApi(gmMachine* machine) = 0;
};
