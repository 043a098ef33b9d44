// What the data subsystem's script functions work on, one per host: the file areas, the save
// requests in flight and the host's services (graphics makes the save thumbnail). The host context owns it;
// registration binds it as the user data of every row that needs it, so a native finds it on its own
// function.
#pragma once

#include "data/save_folder.h"
#include "data/script/save_requests.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/thread.h"

struct HostServices;

struct DataContext {
    FileAreas areas;
    SaveRequests saveRequests;
    const HostServices* services = nullptr;
};

// The context bound to the running native. The machine keeps user data read-only; the context is the
// host's and changes freely.
inline DataContext& dataContextOf(gmThread* a_thread) {
    return *static_cast<DataContext*>(const_cast<void*>(a_thread->getFunctionObject()->getUserData()));
}

// Registers the rows with the context as the user data of each, into the globals or a library.
inline void registerWithContext(gmMachine* a_machine, const gmFunctionEntry* a_rows, int a_count,
                                DataContext* a_context, const char* a_library = nullptr) {
    for (int i = 0; i < a_count; ++i) {
        gmFunctionEntry row = a_rows[i];
        row.m_userData = a_context;
        a_machine->registerLibrary(&row, 1, a_library);
    }
}
