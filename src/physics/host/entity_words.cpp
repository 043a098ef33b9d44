/*
 * Answers what a script table stands for, by asking the EntityService found through the machine's
 * host. The plain functions ask each time and give a neutral answer without a service. The
 * overloads taking TableReads keep the answers beside the table's other memoised reads, with a bit
 * in `known` for each answer held.
 */
#include "physics/host/entity_words.h"

#include "app/host_context.h"
#include "physics/host/table_reads.h"
#include "services/entity_service.h"

// A host of another type makes the dynamic_cast yield null, so callers must expect a null service.
EntityService* entityServiceOf(gmMachine* a_machine) {
    auto* context = a_machine ? dynamic_cast<HostContext*>(a_machine->getHost()) : nullptr;
    return context ? context->services().entities : nullptr;
}

// Without a service the table counts as its own entity.
gmTableObject* hostEntityOf(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_table) {
    return a_service ? a_service->entityOf(a_machine, a_table) : a_table;
}

const char* hostEntityTypeName(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_entity) {
    return a_service ? a_service->entityTypeNameOf(a_machine, a_entity) : "entity";
}

bool hostEntityIsPlayer(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_table) {
    return a_service && a_service->entityIsPlayer(a_machine, a_table);
}

bool hostEntityIsVehicle(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_table) {
    return a_service && a_service->entityIsVehicle(a_machine, a_table);
}

gmTableObject* hostEntityOf(TableReads& a_reads, MemoHint& a_memo, EntityService* a_service,
                            gmMachine* a_machine, gmTableObject* a_table) {
    // With no service or no table there is nothing to memoise against, so the plain overload
    // decides.
    if (!a_service || !a_table) return hostEntityOf(a_service, a_machine, a_table);
    EntityAnswers& answers = a_reads.of(a_machine, a_table, a_memo).answers();
    // The bit, not the stored value, says whether the question was asked, so a null result is
    // remembered too.
    if (!(answers.known & EntityAnswers::kEntity)) {
        answers.entity = a_service->entityOf(a_machine, a_table);
        answers.known |= EntityAnswers::kEntity;
    }
    return answers.entity;
}

bool hostEntityIsPlayer(TableReads& a_reads, MemoHint& a_memo, EntityService* a_service, gmMachine* a_machine,
                        gmTableObject* a_table) {
    if (!a_service || !a_table) return hostEntityIsPlayer(a_service, a_machine, a_table);
    EntityAnswers& answers = a_reads.of(a_machine, a_table, a_memo).answers();
    if (!(answers.known & EntityAnswers::kPlayer)) {
        answers.player = a_service->entityIsPlayer(a_machine, a_table) ? 1 : 0;
        answers.known |= EntityAnswers::kPlayer;
    }
    return answers.player != 0;
}

// Returns 1 or 0 from the memo and -1 when the answer is not held; the service is not asked.
int knownEntityIsPlayer(TableReads& a_reads, MemoHint& a_memo, gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return -1;
    const EntityAnswers& answers = a_reads.of(a_machine, a_table, a_memo).answers();
    return answers.known & EntityAnswers::kPlayer ? answers.player != 0 : -1;
}

void refreshVehicleStatus(TableReads& a_reads, MemoHint& a_memo, EntityService* a_service,
                          gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_service || !a_table) return;
    if (a_reads.of(a_machine, a_table, a_memo).answers().known & EntityAnswers::kVehicleSettled) return;
    // Called for its effect on the table; the returned answer is dropped.
    a_service->entityIsVehicle(a_machine, a_table);
    // The query may have run script code: what holds now is read afresh.
    MemberReader table = a_reads.of(a_machine, a_table, a_memo);
    gmFunctionObject* query = table.get(HostName::getIsVehicle).getFunctionObject();
    // Settled means there is no getIsVehicle function, or hostVehicleQuery already holds that same
    // function. Otherwise the bit stays clear and the next call asks again.
    if (!query || table.get(HostName::hostVehicleQuery).getFunctionObject() == query)
        table.answers().known |= EntityAnswers::kVehicleSettled;
}

int refreshVehicleStatusThenKnownPlayer(TableReads& a_reads, MemoHint& a_memo, EntityService* a_service,
                                        gmMachine* a_machine, gmTableObject* a_table) {
    if (a_service && a_table) {
        // Once the vehicle status is settled, a single memo lookup serves both questions; the
        // longer route below would give the same result.
        const EntityAnswers& answers = a_reads.of(a_machine, a_table, a_memo).answers();
        if (answers.known & EntityAnswers::kVehicleSettled)
            return answers.known & EntityAnswers::kPlayer ? answers.player != 0 : -1;
    }
    refreshVehicleStatus(a_reads, a_memo, a_service, a_machine, a_table);
    return knownEntityIsPlayer(a_reads, a_memo, a_machine, a_table);
}
