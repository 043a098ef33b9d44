// The response pump with hostile replies: any status, transport code, cancellation and body for
// every result kind, the login and hello replies, and the EULA text followed by its gate. Nothing
// may crash, every script request is answered exactly once, and no record is left behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/login.h"
#include "online/pump.h"
#include "online/requests.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::int32_t kStatuses[] = {200, 201, 0, 204, 301, 302, 401, 403, 404, 500};

struct Rig {
    OnlineContext context;
    int calls = 0;
    gmVariable gateAnswer;

    Rig() {
        context.settings.serverUrl = "http://127.0.0.1:1";
        // A client that takes nothing: the handlers' next requests are refused, never sent.
        context.onlineClient = std::make_unique<online::Client>();
        context.onlineClient->shutdown();
        // Stands in for the script call: it counts the call and hands back gateAnswer. The lambda
        // holds this, so the Rig must stay at one address.
        context.callScript = [this](gmMachine*, gmFunctionObject*, const gmVariable&, const gmVariable*, int,
                                    gmVariable* result) {
            ++calls;
            if (result) *result = gateAnswer;
            return 3;
        };
        context.newOnlineTextureTable = [](gmMachine* machine, const std::string&, std::string_view png) {
            return png.starts_with("\x89PNG") ? gmVariable(machine->allocTableObject()) : gmVariable();
        };
        context.writeSaveFile = [](std::string_view name, std::string_view) { return !name.empty(); };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One rig serves all inputs, so the session, both maps and the call count are reset below
    // before each use.
    static Rig rig;
    // Five control bytes come first and the rest is the body, which may be empty.
    if (size < 5) return 0;
    OnlineContext& context = rig.context;
    context.session = OnlineSession();
    context.pendingOnlineRequests.clear();
    context.levelDownloads.clear();
    rig.calls = 0;

    gmMachine machine;
    // 0 to 8 pick a script result kind, 9 the login reply, 10 the hello reply and 11 the EULA
    // text.
    const int selector = data[0] % 12;
    online::Response response;
    // A byte of 13 picks index 3, status 204. From 200 up, two bytes form a 16-bit value with its
    // top bit set, so the status is negative.
    response.requestId = 5;
    response.httpStatus =
        data[1] < 200 ? kStatuses[data[1] % std::size(kStatuses)] : std::int16_t(data[1] << 8 | data[2]);
    response.transportError = data[3] < 128 ? 0 : data[3] % 100;
    response.cancelled = data[4] & 1;
    response.body.assign(reinterpret_cast<const char*>(data + 5), size - 5);

    OnlineRequestSpec spec;
    spec.traceName = "fuzz";
    if (selector <= 8) {
        spec.resultKind = static_cast<OnlineResultKind>(selector);
        gmTableObject* entry = machine.allocTableObject();
        entry->set(&machine, 0, gmVariable(machine.allocFunctionObject(gmNativeNoResult)));
        int key = response.requestId;
        // A download part is filed under the negated download id, here -3, instead of the request
        // id. With one part remaining, this reply has to finish the download for the
        // levelDownloads check below to hold.
        if (spec.resultKind == OnlineResultKind::DownloadPart) {
            spec.downloadId = 3;
            // Bits 1 and 2 give a part index of 0 to 3; bit 0 is already the cancel flag.
            spec.partIndex = data[4] >> 1 & 3;
            context.levelDownloads[3].targetPath = "level";
            context.levelDownloads[3].remainingParts = 1;
            key = -3;
        }
        onlineRequestTable(&machine)->set(&machine, key, gmVariable(entry));
    } else {
        spec.resultKind = OnlineResultKind::Internal;
        // rig is static, so the handler names it without capturing it; selector is copied.
        spec.handler = [selector](gmMachine* m, const online::Response& reply) {
            OnlineContext& c = rig.context;
            if (selector == 9) onlineLoginDone(c, m, reply);
            if (selector == 10) onlineHelloDone(c, reply);
            if (selector == 11) onlineEulaDone(c, reply);
        };
        context.session.onlineAuthorized = data[4] & 2;
    }
    context.pendingOnlineRequests[response.requestId] = std::move(spec);

    // Taken from selector because spec has been moved into the map.
    const bool script = selector <= 8;
    pumpOnlineResponse(context, &machine, std::move(response));
    check(context.pendingOnlineRequests.empty());
    check(context.levelDownloads.empty());
    if (script) {
        // Holds for failed and cancelled replies too: one callback, and the request's entry is
        // gone from the script table.
        check(rig.calls == 1);
        check(onlineRequestTable(&machine)->count() == 0);
    }
    if (selector == 11 && context.session.onlineState == 4) {
        check(context.session.onlineEulaVersion.size() == 40);
        // The gate with a script function, answering by the input; twice, as on two steps.
        machine.getGlobals()->setByString(&machine, "SAVEDATAHELPER_HasAcceptedEula",
                                          gmVariable(machine.allocFunctionObject(gmNativeNoResult)));
        // The registered function does nothing; the answer comes through callScript. Bit 2 chooses
        // integer 1 or float 0, so both number types reach the gate.
        rig.gateAnswer = data[4] & 4 ? gmVariable::makeInt(1) : gmVariable::makeFloat(0.0f);
        pumpOnlineResponses(context, &machine);
        pumpOnlineResponses(context, &machine);
        const int state = context.session.onlineState;
        // Two pumps must have moved the session out of state 4.
        check(state == 0 || state == 5 || state == 6);
    }
    // The rig outlives this machine, so the answer is cleared before the next input's callbacks
    // can receive it.
    rig.gateAnswer = gmVariable();
    return 0;
}
