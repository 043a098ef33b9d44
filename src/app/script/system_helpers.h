// Small global natives: the platform's identity, time stamps and their conversions, the type of a
// value, localised text and asset names, and the event channel to the root process.
#pragma once

#include <optional>
#include <string_view>

class gmThread;

int systemGetUnixTimestamp(gmThread* thread);
int systemSubtractUnixTimestringFromServerTimestamp(gmThread* thread);
int systemServerTimeStampToDayMonthYear(gmThread* thread);
int systemGetOSDescription(gmThread* thread);
int localizationLocalizeFilename(gmThread* thread);
int systemHelperNotifyEvent(gmThread* thread);
int hostTypeName(gmThread* thread);
int hostIsNull(gmThread* thread);
int localiseText(gmThread* thread);

// A decimal 64-bit number with optional leading blanks and sign, trailing text ignored; nothing
// when there are no digits or the number does not fit.
std::optional<long long> parseTimeStamp(std::string_view text);
