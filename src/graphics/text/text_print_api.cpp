/*
 * Gives script draw lists their print, split and font methods, and lets host code print through
 * the same path. A print reads its loosely ordered arguments, resolves the text value to a string,
 * breaks it into lines, then measures each line and, if wanted, draws it. The optional info table
 * can switch drawing off and receives the measured bounds, so one call serves for both measuring
 * and drawing. All of them share the TextSystem that textSystemOf finds, including its current
 * font, so a font set through one list also applies to the others.
 */
#include "graphics/text/text_print_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "graphics/core/text_layout.h"
#include "graphics/script_graphics.h"
#include "graphics/text/bitmap_fonts.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// Bounds the recursion between resolvePrintText and resolveTable, so deeply nested script tables
// fail instead of exhausting the stack.
constexpr std::size_t kDeepestTable = 64;

float numberOrZero(const gmVariable& a_value) {
    return a_value.isNumber() ? a_value.getFloatOrInt() : 0.0f;
}

// A table holding nothing but an "untranslated" string is copied as it stands, percent signs
// included. Otherwise entry 0 is the format and the other entries are its arguments: {"%2 of %1",
// "10", "3"} gives "3 of 10". On failure a_text may already hold part of the result.
bool resolveTable(gmMachine* a_machine, const gmTableObject* a_table, std::string& a_text,
                  std::vector<const gmTableObject*>& a_visiting) {
    const gmVariable untranslated = a_table->getByString(a_machine, "untranslated");
    if (a_table->count() == 1 && untranslated.isString()) {
        a_text.append(untranslated.getCString(),
                      static_cast<std::size_t>(untranslated.getStringObject()->getLength()));
        return true;
    }
    std::string format;
    if (!resolvePrintText(a_machine, a_table->get(0), format, a_visiting)) return false;
    const char* text = format.c_str();
    for (std::size_t at = 0; at < format.size();) {
        if (text[at] != '%') {
            a_text.push_back(text[at++]);
            continue;
        }
        if (at + 1 < format.size() && text[at + 1] == '%') {
            a_text.push_back('%');
            at += 2;
            continue;
        }
        char* end = nullptr;
        const long number = std::strtol(text + at + 1, &end, 10);
        // A percent sign with no number after it reads as 0 and so means entry 1, as do %0 and
        // negative numbers. strtol then leaves end right behind the sign, and the text after it is
        // kept.
        const long key = number < 2 ? 1 : number;
        // Checked while the key is still a long, so a huge number is refused before the cast to
        // int could change it.
        if (key >= a_table->count()) return false;
        if (!resolvePrintText(a_machine, a_table->get(static_cast<int>(key)), a_text, a_visiting))
            return false;
        at = static_cast<std::size_t>(end - text);
    }
    return true;
}

// ---- The methods.

// The list a method draws into, -1 for none.
int listIndexOf(gmMachine* a_machine, ScriptGraphics& a_graphics, gmTableObject* a_table) {
    const gmVariable value = a_table->getByString(a_machine, "_hostListIdx");
    const int index = value.isInt() && value.getInt() > 0 ? value.getInt() : 0;
    return index < a_graphics.drawLists.poolSize() ? index : -1;
}

struct PrintCall {
    float left = 0.0f, right = 0.0f, y = 0.0f, size = 0.0f;
    int flags = 0;
    int textAt = -1;  // -1: no text
    gmTableObject* info = nullptr;
};

// The place of the text decides what the numbers before it mean. With four numbers they are left,
// right, y and one that is not used; with fewer, the first is both left and right and the second
// is y. So (x, y, 0, text, size, flags) has its text at 3 and a width of zero. Size and flags
// follow the text.
PrintCall readPrintArguments(gmThread* a_thread) {
    PrintCall call;
    const int count = a_thread->getNumParams();
    const auto holdsText = [&](int a_at) {
        const gmVariable& value = a_thread->paramVar(a_at);
        return a_at < count && (value.isString() || value.isTable());
    };
    for (int at = 0; at < 4 && call.textAt < 0; ++at) {
        if (holdsText(at)) call.textAt = at;
    }
    if (call.textAt < 0 && holdsText(4)) call.textAt = 4;
    const int numbers = call.textAt >= 0 ? std::min(call.textAt, 4) : std::min(count, 4);
    const auto number = [&](int a_at) {
        return a_at < numbers ? numberOrZero(a_thread->paramVar(a_at)) : 0.0f;
    };
    if (numbers == 4) {
        call.left = number(0);
        call.right = number(1);
        call.y = number(2);
    } else {
        call.left = call.right = number(0);
        call.y = number(1);
    }
    const int after = call.textAt >= 0 ? call.textAt + 1 : numbers;
    call.size = numberOrZero(a_thread->paramVar(after));
    const gmVariable& flags = a_thread->paramVar(after + 1);
    if (after + 1 < count && flags.isInt()) call.flags = flags.getInt();
    // The info table is the last argument, whatever stands between it and the text. It must come
    // after the text, or a text given as a table would be taken for it.
    if (call.textAt >= 0 && count > call.textAt + 1) call.info = a_thread->paramTable(count - 1);
    return call;
}

// The glyphs and pictures of one line, the pen at x and the baseline at y.
void drawLine(TextSystem& a_text, int a_list, std::string_view a_line, float a_pen, float a_baseline,
              float a_size, bool a_clip, float a_left, float a_right) {
    DrawListSystem& lists = a_text.graphics().drawLists;
    const int fontTexture = a_text.currentFont()->texture;
    // Nothing a line draws changes what its glyphs capture: the attributes are taken once, and every
    // glyph triangle is a copy of them placed at its corners.
    DrawItem glyphItem;
    // The flag is up only during the capture, so the picture quads further down are not emitted
    // under it.
    lists.printingText = true;
    const bool glyphsDrawn =
        lists.captureDrawAttributes(lists.getDrawList(a_list), glyphItem, fontTexture, RenderProgramState{});
    lists.printingText = false;
    glyphItem.stateStamp = lists.nextStateStamp();
    // The matrix stack is read only after a successful capture. Without one, the pen still moves
    // and button pictures are still emitted, but glyph triangles are skipped.
    const DrawMatrix matrix = glyphsDrawn ? lists.getDrawList(a_list).matrixStack.back() : DrawMatrix{};
    std::size_t at = 0;
    while (at < a_line.size()) {
        std::size_t next = 0;
        if (a_text.buttonGlyph(a_line, at, next)) {
            std::string_view name;
            braceTagAt(a_line, at, name, next);
            const float x1 = a_pen + a_size;
            // A picture that crosses either edge is left out whole, not cut as glyphs are, yet it
            // still takes up its width.
            if (!a_clip || (a_pen >= a_left && x1 <= a_right))
                lists.emitTexturedQuad(a_list, a_text.loadButtonGlyphImage(name), a_pen, a_baseline, x1,
                                       a_baseline + a_size);
            a_pen = x1;
            at = next;
            continue;
        }
        const BitmapGlyph* glyph = a_text.glyph(nextCodePoint(a_line, at));
        // The pen stays put for a character the font lacks. nextCodePoint has already moved past
        // it, which is what keeps this loop going.
        if (!glyph) continue;
        float x0 = a_pen + a_size * glyph->bearingX;
        float x1 = x0 + a_size * glyph->width;
        // The pen moves before the clipping test, so glyphs hidden past the left edge still push
        // the later ones along.
        a_pen += a_size * glyph->advance;
        const float y0 = a_baseline + a_size * glyph->yOffset;
        const float y1 = y0 + a_size * glyph->height;
        float u0 = glyph->u0, u1 = glyph->u1;
        if (a_clip) {
            if (x1 <= a_left || x0 >= a_right) continue;
            // Texture distance per unit of x, used to cut the picture together with the shape. A
            // glyph from 0 to 0.2 with u from 0.5 to 0.7, cut at a left edge of 0.05, starts at u
            // = 0.55. ox0 keeps the uncut start, because x0 may have moved before the right side
            // is cut.
            const float du = (glyph->u1 - glyph->u0) / (x1 - x0);
            const float ox0 = x0;
            if (x0 < a_left) {
                u0 = glyph->u0 + (a_left - ox0) * du;
                x0 = a_left;
            }
            if (x1 > a_right) {
                u1 = glyph->u0 + (a_right - ox0) * du;
                x1 = a_right;
            }
        }
        const float vb = glyph->vBottom, vt = glyph->vTop;
        if (!glyphsDrawn) continue;
        lists.setDrawItemTriangle(a_list, glyphItem, matrix,
                                  {{{x0, y0, u0, vb}, {x1, y0, u1, vb}, {x1, y1, u1, vt}}});
        lists.setDrawItemTriangle(a_list, glyphItem, matrix,
                                  {{{x0, y0, u0, vb}, {x1, y1, u1, vt}, {x0, y1, u0, vt}}});
    }
}

// Pushes the printed height, or the size alone for empty text. Text that cannot be resolved raises
// a script exception. Without a game graphics host nothing is drawn and nothing is pushed.
int drawListPrint(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    gmMachine* machine = a_thread->getMachine();
    TextSystem* text = textSystemOf(machine);
    if (!self || !text) return GM_OK;
    // 1.
    text->selectFont();
    const PrintCall call = readPrintArguments(a_thread);
    std::string printed;
    if (call.textAt >= 0) {
        std::vector<const gmTableObject*> visiting;
        if (!resolvePrintText(machine, a_thread->paramVar(call.textAt), printed, visiting))
            return GM_EXCEPTION;
    }
    // 2.
    normaliseButtonTags(printed);
    bool drawing = true;
    float scrollT = 0.0f;
    if (call.info) {
        const gmVariable shouldDraw = call.info->getByString(machine, "shouldDraw");
        // Only a numeric zero turns drawing off; a missing or non-numeric value draws.
        drawing = !(shouldDraw.isNumber() && shouldDraw.getFloatOrInt() == 0.0f);
        scrollT = numberOrZero(call.info->getByString(machine, "scrollT"));
        // Left and right are stored swapped, as an empty extent. Empty text returns with these
        // values, while any other text overwrites them with its measured bounds.
        call.info->setByString(machine, "left", gmVariable::makeFloat(call.right));
        call.info->setByString(machine, "right", gmVariable::makeFloat(call.left));
        call.info->setByString(machine, "bottom", gmVariable::makeFloat(call.y));
        call.info->setByString(machine, "top", gmVariable::makeFloat(call.y));
        call.info->setByString(machine, "numLines", gmVariable::makeInt(0));
    }
    // 3.
    if (printed.empty()) {
        a_thread->pushFloat(call.size);
        return GM_OK;
    }
    // 4. and 5.
    const float w = call.right - call.left;
    std::vector<std::string> lines;
    layoutPrintLines(printed, w, call.size, call.flags, *text, lines);
    // 6. and 7.
    const float h = call.size * kTextLineHeight;
    // With drawing off or no font, the list stays -1 but the lines are still measured, so the info
    // table and the pushed height are filled in.
    const bool drawn = drawing && text->currentFont();
    if (drawn) ++text->drawnPrintCount;
    const int list = drawn ? listIndexOf(machine, text->graphics(), self) : -1;
    followProcessDrawLayer(machine, text->graphics().drawLists);
    // 8.
    const int align = call.flags & 3;
    const bool clip = (call.flags & kTextCutoffScroll) != 0 && w > 0.0f;
    // Starts from the inverted extent, so that each line can only widen it.
    float minX = call.right, maxX = call.left;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const float extent = measureTextWidth(lines[k], call.size, *text);
        float x = align == kTextAlignRight    ? call.right - extent
                  : align == kTextAlignCenter ? (w - extent) * 0.5f + call.left
                                              : call.left;
        float offset = 0.0f;
        if (clip && extent > w) {
            const float H = extent + 0.61f;
            x = call.left + 0.61f;
            // For a width of 1 and a line of 1.39, H is 2. The line rests 0.61 inside the left
            // edge until scrollT passes 1/3, then slides, and stops near 0.80 with its end exactly
            // on the right edge. The divisor stays positive because H is greater than w here.
            const float I = std::clamp(((H + w) * scrollT - w) / (H - w * 0.5882353f), 0.0f, 1.0f);
            offset = (H - w) * I;
        }
        // The scroll offset is left out, so the reported bounds do not move while the text
        // scrolls.
        minX = std::min(minX, x);
        maxX = std::max(maxX, x + extent);
        if (list >= 0 && !lines[k].empty())
            drawLine(*text, list, lines[k], x - offset, call.y - static_cast<float>(k) * h, call.size, clip,
                     call.left, call.right);
    }
    // 9.
    const auto n = static_cast<float>(lines.size());
    if (call.info) {
        call.info->setByString(machine, "left", gmVariable::makeFloat(minX));
        call.info->setByString(machine, "right", gmVariable::makeFloat(maxX));
        call.info->setByString(machine, "top", gmVariable::makeFloat(std::max(call.y + call.size, call.y)));
        // One line of size 0.05 at y = 0 reports a bottom of -0.005 and a top of 0.05. The min and
        // max with y keep the baseline inside the bounds even for a negative size.
        call.info->setByString(
            machine, "bottom",
            gmVariable::makeFloat(std::min(call.y - (n - 1.0f) * h - 0.1f * call.size, call.y)));
        call.info->setByString(machine, "numLines", gmVariable::makeInt(static_cast<int>(lines.size())));
    }
    // 10.
    a_thread->pushFloat(n * h);
    return GM_OK;
}

// Returns a table, counted from 0, of startIndex and length pairs. The string is used exactly as
// given, without the tag normalising and table resolving that a print does, so the indices fit the
// caller's own text. Anything but a string counts as empty.
int drawListSplitString(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    TextSystem* text = textSystemOf(machine);
    if (!a_thread->getThis()->isTable() || !text) return GM_OK;
    text->selectFont();
    const float left = numberOrZero(a_thread->paramVar(0));
    const float right = numberOrZero(a_thread->paramVar(1));
    const gmVariable& textArg = a_thread->paramVar(2);
    const std::string_view line =
        textArg.isString()
            ? std::string_view(textArg.getCString(),
                               static_cast<std::size_t>(textArg.getStringObject()->getLength()))
            : std::string_view();
    const float size = a_thread->getNumParams() >= 4 ? numberOrZero(a_thread->paramVar(3)) : 0.0f;
    std::vector<TextSpan> spans;
    splitStringLines(line, right - left, size, *text, spans);
    // The new tables are held only by local variables until the result is pushed, so a collection
    // in between could free them.
    gmCollectionGuard hold(machine);
    gmTableObject* result = machine->allocTableObject();
    for (std::size_t k = 0; k < spans.size(); ++k) {
        gmTableObject* span = machine->allocTableObject();
        span->setByString(machine, "startIndex", gmVariable::makeInt(spans[k].startIndex));
        span->setByString(machine, "length", gmVariable::makeInt(spans[k].length));
        result->set(machine, static_cast<int>(k), gmVariable(span));
    }
    a_thread->pushTable(result);
    return GM_OK;
}

// A name that does not load leaves the current font in place. With no usable name, the normal font
// is chosen only if none is current, unlike setNormalFont, which switches to it regardless.
int drawListSetFont(gmThread* a_thread) {
    TextSystem* text = textSystemOf(a_thread->getMachine());
    if (!text) return GM_OK;
    const gmVariable& name = a_thread->paramVar(0);
    if (a_thread->getNumParams() >= 1 && name.isString() && name.getStringObject()->getLength() > 0)
        text->makeCurrent(text->loadBitmapFont(name.getCString()));
    else
        text->selectFont();
    return GM_OK;
}

int drawListSetNormalFont(gmThread* a_thread) {
    if (TextSystem* text = textSystemOf(a_thread->getMachine()))
        text->makeCurrent(text->loadBitmapFont(kNormalFontName));
    return GM_OK;
}

int drawListSetHeavyFont(gmThread* a_thread) {
    if (TextSystem* text = textSystemOf(a_thread->getMachine()))
        text->makeCurrent(text->loadBitmapFont(kHeavyFontName));
    return GM_OK;
}

// The starting table for a print's info argument. shouldDraw is 1, so a print given this table
// draws unless the script sets it to 0.
int printInfo(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* info = a_thread->pushNewTable();
    info->setByString(machine, "left", gmVariable::makeFloat(0.0f));
    info->setByString(machine, "right", gmVariable::makeFloat(4.0f));
    info->setByString(machine, "top", gmVariable::makeFloat(0.0f));
    info->setByString(machine, "bottom", gmVariable::makeFloat(0.0f));
    info->setByString(machine, "shouldDraw", gmVariable::makeInt(1));
    return GM_OK;
}

}  // namespace

// Goes through the script method, so the list's own table decides what runs. The arguments put the
// text at position 3, which makes a_x both left and right; the zero at position 2 is not read by
// readPrintArguments.
void callScriptPrintUntranslated(gmMachine* a_machine, const gmVariable& a_list, const std::string& a_text,
                                 float a_x, float a_y, float a_size, int a_flags) {
    if (!a_list.isTable()) return;
    gmVariable args[6];
    {
        // Holds off collection while the new string is reachable only from args, and ends before
        // the script method runs.
        gmCollectionGuard hold(a_machine);
        args[0] = gmVariable::makeFloat(a_x);
        args[1] = gmVariable::makeFloat(a_y);
        args[2] = gmVariable::makeFloat(0.0f);
        args[3] = gmVariable(a_machine->allocStringObject(a_text.c_str(), static_cast<int>(a_text.size())));
        args[4] = gmVariable::makeFloat(a_size);
        args[5] = gmVariable::makeInt(a_flags);
    }
    callScriptMethod(a_machine, a_list, "printUntranslated", args, 6);
}

// Appends to a_text, so a format can collect its parts in one string. Null adds nothing and still
// succeeds; a value of any other unsupported type fails.
bool resolvePrintText(gmMachine* a_machine, const gmVariable& a_value, std::string& a_text,
                      std::vector<const gmTableObject*>& a_visiting) {
    if (a_value.isNull()) return true;
    if (a_value.isInt()) {
        a_text.append(std::to_string(a_value.getInt()));
        return true;
    }
    if (a_value.isFloat()) {
        char digits[32];
        // Six significant digits without trailing zeros: 2.0 prints as 2 and 1234567.0 as
        // 1.23457e+06.
        std::snprintf(digits, sizeof digits, "%g", static_cast<double>(a_value.getFloat()));
        a_text.append(digits);
        return true;
    }
    if (a_value.isString()) {
        a_text.append(a_value.getCString(), static_cast<std::size_t>(a_value.getStringObject()->getLength()));
        return true;
    }
    const gmTableObject* table = a_value.getTableObject();
    if (!table) return false;
    if (a_visiting.size() >= kDeepestTable ||
        std::find(a_visiting.begin(), a_visiting.end(), table) != a_visiting.end())
        return false;
    // The list holds only the tables being resolved right now. A table that contains itself is
    // refused, while one used twice side by side is fine, because it is popped after the first
    // use.
    a_visiting.push_back(table);
    const bool resolved = resolveTable(a_machine, table, a_text, a_visiting);
    a_visiting.pop_back();
    return resolved;
}

// Makes new items land on the layer of the process now drawing. With a host of another kind, the
// layer stays as it was.
void followProcessDrawLayer(gmMachine* a_machine, DrawListSystem& a_lists) {
    if (auto* host = dynamic_cast<HostContext*>(a_machine->getHost()))
        a_lists.drawLayer = host->processes().processDrawLayer;
}

// The three print names share one native function, so whether text is looked up for translation is
// not decided by the name called here.
void registerTextDrawListMethods(gmMachine* a_machine, gmTableObject* a_table) {
    static constexpr struct {
        const char* name;
        gmNativeFunction native;
    } kRows[] = {
        {"setNormalFont", drawListSetNormalFont},
        {"setHeavyFont", drawListSetHeavyFont},
        {"setFont", drawListSetFont},
        {"print", drawListPrint},
        {"splitString", drawListSplitString},
        {"printTranslated", drawListPrint},
        {"printUntranslated", drawListPrint},
    };
    for (const auto& row : kRows) registerNativeMethod(a_machine, a_table, row.name, row.native);
}

gmNativeFunction printInfoNative() {
    return printInfo;
}
