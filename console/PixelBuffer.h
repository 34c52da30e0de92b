#pragma once
// The one pixel buffer type of the console: the screen and every bitmap.
//
// Pixels are 32-bit 0xAARRGGBB words (QImage::Format_ARGB32 layout), rows
// stored top-down with a stride of width() pixels. Row pointers stay valid
// until the next resize() or scroll(): never keep them across calls.
//
// Scrolling the whole buffer up is cheap: the buffer keeps spare rows below the
// visible ones and moves its first row instead of the pixels, compacting only
// now and then.
//
// A fill of the whole buffer (fill(), or the new pixels of resize()) is kept
// as a colour and written when the pixels are first reached through any
// member: a screen that is set up and cleared several times before anything
// is drawn is written once, and one that is never drawn on is never written.
#include "console/Colors.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace atov {

struct TPixelRect {
    int X = 0, Y = 0, W = 0, H = 0;
};

class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(int width, int height, Pixel fill = 0xFF000000u);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }

    // Row y (0 <= y < height()).
    // (A buffer 0 pixels wide has rows too: empty ones.)
    Pixel* row(int y)
    {
        settle();
        return store_.data() + (static_cast<std::size_t>(top_) + y) * width_;
    }
    const Pixel* row(int y) const
    {
        settle();
        return store_.data() + (static_cast<std::size_t>(top_) + y) * width_;
    }
    // First row; rows follow with a stride of width() pixels.
    Pixel* data() { return empty() ? nullptr : row(0); }
    const Pixel* data() const { return empty() ? nullptr : row(0); }
    std::size_t strideBytes() const { return static_cast<std::size_t>(width_) * sizeof(Pixel); }

    // Reading outside gives 0; writing outside is ignored.
    Pixel pixel(int x, int y) const;
    void setPixel(int x, int y, Pixel p);

    // New size; pixels that still fit stay, new ones get `fill`.
    void resize(int width, int height, Pixel fill = 0xFF000000u);
    void fill(Pixel p);
    // Fill a rectangle, clipped to the buffer.
    void fillRect(TPixelRect r, Pixel p);
    // Copy the rectangle `src` so that its top-left lands at (dx, dy); both
    // clipped to the buffer; overlapping areas are handled.
    void copyRect(TPixelRect src, int dx, int dy);
    // Move the contents of `r` up by `dy` pixels and fill the uncovered rows at
    // its bottom with `fill`.
    void scrollUp(TPixelRect r, int dy, Pixel fill);

    bool operator==(const PixelBuffer& other) const;

private:
    // Leaves new pixels unwritten: the spare rows are only ever read after a
    // fill, and untouched pages of a fresh buffer cost nothing.
    template <class T>
    struct UninitAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = UninitAllocator<U>;
        };
        UninitAllocator() = default;
        template <class U>
        UninitAllocator(const UninitAllocator<U>&) noexcept {}
        template <class U>
        void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... A>
        void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
    };
    void compact();
    // Writes a pending whole-buffer fill.
    void settle() const
    {
        if (pendingFill_) [[unlikely]]
            writePendingFill();
    }
    void writePendingFill() const;
    int width_ = 0;
    int height_ = 0;
    int top_ = 0;       // first visible row inside store_
    int capacity_ = 0;  // rows allocated in store_
    // Every visible pixel is fillColor_, not yet written (see above).
    mutable bool pendingFill_ = false;
    Pixel fillColor_ = 0;
    std::vector<Pixel, UninitAllocator<Pixel>> store_;
};

// Write `buffer` as an 8-bit RGB PNG (alpha dropped). `verticalStretch` > 1
// repeats rows (nearest neighbour) to show the display aspect ratio. The
// output depends on the pixels only, so equal screens give equal files.
// Raises ConsoleError when the file cannot be written.
void SavePng(const PixelBuffer& buffer, const std::string& path, double verticalStretch = 1.0);
std::vector<unsigned char> EncodePng(const PixelBuffer& buffer, double verticalStretch = 1.0);

} // namespace atov
