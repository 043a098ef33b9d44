// The online.json reader. What it accepts keeps its promises (a decimal account number, no
// trailing slash on the picture address), and every value written back through the quoting reads
// back byte for byte.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "online/online_settings.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    ::chmod(file.path().c_str(), 0600);  // no warning about other readers on every input
    file.write(data, size);
    OnlineSettings settings;
    std::string error;
    if (!readOnlineSettings(settings, file.path(), error)) {
        check(!error.empty());
        check(settings.unreadableFileAtPath && settings.email.empty() && settings.region == "VRMA");
        return 0;
    }
    for (char c : settings.accountId) check(c >= '0' && c <= '9');
    check(settings.imageBaseUrl.empty() || settings.imageBaseUrl.back() != '/');
    check(!settings.region.empty() && !settings.language.empty());

    const std::string text = "{\"onlineId\": " + quoteJsonString(settings.onlineId) +
                             ", \"password\": " + quoteJsonString(settings.password) + "}";
    file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    OnlineSettings back;
    check(readOnlineSettings(back, file.path(), error));
    check(back.onlineId == settings.onlineId && back.password == settings.password);
    return 0;
}
