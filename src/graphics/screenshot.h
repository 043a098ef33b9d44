// Screenshots: the main thread names the file after the game process's level and screen and the
// local time, reserves that name by creating it exclusively (so no file is ever overwritten) and
// hands the pixels to a detached writer thread that encodes the PNG and reports on stderr.
// Destroying the writer waits up to 2 s for writers still running.
#pragma once

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "services/captured_frame.h"

class gmMachine;
class gmTableObject;

// Every byte of the level that is not an ASCII letter, digit, "-" or "_" becomes "_".
std::string screenshotLevelPart(const std::string& levelName);
// level "_x" X "y" Y "_" %Y-%m-%d_%H-%M-%S, without the extension.
std::string screenshotBaseName(const std::string& level, int screenX, int screenY, const std::tm& localTime);

class ScreenshotWriter {
public:
    ScreenshotWriter();
    ~ScreenshotWriter();
    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    void setFolder(const std::string& folder) { m_folder = folder; }
    const std::string& folder() const { return m_folder; }
    // The game process names the file (null: "menu" at screen 0, 0). The frame's rows are bottom-up.
    void capture(gmMachine* machine, gmTableObject* gameProcess, CapturedFrame&& frame);
    // True once no writer runs, false when the time ran out first.
    bool waitForWriters(int milliseconds);

    struct Running {
        std::mutex mutex;
        std::condition_variable done;
        int count = 0;
    };

private:
    std::string m_folder = "screenshots";
    std::shared_ptr<Running> m_running;
};
