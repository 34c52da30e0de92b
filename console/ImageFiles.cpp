/*
 * Reads and writes PNG images through libpng, either from memory or through files chosen by
 * extension. Both codec functions give libpng an error handler that stores the message in a local
 * string and long-jumps back to the function's setjmp point. That point destroys the libpng
 * structures and throws a ConsoleError carrying the message. Decoding turns every PNG format into
 * 8-bit BGRA rows read straight into a PixelBuffer, and encoding writes RGB or RGBA, chosen by the
 * pixels' alpha, into a byte vector. The file functions read the whole file before decoding, and
 * they encode fully before writing a temporary file that is renamed over the target.
 */
#include "console/ImageFiles.h"

#include "platform/Errors.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace atov {

namespace {

// Largest width or height accepted; libpng is also given it as its own header limit.
constexpr int kMaxSide = 16384;
// 2^26 = 67,108,864 pixels, or 256 MiB as 4-byte pixels. 8192 x 8192 just fits, while 10000 x
// 10000 exceeds it although each side is below kMaxSide.
constexpr long long kMaxPixels = 1LL << 26;

// Returns the text after the last dot, upper-cased, or empty when there is no dot or the last dot
// lies in a directory name: "a/b.png" gives "PNG", "dir.v2/pic" gives "".
std::string Extension(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// Cursor over the caller's bytes; ReadBytes keeps pos <= size.
struct ReadState {
    const unsigned char* data;
    std::size_t size, pos;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n)
{
    auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
    // The test subtracts from the remaining count so it cannot overflow; a short read becomes a
    // libpng error and long-jumps out.
    if (n > st->size - st->pos)
        png_error(png, "Unexpected end of file");
    std::memcpy(out, st->data + st->pos, n);
    st->pos += n;
}

// Records the message in the std::string registered as libpng's error pointer and never returns:
// the long jump lands in the caller's setjmp branch, which throws the message.
void OnError(png_structp png, png_const_charp msg)
{
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = msg ? msg : "error";
    png_longjmp(png, 1);
}

// Warnings are dropped.
void OnWarning(png_structp, png_const_charp) {}

// Runs `body` with a libpng read structure; libpng's errors long-jump back
// here, so nothing with a destructor may live inside `body` across a libpng call.
} // namespace

TLoadedImage DecodePng(const unsigned char* Data, std::size_t Size)
{
    // The 8-byte signature is checked before any libpng structure exists, so non-PNG input fails
    // without a long jump.
    if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0)
        throw ConsoleError("Not a PNG file");
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    if (!png)
        throw ConsoleError("Out of memory reading a PNG file");
    // A null info is reported only once the setjmp point exists, through png_error, so it takes
    // the same cleanup path as every other failure.
    png_infop info = png_create_info_struct(png);
    ReadState st{Data, Size, 0};
    // Everything that must survive a long jump lives outside it.
    TLoadedImage img;
    std::vector<png_bytep> rows;
    volatile bool tooLarge = false;
    png_uint_32 width = 0, height = 0;
    // Every png_error from here on resumes in this branch, which destroys the structures and
    // throws the recorded message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw ConsoleError("Invalid PNG file: " + error);
    }
    if (!info)
        png_error(png, "Out of memory");
    png_set_read_fn(png, &st, ReadBytes);
    // With these limits, libpng rejects oversize headers itself inside png_read_info.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    // An empty or oversize image reads no pixels; its error is thrown only after the libpng
    // structures are destroyed below.
    if (width == 0 || height == 0 || width > static_cast<png_uint_32>(kMaxSide) ||
        height > static_cast<png_uint_32>(kMaxSide) || static_cast<long long>(width) * height > kMaxPixels) {
        tooLarge = true;
    } else {
        // Everything becomes 8-bit BGRA, that is 0xAARRGGBB little-endian words.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        // Lets png_read_image run every interlace pass over the full rows.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // After the transforms, each pixel must take exactly 4 bytes to match the buffer's rows.
        if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
            png_error(png, "Unsupported pixel format");
        // libpng writes straight into the buffer's rows, and the row pointers are taken after the
        // resize.
        img.Pixels.resize(static_cast<int>(width), static_cast<int>(height), 0xFF000000u);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = reinterpret_cast<png_bytep>(img.Pixels.row(static_cast<int>(y)));
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_uint_32 rx = 0, ry = 0;
        int unit = 0;
        // Only a metre-based horizontal density in 1..999999 is kept; otherwise PixelsPerMetre
        // stays 0.
        if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0 && rx < 1000000)
            img.PixelsPerMetre = static_cast<int>(rx);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (tooLarge)
        throw ConsoleError("Image too large: " + std::to_string(width) + " x " + std::to_string(height));
    return img;
}

std::vector<unsigned char> EncodePngRGBA(const PixelBuffer& Pixels, int PixelsPerMetre)
{
    if (Pixels.empty())
        throw ConsoleError("Cannot save an empty image");
    bool alpha = false;
    // The scan stops at the first pixel whose alpha byte is not 255; one such pixel makes the
    // whole file RGBA.
    for (int y = 0; y < Pixels.height() && !alpha; ++y)
        for (int x = 0; x < Pixels.width(); ++x)
            if ((Pixels.row(y)[x] >> 24) != 255) {
                alpha = true;
                break;
            }
    std::string error;
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    if (!png)
        throw ConsoleError("Out of memory writing a PNG file");
    png_infop info = png_create_info_struct(png);
    // One packed output row, reused for every row; it is sized for 4 bytes per pixel even when RGB
    // uses 3.
    std::vector<unsigned char> line(static_cast<std::size_t>(Pixels.width()) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw ConsoleError("Error writing a PNG file: " + error);
    }
    if (!info)
        png_error(png, "Out of memory");
    // A capture-less lambda converts to libpng's function pointer and appends each chunk to out;
    // no flush function is given.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(Pixels.width()), static_cast<png_uint_32>(Pixels.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The same density is written for both axes, and only when it is positive.
    if (PixelsPerMetre > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(PixelsPerMetre), static_cast<png_uint_32>(PixelsPerMetre),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // For example, 0x80FF2010 becomes the bytes FF 20 10, followed by 80 when the image has alpha.
    for (int y = 0; y < Pixels.height(); ++y) {
        const Pixel* row = Pixels.row(y);
        unsigned char* o = line.data();
        for (int x = 0; x < Pixels.width(); ++x) {
            const Pixel p = row[x];
            *o++ = static_cast<unsigned char>(p >> 16);
            *o++ = static_cast<unsigned char>(p >> 8);
            *o++ = static_cast<unsigned char>(p);
            if (alpha)
                *o++ = static_cast<unsigned char>(p >> 24);
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TLoadedImage LoadBitmapByExtension(const std::string& FileName)
{
    const std::string ext = Extension(FileName);
    // The upper-casing makes the test case-insensitive, so "photo.Png" passes.
    if (ext != "PNG")
        throw ConsoleError("Image file type not available yet: " + ext);
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        throw ConsoleError("Cannot open file: " + FileName);
    // The whole file is read into memory and then decoded as in-memory data.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodePng(bytes.data(), bytes.size());
}

void SaveBitmapByExtension(const std::string& FileName, const PixelBuffer& Pixels, int PixelsPerMetre)
{
    const std::string ext = Extension(FileName);
    if (ext != "PNG")
        throw ConsoleError("Image file type not available yet: " + ext);
    // Encoding first means an encoding error leaves no temporary file behind.
    const std::vector<unsigned char> bytes = EncodePngRGBA(Pixels, PixelsPerMetre);
    // The process id keeps concurrent savers of the same name from sharing a temporary file.
    const std::string tmp = FileName + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        throw ConsoleError("Cannot create file: " + FileName);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and its failure also counts, since buffered data may
    // only be written then.
    ok = (std::fclose(f) == 0) && ok;
    // On any failure the temporary is removed and the target is left as it was.
    if (!ok || std::rename(tmp.c_str(), FileName.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw ConsoleError("Error writing file: " + FileName);
    }
}

} // namespace atov
