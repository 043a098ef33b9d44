// The uploads of the community family: a level with its sound and picture, the progress document
// and a grief report, each sent as one multipart body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "online/online_context.h"

class gmThread;

// The service's number for a language text; 1 (English) for a text it does not know.
std::int32_t networkLanguageNumber(std::string_view language);
// The bytes of a save-result table parameter, cut to its "size" when that is shorter; nothing when
// the parameter is no table or its bytes cannot be read.
std::optional<std::string> scriptArgBytes(gmThread* thread, int index);

// Each pushes the family's result (0 when nothing could be sent, else what submission gave); the
// caller has checked the parameter count and that the player is online.
void submitPublishLevel(OnlineContext& context, gmThread* thread);
void submitCloudSave(OnlineContext& context, gmThread* thread);
void submitGriefReport(OnlineContext& context, gmThread* thread);
