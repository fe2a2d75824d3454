// The shared list of pictures of buttons and menu items, drawn by the program itself so that
// it looks the same on every desktop. The index of a glyph is its place in this list.
#pragma once

#include <QIcon>

namespace vireo::Glyphs {

enum Index : int {
    New = 0, Open, Save, Print, Cut, Copy, Paste, Undo, Redo, Effects, Histogram, Rotate,
    Zoom = 12,
    Rotate90cw, Rotate90ccw, Rotate180, HorizontalFlip, VerticalFlip,
    Polygon = 18,
    Rectangle = 19,
    Circle = 20,
    MagicWand = 21,
    DiagonalFlip = 22,
    Pan = 23,
    Resample, Merge, AddNoise, Scan, Count
};

[[nodiscard]] QIcon Glyph(int index);
[[nodiscard]] QIcon ProgramIcon();
[[nodiscard]] QPixmap ProgramPixmap(int size);

} // namespace vireo::Glyphs
