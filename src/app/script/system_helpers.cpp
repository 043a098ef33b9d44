/*
 * Natives that scripts call as global functions: each reads its parameters from the thread, pushes
 * at most one result and returns GM_OK, even on unusable input. Time stamps cross the script
 * boundary as decimal text and are parsed to 64 bits here. Asset names and localised text go
 * through the graphics service, and systemHelperNotifyEvent forwards its arguments to a script
 * handler.
 */
#include "app/script/system_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

// A number is refused as well as a missing value: only a string is parsed.
std::optional<long long> stringArgument(gmThread* a_thread, int a_index) {
    const gmVariable& value = a_thread->paramVar(a_index);
    if (!value.isString()) return std::nullopt;
    return parseTimeStamp(gmTextOf(value.getStringObject()));
}

std::string textArgument(gmThread* a_thread) {
    const gmVariable& value = a_thread->paramVar(0);
    return value.isString() ? std::string(gmTextOf(value.getStringObject())) : std::string();
}

}  // namespace

std::optional<long long> parseTimeStamp(std::string_view a_text) {
    const std::string text(a_text);  // strtoll needs the terminating zero
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look too large.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) return std::nullopt;
    return value;
}

int systemGetUnixTimestamp(gmThread* a_thread) {
    const long long now = static_cast<long long>(std::time(nullptr));
    gmPushText(a_thread, std::to_string(now));
    return GM_OK;
}

// The first argument is in seconds, the second in milliseconds: "1000" and "400000" give 1000 -
// 400 = 600. If either fails to parse the result is 0, the same as for equal times.
int systemSubtractUnixTimestringFromServerTimestamp(gmThread* a_thread) {
    const std::optional<long long> seconds = stringArgument(a_thread, 0);
    const std::optional<long long> milliseconds = stringArgument(a_thread, 1);
    if (!seconds || !milliseconds) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    // Unsigned subtraction wraps instead of overflowing, and the cast back restores the sign: 5 -
    // 8 becomes -3.
    const auto difference =
        static_cast<std::uint32_t>(*seconds) - static_cast<std::uint32_t>(*milliseconds / 1000);
    a_thread->pushInt(static_cast<int>(difference));
    return GM_OK;
}

int systemServerTimeStampToDayMonthYear(gmThread* a_thread) {
    const std::optional<long long> milliseconds = stringArgument(a_thread, 0);
    // Nothing is pushed on failure, unlike the 0 of the subtraction above.
    if (!milliseconds) return GM_OK;
    const std::time_t seconds = static_cast<std::time_t>(*milliseconds / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* date = a_thread->pushNewTable();
    date->setByString(machine, "day", gmVariable::makeInt(local.tm_mday));
    // std::tm counts months from 0 and years from 1900. The date is in the host's local time zone.
    date->setByString(machine, "month", gmVariable::makeInt(local.tm_mon + 1));
    date->setByString(machine, "year", gmVariable::makeInt(local.tm_year + 1900));
    return GM_OK;
}

int systemGetOSDescription(gmThread* a_thread) {
    a_thread->pushNewString("Zol");
    return GM_OK;
}

int localizationLocalizeFilename(gmThread* a_thread) {
    gmPushText(
        a_thread,
        hostContext(a_thread->getMachine()).services().graphics->resolveAssetPath(textArgument(a_thread)));
    return GM_OK;
}

int systemHelperNotifyEvent(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    HostContext& host = hostContext(machine);
    const std::vector<gmVariable>& stack = host.processes().stack.entries();
    // The bottom of the process stack is preferred; __qb_active serves when the stack is empty or
    // its first entry is not a table.
    gmVariable target = !stack.empty() && stack.front().isTable()
                            ? stack.front()
                            : machine->getGlobals()->getByString(machine, "__qb_active");
    gmTableObject* table = target.getTableObject();
    if (!table) return GM_OK;

    std::vector<gmVariable> args(static_cast<size_t>(a_thread->getNumParams()));
    for (int i = 0; i < a_thread->getNumParams(); ++i) args[static_cast<size_t>(i)] = a_thread->paramVar(i);

    gmVariable self = target;
    gmFunctionObject* handler = table->getByString(machine, "notifyEvent").getFunctionObject();
    // The process's own handler wins over its behaviour's. When the behaviour supplies it, the
    // behaviour table also becomes the handler's self.
    if (!handler) {
        gmTableObject* behavior = behaviorOf(machine, table);
        if (behavior != table) {
            handler = behavior->getByString(machine, "notifyEvent").getFunctionObject();
            self = gmVariable(behavior);
        }
    }
    if (!handler) return GM_OK;
    const int status = callScriptFunction(machine, handler, self, args.data(), static_cast<int>(args.size()));
    // A failing handler is reported here, and the calling script still gets GM_OK.
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(machine);
    return GM_OK;
}

int hostTypeName(gmThread* a_thread) {
    // Indexed by type id, so the order must match the ids below GM_USER.
    static constexpr const char* kNames[] = {"null", "int", "float", "string", "table", "function"};
    const int type = a_thread->paramVar(0).m_type;
    a_thread->pushNewString(type >= 0 && type < GM_USER ? kNames[type] : "user");
    return GM_OK;
}

int hostIsNull(gmThread* a_thread) {
    a_thread->pushInt(a_thread->paramVar(0).isNull() ? 1 : 0);
    return GM_OK;
}

int localiseText(gmThread* a_thread) {
    GraphicsService& graphics = *hostContext(a_thread->getMachine()).services().graphics;
    // The extra strings must be loaded before the lookup. Text without a translation stays as
    // given, and button tags are normalised in both cases.
    graphics.loadExtraStrings();
    std::string text = textArgument(a_thread);
    if (const std::string* localised = graphics.localisedText(text)) text = *localised;
    graphics.normaliseButtonTags(text);
    gmPushText(a_thread, text);
    return GM_OK;
}
