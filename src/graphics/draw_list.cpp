/*
 * Turns draw requests into items stored in pooled lists. An emit takes the tops of the list's
 * attribute stacks and the system-wide layer, program and view, writes them into an item, places
 * the three corners and gives the item the next sequence number. Capture has to come before
 * placement, because the captured program decides whether the matrix is applied to the corners at
 * once or kept beside them. The matrix product, the view rectangle and the numeric order keys used
 * along the way are worked out here too.
 */
#include "graphics/draw_list.h"

#include <algorithm>
#include <cmath>

#include "services/graphics_service.h"

DrawMatrix composeMatrix(const DrawMatrix& m, const DrawMatrix& n) {
    DrawMatrix r;
    r.a = m.a * n.a + m.b * n.c;
    r.b = m.a * n.b + m.b * n.d;
    r.c = m.c * n.a + m.d * n.c;
    r.d = m.c * n.b + m.d * n.d;
    // The inner translation passes through the outer linear part: an outer scale of 2 with tx 1
    // and an inner tx of 3 give 2 * 3 + 1 = 7.
    r.tx = m.a * n.tx + m.b * n.ty + m.tx;
    r.ty = m.c * n.tx + m.d * n.ty + m.ty;
    r.depth = m.depth + n.depth;
    return r;
}

void DrawList::reset() {
    // Assigned from a default record, every array keeps its storage: an entity's list is reset
    // every drawing step.
    static const DrawList kDefaults;
    // Read before the assignment overwrites them. Without this a reset in mid-frame would forget
    // that another list has already called this one.
    const std::int32_t keptOrderKey = orderKey;
    const bool keptStatic = isStatic, keptRetained = retained, keptSubList = subList,
               keptCalled = calledThisFrame;
    *this = kDefaults;
    orderKey = keptOrderKey;
    isStatic = keptStatic;
    retained = keptRetained;
    subList = keptSubList;
    calledThisFrame = keptCalled;
}

DrawList& DrawListSystem::getDrawList(int a_index) {
    const size_t index = a_index < 0 ? 0 : static_cast<size_t>(a_index);
    // Growth may move every record, so a DrawList reference held across it becomes invalid.
    if (index >= m_pool.size()) m_pool.resize(index + 1);
    return m_pool[index];
}

int DrawListSystem::appendList() {
    m_pool.emplace_back();
    return static_cast<int>(m_pool.size()) - 1;
}

std::array<float, 4> DrawListSystem::computeViewSize() const {
    return computeViewSize(m_view.screenSpace);
}

std::array<float, 4> DrawListSystem::computeViewSize(bool a_screenView) const {
    float zoom = m_view.zoom;
    if (zoom < 0.05f) zoom = 1.0f;
    float width, height, cx = 0.0f, cy = 0.0f;
    if (a_screenView) {
        height = 1.0f / zoom;
        width = height * 1.7777778f;
    } else {
        if (std::fabs(m_view.cameraZ) > 0.0001f) {
            // The sign of the camera's z is ignored. A z of 10 at zoom 1 gives a width of about
            // 17.89 and a height of about 10.06; a z near 0 would give an empty view, hence the
            // fixed height below.
            width = std::fabs(m_view.cameraZ) * 4.0f * 0.4472136f / zoom;
            height = width / 1.7777778f;
        } else {
            height = 16.0f / zoom;
            width = height * 1.7777778f;
        }
        cx = m_view.cameraX;
        cy = m_view.cameraY;
    }
    return {cx - width / 2.0f, cx + width / 2.0f, cy - height / 2.0f, cy + height / 2.0f};
}

bool DrawListSystem::captureDrawAttributes(const DrawList& a_list, DrawItem& a_item, int a_texture,
                                           const RenderProgramState& a_program) const {
    if (!m_renderer || a_list.matrixStack.empty() || a_list.colourStack.empty()) return false;
    bool colourWrite = true;
    // With colour masked the item is kept just for its effect on the stencil. Both false returns
    // come before the first write to a_item.
    if (!a_list.colourMaskStack.empty() && a_list.colourMaskStack.back() != 0) {
        const RenderStencilState& stencil = a_list.stencilState;
        // Such an item could change nothing.
        if (!stencil.enabled ||
            (stencil.stencilFailOp == 1 && stencil.depthFailOp == 1 && stencil.passOp == 1))
            return false;
        colourWrite = false;
    }
    const std::array<float, 4>& colour = a_list.colourStack.back();
    for (RenderVertex& vertex : a_item.vertices) {
        vertex.r = colour[0];
        vertex.g = colour[1];
        vertex.b = colour[2];
        vertex.a = colour[3];
    }
    a_item.animationIndex = currentAnimationIndex;
    a_item.texture = a_texture;
    // The two palette programs, when current, override the caller's program; another current
    // program has no effect here.
    const RenderProgramState& program = currentProgramState.programKind == kProgramPaletteBlend ||
                                                currentProgramState.programKind == kProgramIndexedPalette
                                            ? currentProgramState
                                            : a_program;
    // Corners of these programs stay in local coordinates, so the matrix must travel with the
    // item.
    if (program.programKind != kProgramMain) {
        a_item.program = program;
        a_item.ownMatrix = a_list.matrixStack.back();
    }
    a_item.viewRect = computeViewSize();
    a_item.depth = a_list.matrixStack.back().depth;
    a_item.layer = drawLayer;
    if (printingText || (!a_list.distanceModeStack.empty() && a_list.distanceModeStack.back() != 0)) {
        a_item.distanceRange = {a_list.distanceLowStack.empty() ? 0.0f : a_list.distanceLowStack.back(),
                                a_list.distanceHighStack.empty() ? 0.0f : a_list.distanceHighStack.back()};
    }
    a_item.depthState.test = a_list.depthTestStack.empty() || a_list.depthTestStack.back() != 0;
    a_item.depthState.write = a_list.depthWriteStack.empty() || a_list.depthWriteStack.back() != 0;
    a_item.depthState.strictLess = false;
    a_item.inheritColour = a_list.colourSetStack.empty() || a_list.colourSetStack.back() == 0;
    a_item.stencil = a_list.stencilState;
    // Must follow the copy of the whole stencil state, which would otherwise overwrite the mask's
    // result.
    a_item.stencil.colourWrite = colourWrite;
    a_item.inheritStencil = !a_list.stencilExplicit;
    return true;
}

void DrawListSystem::setDrawItemTriangle(int a_listIndex, DrawItem& a_item, const DrawMatrix& a_m,
                                         const TriangleCoords& a_coords, const float* a_z) {
    DrawList& list = getDrawList(a_listIndex);
    list.items.push_back(a_item);
    placeDrawItemTriangle(list, list.items.back(), a_m, a_coords, a_z);
}

void DrawListSystem::placeDrawItemTriangle(DrawList& a_list, DrawItem& a_item, const DrawMatrix& a_m,
                                           const TriangleCoords& a_coords, const float* a_z) {
    for (int k = 0; k < 3; ++k) {
        RenderVertex& vertex = a_item.vertices[static_cast<size_t>(k)];
        const auto& coords = a_coords[static_cast<size_t>(k)];
        if (a_item.program.programKind == kProgramMain) {
            vertex.x = a_m.a * coords[0] + a_m.b * coords[1] + a_m.tx;
            vertex.y = a_m.c * coords[0] + a_m.d * coords[1] + a_m.ty;
        } else {
            vertex.x = coords[0];
            vertex.y = coords[1];
            vertex.z = a_z ? a_z[k] : 0.0f;
        }
        vertex.u = coords[2];
        vertex.v = coords[3];
    }
    a_item.sequence = nextSequence();
    // Touching may reserve room and move the items, so a_item must not be used after this call.
    touchDrawList(a_list, a_item.sequence);
}

void DrawListSystem::drawListEmitWithAttributes(int a_listIndex, int a_texture,
                                                const TriangleCoords& a_coords,
                                                const RenderProgramState& a_program, const float* a_z) {
    if (a_listIndex < 0) return;
    DrawList& list = getDrawList(a_listIndex);
    // Made where it is kept: text emits thousands of these a frame.
    DrawItem& item = list.items.emplace_back();
    // A refused capture removes the blank item again, and no sequence number is spent.
    if (!captureDrawAttributes(list, item, a_texture, a_program)) {
        list.items.pop_back();
        return;
    }
    const DrawMatrix matrix = list.matrixStack.back();
    placeDrawItemTriangle(list, item, matrix, a_coords, a_z);
}

void DrawListSystem::touchDrawList(DrawList& a_list, std::uint64_t a_sequence) {
    if (!a_list.touchedThisFrame) {
        if (a_list.items.capacity() < a_list.releasedCapacity) a_list.items.reserve(a_list.releasedCapacity);
        a_list.releasedCapacity = 0;
        a_list.firstTouchSequence = a_sequence;
        // Stays true while each touch of the frame falls inside entity setup; one touch outside
        // clears it.
        a_list.setupOnly = entitySetupDepth > 0;
    } else if (entitySetupDepth == 0) {
        a_list.setupOnly = false;
    }
    a_list.touchedThisFrame = true;
}

std::int32_t alphaTestOrderKey(float a_z) {
    // A larger z gives a smaller key: z 0 gives 0x200000FF, the default key, and z 3 gives 255 -
    // 100 = 155, so 0x2000009B. The clamp keeps the value out of the high bits, and NaN is
    // replaced first because clamp would let it through to the integer cast.
    double low = 255.0 - static_cast<double>(std::trunc(a_z * 33.333336f));
    if (std::isnan(low)) low = 255.0;
    return static_cast<std::int32_t>(std::clamp(low, 0.0, 65535.0)) | 0x20000000;
}

std::int32_t transparentOrderKey(float a_z) {
    // Here the key rises with z: z 0 gives 0x3000FF00 and z 3 gives 65280 + 100, so 0x3000FF64.
    // From about z 7.65 the low part stays at 65535.
    double low = 65280.0 - static_cast<double>(std::trunc(a_z * -33.333336f));
    if (std::isnan(low)) low = 65280.0;
    return static_cast<std::int32_t>(std::clamp(low, 0.0, 65535.0)) | 0x30000000;
}
