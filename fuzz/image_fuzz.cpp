// Fuzz target: one image reader of bitmaps on arbitrary bytes; the format is
// chosen at build time by ATOV_IMAGE_EXTENSION (".bmp", ".tif", ...).
//
// Whatever a file holds, decoding either fails with ConsoleError or gives an
// image within the bitmap limits. For the lossless formats, a decoded image
// written out with the same writer and read again gives the same colours.
#include "console/ImageFiles.h"
#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    const std::string ext = ATOV_IMAGE_EXTENSION;
    TLoadedImage img;
    try {
        img = DecodeImage(ext, data, size);
    } catch (const ConsoleError&) {
        return 0;
    }
    const int w = img.Pixels.width(), h = img.Pixels.height();
    if (w > 16384 || h > 16384 || static_cast<long long>(w) * h > (1LL << 26))
        std::abort();
    if (img.Pixels.empty() || ext == ".jpg")
        return 0;
    const std::vector<unsigned char> again = EncodeImage(ext, img.Pixels, img.PixelsPerMetre, true, &img.GeoTiff);
    const TLoadedImage back = DecodeImage(ext, again.data(), again.size());
    if (back.Pixels.width() != w || back.Pixels.height() != h)
        std::abort();
    if (ext == ".gif" || ext == ".lbm")
        return 0;  // more than 256 colours are quantised
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((back.Pixels.pixel(x, y) ^ img.Pixels.pixel(x, y)) & 0xFFFFFFu)
                std::abort();
    return 0;
}
