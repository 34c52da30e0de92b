#include "console/ImageFiles.h"

#include "console/image/Codec.h"
#include "platform/Errors.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace atov {

std::string ImageExtension(const std::string& FileName)
{
    const std::size_t slash = FileName.find_last_of("/\\");
    const std::size_t dot = FileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = FileName.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

TLoadedImage DecodeImage(const std::string& Extension, const unsigned char* Data, std::size_t Size)
{
    using namespace image;
    TLoadedImage img;
    if (Extension == ".jpg" || Extension == ".jpeg")
        img = DecodeJpeg(Data, Size);
    else if (Extension == ".tif" || Extension == ".tiff")
        img = DecodeTiff(Data, Size);
    else if (Extension == ".gif")
        img = DecodeGif(Data, Size);
    else if (Extension == ".png")
        img = DecodePng(Data, Size);
    else if (Extension == ".tga")
        img = DecodeTga(Data, Size);
    else if (Extension == ".pcx")
        img = DecodePcx(Data, Size);
    else if (Extension == ".lbm")
        img = DecodeIff(Data, Size);
    else
        img = DecodeBmp(Data, Size);
    img.Extension = Extension;
    return img;
}

std::vector<unsigned char> EncodeImage(const std::string& Extension, const PixelBuffer& Pixels, int PixelsPerMetre,
                                       bool Compress, const TGeoTiff* GeoTiff)
{
    using namespace image;
    if (Pixels.empty())
        throw ConsoleError("Cannot save an empty image");
    if (Extension == ".jpg" || Extension == ".jpeg")
        return EncodeJpeg(Pixels, PixelsPerMetre);
    if (Extension == ".tif" || Extension == ".tiff")
        return EncodeTiff(Pixels, PixelsPerMetre, Compress, GeoTiff);
    if (Extension == ".gif")
        return EncodeGif(Pixels);
    if (Extension == ".png")
        return EncodePngRGBA(Pixels, PixelsPerMetre);
    if (Extension == ".tga")
        return EncodeTga(Pixels);
    if (Extension == ".pcx")
        return EncodePcx(Pixels, PixelsPerMetre);
    if (Extension == ".lbm")
        return EncodeIff(Pixels, Compress);
    return EncodeBmp(Pixels, PixelsPerMetre);
}

TLoadedImage LoadBitmapByExtension(const std::string& FileName, const TImageProgress& Progress)
{
    if (Progress)
        Progress(0);
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        throw ConsoleError("Cannot open file: " + FileName);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw ConsoleError("Error reading file: " + FileName);
    if (Progress)
        Progress(30);
    TLoadedImage img = DecodeImage(ImageExtension(FileName), bytes.data(), bytes.size());
    if (Progress)
        Progress(100);
    return img;
}

void WriteFileReplacing(const std::string& Path, const std::vector<unsigned char>& Bytes)
{
    const std::string tmp = Path + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        throw ConsoleError("Cannot create file: " + Path);
    bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), Path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw ConsoleError("Error writing file: " + Path);
    }
}

void SaveBitmapByExtension(const std::string& FileName, const PixelBuffer& Pixels, int PixelsPerMetre,
                           const TImageProgress& Progress, bool Compress, const TGeoTiff* GeoTiff)
{
    if (Progress)
        Progress(0);
    const std::vector<unsigned char> bytes =
        EncodeImage(ImageExtension(FileName), Pixels, PixelsPerMetre, Compress, GeoTiff);
    if (Progress)
        Progress(70);
    WriteFileReplacing(FileName, bytes);
    if (Progress)
        Progress(100);
}

} // namespace atov
