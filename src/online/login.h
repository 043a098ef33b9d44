// The login sequence: the login request (password or identity ticket), hello, the EULA, the
// acceptance the pump tests, the four global documents, and the ends of a session. Each reply's
// handler submits the next request; a new generation drops the replies of an abandoned session.
// The password travels only in the body of a login that does not follow redirects, and only over
// https or to a loopback server.
#pragma once

#include <cstdint>

#include "online/client.h"
#include "online/online_context.h"

class gmMachine;

void onlineLogin(OnlineContext& context, gmMachine* machine);
online::Request buildLoginRequest(const OnlineSettings& settings);

void onlineLoginDone(OnlineContext& context, gmMachine* machine, const online::Response& response);
void onlineHelloDone(OnlineContext& context, const online::Response& response);
void onlineRequestEula(OnlineContext& context);
void onlineEulaDone(OnlineContext& context, const online::Response& response);
void onlineRequestGlobals(OnlineContext& context);
void onlineGlobalDocDone(OnlineContext& context, const online::Response& response, int slot);

// Ends the session with an error code, with the "offline" line.
void onlineGoOffline(OnlineContext& context, std::int32_t code);
// The coordinator's own end of a session: silent, error 0.
void coordinatorGoOffline(OnlineContext& context);

// Whether the URL names a loopback host (localhost, 127.0.0.0/8, ::1).
bool urlHostIsLoopback(std::string_view url);
