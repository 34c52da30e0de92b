#pragma once
// Image files of bitmaps, chosen by the file name's extension (compared in
// lower case):
//   .jpg .jpeg  JPEG (libjpeg)        .png   PNG (libpng)
//   .tif .tiff  TIFF (libtiff)        .gif   GIF (giflib)
//   .pcx        PCX                   .tga   Targa
//   .lbm        IFF ILBM / PBM        other  Windows BMP
// Readers take the whole file in memory, check every count and offset against
// the file and the bitmap limits (16384 a side, 2^26 pixels) before
// allocating, and raise a ConsoleError without handing out anything, so a
// failed load leaves the bitmap unchanged. Writers build the file in memory,
// write it to a temporary file beside the target and rename it, so a failed
// save leaves the old file.
#include "console/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace atov {

// The GeoTIFF tags of a file, kept so that a save can write them back.
struct TGeoTiff {
    std::vector<double> PixelScale;          // 33550
    std::vector<double> TiePoints;           // 33922
    std::vector<std::uint16_t> KeyDirectory; // 34735
    std::vector<double> DoubleParams;        // 34736
    std::string AsciiParams;                 // 34737
    bool empty() const
    {
        return PixelScale.empty() && TiePoints.empty() && KeyDirectory.empty() && DoubleParams.empty() &&
               AsciiParams.empty();
    }
    bool operator==(const TGeoTiff&) const = default;
};

struct TLoadedImage {
    PixelBuffer Pixels;        // alpha 255 where the file has none
    int PixelsPerMetre = 0;    // 0: the file does not say
    TGeoTiff GeoTiff;          // TIFF files only
    std::string Extension;     // what chose the reader: lower case, with the point
};

// Called with 0 to 100 while a file is read or written.
using TImageProgress = std::function<void(int Percent)>;

// The file name's extension, lower case with the point ("" when none).
std::string ImageExtension(const std::string& FileName);

// Reads FileName by its extension.
TLoadedImage LoadBitmapByExtension(const std::string& FileName, const TImageProgress& Progress = {});
// Writes Pixels by FileName's extension. Compress: PackBits TIFF, ByteRun1 IFF.
// GeoTiff: written into TIFF files when given and not empty.
void SaveBitmapByExtension(const std::string& FileName, const PixelBuffer& Pixels, int PixelsPerMetre,
                           const TImageProgress& Progress = {}, bool Compress = true,
                           const TGeoTiff* GeoTiff = nullptr);

// The same on bytes; Extension as ImageExtension gives it.
TLoadedImage DecodeImage(const std::string& Extension, const unsigned char* Data, std::size_t Size);
std::vector<unsigned char> EncodeImage(const std::string& Extension, const PixelBuffer& Pixels, int PixelsPerMetre,
                                       bool Compress = true, const TGeoTiff* GeoTiff = nullptr);

// PNG from memory (the reader the file loader and the fuzz target use).
TLoadedImage DecodePng(const unsigned char* Data, std::size_t Size);
// PNG bytes: RGB when every pixel is opaque, else RGBA; pHYs from
// PixelsPerMetre (0 writes 96 dpi).
std::vector<unsigned char> EncodePngRGBA(const PixelBuffer& Pixels, int PixelsPerMetre);

// Writes Bytes to a temporary file beside Path and renames it over Path.
// Raises ConsoleError("Cannot create file: PATH") or ("Error writing file: PATH").
void WriteFileReplacing(const std::string& Path, const std::vector<unsigned char>& Bytes);

} // namespace atov
