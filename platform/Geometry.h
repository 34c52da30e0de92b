#pragma once
// A point in cells, characters or pixels: shared by the screen model and the
// editor so that one definition exists in every program.

namespace atov {

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
    // Row-major order (Y first), as positions in a text are compared.
    friend bool operator<(const TPoint& a, const TPoint& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; }
    friend bool operator<=(const TPoint& a, const TPoint& b) { return !(b < a); }
};

} // namespace atov
