/*
 * Finds the sample file that plays a note of an instrument, and the note to play it at.
 * InstrumentCache lists a folder once, and parseInstrumentFileName turns the file names into root
 * notes and layers. chooseInstrumentSample then takes the nearest root and writes the wanted layer
 * into that file's name.
 */
#include "audio/instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/scales.h"
#include "audio/script_numbers.h"
#include "data/vfs.h"

namespace {

std::string_view fileNameOf(std::string_view a_path) {
    const std::size_t slash = a_path.rfind('/');
    return slash == std::string_view::npos ? a_path : a_path.substr(slash + 1);
}

bool isSpace(char a_c) {
    return a_c == ' ' || a_c == '\t' || a_c == '\n' || a_c == '\v' || a_c == '\f' || a_c == '\r';
}

// Optional blanks and sign, then the leading digits; 0 without digits, saturated past the int range.
std::int32_t leadingNumber(std::string_view a_text) {
    std::size_t at = 0;
    while (at < a_text.size() && isSpace(a_text[at])) ++at;
    bool negative = false;
    if (at < a_text.size() && (a_text[at] == '+' || a_text[at] == '-')) negative = a_text[at++] == '-';
    std::int64_t value = 0;
    for (; at < a_text.size() && a_text[at] >= '0' && a_text[at] <= '9'; ++at) {
        value = value * 10 + (a_text[at] - '0');
        // Capping in the loop keeps a long run of digits from overflowing int64. The cap is one
        // past INT32_MAX so that its negative is exactly INT32_MIN.
        if (value > INT32_MAX) value = static_cast<std::int64_t>(INT32_MAX) + 1;
    }
    return saturatedInt(negative ? -value : value);
}

}  // namespace

bool parseInstrumentFileName(std::string_view a_fileName, std::int32_t& a_note, std::int32_t& a_layer) {
    // For "Fs3V2.wav" the text before the first V, "Fs3", gives the note and the text after it,
    // "2.wav", gives layer 2. The outputs are written only on success.
    const std::size_t v = a_fileName.find('V');
    if (v == std::string_view::npos || v == 0 || a_fileName.find('.') == std::string_view::npos) return false;
    const int note = noteNumberOfName(a_fileName.substr(0, v));
    if (note < 0 || note == kBaseNote) return false;
    a_note = note;
    // A name without a layer number, such as "C4V.wav", reads as 0 and is raised to layer 1.
    a_layer = std::max<std::int32_t>(leadingNumber(a_fileName.substr(v + 1)), 1);
    return true;
}

InstrumentChoice chooseInstrumentSample(const std::vector<InstrumentSample>& a_samples, std::int32_t a_note,
                                        double a_layer) {
    if (a_samples.empty()) return {kInstrumentErrorSound, 48};
    std::int32_t maxLayer = 1;
    const InstrumentSample* below = nullptr;
    const InstrumentSample* lowest = nullptr;
    for (const InstrumentSample& sample : a_samples) {
        // The highest layer is taken over the whole folder, not just over the files of the chosen
        // root.
        maxLayer = std::max(maxLayer, sample.layer);
        // Strict comparisons keep the earliest listed file on ties.
        if (sample.note <= a_note && (!below || sample.note > below->note)) below = &sample;
        if (!lowest || sample.note < lowest->note) lowest = &sample;
    }
    // A note below the lowest root has no root under it, so the lowest one is played downwards.
    const InstrumentSample& chosen = below ? *below : *lowest;

    // A layer above the folder's highest falls back to 1, not to the highest.
    if (!std::isfinite(a_layer) || a_layer > maxLayer) a_layer = 1.0;
    const std::int32_t layer = checkedInt(a_layer, 1);
    std::string path = chosen.path;
    if (layer >= 1) {
        // The search starts at the file name, so a V in a folder name stays untouched. With layer
        // 1, "kit/Fs3V2.wav" becomes "kit/Fs3V1.wav".
        const std::size_t nameAt = path.size() - fileNameOf(path).size();
        const std::size_t v = path.find('V', nameAt);
        const std::size_t dot = v == std::string::npos ? std::string::npos : path.find('.', v);
        if (dot != std::string::npos) path.replace(v + 1, dot - v - 1, std::to_string(layer));
    }
    // The result is relative to 48, which stands for the root itself: note 64 on root 60 gives 64
    // - 60 + 48 = 52. It is worked out before the return moves path away.
    const std::int32_t note =
        path.empty() ? 48 : saturatedInt(static_cast<std::int64_t>(a_note) - chosen.note + 48);
    return {std::move(path), note};
}

const std::vector<InstrumentSample>& InstrumentCache::samples(const std::string& a_dir, const Vfs* a_vfs) {
    // An empty list is a hit too. The returned reference stays valid when other folders are added,
    // because unordered_map does not move its elements.
    if (auto found = m_folders.find(a_dir); found != m_folders.end()) return found->second;
    std::vector<InstrumentSample> list;
    if (a_vfs && !a_dir.empty()) {
        for (std::string& path : a_vfs->listFolder(a_dir)) {
            InstrumentSample sample;
            if (!parseInstrumentFileName(fileNameOf(path), sample.note, sample.layer)) continue;
            sample.path = std::move(path);
            list.push_back(std::move(sample));
        }
    }
    if (list.empty() && !a_dir.empty())
        std::fprintf(stderr, "audio: no instrument samples in '%s'\n", a_dir.c_str());
    return m_folders.emplace(a_dir, std::move(list)).first->second;
}
