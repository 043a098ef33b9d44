/*
 * Tracks drawn areas as one byte per 32-pixel cell and turns those bytes into rectangles. begin
 * sizes the grid for a frame; after it, a draw's bounding box is projected into pixels relative to
 * the frame's corner and the cells it touches are set. Marks pile up until the next clear, so
 * clears and draws have to be reported in the order they happen. Reading the rectangles leaves the
 * grid unchanged and is where the frame's window position is added back.
 */
#include "graphics/gamma_coverage.h"

#include <algorithm>
#include <cmath>

namespace {

// Pixels added around a bounding box: the rasteriser's own arithmetic may round a vertex the other
// way, and an edge pixel whose centre lies on the box's border still belongs to it.
constexpr float kMargin = 2.0f;

}  // namespace

// Negative sizes become zero and leave an empty grid. The cell counts round up so that a partial
// cell at the right or top is still tracked: a width of 100 gives (100 + 31) / 32 = 4 columns, the
// last only 4 pixels wide.
void GammaCoverage::begin(int a_x, int a_y, int a_width, int a_height) {
    m_x = a_x;
    m_y = a_y;
    m_width = std::max(a_width, 0);
    m_height = std::max(a_height, 0);
    m_columns = (m_width + kCell - 1) / kCell;
    m_rows = (m_height + kCell - 1) / kCell;
    m_cells.assign(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), 1);
}

void GammaCoverage::clearAll() {
    std::fill(m_cells.begin(), m_cells.end(), std::uint8_t{0});
}

void GammaCoverage::markAll() {
    std::fill(m_cells.begin(), m_cells.end(), std::uint8_t{1});
}

void GammaCoverage::markDraw(const RenderCommand& a_command, const std::array<float, 16>& a_matrix) {
    if (a_command.vertices.empty()) return;
    // The pulse stage places its vertices itself.
    if (a_command.program.programKind == kProgramPulse) {
        markAll();
        return;
    }
    float minX = a_command.vertices[0].x, maxX = minX, minY = a_command.vertices[0].y, maxY = minY;
    bool finite = true;
    for (const RenderVertex& vertex : a_command.vertices) {
        minX = std::min(minX, vertex.x);
        maxX = std::max(maxX, vertex.x);
        minY = std::min(minY, vertex.y);
        maxY = std::max(maxY, vertex.y);
        // Tested per vertex, not on the finished box, because std::min and std::max drop a NaN
        // passed as their second argument.
        finite = finite && std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z);
    }
    if (!finite) {
        markAll();
        return;
    }
    // The corners of the box through the matrix: an affine map keeps every vertex inside their hull.
    float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (const float x : {minX, maxX}) {
        for (const float y : {minY, maxY}) {
            const float clipX = a_matrix[0] * x + a_matrix[4] * y + a_matrix[12];
            const float clipY = a_matrix[1] * x + a_matrix[5] * y + a_matrix[13];
            // Clip -1 to 1 becomes 0 to the frame's size, without a divide by w: at a width of
            // 640, clipX 0.5 gives 1.5 * 0.5 * 640 = 480.
            const float windowX = (clipX + 1.0f) * 0.5f * static_cast<float>(m_width);
            const float windowY = (clipY + 1.0f) * 0.5f * static_cast<float>(m_height);
            left = std::min(left, windowX);
            right = std::max(right, windowX);
            bottom = std::min(bottom, windowY);
            top = std::max(top, windowY);
        }
    }
    // Finite vertices can still overflow in the matrix product, so the result is tested again.
    if (!(std::isfinite(left) && std::isfinite(right) && std::isfinite(bottom) && std::isfinite(top))) {
        markAll();
        return;
    }
    mark(left - kMargin, right + kMargin, bottom - kMargin, top + kMargin);
}

void GammaCoverage::mark(float a_left, float a_right, float a_bottom, float a_top) {
    // With no cells, count - 1 would be -1 and std::clamp would get an upper bound below its lower
    // one.
    if (m_columns == 0 || m_rows == 0) return;
    const float cell = static_cast<float>(kCell);
    const auto clampIndex = [](float value, int count) {
        return static_cast<int>(std::clamp(std::floor(value), 0.0f, static_cast<float>(count - 1)));
    };
    // A box wholly outside has to leave here, since the clamping below would pull it onto the
    // border cells and mark them.
    if (a_right < 0.0f || a_top < 0.0f || a_left >= static_cast<float>(m_width) ||
        a_bottom >= static_cast<float>(m_height))
        return;
    // A box from 30 to 70 covers columns 0 to 2. Clamping happens in float, before the conversion,
    // so a huge value cannot overflow the int.
    const int column0 = clampIndex(a_left / cell, m_columns), column1 = clampIndex(a_right / cell, m_columns);
    const int row0 = clampIndex(a_bottom / cell, m_rows), row1 = clampIndex(a_top / cell, m_rows);
    for (int row = row0; row <= row1; ++row) {
        std::uint8_t* cells = &m_cells[static_cast<size_t>(row) * static_cast<size_t>(m_columns)];
        std::fill(cells + column0, cells + column1 + 1, std::uint8_t{1});
    }
}

void GammaCoverage::rectangles(std::vector<PixelRect>& a_reached, std::vector<PixelRect>& a_unreached) const {
    a_reached.clear();
    a_unreached.clear();
    // Runs of one row, extended upwards while the row above has the same run.
    struct Open {
        int column0, column1, row0;
        bool reached;
    };
    std::vector<Open> open, next;
    const auto close = [&](const Open& run, int rowEnd) {
        const int x0 = run.column0 * kCell, y0 = run.row0 * kCell;
        const int x1 = std::min((run.column1 + 1) * kCell, m_width), y1 = std::min(rowEnd * kCell, m_height);
        (run.reached ? a_reached : a_unreached).push_back({m_x + x0, m_y + y0, x1 - x0, y1 - y0});
    };
    // The extra pass at m_rows leaves next empty, which closes the runs still open at the top.
    for (int row = 0; row <= m_rows; ++row) {
        next.clear();
        if (row < m_rows) {
            const std::uint8_t* cells = &m_cells[static_cast<size_t>(row) * static_cast<size_t>(m_columns)];
            for (int column = 0; column < m_columns;) {
                int end = column;
                while (end + 1 < m_columns && cells[end + 1] == cells[column]) ++end;
                next.push_back({column, end, row, cells[column] != 0});
                column = end + 1;
            }
        }
        // Rows are cut the same way when their runs match one for one.
        bool same = next.size() == open.size();
        for (size_t k = 0; same && k < next.size(); ++k)
            same = next[k].column0 == open[k].column0 && next[k].column1 == open[k].column1 &&
                   next[k].reached == open[k].reached;
        // The open runs keep their first row, so their rectangles simply grow by one row.
        if (same) continue;
        for (const Open& run : open) close(run, row);
        open.swap(next);
    }
}
