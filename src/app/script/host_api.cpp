#include "app/script/host_api.h"

#include <iterator>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "app/services/host_services.h"
#include "data/script/boot_save_load.h"
#include "data/script/file_access.h"
#include "data/script/gm_script_library.h"
#include "data/script/save_requests.h"
#include "script/lib/string_helpers.h"
#include "script/machine.h"
#include "script/native_methods.h"

namespace {

void registerGlobalNative(gmMachine* machine, const char* name, gmNativeFunction native) {
    gmFunctionEntry row{name, native, nullptr};
    machine->registerLibrary(&row, 1);
}

}  // namespace

void registerHostApi(HostContext& a_context, const std::string& a_onlineConfig) {
    gmMachine* machine = a_context.machine();
    DataContext* data = &a_context.data();
    bindFileAreaConstants(machine);
    registerLoggerLibrary(machine);
    gmBindStringHelpers(machine);
    bindSaveDataFunctions(machine, data);
    bindBootSaveLoad(machine, data);
    bindScriptFileFunctions(machine, data);

    static constexpr gmFunctionEntry kGlobals[] = {
        {"ClearTable", clearTableNative, nullptr},
    };
    machine->registerLibrary(kGlobals, static_cast<int>(std::size(kGlobals)));

    HostServices& services = a_context.services();
    services.entities->reseedRandomGenerators();

    OnlineService& online = *services.online;
    online.startOnline(a_onlineConfig);
    online.registerOnlineApi(machine);

    // loadScript reads through the file system mounted at start-up; it comes last.
    bindGameMonkeyScriptLibrary(machine, data);
}

void completeSaveErrorDefaults(gmMachine* a_machine) {
    gmTableObject* errors = a_machine->getGlobals()->getByString(a_machine, "SAVE_ERRORS").getTableObject();
    if (!errors) return;
    gmCollectionGuard hold(a_machine);
    for (int entry : {0, 1}) {
        if (errors->get(entry).isNull())
            errors->set(a_machine, entry, gmVariable(a_machine->allocFunctionObject(gmNativeReturnZero)));
    }
}

void registerThickLineHelper(HostContext& a_context) {
    GraphicsService& graphics = *a_context.services().graphics;
    registerGlobalNative(a_context.machine(), "VIDEOHELPER_DrawThickLine2D",
                         graphics.videoHelperNative(VideoHelper::drawThickLine2D));
}

void registerVideoHelperDefaults(HostContext& a_context) {
    gmMachine* machine = a_context.machine();
    struct Row {
        const char* name;
        VideoHelper helper;
    };
    static constexpr Row kHelpers[] = {
        {"VIDEOHELPER_DrawFilledRect", VideoHelper::drawFilledRect},
        {"VIDEOHELPER_DrawRect", VideoHelper::drawRect},
        {"VIDEOHELPER_DrawFilledRectCentered", VideoHelper::drawFilledRectCentered},
        {"VIDEOHELPER_DrawCircle", VideoHelper::drawCircle},
    };
    GraphicsService& graphics = *a_context.services().graphics;
    gmTableObject* globals = machine->getGlobals();
    for (const Row& row : kHelpers) {
        if (!globals->getByString(machine, row.name).isFunction())
            registerGlobalNative(machine, row.name, graphics.videoHelperNative(row.helper));
    }
}
