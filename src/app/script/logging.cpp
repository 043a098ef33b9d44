/*
 * Keeps a ring of recent console lines in the script global __qb_logger and prints script errors
 * and the player's position to stderr. Script log calls and the machine's print callback write to
 * stdout and then to loggerAppend, which splits the text into lines and stores them at the cursor.
 * Scripts read the ring back with getOutput and can poll getChangeID to learn whether it changed.
 * Exceptions and compile messages come from the machine's own log instead and do not enter the
 * ring.
 */
#include "app/script/logging.h"

#include "app/host_context.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "script/machine.h"
#include "script/string_object.h"
#include "script/thread.h"

namespace {

// Scripts can put anything in the logger's members; a cursor they made huge must not overflow.
int wrapLine(std::int64_t index) {
    return static_cast<int>(index % kLoggerLines);
}

// Adding as unsigned makes the counter wrap from 2147483647 to -2147483648, where a signed
// overflow would be undefined.
int incremented(int value) {
    return static_cast<int>(static_cast<std::uint32_t>(value) + 1u);
}

gmTableObject* newLogger(gmMachine* machine) {
    gmCollectionGuard hold(machine);
    gmTableObject* logger = machine->allocTableObject();
    logger->setByString(machine, "lines", gmVariable(machine->allocTableObject()));
    logger->setByString(machine, "cursor", gmVariable::makeInt(0));
    logger->setByString(machine, "changeID", gmVariable::makeInt(1));
    machine->getGlobals()->setByString(machine, "__qb_logger", gmVariable(logger));
    return logger;
}

// Callers take these three members without checking their types again, so the test must cover each
// one they read. A script that sets cursor to a float gets a fresh logger and loses the stored
// lines.
bool isWellFormed(gmMachine* machine, gmTableObject* logger) {
    return logger->getByString(machine, "lines").isTable() &&
           logger->getByString(machine, "cursor").isInt() && logger->getByString(machine, "changeID").isInt();
}

void bumpChangeId(gmMachine* machine, gmTableObject* logger) {
    int old = logger->getByString(machine, "changeID").getInt();
    logger->setByString(machine, "changeID", gmVariable::makeInt(incremented(old)));
}

float floatMember(gmMachine* machine, gmTableObject* table, const char* name) {
    return table->getByString(machine, name).getFloatOrInt();
}

int intMember(gmMachine* machine, gmTableObject* table, const char* name) {
    gmVariable value = table->getByString(machine, name);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return gmFloatToInt(value.getFloat());
    return 0;
}

}  // namespace

// Fetch the logger through this on each call and don't keep the pointer: scripts can replace the
// global, and a missing or malformed one is rebuilt here.
gmTableObject* loggerTable(gmMachine* a_machine) {
    gmTableObject* logger = a_machine->getGlobals()->getByString(a_machine, "__qb_logger").getTableObject();
    if (logger && isWellFormed(a_machine, logger)) return logger;
    return newLogger(a_machine);
}

// Moves only the caller's cursor; the caller must store it back in the logger. Once the ring is
// full, each write replaces the oldest line.
void appendConsoleLine(gmTableObject* a_lines, gmMachine* a_machine, int* a_cursor, const char* a_text,
                       int a_length) {
    a_lines->set(a_machine, *a_cursor, gmVariable(a_machine->allocStringObject(a_text, a_length)));
    *a_cursor = wrapLine(static_cast<std::int64_t>(*a_cursor) + 1);
}

void loggerAppend(gmMachine* a_machine, const char* a_text) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* logger = loggerTable(a_machine);
    gmTableObject* lines = logger->getByString(a_machine, "lines").getTableObject();
    int cursor = logger->getByString(a_machine, "cursor").getInt();

    // Empty or null text still takes up one line, stored as a single line feed.
    if (!a_text || !*a_text) {
        appendConsoleLine(lines, a_machine, &cursor, "\n", 1);
    } else {
        const size_t length = std::strlen(a_text);
        size_t pos = 0;
        while (pos < length) {
            const char* feed = static_cast<const char*>(std::memchr(a_text + pos, '\n', length - pos));
            size_t end = feed ? static_cast<size_t>(feed - a_text) : length;
            // A line longer than kLoggerLineLength is continued in the next slot. For "a\n\nb" the
            // pieces are "a", "" and "b"; the middle one has take 0.
            size_t take = end - pos < kLoggerLineLength ? end - pos : kLoggerLineLength;
            appendConsoleLine(lines, a_machine, &cursor, a_text + pos, static_cast<int>(take));
            pos += take;
            // Stepping over the feed is what moves the loop on after an empty piece. A feed at the
            // very end adds no blank line: "a\n" stores just "a".
            if (pos < length && a_text[pos] == '\n') ++pos;
        }
    }
    // Cursor and change ID are written once per call, however many lines the text made.
    logger->setByString(a_machine, "cursor", gmVariable::makeInt(cursor));
    bumpChangeId(a_machine, logger);
}

// Joins the parameters with no separator. Each result is copied into text before the next
// parameter reuses the buffer. Without parameters the text is empty and logs a blank line.
int loggerLogText(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    std::string text;
    char buffer[256];
    for (int i = 0; i < a_thread->getNumParams(); ++i)
        text += a_thread->param(i).asString(machine, buffer, sizeof buffer);
    std::printf("%s\n", text.c_str());
    loggerAppend(machine, text.c_str());
    return GM_OK;
}

int loggerGetOutput(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* logger = loggerTable(machine);
    gmTableObject* lines = logger->getByString(machine, "lines").getTableObject();
    int cursor = logger->getByString(machine, "cursor").getInt();
    gmTableObject* result = a_thread->pushNewTable();
    gmStringObject* empty = machine->allocStringObject("");
    for (int i = 0; i < kLoggerLines; ++i) {
        // The cursor marks the next slot to write, which in a full ring is the oldest, so reading
        // from it gives oldest first. With a ring of 4 and cursor 1 the order would be 1, 2, 3, 0.
        // Unwritten slots come out as empty strings, ahead of the text while the ring is still
        // filling.
        gmVariable line = lines->get(wrapLine(static_cast<std::int64_t>(cursor) + i));
        result->set(machine, i, line.isString() ? line : gmVariable(empty));
    }
    result->setByString(machine, "size", gmVariable::makeInt(kLoggerLines));
    return GM_OK;
}

int loggerGetChangeID(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    a_thread->push(loggerTable(machine)->getByString(machine, "changeID"));
    return GM_OK;
}

int loggerReset(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* logger = loggerTable(machine);
    // The cursor may stay where it is, since all slots are now blank and the reading order follows
    // it. The change ID moves on and does not restart, so a polling script notices the reset.
    logger->setByString(machine, "lines", gmVariable(machine->allocTableObject()));
    bumpChangeId(machine, logger);
    return GM_OK;
}

void registerLoggerLibrary(gmMachine* a_machine) {
    static constexpr gmFunctionEntry kLogger[] = {
        {"logText", loggerLogText, nullptr},
        {"getOutput", loggerGetOutput, nullptr},
        {"getChangeID", loggerGetChangeID, nullptr},
        {"reset", loggerReset, nullptr},
    };
    static constexpr gmFunctionEntry kTrace[] = {{"trace", loggerLogText, nullptr}};
    // The counts passed here must be kept equal to the number of entries in the tables above.
    a_machine->registerLibrary(kLogger, 4, "Logger");
    a_machine->registerLibrary(kTrace, 1, "GameSystem");
}

void scriptPrintCallback(gmMachine* a_machine, const char* a_text) {
    const char* text = a_text ? a_text : "";
    std::printf("%s\n", text);
    loggerAppend(a_machine, text);
}

// Returns false whether or not it handled the event. Only thread exceptions are counted and
// printed; a missing thread shows as -1.
bool scriptExceptionCallback(gmMachine* a_machine, int a_event, gmThread* a_thread) {
    if (!a_machine || a_event != MC_THREAD_EXCEPTION) return false;
    hostContext(a_machine).countScriptError();
    std::fprintf(stderr, "GM exception in thread %d\n", a_thread ? a_thread->getId() : -1);
    gmLog& log = a_machine->getLog();
    bool first = true;
    while (const char* entry = log.getEntry(&first)) std::fprintf(stderr, "GM: %s\n", entry);
    // Emptying the log keeps printScriptErrors from printing the same entries again later.
    log.reset();
    return false;
}

// True means there were messages and they have been printed and cleared; a second call straight
// after returns false.
bool printScriptErrors(gmMachine* a_machine) {
    gmLog& log = a_machine->getLog();
    if (log.isEmpty()) return false;
    bool first = true;
    while (const char* entry = log.getEntry(&first)) std::fprintf(stderr, "%s\n", entry);
    log.reset();
    return true;
}

void reportPlayerPosition(gmMachine* a_machine) {
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* level = nullptr;
    // The level is the table at index 0 of the process stack, and __qb_active is used only when
    // that gives none.
    if (gmTableObject* stack = globals->getByString(a_machine, "__qb_processStack").getTableObject())
        level = stack->get(0).getTableObject();
    if (!level) level = globals->getByString(a_machine, "__qb_active").getTableObject();
    if (!level) {
        std::fprintf(stderr, "player position: no level\n");
        return;
    }
    gmTableObject* player = level->getByString(a_machine, "player").getTableObject();
    if (player) {
        // When the player has a _hostBehavior table, the body is looked up there and not on the
        // player itself.
        if (gmTableObject* behavior = player->getByString(a_machine, "_hostBehavior").getTableObject())
            player = behavior;
    }
    gmTableObject* body = player ? player->getByString(a_machine, "mainpb").getTableObject() : nullptr;
    if (!body) {
        std::fprintf(stderr, "player position: no player body\n");
        return;
    }
    // Position, speed and angle come from the body, but the screen numbers come from the level.
    std::fprintf(stderr, "player position: x=%.6f y=%.6f vx=%.6f vy=%.6f ang=%.6f screen=%d,%d\n",
                 floatMember(a_machine, body, "x"), floatMember(a_machine, body, "y"),
                 floatMember(a_machine, body, "vx"), floatMember(a_machine, body, "vy"),
                 floatMember(a_machine, body, "ang"), intMember(a_machine, level, "currentScreenX"),
                 intMember(a_machine, level, "currentScreenY"));
}
