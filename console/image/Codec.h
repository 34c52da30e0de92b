#pragma once
// Shared pieces of the image file readers and writers: bounds-checked byte
// reading, byte writing, size limits, resolution conversions and the palette
// reducer. Every reader works on the whole file in memory and raises a
// ConsoleError before it hands out anything, so a bitmap is never half-loaded.
#include "console/ImageFiles.h"
#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace atov::image {

using Bytes = std::vector<unsigned char>;

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 1LL << 26;

// "Image Too Large: W x H" beyond the bitmap limits; call before allocating.
void CheckSize(long long Width, long long Height);
// A new, opaque black image after CheckSize.
PixelBuffer NewImage(long long Width, long long Height);

// 12 / 0.3048 inches per metre.
constexpr double kInchesPerMetre = 12.0 / 0.3048;
int DpiToPpm(double Dpi);
// Dots per inch for a writer; a resolution of 0 (unknown) is 96.
int PpmToDpi(int PixelsPerMetre);

[[noreturn]] void Fail(const std::string& Text);
[[noreturn]] void Truncated();  // "Unexpected End of File"

inline Pixel Rgb(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
    return (static_cast<Pixel>(a & 255) << 24) | ((r & 255) << 16) | ((g & 255) << 8) | (b & 255);
}
inline unsigned Red(Pixel p) { return (p >> 16) & 255; }
inline unsigned Green(Pixel p) { return (p >> 8) & 255; }
inline unsigned Blue(Pixel p) { return p & 255; }
inline unsigned Alpha(Pixel p) { return p >> 24; }
bool HasAlpha(const PixelBuffer& Pixels);

// Reads a byte range; every read past the end raises "Unexpected End of File".
class Reader {
public:
    Reader(const unsigned char* Data, std::size_t Size) : d_(Data), n_(Size) {}
    std::size_t Pos() const { return pos_; }
    std::size_t Size() const { return n_; }
    std::size_t Left() const { return n_ - pos_; }
    bool AtEnd() const { return pos_ >= n_; }
    void Seek(std::size_t Offset)
    {
        if (Offset > n_)
            Truncated();
        pos_ = Offset;
    }
    void Skip(std::size_t Count) { Take(Count); }
    const unsigned char* Take(std::size_t Count)
    {
        if (Count > n_ - pos_)
            Truncated();
        const unsigned char* p = d_ + pos_;
        pos_ += Count;
        return p;
    }
    unsigned U8() { return *Take(1); }
    unsigned Le16() { const unsigned char* p = Take(2); return p[0] | (p[1] << 8); }
    std::uint32_t Le32()
    {
        const unsigned char* p = Take(4);
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    unsigned Be16() { const unsigned char* p = Take(2); return (p[0] << 8) | p[1]; }
    std::uint32_t Be32()
    {
        const unsigned char* p = Take(4);
        return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    }

private:
    const unsigned char* d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

struct Writer {
    Bytes B;
    void U8(unsigned v) { B.push_back(static_cast<unsigned char>(v)); }
    void Le16(unsigned v) { U8(v); U8(v >> 8); }
    void Le32(std::uint32_t v) { Le16(v & 0xFFFF); Le16(v >> 16); }
    void Be16(unsigned v) { U8(v >> 8); U8(v); }
    void Be32(std::uint32_t v) { Be16(v >> 16); Be16(v & 0xFFFF); }
    void Put(const void* p, std::size_t n)
    {
        const auto* c = static_cast<const unsigned char*>(p);
        B.insert(B.end(), c, c + n);
    }
    void Text(const char* s) { while (*s) U8(static_cast<unsigned char>(*s++)); }
    void PatchBe32(std::size_t At, std::uint32_t v)
    {
        B[At] = static_cast<unsigned char>(v >> 24);
        B[At + 1] = static_cast<unsigned char>(v >> 16);
        B[At + 2] = static_cast<unsigned char>(v >> 8);
        B[At + 3] = static_cast<unsigned char>(v);
    }
};

// An image as at most 256 colours: exact when it has no more, else mapped to a
// fixed 8 x 8 x 4 colour cube with error diffusion.
struct TIndexed {
    std::vector<Pixel> Palette;         // 1 to 256 colours
    std::vector<unsigned char> Index;   // width x height, rows top-down
};
TIndexed ReducePalette(const PixelBuffer& Pixels);

// PNG rows of Pixels, Height rows long (row y shows row y / Stretch);
// PixelsPerMetre 0 writes no pHYs chunk.
Bytes WritePng(const PixelBuffer& Pixels, int Height, double Stretch, bool WithAlpha, int PixelsPerMetre);

// The readers and writers, one per format.
TLoadedImage DecodeBmp(const unsigned char* Data, std::size_t Size);
Bytes EncodeBmp(const PixelBuffer& Pixels, int PixelsPerMetre);
TLoadedImage DecodeTiff(const unsigned char* Data, std::size_t Size);
Bytes EncodeTiff(const PixelBuffer& Pixels, int PixelsPerMetre, bool Compress, const TGeoTiff* GeoTiff);
TLoadedImage DecodeJpeg(const unsigned char* Data, std::size_t Size);
Bytes EncodeJpeg(const PixelBuffer& Pixels, int PixelsPerMetre);
TLoadedImage DecodeGif(const unsigned char* Data, std::size_t Size);
Bytes EncodeGif(const PixelBuffer& Pixels);
TLoadedImage DecodePcx(const unsigned char* Data, std::size_t Size);
Bytes EncodePcx(const PixelBuffer& Pixels, int PixelsPerMetre);
TLoadedImage DecodeTga(const unsigned char* Data, std::size_t Size);
Bytes EncodeTga(const PixelBuffer& Pixels);
TLoadedImage DecodeIff(const unsigned char* Data, std::size_t Size);
Bytes EncodeIff(const PixelBuffer& Pixels, bool Compress);

} // namespace atov::image
