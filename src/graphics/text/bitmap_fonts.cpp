/*
 * Loads bitmap fonts and button pictures on demand and answers the glyph and width questions that
 * text layout and printing ask. Both kinds are cached by name, and a failure is stored as texture
 * 0 so that it is not retried on each print. textSystemOf is the way in from script code: it finds
 * the system through the machine's host and refreshes the pad style that picks the button-picture
 * cache.
 */
#include "graphics/text/bitmap_fonts.h"

#include "app/host_context.h"
#include "data/vfs.h"
#include "graphics/game_graphics_service.h"
#include "graphics/renderer.h"
#include "graphics/sprites/png_texture.h"
#include "graphics/texture_cache.h"
#include "script/machine.h"

bool TextSystem::canLoad() const {
    return m_textures.hasFileSystem() && m_textures.rendererReady();
}

const BitmapFont* TextSystem::loadBitmapFont(const std::string& a_name) {
    if (auto cached = m_fontCache.find(a_name); cached != m_fontCache.end())
        return cached->second.texture >= 1 ? &cached->second : nullptr;
    // Without a renderer nothing is remembered: the font is tried again once there is one.
    if (!canLoad()) return nullptr;
    // The entry is made before any file is read, so each early return below leaves texture 0
    // behind as a remembered failure. The returned pointer stays valid as more fonts are added,
    // because the map's nodes do not move.
    BitmapFont& font = m_fontCache[a_name];
    const std::optional<std::string> text = m_textures.vfs().readText(a_name + ".json");
    std::string imagePath;
    if (!text || text->size() <= 8 || !bitmapFontImagePath(*text, imagePath)) return nullptr;
    const VfsReadResult image = m_textures.vfs().read(imagePath);
    if (!image.ok) return nullptr;
    PngPixels pixels;
    if (!decodePngRgba(image.bytes.data(), image.bytes.size(), m_textures.largestTextureSide(), pixels) ||
        pixels.width < 1 || pixels.height < 1)
        return nullptr;
    // Only the red channel carries the distance field.
    for (std::size_t at = 0; at + 3 < pixels.rgba.size(); at += 4) {
        // A pixel of (128, 3, 9, 40) is uploaded as (128, 128, 128, 255).
        pixels.rgba[at + 1] = pixels.rgba[at + 2] = pixels.rgba[at];
        pixels.rgba[at + 3] = 255;
    }
    if (text->size() > 10) scanBitmapGlyphs(*text, pixels.width, pixels.height, font.glyphs);
    font.texture = m_textures.renderer()->createTexture(pixels.rgba.data(), pixels.width, pixels.height);
    if (font.texture < 1) {
        font.texture = 0;
        return nullptr;
    }
    return &font;
}

void TextSystem::selectFont() {
    // makeCurrent ignores null, so a failed load leaves no current font and the next call asks
    // again.
    if (!m_currentFont) makeCurrent(loadBitmapFont(kNormalFontName));
}

const BitmapGlyph* TextSystem::glyph(std::int32_t a_codePoint) const {
    if (!m_currentFont) return nullptr;
    auto found = m_currentFont->glyphs.find(a_codePoint);
    return found == m_currentFont->glyphs.end() ? nullptr : &found->second;
}

// An unknown character measures 0, matching drawLine, which skips it without moving the pen.
float TextSystem::glyphAdvance(std::int32_t a_codePoint, float a_size) {
    const BitmapGlyph* found = glyph(a_codePoint);
    return found ? a_size * found->advance : 0.0f;
}

std::int32_t TextSystem::loadButtonGlyphImage(std::string_view a_name) {
    auto& cache = m_buttonGlyphs[m_consoleStyle ? 1 : 0];
    const std::string name(a_name);
    if (auto cached = cache.find(name); cached != cache.end()) return cached->second;
    const std::string path = "Zol_Trundel/extFont/" + name + ".png";
    std::int32_t handle = 0;
    if (m_consoleStyle) handle = m_textures.loadTextureFile(path, true).handle;
    // A console-style picture that is not found falls back to the plain one, and the result is
    // kept in the console-style cache.
    if (handle < 1) handle = m_textures.loadTextureFile(path).handle;
    if (handle < 1) handle = 0;
    // A zero is stored only with a renderer ready; before that, the picture is tried again next
    // time.
    if (handle > 0 || m_textures.rendererReady()) cache[name] = handle;
    return handle;
}

// a_next is written only on success, so a tag without a picture is left to be handled as ordinary
// characters.
bool TextSystem::buttonGlyph(std::string_view a_text, std::size_t a_at, std::size_t& a_next) {
    std::string_view name;
    std::size_t next = 0;
    if (!braceTagAt(a_text, a_at, name, next) || !isButtonGlyphName(name)) return false;
    // Measuring loads pictures too: the caches grow as tags are met.
    if (loadButtonGlyphImage(name) < 1) return false;
    a_next = next;
    return true;
}

TextSystem* textSystemOf(gmMachine* a_machine) {
    auto* host = a_machine ? dynamic_cast<HostContext*>(a_machine->getHost()) : nullptr;
    if (!host) return nullptr;
    auto* graphics = dynamic_cast<GameGraphicsService*>(host->services().graphics);
    if (!graphics) return nullptr;
    TextSystem& text = graphics->text();
    text.setConsoleStyle(host->input().consoleStylePad);
    return &text;
}
