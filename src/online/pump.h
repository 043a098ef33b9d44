// The online response pump: once per fixed step on the main thread it runs the EULA gate of the
// login, then hands every finished response to its internal handler or, turned into a script value
// by its result kind, to its script callback. Level downloads are stored in the save folder here.
// Every reply is taken as hostile: it may only produce null values, error codes and bounded work.
#pragma once

#include "online/online_context.h"

class gmMachine;

void pumpOnlineResponses(OnlineContext& context, gmMachine* machine);

// One response as the pump treats it, for a response taken from somewhere else than the client.
void pumpOnlineResponse(OnlineContext& context, gmMachine* machine, online::Response response);
