// Fonts and button pictures for printed text: bitmap fonts loaded by name through the file system
// and kept for the run, the current font, the two caches of button-tag pictures (console-style pad
// or not) and the count of drawing prints. Failures are remembered only while a renderer is ready,
// so asking before the window exists costs nothing later. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "graphics/core/text_files.h"
#include "graphics/core/text_layout.h"

class Renderer;
class TextureCache;
class Vfs;
class gmMachine;
struct ScriptGraphics;

struct BitmapFont {
    std::int32_t texture = 0;  // 0: not loaded
    BitmapGlyphMap glyphs;
};

inline constexpr const char* kNormalFontName = "HelveticaNeueLTCom-Lt";
inline constexpr const char* kHeavyFontName = "HelveticaNeueLTCom-Hv";

class TextSystem final : public TextMetrics {
public:
    TextSystem(ScriptGraphics& graphics, TextureCache& textures)
        : m_graphics(graphics), m_textures(textures) {}

    // The cached font, loaded on first use; null when it does not load. Never changes the current font.
    const BitmapFont* loadBitmapFont(const std::string& name);
    // Without a current font, the normal one is loaded and made current when it loads.
    void selectFont();
    void makeCurrent(const BitmapFont* font) {
        if (font) m_currentFont = font;
    }
    const BitmapFont* currentFont() const { return m_currentFont; }
    const BitmapGlyph* glyph(std::int32_t codePoint) const;

    // The picture of a button tag name, 0 for none.
    std::int32_t loadButtonGlyphImage(std::string_view name);
    // Whether the pictures of a console-style pad are asked for first (from the shell's input state).
    void setConsoleStyle(bool consoleStyle) { m_consoleStyle = consoleStyle; }

    // ---- What layout measures with.
    float glyphAdvance(std::int32_t codePoint, float size) override;
    bool buttonGlyph(std::string_view text, std::size_t at, std::size_t& next) override;

    ScriptGraphics& graphics() { return m_graphics; }
    int drawnPrintCount = 0;

private:
    bool canLoad() const;

    ScriptGraphics& m_graphics;
    TextureCache& m_textures;
    std::unordered_map<std::string, BitmapFont> m_fontCache;  // nodes stay where they are
    const BitmapFont* m_currentFont = nullptr;
    std::unordered_map<std::string, std::int32_t> m_buttonGlyphs[2];  // [console-style]
    bool m_consoleStyle = false;
};

// The text system of the machine's host, null for a host without the game's graphics.
TextSystem* textSystemOf(gmMachine* machine);
