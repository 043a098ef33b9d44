/*
 * Collects frame times and prints averaged phase times once kProfileFrames frames are in. Each
 * printFrameProfile call adds one frame, measured from frameStart to mark, so both must be set
 * from profileNow before the call. The phase fields are running sums in the shared record, divided
 * by the frame count only when printed.
 */
#include "app/frame_profile.h"

#include <algorithm>
#include <chrono>

std::uint64_t profileNow() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

bool printFrameProfile(FrameProfile& p, int a_frame, std::FILE* a_out) {
    if (!p.enabled) return false;
    p.frameTimes.push_back(static_cast<double>(p.mark - p.frameStart) / 1000000.0);
    if (p.frameTimes.size() < static_cast<size_t>(kProfileFrames)) return false;

    std::sort(p.frameTimes.begin(), p.frameTimes.end());
    const size_t n = p.frameTimes.size();
    const double count = static_cast<double>(n);
    double work = (p.clock + p.vm + p.setup + p.draw + p.scripts + p.physics + p.present) / count;
    // Relies on the sort above: with 120 frames the index is 114, the 115th shortest time, leaving
    // five at or above it.
    double p95 = p.frameTimes[n * 95 / 100];
    double max = p.frameTimes.back();
    std::fprintf(a_out,
                 "PROFILE frame=%d work_ms=%.3f p95_ms=%.3f max_ms=%.3f clock=%.3f vm=%.3f setup=%.3f "
                 "draw=%.3f scripts=%.3f physics=%.3f present=%.3f\n",
                 a_frame, work, p95, max, p.clock / count, p.vm / count, p.setup / count, p.draw / count,
                 p.scripts / count, p.physics / count, p.present / count);
    if (p.detail) {
        std::fprintf(a_out,
                     "PROFILE_DETAIL frame=%d entity_update_ms=%.3f entity_post_ms=%.3f "
                     "process_update_ms=%.3f process_post_ms=%.3f\n",
                     a_frame, p.entityUpdate / count, p.entityPost / count, p.processUpdate / count,
                     p.processPost / count);
    }
    // Sums and frame times must be cleared together, or the next averages would mix two reporting
    // periods.
    p.clock = p.vm = p.setup = p.draw = p.scripts = p.physics = p.present = 0;
    p.entityUpdate = p.entityPost = p.processUpdate = p.processPost = 0;
    p.frameTimes.clear();
    return true;
}
