// Targa: types 0, 1, 2, 3 and their run-length forms 9, 10, 11; colour maps
// of 15/16, 24 or 32-bit entries; rows bottom-up unless bit 0x20 of the
// descriptor is set. Written as type 2, bottom-up, 24 bits, or 32 bits with
// 8 alpha bits when the image is not opaque.
#include "console/image/Codec.h"

namespace atov::image {

namespace {

// Converts one stored little-endian pixel. In the 15/16-bit form red is highest, each 5-bit
// channel is widened by repeating its top bits (31 becomes 248 | 7 = 255, 16 becomes 128 | 4 =
// 132), and bit 15 is ignored. 24 and 32-bit pixels are stored B, G, R(, A), and any other depth
// is read as one grey byte.
Pixel FromBytes(const unsigned char* p, unsigned bits)
{
    switch (bits) {
    case 15:
    case 16: {
        const unsigned v = p[0] | (p[1] << 8);
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return Rgb((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
    case 24: return Rgb(p[2], p[1], p[0]);
    case 32: return Rgb(p[2], p[1], p[0], p[3]);
    default: return Rgb(p[0], p[0], p[0]);
    }
}

} // namespace

TLoadedImage DecodeTga(const unsigned char* Data, std::size_t Size)
{
    Reader in(Data, Size);
    const unsigned idLength = in.U8();
    const unsigned mapType = in.U8();
    const unsigned type = in.U8();
    const unsigned mapFirst = in.Le16(), mapLength = in.Le16(), mapBits = in.U8();
    // These four bytes are the x and y origin, which are not used.
    in.Skip(4);
    const long long w = in.Le16(), h = in.Le16();
    const unsigned bits = in.U8();
    const unsigned descriptor = in.U8();
    if (!(type <= 3 || (type >= 9 && type <= 11)))
        Fail("Unsupported TGA ImageType " + std::to_string(type));
    // Type 0 returns before any depth check, so its remaining header fields are never validated.
    if (type == 0)  // no image data: an empty bitmap
        return TLoadedImage{};
    if (!(bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32))
        Fail("Unsupported TGA Pixel Size: " + std::to_string(bits));
    const bool mapped = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    // Colour-mapped images need 8 or 16-bit indices, grey images need 8 bits, and true-colour
    // images cannot be 8 bits.
    if ((mapped && bits != 8 && bits != 16) || (grey && bits != 8) || ((type == 2 || type == 10) && bits == 8))
        Fail("Unsupported TGA Pixel Size: " + std::to_string(bits));
    in.Skip(idLength);
    std::vector<Pixel> map;
    if (mapType == 1) {
        if (!(mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32))
            Fail("Unsupported TGA Pixel Size: " + std::to_string(mapBits));
        // Entry size is rounded up to whole bytes: 15 bits take 2 bytes and 24 bits take 3.
        const std::size_t entry = (mapBits + 7) / 8;
        const unsigned char* p = in.Take(entry * mapLength);
        map.reserve(mapLength);
        for (unsigned i = 0; i < mapLength; ++i)
            map.push_back(FromBytes(p + entry * i, mapBits));
    } else if (mapped) {
        Fail("Invalid TGA File: no colour map");
    }
    if (w == 0 || h == 0)
        Fail("Width or Height is Zero");
    CheckSize(w, h);
    const std::size_t bpp = (bits + 7) / 8;
    const std::size_t count = static_cast<std::size_t>(w) * h;
    // Pixels as stored, then converted.
    std::vector<unsigned char> raw;
    if (type < 9) {
        const unsigned char* p = in.Take(count * bpp);
        raw.assign(p, p + count * bpp);
    } else {
        // Each packet covers at most 128 pixels and costs at least one byte, so this rejects early
        // any input too short for the image. For example, 1,000,000 pixels need at least 7,812
        // bytes.
        if (count / 128 > in.Left())  // more than even the longest runs give
            Truncated();
        raw.reserve(count * bpp);
        while (raw.size() < count * bpp) {
            const unsigned head = in.U8();
            // n is clamped to the pixels still missing, so a final run cannot overfill raw.
            const std::size_t n = std::min<std::size_t>((head & 0x7F) + 1, count - raw.size() / bpp);
            if (head & 0x80) {
                const unsigned char* p = in.Take(bpp);
                for (std::size_t i = 0; i < n; ++i)
                    raw.insert(raw.end(), p, p + bpp);
            } else {
                // A raw packet is consumed from the input at full length even when only n of its
                // pixels are kept.
                const unsigned char* p = in.Take(((head & 0x7F) + 1) * bpp);
                raw.insert(raw.end(), p, p + n * bpp);
            }
        }
    }
    PixelBuffer px = NewImage(w, h);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    // Without bit 0x20 the first stored row becomes the bottom row; bit 0x10 mirrors each row.
    const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
    for (int y = 0; y < H; ++y) {
        Pixel* row = px.row(topDown ? y : H - 1 - y);
        const unsigned char* p = raw.data() + static_cast<std::size_t>(y) * W * bpp;
        for (int x = 0; x < W; ++x, p += bpp) {
            Pixel c;
            if (mapped) {
                const unsigned i = bpp == 1 ? p[0] : (p[0] | (p[1] << 8));
                // Indices below mapFirst or beyond the map become opaque black.
                c = i >= mapFirst && i - mapFirst < map.size() ? map[i - mapFirst] : 0xFF000000u;
            } else {
                c = FromBytes(p, bits);
                // The low 4 descriptor bits count the alpha bits; when they are zero, the fourth
                // byte is not treated as alpha.
                if (bits == 32 && !(descriptor & 15))  // no attribute bits: opaque
                    c |= 0xFF000000u;
            }
            row[rightToLeft ? W - 1 - x : x] = c;
        }
    }
    TLoadedImage img;
    img.Pixels = std::move(px);
    return img;
}

Bytes EncodeTga(const PixelBuffer& Pixels)
{
    const int w = Pixels.width(), h = Pixels.height();
    // Width and height are 16-bit header fields.
    if (w > 65535 || h > 65535)
        Fail("Image Too Large: " + std::to_string(w) + " x " + std::to_string(h));
    const bool alpha = HasAlpha(Pixels);
    Writer o;
    // The header has no ID and no colour map, then type 2, then nine zero bytes for the map
    // specification and the origin.
    o.U8(0);
    o.U8(0);
    o.U8(2);
    for (int i = 0; i < 9; ++i)
        o.U8(0);
    o.Le16(static_cast<unsigned>(w));
    o.Le16(static_cast<unsigned>(h));
    o.U8(alpha ? 32 : 24);
    // The descriptor gives 8 alpha bits or none, with bit 0x20 clear, so rows are written from
    // bottom to top to match.
    o.U8(alpha ? 8 : 0);
    for (int y = h - 1; y >= 0; --y) {
        const Pixel* row = Pixels.row(y);
        for (int x = 0; x < w; ++x) {
            o.U8(Blue(row[x]));
            o.U8(Green(row[x]));
            o.U8(Red(row[x]));
            if (alpha)
                o.U8(Alpha(row[x]));
        }
    }
    return o.B;
}

} // namespace atov::image
