#pragma once
// Image files of bitmaps, chosen by the file name's extension.
//
// PNG is read and written with libpng; other extensions raise
// ConsoleError("Image file type not available yet: EXT"). Readers check the
// file's sizes against the bitmap limits before allocating and fail with a
// ConsoleError, leaving nothing half-loaded. Writers write a temporary file
// beside the target and rename it, so a failed save leaves the old file.
#include "console/PixelBuffer.h"

#include <cstddef>
#include <string>

namespace atov {

struct TLoadedImage {
    PixelBuffer Pixels;        // alpha 255 where the file has none
    int PixelsPerMetre = 0;    // 0: the file does not say
};

TLoadedImage LoadBitmapByExtension(const std::string& FileName);
void SaveBitmapByExtension(const std::string& FileName, const PixelBuffer& Pixels, int PixelsPerMetre);

// PNG from memory (the reader the file loader and the fuzz target use).
TLoadedImage DecodePng(const unsigned char* Data, std::size_t Size);
// PNG bytes: RGB when every pixel is opaque, else RGBA.
std::vector<unsigned char> EncodePngRGBA(const PixelBuffer& Pixels, int PixelsPerMetre);

} // namespace atov
