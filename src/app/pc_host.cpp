/*
 * Native functions behind the script calls that read and change the display mode, ask the window
 * to quit, and read or write online settings. Each one reaches the shared HostContext through the
 * calling thread's machine and returns 0. The two display setters change the shared
 * DisplaySettings first and then hand over to one helper, which updates the window and the stored
 * settings together. The online functions are absent from the row table, so registering that table
 * does not bind them.
 */
#include "app/pc_host.h"

#include <algorithm>
#include <string>

#include "app/display_settings.h"
#include "app/host_context.h"
#include "app/window.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

constexpr gmFunctionEntry kRows[] = {
    {"getResolutionLabel", pcHostGetResolutionLabel, nullptr},
    {"cycleResolution", pcHostCycleResolution, nullptr},
    {"isFullscreen", pcHostIsFullscreen, nullptr},
    {"setFullscreen", pcHostSetFullscreen, nullptr},
    {"quit", pcHostQuit, nullptr},
};

HostContext& contextOf(gmThread* thread) {
    return hostContext(thread->getMachine());
}

// Every change is applied to the window and written to display.json at once.
void applyAndStore(HostContext& context) {
    applyWindowMode(context.window(), context.displaySettings());
    writeDisplaySettings(context.displaySettingsPath(), context.displaySettings());
}

}  // namespace

// With 1920x1080, 1600x900 and 1280x720 listed, 1280x720 is at index 2 and (2 + 1) % 3 wraps to
// 1920x1080. An unlisted 1500x800 goes to 1280x720, the first entry with a smaller width. The
// search takes the list order as it comes, so a narrower entry placed earlier wins.
std::pair<int, int> nextResolution(const std::vector<std::pair<int, int>>& a_sizes,
                                   std::pair<int, int> a_current) {
    // Without this return the last line would call front() on an empty vector.
    if (a_sizes.empty()) return a_current;
    auto at = std::find(a_sizes.begin(), a_sizes.end(), a_current);
    if (at != a_sizes.end()) return a_sizes[static_cast<size_t>(at - a_sizes.begin() + 1) % a_sizes.size()];
    for (const auto& size : a_sizes)
        if (size.first < a_current.first) return size;
    return a_sizes.front();
}

int pcHostGetResolutionLabel(gmThread* a_thread) {
    HostContext& context = contextOf(a_thread);
    auto [width, height] = currentDisplaySize(context.window(), context.displaySettings());
    const std::string label = std::to_string(width) + " x " + std::to_string(height);
    a_thread->pushNewString(label.c_str(), static_cast<int>(label.size()));
    return 0;
}

int pcHostCycleResolution(gmThread* a_thread) {
    HostContext& context = contextOf(a_thread);
    DisplaySettings& settings = context.displaySettings();
    const auto pick = nextResolution(listDisplayResolutions(context.window().window),
                                     currentDisplaySize(context.window(), settings));
    settings.width = pick.first;
    settings.height = pick.second;
    settings.sizeStored = true;
    applyAndStore(context);
    a_thread->pushInt(1);
    return 0;
}

int pcHostIsFullscreen(gmThread* a_thread) {
    a_thread->pushInt(contextOf(a_thread).displaySettings().fullscreen ? 1 : 0);
    return 0;
}

int pcHostSetFullscreen(gmThread* a_thread) {
    HostContext& context = contextOf(a_thread);
    DisplaySettings& settings = context.displaySettings();
    const gmVariable& wanted = a_thread->paramVar(0);
    // An int sets the mode outright; with a value of another type, a float 1.0 included, the mode
    // flips instead.
    const bool fullscreen = wanted.isInt() ? wanted.getInt() != 0 : !settings.fullscreen;
    settings.fullscreen = fullscreen;
    // Windowed again with nothing stored: the window takes the default size.
    if (!fullscreen) settings.sizeStored = true;
    applyAndStore(context);
    a_thread->pushInt(fullscreen ? 1 : 0);
    return 0;
}

int pcHostQuit(gmThread* a_thread) {
    // Raises a flag on the window and closes nothing itself; no result is pushed.
    contextOf(a_thread).window().quitRequest = true;
    return 0;
}

std::span<const gmFunctionEntry> pcHostDisplayFunctions() {
    return kRows;
}

void bindPcHostFunctions(gmMachine* a_machine) {
    a_machine->registerLibrary(kRows, static_cast<int>(std::size(kRows)), "PCHost");
}

int pcHostGetOnlineSetting(gmThread* a_thread) {
    const gmVariable& name = a_thread->paramVar(0);
    const std::string text = name.isString() ? std::string(gmParamText(a_thread, 0)) : std::string();
    gmPushText(a_thread, contextOf(a_thread).services().online->getOnlineSetting(text));
    return 0;
}

int pcHostGetOnlineSettingLabel(gmThread* a_thread) {
    const gmVariable& name = a_thread->paramVar(0);
    const gmVariable& maxChars = a_thread->paramVar(1);
    const std::string text = name.isString() ? std::string(gmParamText(a_thread, 0)) : std::string();
    // 28 applies when the limit is not an int; an int goes through unchanged, zero and negatives
    // included.
    const int limit = maxChars.isInt() ? maxChars.getInt() : 28;
    gmPushText(a_thread, contextOf(a_thread).services().online->getOnlineSettingLabel(text, limit));
    return 0;
}

int pcHostSetOnlineSetting(gmThread* a_thread) {
    // Both parameters must be strings; otherwise the script gets 0 and the service is not called.
    if (!a_thread->paramVar(0).isString() || !a_thread->paramVar(1).isString()) {
        a_thread->pushInt(0);
        return 0;
    }
    HostContext& context = contextOf(a_thread);
    const bool written = context.services().online->setOnlineSetting(
        std::string(gmParamText(a_thread, 0)), std::string(gmParamText(a_thread, 1)), context.data().areas.saveFolder);
    a_thread->pushInt(written ? 1 : 0);
    return 0;
}
