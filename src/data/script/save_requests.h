// The save-data service of the scripts: requests queued with a ticket each, run at once by
// SAVEDATA_doRequest, polled through their result tables, then processed and cleared; and the
// save-all batch written under short names. Main thread only; the state is the host's (DataContext).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class gmMachine;
class gmThread;
class gmTableObject;
struct DataContext;

// Queued operation codes.
enum SaveOp : int { SAVE_OP_WRITE = 0, SAVE_OP_MEASURE = 1, SAVE_OP_LOAD = 2, SAVE_OP_DELETE = 3 };

struct SaveQueueEntry {
    std::string name;  // sanitised
    std::string bytes;
    int ticket = 0;
    int op = SAVE_OP_WRITE;
    int argument = 0;
};

struct SaveAllEntry {
    std::string scriptName;
    std::string shortName;
    std::string bytes;
    bool compressed = false;
};

// The requests of one host: the queue with its ticket counter, the run's status and error code, and
// the save-all batch. A new record is the state at start-up.
struct SaveRequests {
    std::vector<SaveQueueEntry> queue;
    int ticketCounter = 0;
    int status = 0;
    int errorCode = 0;
    std::vector<SaveAllEntry> batch;
    bool savingAll = false;
};

// Bytes of a result table: `contents` as text, or `_hostBinary` as lower-case hexadecimal.
void setSaveResultContents(gmMachine* machine, gmTableObject* result, std::string_view bytes, bool binary);
std::optional<std::string> saveRequestContents(gmMachine* machine, gmTableObject* result);

gmTableObject* newSaveFileResult(gmMachine* machine, std::string_view bytes, bool binary,
                                 const char* fileName);
// The ticket of a queued request, or -1 while a finished run waits to be processed.
int addSaveTicket(SaveRequests& requests, gmMachine* machine, gmTableObject* result);
void queueSaveOperation(SaveRequests& requests, std::string name, std::string bytes, int ticket, int op,
                        int argument);
// The native body of the two table-saving functions of the GameMonkeyScript library; the calling
// native is bound to a DataContext.
int queueTableSave(gmThread* thread, bool compressed);
// Releases finished requests (all with dropAll); 2 when one of them failed, else 0.
int sweepSaveRequests(SaveRequests& requests, gmMachine* machine, bool dropAll);

// The SAVEDATA_* globals, working on the context's save requests and file areas.
void bindSaveDataFunctions(gmMachine* machine, DataContext* context);
