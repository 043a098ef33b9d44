// The emitters every drawing method hands its geometry to: single triangles, the textured quad,
// thick lines widened to at least one pixel, vertex arrays by shape type, and the fans that ground
// drawing puts straight into the root list. Colour and depth changes made for one emission are
// restored before return.
#include <cmath>

#include "graphics/draw_list.h"
#include "services/graphics_service.h"

// Reduces shapes to triangles and hands them to draw lists by two routes. The triangle, quad and
// line emitters end in drawListEmitWithAttributes, and where a line needs another alpha or depth,
// the top of the list's stack is changed just before the emit and put back after it. Filled shapes
// and polygon fans instead build their items themselves, filled shapes from one shared attribute
// capture and fans from the colour, depth and selection passed in.
void DrawListSystem::emitTexturedTriangle(int a_listIndex, int a_texture, const TriangleCoords& a_coords) {
    drawListEmitWithAttributes(a_listIndex, a_texture, a_coords, RenderProgramState{});
}

void DrawListSystem::emitPlainTriangle(int a_listIndex, const std::array<std::array<float, 2>, 3>& a_points) {
    const TriangleCoords coords{{{a_points[0][0], a_points[0][1], 0.0f, 0.0f},
                                 {a_points[1][0], a_points[1][1], 0.0f, 0.0f},
                                 {a_points[2][0], a_points[2][1], 0.0f, 0.0f}}};
    drawListEmitWithAttributes(a_listIndex, 0, coords, RenderProgramState{});
}

// The two triangles share the diagonal from bottom left to top right and wind the same way, so the
// quad has no gap or overlap.
void DrawListSystem::emitTexturedQuad(int a_listIndex, int a_texture, float a_left, float a_bottom,
                                      float a_right, float a_top) {
    // The texture's first row at the top.
    emitTexturedTriangle(a_listIndex, a_texture,
                         {{{a_left, a_bottom, 0, 1}, {a_right, a_bottom, 1, 1}, {a_right, a_top, 1, 0}}});
    emitTexturedTriangle(a_listIndex, a_texture,
                         {{{a_left, a_bottom, 0, 1}, {a_right, a_top, 1, 0}, {a_left, a_top, 0, 0}}});
}

// Draws the segment as a rectangle of two triangles, its corners found by moving both ends
// sideways by half the line width.
void DrawListSystem::emitThickLine(int a_listIndex, float a_x0, float a_y0, float a_x1, float a_y1) {
    if (a_listIndex < 0) return;
    // 1.
    const float dx = a_x1 - a_x0, dy = a_y1 - a_y0;
    const float length = std::hypot(dx, dy);
    // Such a short segment has no usable direction, and the division by its length below would
    // blow up.
    if (length < 1e-6f) return;
    // 2.
    DrawList& list = getDrawList(a_listIndex);
    const float half = list.lineWidth * 0.5f;
    // The offset is the direction turned a quarter and scaled to half the width: from (0,0) to
    // (3,4) at width 2 it is (-0.8, 0.6).
    float ox = -dy / length * half, oy = dx / length * half;
    // 3. A line thinner than a pixel is drawn one pixel wide at a fainter alpha.
    float f = 1.0f;
    const int w = m_view.renderWidth, h = m_view.renderHeight;
    // Without a render size or a matrix the width in pixels cannot be worked out, so the line
    // keeps its own width and alpha.
    if (w >= 1 && h >= 1 && !list.matrixStack.empty()) {
        const std::array<float, 4> view = computeViewSize();
        const float vw = view[1] - view[0], vh = view[3] - view[2];
        const DrawMatrix& m = list.matrixStack.back();
        // The direction and the offset are differences between points, so they take the matrix's
        // scaling and rotation but no translation.
        const float sx = (m.a * dx + m.b * dy) * static_cast<float>(w) / vw;
        const float sy = (m.c * dx + m.d * dy) * static_cast<float>(h) / vh;
        const float px = (m.a * ox + m.b * oy) * static_cast<float>(w) / vw;
        const float py = (m.c * ox + m.d * oy) * static_cast<float>(h) / vh;
        const float screenLength = std::hypot(sx, sy);
        // The cross product over the length measures the offset square to the line on screen,
        // which stays right when the matrix skews it. Direction (10, 0) with offset (3, 0.2) gives
        // 2 * 2 / 10 = 0.4 pixels.
        const float pixels = screenLength == 0.0f ? 0.0f : std::fabs(py * sx - px * sy) * 2.0f / screenLength;
        f = std::fmin(std::fmax(pixels, 0.0f), 1.0f);
        // This also keeps the division by f below away from zero. A NaN width ends here too,
        // because fmax returns its other argument, 0.
        if (!(f > 0.0f)) return;
    }
    float savedAlpha = 0.0f;
    const bool faint = f < 1.0f && !list.colourStack.empty();
    if (f < 1.0f) {
        ox /= f;
        oy /= f;
    }
    if (faint) {
        savedAlpha = list.colourStack.back()[3];
        list.colourStack.back()[3] = savedAlpha * f;
    }
    // 4.
    emitPlainTriangle(a_listIndex,
                      {{{a_x0 + ox, a_y0 + oy}, {a_x1 + ox, a_y1 + oy}, {a_x1 - ox, a_y1 - oy}}});
    emitPlainTriangle(a_listIndex,
                      {{{a_x0 + ox, a_y0 + oy}, {a_x1 - ox, a_y1 - oy}, {a_x0 - ox, a_y0 - oy}}});
    // The saved value is written back because dividing by f again might not give exactly the same
    // float.
    if (faint) getDrawList(a_listIndex).colourStack.back()[3] = savedAlpha;
}

// Fills first, then outlines: the shape type decides which index triples and pairs the two helpers
// pass back, and either may be none. Points beyond the end of the depth array count as depth 0,
// and an odd last coordinate is ignored.
void DrawListSystem::emitShapeVertices(int a_listIndex, int a_type, const std::vector<float>& a_xy,
                                       const std::vector<float>& a_z) {
    if (a_listIndex < 0) return;
    const int n = static_cast<int>(a_xy.size() / 2);
    const auto zAt = [&](int k) {
        return static_cast<size_t>(k) < a_z.size() ? a_z[static_cast<size_t>(k)] : 0.0f;
    };
    const auto point = [&](int k) {
        return std::array<float, 4>{a_xy[2 * static_cast<size_t>(k)], a_xy[2 * static_cast<size_t>(k) + 1],
                                    0.0f, 0.0f};
    };
    // 1.
    DrawItem captured;
    DrawMatrix matrix;
    {
        const DrawList& list = getDrawList(a_listIndex);
        // A failed capture leaves before the segments as well, so nothing of the shape is drawn.
        if (!captureDrawAttributes(list, captured, 0, RenderProgramState{})) return;
        matrix = list.matrixStack.back();
    }
    // 2. One depth per triangle: the matrix depth plus the mean of its vertex depths.
    forEachShapeTriangle(a_type, n, false, [&](int i, int j, int k) {
        DrawItem copy = captured;
        // Each triangle works on its own copy, so depths do not add up from one to the next.
        // Vertex depths 1, 2 and 6 add 3.
        copy.depth += (zAt(i) + zAt(j) + zAt(k)) / 3.0f;
        setDrawItemTriangle(a_listIndex, copy, matrix, {point(i), point(j), point(k)});
    });
    // 3. Each segment captures its attributes anew.
    forEachShapeSegment(a_type, n, [&](int i, int j) {
        // emitThickLine takes no depth, so the mean of the two ends is passed through the top
        // matrix: depths 1 and 4 raise it by 2.5 for this segment.
        const float offset = (zAt(i) + zAt(j)) / 2.0f;
        DrawList& list = getDrawList(a_listIndex);
        if (list.matrixStack.empty()) return;
        const float saved = list.matrixStack.back().depth;
        list.matrixStack.back().depth = saved + offset;
        emitThickLine(a_listIndex, point(i)[0], point(i)[1], point(j)[0], point(j)[1]);
        // Without this the next segment would start from the raised depth and the offsets would
        // pile up.
        getDrawList(a_listIndex).matrixStack.back().depth = saved;
    });
}

// Fans out from the first point, so n points give n - 2 triangles, five giving three. This covers
// a convex outline exactly; the points must come in order around it.
void DrawListSystem::appendPolygonFan(const std::vector<std::array<float, 2>>& a_points,
                                      const std::array<float, 4>& a_colour, float a_depth,
                                      const RenderSelection& a_selection, bool a_strict) {
    if (!m_renderer || a_points.size() < 3) return;
    DrawList& root = getDrawList(0);
    const std::array<float, 4> view = computeViewSize(false);
    for (size_t k = 1; k + 1 < a_points.size(); ++k) {
        DrawItem item;
        const std::array<float, 2>* corners[3] = {&a_points[0], &a_points[k], &a_points[k + 1]};
        for (int v = 0; v < 3; ++v) {
            // Positions go in as given, with no matrix from the list's stack applied here, so the
            // caller must pass them already transformed.
            item.vertices[static_cast<size_t>(v)] = RenderVertex{(*corners[v])[0],
                                                                 (*corners[v])[1],
                                                                 a_colour[0],
                                                                 a_colour[1],
                                                                 a_colour[2],
                                                                 a_colour[3],
                                                                 0,
                                                                 0,
                                                                 0};
        }
        item.depth = a_depth;
        item.selection = a_selection;
        item.depthState.strictLess = a_strict;
        item.viewRect = view;
        root.items.push_back(item);
    }
    // The items were pushed straight into the list, so the flag has to be set here by hand.
    root.touchedThisFrame = true;
}
