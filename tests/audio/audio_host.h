// A host with the game's audio and entity model, a mounted fixture archive of samples, and entity
// behaviour tables made in script and given the behaviour method set, for the entity-audio and
// instrument tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/script/method_binders.h"
#include "app/script_eval.h"
#include "audio/game_audio.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace audiotest {

// Mono 16-bit PCM at 8000 Hz.
inline std::string wavFile(std::uint32_t a_frames) {
    auto u32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data;
    for (std::uint32_t i = 0; i < a_frames; ++i) data += u16(static_cast<std::uint16_t>((i % 64) * 256));
    return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) +
           u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16) + "data" +
           u32(static_cast<std::uint32_t>(data.size())) + data;
}

class AudioHostTest : public apptest::ScriptEvalTest {
protected:
    // Mounts the files as an archive of their own.
    void mount(const std::vector<znarc_test::File>& a_files) {
        const std::string path = m_dir / ("fixture" + std::to_string(m_archives++) + ".znarc");
        testfiles::writeBytes(path, znarc_test::pack(a_files));
        std::string error;
        ASSERT_TRUE(context.vfs().mountArchive(path, error)) << error;
    }

    // A behaviour table under the global `name`, linked both ways with its entity table of the type.
    void makeBehavior(const std::string& a_name, const std::string& a_type,
                      const std::string& a_fields = "") {
        ASSERT_EQ(run("global " + a_name + " = table(" + a_fields + "); global " + a_name +
                      "_e = table(_hostEntType = \"" + a_type + "\", _hostBehavior = " + a_name + "); " +
                      a_name + ".Entity = " + a_name + "_e;"),
                  0);
        bindEntityBehaviorMethods(&machine, global(a_name.c_str()).getTableObject());
    }

    GameAudio& audio() { return *gameAudioOf(&machine); }

    testfiles::TempDir m_dir;
    int m_archives = 0;
};

}  // namespace audiotest
