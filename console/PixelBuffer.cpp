#include "console/PixelBuffer.h"

#include "console/ImageFiles.h"
#include "console/image/Codec.h"

#include "platform/Errors.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace atov {

namespace {
// Spare rows kept below the visible ones for cheap whole-buffer scrolling.
constexpr std::size_t kMaxSparePixels = std::size_t(4) << 20;

int spareRows(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    std::size_t rows = std::size_t(height) * 2;
    rows = std::min(rows, kMaxSparePixels / std::size_t(width));
    return static_cast<int>(rows);
}
} // namespace

PixelBuffer::PixelBuffer(int width, int height, Pixel fill) { resize(width, height, fill); }

Pixel PixelBuffer::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return row(y)[x];
}

void PixelBuffer::setPixel(int x, int y, Pixel p)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    row(y)[x] = p;
}

void PixelBuffer::resize(int width, int height, Pixel fill)
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == width_ && height == height_)
        return;
    int capacity = height + spareRows(width, height);
    int w = std::min(width, width_), h = w > 0 ? std::min(height, height_) : 0;
    // Nothing is written where every new pixel has one colour (a new buffer,
    // or a cleared one that keeps its colour): the fill stays pending.
    const bool uniform = h == 0 || (pendingFill_ && fillColor_ == fill);
    if (!uniform)
        settle();
    else
        h = 0;
    // Only the visible rows are written; the spare rows are filled as they
    // scroll into view. A buffer whose pixels are not kept keeps its store
    // when the new size fits in it (pages already touched cost nothing to
    // write again; fresh ones are zeroed by the system first).
    const std::size_t need = std::size_t(width) * capacity;
    if (h == 0 && need <= store_.size() && store_.size() / 4 <= need) {
        pendingFill_ = width > 0 && height > 0;
        fillColor_ = fill;
        width_ = width;
        height_ = height;
        capacity_ = static_cast<int>(store_.size() / std::max<std::size_t>(1, std::size_t(width)));
        top_ = 0;
        return;
    }
    std::vector<Pixel, UninitAllocator<Pixel>> store(need);
    for (int y = 0; y < h; ++y) {
        Pixel* d = &store[std::size_t(y) * width];
        std::memcpy(d, row(y), std::size_t(w) * sizeof(Pixel));
        std::fill(d + w, d + width, fill);
    }
    if (!uniform && height > h)
        std::fill(store.data() + std::size_t(h) * width, store.data() + std::size_t(height) * width, fill);
    store_.swap(store);
    pendingFill_ = uniform && width > 0 && height > 0;
    fillColor_ = fill;
    width_ = width;
    height_ = height;
    capacity_ = capacity;
    top_ = 0;
}

void PixelBuffer::fill(Pixel p)
{
    if (empty())
        return;
    pendingFill_ = true;
    fillColor_ = p;
}

void PixelBuffer::writePendingFill() const
{
    pendingFill_ = false;
    // The pixels themselves are never const: only the buffer's view of them.
    auto* first = const_cast<Pixel*>(store_.data()) + static_cast<std::size_t>(top_) * width_;
    std::fill_n(first, std::size_t(width_) * height_, fillColor_);
}

void PixelBuffer::fillRect(TPixelRect r, Pixel p)
{
    int x0 = std::max(0, r.X), y0 = std::max(0, r.Y);
    int x1 = static_cast<int>(std::min<long long>(width_, static_cast<long long>(r.X) + r.W));
    int y1 = static_cast<int>(std::min<long long>(height_, static_cast<long long>(r.Y) + r.H));
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y)
        std::fill(row(y) + x0, row(y) + x1, p);
}

void PixelBuffer::copyRect(TPixelRect src, int dx, int dy)
{
    // Clip the source to the buffer, shifting the destination alike.
    if (src.X < 0) { dx -= src.X; src.W += src.X; src.X = 0; }
    if (src.Y < 0) { dy -= src.Y; src.H += src.Y; src.Y = 0; }
    src.W = std::min(src.W, width_ - src.X);
    src.H = std::min(src.H, height_ - src.Y);
    // Then clip the destination.
    if (dx < 0) { src.X -= dx; src.W += dx; dx = 0; }
    if (dy < 0) { src.Y -= dy; src.H += dy; dy = 0; }
    src.W = std::min(src.W, width_ - dx);
    src.H = std::min(src.H, height_ - dy);
    if (src.W <= 0 || src.H <= 0)
        return;
    const std::size_t bytes = std::size_t(src.W) * sizeof(Pixel);
    if (dy <= src.Y) {
        for (int y = 0; y < src.H; ++y)
            std::memmove(row(dy + y) + dx, row(src.Y + y) + src.X, bytes);
    } else {
        for (int y = src.H - 1; y >= 0; --y)
            std::memmove(row(dy + y) + dx, row(src.Y + y) + src.X, bytes);
    }
}

void PixelBuffer::compact()
{
    if (top_ == 0)
        return;
    std::memmove(store_.data(), row(0), std::size_t(width_) * height_ * sizeof(Pixel));
    top_ = 0;
}

void PixelBuffer::scrollUp(TPixelRect r, int dy, Pixel fillPixel)
{
    if (dy <= 0 || r.W <= 0 || r.H <= 0)
        return;
    if (dy >= r.H) {
        fillRect(r, fillPixel);
        return;
    }
    if (r.X == 0 && r.Y == 0 && r.W == width_ && r.H == height_) {
        // The whole buffer: move the first visible row instead of the pixels.
        if (top_ + dy + height_ > capacity_) {
            std::memmove(store_.data(), row(dy), std::size_t(width_) * (height_ - dy) * sizeof(Pixel));
            top_ = 0;
        } else {
            top_ += dy;
        }
    } else {
        copyRect({r.X, r.Y + dy, r.W, r.H - dy}, r.X, r.Y);
    }
    fillRect({r.X, r.Y + r.H - dy, r.W, dy}, fillPixel);
}

bool PixelBuffer::operator==(const PixelBuffer& other) const
{
    if (width_ != other.width_ || height_ != other.height_)
        return false;
    for (int y = 0; y < height_; ++y)
        if (std::memcmp(row(y), other.row(y), strideBytes()) != 0)
            return false;
    return true;
}

// ---- PNG ------------------------------------------------------------------


std::vector<unsigned char> EncodePng(const PixelBuffer& buffer, double verticalStretch)
{
    if (buffer.empty())
        throw ConsoleError("Cannot save an empty image");
    const double stretch = (verticalStretch >= 1.0 && verticalStretch <= 16.0) ? verticalStretch : 1.0;
    const int height = static_cast<int>(std::lround(buffer.height() * stretch));
    return image::WritePng(buffer, height, stretch, false, 0);
}

void SavePng(const PixelBuffer& buffer, const std::string& path, double verticalStretch)
{
    // Through a temporary file, so a failed write leaves the old file.
    WriteFileReplacing(path, EncodePng(buffer, verticalStretch));
}

} // namespace atov
