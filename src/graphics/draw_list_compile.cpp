// Flattening and compilation: every top-level list of the frame is flattened (its own items in
// issue order, each callee's items pulled in at the point of the call under the call's matrix,
// colour, stencil and layer), the batches are ordered by first touch, entity lists among themselves
// by order key, all items by layer with a depth clear between layers, and submitted. Steady frames
// reuse the scratch arrays kept in the system.
#include <algorithm>
#include <cmath>

#include "graphics/draw_list.h"
#include "graphics/renderer.h"

namespace {

// Exact comparison with no tolerance. Depth is not looked at, so a caller that cares about it has
// to test it separately, as flattenInto does with its depth difference.
bool isIdentity(const DrawMatrix& m) {
    return m.a == 1.0f && m.b == 0.0f && m.c == 0.0f && m.d == 1.0f && m.tx == 0.0f && m.ty == 0.0f;
}

// The caller must rule out a zero or non-finite det first. The translation is computed from the
// already inverted a to d, so those come first. With a=2, d=4, tx=6, ty=8 and det=8 the result is
// a=0.5, d=0.25, tx=-3, ty=-2, which takes (8, 12) back to (1, 1).
DrawMatrix inverse2D(const DrawMatrix& m, float det) {
    DrawMatrix r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    r.tx = -(r.a * m.tx + r.b * m.ty);
    r.ty = -(r.c * m.tx + r.d * m.ty);
    r.depth = 0.0f;
    return r;
}

// The array holds a, b, c, d, tx, ty in that order. The result applies n first and m second;
// m.depth is dropped, so callers add depth to the item themselves.
std::array<float, 6> composeOuter(const DrawMatrix& m, const std::array<float, 6>& n) {
    return {m.a * n[0] + m.b * n[2], m.a * n[1] + m.b * n[3],        m.c * n[0] + m.d * n[2],
            m.c * n[1] + m.d * n[3], m.a * n[4] + m.b * n[5] + m.tx, m.c * n[4] + m.d * n[5] + m.ty};
}

// Half-open range. The unsigned casts turn a negative end into a huge value, so begin 3 with end
// -1 accepts every index from 3 upwards, while a negative begin accepts no ordinary index.
bool inRange(std::int64_t a_index, std::int64_t a_begin, std::int64_t a_end) {
    return static_cast<std::uint64_t>(a_begin) <= static_cast<std::uint64_t>(a_index) &&
           static_cast<std::uint64_t>(a_index) < static_cast<std::uint64_t>(a_end);
}

// Stable bottom-up merge sort of a vector through a scratch vector of the same type; a sorted run
// costs one pass.
template <typename T, typename Less>
void stableSort(std::vector<T>& a_values, std::vector<T>& a_scratch, Less a_less) {
    const size_t n = a_values.size();
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i) sorted = !a_less(a_values[i], a_values[i - 1]);
    if (sorted) return;
    a_scratch.resize(n);
    std::vector<T>* from = &a_values;
    std::vector<T>* to = &a_scratch;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            // Both bounds are clamped for a short tail: with n=5 and width=2 the block at left=4
            // gets mid=5 and right=5, so its one element is just copied. In the merge below the
            // right element wins only when strictly less, which keeps equal elements in order.
            const size_t mid = std::min(left + width, n), right = std::min(left + 2 * width, n);
            size_t i = left, j = mid, k = left;
            while (i < mid && j < right)
                (*to)[k++] = a_less((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++];
            while (i < mid) (*to)[k++] = (*from)[i++];
            while (j < right) (*to)[k++] = (*from)[j++];
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in the scratch vector. Five elements take
    // widths 1, 2 and 4, so the vectors are swapped; three elements take two passes and end up
    // back in a_values.
    if (from != &a_values) a_values.swap(a_scratch);
}

}  // namespace

// Main program items get the transform baked into their vertices, other kinds collect it in
// ownMatrix, which submitDrawCommand multiplies in later. item.depth is left to the caller in both
// cases.
void applyDrawTransform(DrawItem& a_item, const DrawMatrix& a_m) {
    if (a_item.program.programKind == kProgramMain) {
        for (RenderVertex& vertex : a_item.vertices) {
            const float x = vertex.x, y = vertex.y;
            vertex.x = a_m.a * x + a_m.b * y + a_m.tx;
            vertex.y = a_m.c * x + a_m.d * y + a_m.ty;
        }
    } else {
        a_item.ownMatrix = composeMatrix(a_m, a_item.ownMatrix);
    }
}

// Appends to a_items without clearing it. With a_accumulate the transforms gather in outerMatrix,
// otherwise they go through applyDrawTransform. Passing a_itemRefs suits only a list without
// calls, links or a selection, because referenced items skip corrections and selection.
void DrawListSystem::flattenDrawList(int a_index, std::vector<DrawItem>& a_items, bool a_accumulate,
                                     std::vector<const DrawItem*>* a_itemRefs) {
    m_visited.clear();
    flattenInto(a_index, a_items, a_accumulate, a_itemRefs, 0);
}

void DrawListSystem::emitOwnItem(const DrawList& a_list, std::size_t a_index,
                                 const std::vector<Correction>& a_corrections, std::vector<DrawItem>& a_items,
                                 bool a_accumulate, std::vector<const DrawItem*>* a_itemRefs) {
    const DrawItem& own = a_list.items[a_index];
    // Animated items are copied so their frame can be brought up to date; the rest is referenced.
    if (a_itemRefs && own.animationIndex < 0) {
        // The pointer leads into the list's own storage, so that list's items must stay untouched
        // until the frame has been submitted.
        a_itemRefs->push_back(&own);
        return;
    }
    DrawItem& copy = a_items.emplace_back(own);
    // A zero stamp keeps the copy off the submitDrawAgain path: its matrix, selection or animation
    // frame may no longer match the state the original stamp stood for.
    copy.stateStamp = 0;
    // The corrections arrive latest link first and each is composed outside the previous one, so
    // the earliest matching link ends up outermost.
    for (const Correction& correction : a_corrections) {
        if (!inRange(static_cast<std::int64_t>(a_index), correction.link->itemBegin,
                     correction.link->itemEnd))
            continue;
        if (a_accumulate)
            copy.outerMatrix = composeOuter(correction.r, copy.outerMatrix);
        else
            applyDrawTransform(copy, correction.r);
        copy.depth += correction.depthDifference;
    }
    applyListSelection(a_list, copy);
    if (!refreshAnimationItem(a_list, copy)) {
        a_items.pop_back();
        return;
    }
    // This address holds only while a_items does not reallocate; flattenInto reserves room for all
    // the list's own items before the first one is emitted.
    if (a_itemRefs) a_itemRefs->push_back(&copy);
}

void DrawListSystem::flattenInto(int a_index, std::vector<DrawItem>& a_items, bool a_accumulate,
                                 std::vector<const DrawItem*>* a_itemRefs, int a_depth) {
    // 1.
    if (a_index < 0 || a_index >= poolSize()) return;
    // m_visited holds the current call path, not everything seen so far: the index is popped on
    // the way out. A list may therefore be called several times, but a call back into a list still
    // being flattened adds nothing.
    if (std::find(m_visited.begin(), m_visited.end(), a_index) != m_visited.end()) return;
    m_visited.push_back(a_index);
    const DrawList& list = m_pool[static_cast<size_t>(a_index)];
    // 2.
    if (a_itemRefs && a_items.capacity() < a_items.size() + list.items.size())
        a_items.reserve(a_items.size() + list.items.size());
    // 3. Link corrections, latest link first.
    while (m_correctionArrays.size() <= static_cast<size_t>(a_depth)) m_correctionArrays.emplace_back();
    // One array per recursion depth, since the caller's corrections are still being read after a
    // nested call returns. The reference is held across that call, which may append further
    // arrays, so growth must not move existing elements.
    std::vector<Correction>& corrections = m_correctionArrays[static_cast<size_t>(a_depth)];
    corrections.clear();
    for (auto link = list.matrixLinks.rbegin(); link != list.matrixLinks.rend(); ++link) {
        if (link->other < 0 || link->other >= poolSize()) continue;
        const DrawList& other = m_pool[static_cast<size_t>(link->other)];
        if (other.matrixStack.empty()) continue;
        const DrawMatrix& n = other.matrixStack.back();
        // p is the placement recorded when the link was made, and r replaces it with the current
        // one: undo p, then apply before and the other list's present matrix. If before is
        // identity and the other list moved from tx=10 to tx=25, r shifts by 15 and an item
        // recorded at x=12 lands at 27.
        const DrawMatrix p = composeMatrix(link->before, link->otherThen);
        const float det = p.a * p.d - p.b * p.c;
        // A collapsed or non-finite recorded matrix cannot be inverted; the link is skipped and
        // its items stay where they were recorded.
        if (!std::isfinite(det) || std::fabs(det) < 1e-12f) continue;
        DrawMatrix r = composeMatrix(composeMatrix(link->before, n), inverse2D(p, det));
        r.depth = 0.0f;
        const float difference = n.depth - link->otherThen.depth;
        if (isIdentity(r) && difference == 0.0f) continue;
        corrections.push_back({&*link, r, difference});
    }
    // 4.
    size_t cursor = 0;
    for (size_t j = 0; j < list.calls.size(); ++j) {
        const DrawCall& call = list.calls[j];
        // itemCount says how many own items precede the call, clamped to the list. With six items
        // and calls at 2 and 5, items 0-1 go out, then the first callee, items 2-4, the second
        // callee, and item 5 in the loop after the calls.
        const size_t until =
            std::min(list.items.size(), static_cast<size_t>(std::max<std::int64_t>(call.itemCount, 0)));
        for (; cursor < until; ++cursor)
            emitOwnItem(list, cursor, corrections, a_items, a_accumulate, a_itemRefs);
        DrawMatrix matrix = call.matrix;
        for (const Correction& correction : corrections) {
            if (!inRange(static_cast<std::int64_t>(j), correction.link->callBegin, correction.link->callEnd))
                continue;
            // Depth is set aside because it adds up separately from the 2D part; whatever
            // composeMatrix puts there is overwritten.
            const float depth = matrix.depth;
            matrix = composeMatrix(correction.r, matrix);
            matrix.depth = depth + correction.depthDifference;
        }
        while (m_subArrays.size() <= static_cast<size_t>(a_depth)) m_subArrays.emplace_back();
        std::vector<DrawItem>& sub = m_subArrays[static_cast<size_t>(a_depth)];
        sub.clear();
        // The callee is flattened in its own space first and placed by this call afterwards, so
        // nested calls compose from the inside out. No refs are requested because the loop below
        // modifies the items.
        flattenInto(call.callee, sub, a_accumulate, nullptr, a_depth + 1);
        for (DrawItem& item : sub) {
            if (a_accumulate)
                item.outerMatrix = composeOuter(matrix, item.outerMatrix);
            else
                applyDrawTransform(item, matrix);
            item.depth += matrix.depth;
            // Callee items take the sequence of the call, so in the root list they sort at the
            // point of the call rather than where the callee was recorded.
            item.sequence = call.sequence;
            // The tint multiplies up through the callers until a call that set its colour has been
            // applied; callers further out then leave the item alone.
            if (item.inheritColour) {
                for (RenderVertex& vertex : item.vertices) {
                    vertex.r *= call.colour[0];
                    vertex.g *= call.colour[1];
                    vertex.b *= call.colour[2];
                    vertex.a *= call.colour[3];
                }
                item.inheritColour = !call.colourSet;
            }
            if (item.inheritStencil) {
                // The call supplies the whole stencil state except colourWrite, which stays the
                // item's own.
                const bool colourWrite = item.stencil.colourWrite;
                item.stencil = call.stencil;
                item.stencil.colourWrite = colourWrite;
                item.inheritStencil = !call.stencilExplicit;
            }
            item.viewRect = call.viewRect;
            // A call can raise an item's layer but not lower it.
            item.layer = std::max(item.layer, call.layer);
            if (list.selection.enabled) item.selection = list.selection;
            a_items.push_back(item);
        }
    }
    // 5.
    for (; cursor < list.items.size(); ++cursor)
        emitOwnItem(list, cursor, corrections, a_items, a_accumulate, a_itemRefs);
    // 6.
    m_visited.pop_back();
}

// Batches are recycled with their capacity. Only the two item vectors are reset, so the caller
// must set key, entitySubmitted and orderKey each time.
DrawListSystem::Batch& DrawListSystem::newBatch() {
    if (m_batchCount == m_batches.size()) m_batches.emplace_back();
    Batch& batch = m_batches[m_batchCount++];
    batch.items.clear();
    batch.itemRefs.clear();
    return batch;
}

void DrawListSystem::submitDrawCommand(const DrawItem& a_item) {
    // A clear item carries its colour in the first vertex; nothing else but the flags is used.
    if (a_item.clearFlags != 0) {
        const RenderVertex& first = a_item.vertices[0];
        m_renderer->clear(first.r, first.g, first.b, first.a, a_item.clearFlags);
        return;
    }
    const int kind = a_item.program.programKind;
    RenderVertex vertices[3] = {a_item.vertices[0], a_item.vertices[1], a_item.vertices[2]};
    const auto& view = a_item.viewRect;
    if (kind != kProgramMain) {
        if (kind == kProgramIndexedPalette)
            for (RenderVertex& vertex : vertices) vertex.z = a_item.depth;
        const DrawMatrix& own = a_item.ownMatrix;
        const auto& outer = a_item.outerMatrix;
        // Outer times own, so the item's own matrix applies first. Main program items need no such
        // product, as their own transform is already in the vertices.
        const float matrix[6] = {outer[0] * own.a + outer[1] * own.c,
                                 outer[0] * own.b + outer[1] * own.d,
                                 outer[2] * own.a + outer[3] * own.c,
                                 outer[2] * own.b + outer[3] * own.d,
                                 outer[0] * own.tx + outer[1] * own.ty + outer[4],
                                 outer[2] * own.tx + outer[3] * own.ty + outer[5]};
        RenderProgramState program = a_item.program;
        program.programParams[2] = a_item.depth;
        const int texture =
            kind == kProgramPaletteBlend || kind == kProgramIndexedPalette ? a_item.texture : 0;
        m_renderer->submitDraw(texture, vertices, 3, view[0], view[1], view[2], view[3], 0.0f, 0.0f,
                               a_item.selection, matrix, a_item.depthState, program, a_item.stencil);
        return;
    }
    for (RenderVertex& vertex : vertices) vertex.z = a_item.depth;
    static const RenderProgramState kDefaultProgram{};
    m_renderer->submitDraw(a_item.texture, vertices, 3, view[0], view[1], view[2], view[3],
                           a_item.distanceRange[0], a_item.distanceRange[1], a_item.selection,
                           a_item.outerMatrix.data(), a_item.depthState, kDefaultProgram, a_item.stencil);
}

// Sends vertices only and relies on the state of the preceding draw, so the caller must have
// matched the stamps first. False means nothing was reused and the item needs a full
// submitDrawCommand.
bool DrawListSystem::submitDrawAgain(const DrawItem& a_item) {
    if (a_item.clearFlags != 0 || a_item.program.programKind != kProgramMain) return false;
    RenderVertex vertices[3] = {a_item.vertices[0], a_item.vertices[1], a_item.vertices[2]};
    for (RenderVertex& vertex : vertices) vertex.z = a_item.depth;
    return m_renderer->submitDrawAgain(vertices, 3);
}

void DrawListSystem::compileDrawLists() {
    // 1.
    if (!m_renderer) return;
    m_batchCount = 0;
    m_rootItems.clear();
    // Lists called by another list are left out because their items arrive through the caller.
    // Setup-only lists count only once submitted as an entity, except the root.
    const auto submitted = [this](int a_index) {
        const DrawList& list = m_pool[static_cast<size_t>(a_index)];
        if (list.isStatic || list.subList || !list.touchedThisFrame || list.calledThisFrame) return false;
        return a_index == 0 || !list.setupOnly || list.entitySubmitted;
    };
    // Root items in a row share a batch while no other list's batch sorts between them: the same
    // order as a batch each, without one per item.
    m_otherKeys.clear();
    for (int index = 1; index < poolSize(); ++index)
        if (submitted(index)) m_otherKeys.push_back(m_pool[static_cast<size_t>(index)].firstTouchSequence);
    std::sort(m_otherKeys.begin(), m_otherKeys.end());
    // Tests the half-open span from a_from to a_until and needs m_otherKeys sorted.
    const auto otherKeyFrom = [this](std::uint64_t a_from, std::uint64_t a_until) {
        const auto key = std::lower_bound(m_otherKeys.begin(), m_otherKeys.end(), a_from);
        return key != m_otherKeys.end() && *key < a_until;
    };
    // 2. to 5.
    for (int index = 0; index < poolSize(); ++index) {
        const DrawList& list = m_pool[static_cast<size_t>(index)];
        if (!submitted(index)) continue;
        if (index == 0) {
            // Without calls, links or a tint the root's own items are referenced, not copied.
            m_rootRefs.clear();
            const bool simple = list.calls.empty() && list.matrixLinks.empty() && !list.selection.enabled;
            flattenDrawList(0, m_rootItems, true, simple ? &m_rootRefs : nullptr);
            // Pointers are taken only after flattening has finished, when m_rootItems can no
            // longer grow and move its elements.
            if (!simple)
                for (const DrawItem& item : m_rootItems) m_rootRefs.push_back(&item);
            Batch* last = nullptr;
            std::uint64_t previous = 0;
            for (const DrawItem* item : m_rootRefs) {
                // With another list at key 5 and root items at 3, 4 and 7, items 3 and 4 share a
                // batch and 7 opens a new one, so the other list draws between them. Items of
                // equal sequence stay together.
                if (!last || item->sequence < previous ||
                    (item->sequence != previous && otherKeyFrom(previous, item->sequence))) {
                    last = &newBatch();
                    last->key = item->sequence;
                    last->entitySubmitted = false;
                    last->orderKey = kDefaultOrderKey;
                }
                last->itemRefs.push_back(item);
                previous = item->sequence;
            }
            continue;
        }
        Batch& batch = newBatch();
        batch.key = list.firstTouchSequence;
        batch.entitySubmitted = list.entitySubmitted;
        batch.orderKey = list.orderKey;
        const bool simple = list.calls.empty() && list.matrixLinks.empty() && !list.selection.enabled;
        if (simple) {
            batch.itemRefs.reserve(list.items.size());
            flattenDrawList(index, batch.items, true, &batch.itemRefs);
        } else {
            // itemRefs stays empty here, which tells the gathering step to take the addresses from
            // batch.items.
            flattenDrawList(index, batch.items, true, nullptr);
        }
    }
    // 6.
    m_batchOrder.clear();
    for (size_t i = 0; i < m_batchCount; ++i) m_batchOrder.push_back(i);
    stableSort(m_batchOrder, m_sortScratch,
               [this](size_t a, size_t b) { return m_batches[a].key < m_batches[b].key; });
    // Only unbroken runs of entity batches are reordered, so none crosses a non-entity batch.
    // Entities with order keys 9 and 2, a plain batch, then an entity with 1 come out as 2, 9,
    // plain, 1.
    for (size_t begin = 0; begin < m_batchOrder.size();) {
        if (!m_batches[m_batchOrder[begin]].entitySubmitted) {
            ++begin;
            continue;
        }
        size_t end = begin;
        while (end < m_batchOrder.size() && m_batches[m_batchOrder[end]].entitySubmitted) ++end;
        std::stable_sort(m_batchOrder.begin() + static_cast<std::ptrdiff_t>(begin),
                         m_batchOrder.begin() + static_cast<std::ptrdiff_t>(end), [this](size_t a, size_t b) {
                             return m_batches[a].orderKey < m_batches[b].orderKey;
                         });
        begin = end;
    }
    // 7.
    m_refs.clear();
    for (size_t order : m_batchOrder) {
        const Batch& batch = m_batches[order];
        if (!batch.itemRefs.empty()) {
            m_refs.insert(m_refs.end(), batch.itemRefs.begin(), batch.itemRefs.end());
        } else {
            for (const DrawItem& item : batch.items) m_refs.push_back(&item);
        }
    }
    // 8.
    stableSort(m_refs, m_refScratch,
               [](const DrawItem* a, const DrawItem* b) { return a->layer < b->layer; });
    // 9.
    for (size_t i = 0; i < m_refs.size(); ++i) {
        const DrawItem& item = *m_refs[i];
        // Equal nonzero stamps on neighbours allow the short path; if it is refused, the item
        // falls through to the full submission.
        if (i > 0 && item.stateStamp != 0 && item.stateStamp == m_refs[i - 1]->stateStamp &&
            submitDrawAgain(item))
            continue;
        // The refs are sorted by layer, so the value changes only at a boundary between layers.
        // The first item triggers no clear.
        if (i > 0 && item.layer != m_refs[i - 1]->layer) m_renderer->clearDepth();
        submitDrawCommand(item);
    }
    // 10.
    m_frameItemCount += static_cast<int>(m_refs.size());
    // 11.
    for (DrawList& list : m_pool) {
        if (!list.isStatic && !list.retained) {
            // Runs after submission because m_refs may point into these vectors. A touched list
            // keeps its capacity for the next frame; an untouched one gives its memory back
            // through the swap, with the largest capacity noted in releasedCapacity.
            if (list.touchedThisFrame) {
                list.items.clear();
            } else {
                list.releasedCapacity = std::max(list.releasedCapacity, list.items.capacity());
                std::vector<DrawItem>().swap(list.items);
            }
            list.calls.clear();
            list.matrixLinks.clear();
        }
        // The per-frame flags are reset for static and retained lists too, although those keep
        // their items.
        list.calledThisFrame = false;
        list.touchedThisFrame = false;
        list.entitySubmitted = false;
        list.setupOnly = false;
    }
}
