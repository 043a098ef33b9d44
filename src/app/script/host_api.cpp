#include "app/script/host_api.h"

#include <iterator>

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

void registerHostApi(gmMachine* a_machine, Vfs* a_vfs, const std::string& a_onlineConfig) {
    bindFileAreaConstants(a_machine);
    registerLoggerLibrary(a_machine);
    gmBindStringHelpers(a_machine);
    bindSaveDataFunctions(a_machine);
    bindBootSaveLoad(a_machine);
    bindScriptFileFunctions(a_machine);

    static constexpr gmFunctionEntry kGlobals[] = {
        {"ClearTable", clearTableNative, nullptr},
    };
    a_machine->registerLibrary(kGlobals, static_cast<int>(std::size(kGlobals)));

    hostServices().entities->reseedRandomGenerators();

    OnlineService& online = *hostServices().online;
    online.startOnline(a_onlineConfig);
    online.registerOnlineApi(a_machine);

    // loadScript reads through the file system mounted at start-up; it comes last.
    bindGameMonkeyScriptLibrary(a_machine, a_vfs);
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

void registerThickLineHelper(gmMachine* a_machine) {
    GraphicsService& graphics = *hostServices().graphics;
    registerGlobalNative(a_machine, "VIDEOHELPER_DrawThickLine2D",
                         graphics.videoHelperNative(VideoHelper::drawThickLine2D));
}

void registerVideoHelperDefaults(gmMachine* a_machine) {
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
    GraphicsService& graphics = *hostServices().graphics;
    gmTableObject* globals = a_machine->getGlobals();
    for (const Row& row : kHelpers) {
        if (!globals->getByString(a_machine, row.name).isFunction())
            registerGlobalNative(a_machine, row.name, graphics.videoHelperNative(row.helper));
    }
}
