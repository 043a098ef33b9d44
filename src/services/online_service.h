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

    // The PCHost online settings: a value scripts may see (never the password), its display label
    // at most maxChars code points long, and a change that rewrites the settings file (true when it
    // was written; the file goes beside the save folder when start-up recorded none).
    virtual std::string getOnlineSetting(const std::string& name) = 0;
    virtual std::string getOnlineSettingLabel(const std::string& name, int maxChars) = 0;
    virtual bool setOnlineSetting(const std::string& name, const std::string& value, const std::string& saveFolder) = 0;
};
