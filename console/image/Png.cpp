// PNG through libpng: every colour type and depth is read as 8-bit BGRA; the
// physical-pixel chunk carries the resolution in pixels per metre.
#include "console/image/Codec.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace atov {

namespace {

struct ReadState {
    const unsigned char* data;
    std::size_t size, pos;
};

// libpng's read callback copies the next n bytes from ReadState and advances pos. A request past
// the end raises a libpng error with the fixed text "Unexpected End of File", which DecodePng
// matches by that text so it can rethrow it without the "PNG: " prefix.
void ReadBytes(png_structp png, png_bytep out, png_size_t n)
{
    auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
    if (n > st->size - st->pos)
        png_error(png, "Unexpected End of File");
    std::memcpy(out, st->data + st->pos, n);
    st->pos += n;
}

// Serves both reading and writing. It stores the message in the std::string that was given as the
// error pointer at creation, then long-jumps back to the setjmp in DecodePng or WritePng. A null
// message becomes "error".
void OnError(png_structp png, png_const_charp msg)
{
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = msg ? msg : "error";
    png_longjmp(png, 1);
}

// Warnings are discarded so they never interrupt decoding.
void OnWarning(png_structp, png_const_charp) {}

} // namespace

TLoadedImage DecodePng(const unsigned char* Data, std::size_t Size)
{
    // The 8-byte signature is checked before any libpng object exists, so non-PNG input gets its
    // own message and needs no cleanup.
    if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0)
        throw ConsoleError("PNG: Not a PNG file");
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    if (!png)
        throw ConsoleError("PNG: Out of memory");
    png_infop info = png_create_info_struct(png);
    ReadState st{Data, Size, 0};
    // Everything that must survive a long jump lives outside it.
    TLoadedImage img;
    std::vector<png_bytep> rows;
    // The size rejection is recorded here instead of thrown at once, so the libpng structures are
    // destroyed before the exception leaves the function.
    volatile bool tooLarge = false;
    png_uint_32 width = 0, height = 0;
    // setjmp returns non-zero only when OnError jumps back here. The structures are freed and the
    // stored message is thrown.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error == "Unexpected End of File")
            throw ConsoleError(error);
        throw ConsoleError("PNG: " + error);
    }
    // A failed info allocation is raised through png_error so it takes the same cleanup path as
    // every other libpng failure.
    if (!info)
        png_error(png, "Out of memory");
    png_set_read_fn(png, &st, ReadBytes);
    png_set_user_limits(png, image::kMaxSide, image::kMaxSide);
    // No single chunk may need more than 16 << 20 = 16,777,216 bytes.
    png_set_chunk_malloc_max(png, 16u << 20);
    png_read_info(png, info);
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    // The product is taken in long long, so 65535 x 65535 does not wrap in 32 bits before it is
    // compared with kMaxPixels.
    if (width == 0 || height == 0 || width > static_cast<png_uint_32>(image::kMaxSide) ||
        height > static_cast<png_uint_32>(image::kMaxSide) ||
        static_cast<long long>(width) * height > image::kMaxPixels) {
        tooLarge = true;
    } else {
        // Everything becomes 8-bit BGRA, that is 0xAARRGGBB little-endian words.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // Rows are decoded straight into the PixelBuffer, so any layout other than exactly 4 bytes
        // per pixel must stop here before it overruns a row.
        if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
            png_error(png, "Unsupported pixel format");
        img.Pixels.resize(static_cast<int>(width), static_cast<int>(height), 0xFF000000u);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = reinterpret_cast<png_bytep>(img.Pixels.row(static_cast<int>(y)));
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_uint_32 rx = 0, ry = 0;
        int unit = 0;
        // Only metre units are accepted, and only the X value is kept. For example, 3780 pixels
        // per metre (about 96 dpi) is stored, while 1,000,000 or more is ignored.
        if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0 && rx < 1000000)
            img.PixelsPerMetre = static_cast<int>(rx);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (tooLarge)
        throw ConsoleError("Image Too Large: " + std::to_string(width) + " x " + std::to_string(height));
    return img;
}

namespace image {

// Output row y is taken from source row floor(y / Stretch), clamped to the last row. For a 3-row
// buffer with Height 6 and Stretch 2.0, rows 0, 0, 1, 1, 2, 2 are written.
Bytes WritePng(const PixelBuffer& Pixels, int Height, double Stretch, bool WithAlpha, int PixelsPerMetre)
{
    if (Pixels.empty() || Height <= 0)
        throw ConsoleError("Cannot save an empty image");
    std::string error;
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    if (!png)
        throw ConsoleError("PNG: Out of memory");
    png_infop info = png_create_info_struct(png);
    // One scratch row of 4 bytes per pixel is enough for RGBA; RGB uses only the first 3 * width
    // bytes.
    std::vector<unsigned char> line(static_cast<std::size_t>(Pixels.width()) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw ConsoleError("PNG: " + error);
    }
    if (!info)
        png_error(png, "Out of memory");
    // The capture-less lambda converts to libpng's function pointer and appends every chunk of
    // output to out; no flush callback is set.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, static_cast<png_uint_32>(Pixels.width()), static_cast<png_uint_32>(Height), 8,
                 WithAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (PixelsPerMetre > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(PixelsPerMetre), static_cast<png_uint_32>(PixelsPerMetre),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < Height; ++y) {
        const int sy = std::min(Pixels.height() - 1, static_cast<int>(y / Stretch));
        const Pixel* row = Pixels.row(sy);
        unsigned char* o = line.data();
        for (int x = 0; x < Pixels.width(); ++x) {
            // A Pixel holds 0xAARRGGBB. Bits 16 to 23 give red, 8 to 15 green, 0 to 7 blue and 24
            // to 31 alpha, which matches PNG's R, G, B(, A) byte order.
            const Pixel p = row[x];
            *o++ = static_cast<unsigned char>(p >> 16);
            *o++ = static_cast<unsigned char>(p >> 8);
            *o++ = static_cast<unsigned char>(p);
            if (WithAlpha)
                *o++ = static_cast<unsigned char>(p >> 24);
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace image

// An alpha channel is written only when image::HasAlpha finds one. A non-positive resolution is
// replaced by 96 dpi converted to pixels per metre.
std::vector<unsigned char> EncodePngRGBA(const PixelBuffer& Pixels, int PixelsPerMetre)
{
    return image::WritePng(Pixels, Pixels.height(), 1.0, image::HasAlpha(Pixels),
                           PixelsPerMetre > 0 ? PixelsPerMetre : image::DpiToPpm(96));
}

} // namespace atov
