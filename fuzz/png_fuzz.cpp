// Fuzz target: the PNG reader of bitmaps on arbitrary bytes.
//
// Whatever a file holds, decoding either fails with ConsoleError or gives an
// image within the bitmap limits; a decoded image written out and read again
// gives the same pixels.
#include "console/ImageFiles.h"
#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    TLoadedImage img;
    try {
        img = DecodePng(data, size);
    } catch (const ConsoleError&) {
        return 0;
    }
    if (img.Pixels.empty() || img.Pixels.width() > 16384 || img.Pixels.height() > 16384)
        std::abort();
    const std::vector<unsigned char> again = EncodePngRGBA(img.Pixels, img.PixelsPerMetre);
    const TLoadedImage back = DecodePng(again.data(), again.size());
    if (!(back.Pixels == img.Pixels))
        std::abort();
    return 0;
}
