// Where a window frame's draws can have reached since its last opaque clear, on a grid of cells over
// the frame's rectangle. Cells no draw reached still hold the clear colour, so the in-place gamma
// pass reads only the cells that were drawn and writes the others as the corrected clear colour:
// the same bytes, without reading every pixel. Marks are conservative (a draw's bounding box, a
// margin around it, everything for what cannot be bounded).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/render_commands.h"

// A rectangle of window pixels: x, y from the bottom left, width, height.
using PixelRect = std::array<int, 4>;

class GammaCoverage {
public:
    static constexpr int kCell = 32;

    // A frame of width x height pixels at (x, y) in the window; every cell starts reached.
    void begin(int x, int y, int width, int height);
    // An opaque clear of the whole rectangle: no cell is reached any more.
    void clearAll();
    void markAll();
    // A draw whose vertices go through the column-major view-projection `matrix`.
    void markDraw(const RenderCommand& command, const std::array<float, 16>& matrix);

    PixelRect frameRect() const { return {m_x, m_y, m_width, m_height}; }
    // The reached and unreached cells as rectangles, rows of equal runs merged.
    void rectangles(std::vector<PixelRect>& reached, std::vector<PixelRect>& unreached) const;

private:
    void mark(float left, float right, float bottom, float top);

    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    int m_columns = 0, m_rows = 0;
    std::vector<std::uint8_t> m_cells;  // row-major from the bottom, 1 where reached
};
