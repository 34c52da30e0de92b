// Windows BMP: 1, 2, 4, 8, 16, 24 and 32 bits per pixel; RLE4 and RLE8; bit
// fields; bottom-up and top-down rows; headers of 12 to 124 bytes. Written
// with 32 bits per pixel (the fourth byte alpha) and the resolution.
#include "console/image/Codec.h"

#include <algorithm>
#include <cstdlib>

namespace atov::image {

namespace {

// A colour channel described by a bit mask, scaled to 0..255 on read.
struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    Field() = default;
    // The shift is the position of the mask's lowest set bit, and max is the mask moved down by
    // it. For example, 0x7C00 gives shift 10 and max 31.
    explicit Field(std::uint32_t m) : mask(m)
    {
        // A zero mask returns at once. Otherwise the loop below would search forever for a set
        // bit, and max stays 0 so Get yields 0.
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    unsigned Get(std::uint32_t v) const
    {
        if (!max)
            return 0;
        // Rounds to the nearest step of 0..255. With max 31, the value 31 gives 255 and 16 gives
        // (4080 + 15) / 31 = 132. The 64-bit product keeps a 32-bit max times 255 from
        // overflowing.
        return static_cast<unsigned>((static_cast<std::uint64_t>((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Run-length data into one palette index per pixel, rows bottom-up as stored.
void DecodeRle(Reader& in, int bits, int w, int h, std::vector<unsigned char>& idx)
{
    int x = 0, y = 0;
    auto put = [&](unsigned v) {
        // Pixels outside the image are dropped, but x still advances, so a run that overshoots a
        // row cannot write into the next one.
        if (x < w && y < h)
            idx[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(v);
        ++x;
    };
    while (y < h) {
        if (in.AtEnd())
            return;  // the rest stays index 0, as readers commonly do
        const unsigned n = in.U8(), v = in.U8();
        if (n) {
            // An encoded run repeats the byte for 8 bits, or alternates its high and low nibble
            // for 4 bits. For example, n = 5 with v = 0x12 gives 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < n && x < w; ++i)
                put(bits == 8 ? v : (i & 1 ? v & 15 : v >> 4));
            continue;
        }
        // Escape codes: 0 ends the line, 1 ends the bitmap, 2 is a delta of dx and dy bytes, and
        // any other value starts an absolute run of v pixels.
        if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            return;
        } else if (v == 2) {
            x += static_cast<int>(in.U8());
            y += static_cast<int>(in.U8());
        } else {
            const std::size_t bytes = bits == 8 ? v : (v + 1) / 2;
            // Absolute runs are padded to an even byte count. A 4-bit run of v = 5 uses 3 bytes
            // and takes 4; an 8-bit run of 3 takes 4.
            const unsigned char* p = in.Take((bytes + 1) & ~std::size_t(1));
            for (unsigned i = 0; i < v && x < w; ++i)
                put(bits == 8 ? p[i] : (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4));
        }
    }
}

} // namespace

TLoadedImage DecodeBmp(const unsigned char* Data, std::size_t Size)
{
    Reader in(Data, Size);
    if (Size < 2 || Data[0] != 'B' || Data[1] != 'M')
        Fail("Invalid BMP File");
    // Skips the signature, file size and reserved words to reach the pixel data offset at byte 10.
    in.Skip(10);
    const std::uint32_t offBits = in.Le32();
    const std::uint32_t headerSize = in.Le32();
    long long w = 0, h = 0;
    unsigned bits = 0, compression = 0, used = 0;
    int xppm = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    bool core = false;
    if (headerSize == 12) {
        core = true;
        w = in.Le16();
        h = static_cast<std::int16_t>(in.Le16());
        in.Skip(2);
        bits = in.Le16();
    } else if (headerSize >= 16 && headerSize <= 124) {
        const std::size_t start = in.Pos();
        w = static_cast<std::int32_t>(in.Le32());
        h = static_cast<std::int32_t>(in.Le32());
        in.Skip(2);
        bits = in.Le16();
        if (headerSize >= 40) {
            compression = in.Le32();
            in.Skip(4);
            xppm = static_cast<int>(in.Le32());
            in.Skip(4);
            used = in.Le32();
            in.Skip(4);
            if (headerSize >= 52) {
                for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i)
                    masks[i] = in.Le32();
            }
        }
        // The header size counts its own 4-byte field, which lies just before start, so this seeks
        // to the header's end past any fields not read.
        in.Seek(start + headerSize - 4);
        // With a 40-byte header, compression 3 puts three masks after the header, and compression
        // 6 puts four.
        if (headerSize < 52 && (compression == 3 || compression == 6)) {
            for (int i = 0; i < (compression == 6 ? 4 : 3); ++i)
                masks[i] = in.Le32();
        }
    } else {
        Fail("Invalid BMP File");
    }
    // A negative height marks top-down rows; the absolute value is the real height.
    const bool topDown = h < 0;
    h = std::llabs(h);
    if (w <= 0 || h <= 0)
        Fail("Width or Height is Zero");
    if (headerSize == 64 && compression == 3)  // OS/2 Huffman: not supported
        Fail("Unsupported BMP Format");
    const bool rle = compression == 1 || compression == 2;
    const bool fields = compression == 3 || compression == 6;
    // Allows compression 1 only with 8 bits, 2 only with 4 bits, and bit fields only with 16 or 32
    // bits; 4, 5 and values above 6 are rejected.
    if (!(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) ||
        compression > 6 || compression == 4 || compression == 5 || (compression == 1 && bits != 8) ||
        (compression == 2 && bits != 4) || (fields && bits != 16 && bits != 32))
        Fail("Unsupported BMP Format");
    CheckSize(w, h);

    // Palette.
    std::vector<Pixel> palette;
    if (bits <= 8) {
        // A used count of 0 means 1 << bits entries. The count is capped at 256 and at the bytes
        // before offBits. For example, an 8-bit file with a 40-byte header and offBits 1078 reads
        // (1078 - 54) / 4 = 256 entries.
        std::size_t count = used ? used : (1u << bits);
        count = std::min<std::size_t>(count, 256);
        const std::size_t entry = core ? 3 : 4;
        const std::size_t avail = offBits > in.Pos() ? (offBits - in.Pos()) / entry : 0;
        count = std::min(count, avail);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* p = in.Take(entry);
            // Palette entries are stored blue, green, red.
            palette.push_back(Rgb(p[2], p[1], p[0]));
        }
    }
    if (offBits > Size)
        Truncated();
    in.Seek(offBits);

    PixelBuffer px = NewImage(w, h);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    // Bottom-up files store the last image row first, so stored row 0 lands in row H - 1.
    auto rowOf = [&](int stored) { return px.row(topDown ? stored : H - 1 - stored); };
    // An index past the palette gives the fixed pixel 0xFF000000 instead of reading beyond it.
    auto colour = [&](unsigned i) { return i < palette.size() ? palette[i] : 0xFF000000u; };

    if (rle) {
        if (topDown)
            Fail("Unsupported BMP Format");
        // Runs and skips cover at most 255 x 255 pixels a pair of bytes.
        if (static_cast<long long>(W) * H / (255 * 255) > static_cast<long long>(in.Left() / 2 + 1))
            Truncated();
        std::vector<unsigned char> idx(static_cast<std::size_t>(W) * H, 0);
        DecodeRle(in, bits, W, H, idx);
        for (int y = 0; y < H; ++y) {
            Pixel* row = rowOf(y);
            for (int x = 0; x < W; ++x)
                row[x] = colour(idx[static_cast<std::size_t>(y) * W + x]);
        }
    } else {
        // Rows are padded to a multiple of 4 bytes. 3 pixels at 24 bits take 12 bytes; 10 pixels
        // at 1 bit take 4.
        const std::size_t stride = ((static_cast<std::size_t>(W) * bits + 31) / 32) * 4;
        // The whole pixel block must be present. This also keeps the raw alpha scan below inside
        // Data.
        if (stride * H > in.Left())
            Truncated();
        Field r, g, b, a;
        if (bits == 16 || bits == 32) {
            if (fields) {
                r = Field(masks[0]), g = Field(masks[1]), b = Field(masks[2]);
                // An alpha mask is only used when a fourth mask was read: compression 6, or a
                // header of at least 56 bytes.
                a = Field(compression == 6 || headerSize >= 56 ? masks[3] : 0);
            } else if (bits == 16) {
                // Without masks, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8 with no alpha
                // field.
                r = Field(0x7C00), g = Field(0x3E0), b = Field(0x1F);
            } else {
                r = Field(0xFF0000), g = Field(0xFF00), b = Field(0xFF);
            }
        }
        // 32-bit data without an alpha mask: the fourth byte is alpha when any
        // pixel sets it (as our own files do), else the image is opaque.
        bool byteAlpha = false;
        if (bits == 32 && !fields) {
            for (int y = 0; y < H && !byteAlpha; ++y) {
                // Reads ahead in Data without consuming, so the decoding loop below still starts
                // at the first row.
                const unsigned char* p = Data + in.Pos() + stride * y;
                for (int x = 0; x < W; ++x)
                    if (p[4 * x + 3]) {
                        byteAlpha = true;
                        break;
                    }
            }
        }
        for (int y = 0; y < H; ++y) {
            const unsigned char* p = in.Take(stride);
            Pixel* row = rowOf(y);
            for (int x = 0; x < W; ++x) {
                switch (bits) {
                // Sub-byte pixels are packed most significant bits first. For example, 1-bit pixel
                // 10 is bit 5 of byte 1.
                case 1: row[x] = colour((p[x >> 3] >> (7 - (x & 7))) & 1); break;
                case 2: row[x] = colour((p[x >> 2] >> (6 - 2 * (x & 3))) & 3); break;
                case 4: row[x] = colour((p[x >> 1] >> (x & 1 ? 0 : 4)) & 15); break;
                case 8: row[x] = colour(p[x]); break;
                case 24: row[x] = Rgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]); break;
                case 16: {
                    const std::uint32_t v = p[2 * x] | (p[2 * x + 1] << 8);
                    row[x] = Rgb(r.Get(v), g.Get(v), b.Get(v), a.max ? a.Get(v) : 255);
                    break;
                }
                default: {
                    const std::uint32_t v = p[4 * x] | (p[4 * x + 1] << 8) | (p[4 * x + 2] << 16) |
                                            (static_cast<std::uint32_t>(p[4 * x + 3]) << 24);
                    unsigned alpha = 255;
                    if (a.max)
                        alpha = a.Get(v);
                    else if (byteAlpha)
                        alpha = p[4 * x + 3];
                    row[x] = Rgb(r.Get(v), g.Get(v), b.Get(v), alpha);
                }
                }
            }
        }
    }
    TLoadedImage img;
    img.Pixels = std::move(px);
    // Only the horizontal resolution is kept; a value of zero or less becomes 0.
    img.PixelsPerMetre = xppm > 0 ? xppm : 0;
    return img;
}

Bytes EncodeBmp(const PixelBuffer& Pixels, int PixelsPerMetre)
{
    const int w = Pixels.width(), h = Pixels.height();
    const std::uint32_t imageSize = static_cast<std::uint32_t>(w) * h * 4;
    // Without a resolution, the value DpiToPpm(96) gives is written.
    const int ppm = PixelsPerMetre > 0 ? PixelsPerMetre : DpiToPpm(96);
    const bool alpha = HasAlpha(Pixels);
    Writer o;
    o.B.reserve(54 + imageSize);
    o.Text("BM");
    // The file size is the 14-byte file header plus the 40-byte info header, then 4 bytes per
    // pixel with no row padding.
    o.Le32(54 + imageSize);
    o.Le32(0);
    o.Le32(54);
    o.Le32(40);
    o.Le32(static_cast<std::uint32_t>(w));
    // A positive height declares bottom-up rows, which is why the loop below starts at the last
    // row.
    o.Le32(static_cast<std::uint32_t>(h));
    o.Le16(1);
    o.Le16(32);
    // Compression 0, uncompressed, so the decoder reads the channels with its default 8-8-8
    // layout.
    o.Le32(0);
    o.Le32(imageSize);
    o.Le32(static_cast<std::uint32_t>(ppm));
    o.Le32(static_cast<std::uint32_t>(ppm));
    o.Le32(0);
    o.Le32(0);
    for (int y = h - 1; y >= 0; --y) {
        const Pixel* row = Pixels.row(y);
        for (int x = 0; x < w; ++x) {
            const Pixel p = row[x];
            o.U8(Blue(p));
            o.U8(Green(p));
            o.U8(Red(p));
            // Writes a zero fourth byte when the image has no alpha, which DecodeBmp then reads
            // back as opaque.
            o.U8(alpha ? Alpha(p) : 0);
        }
    }
    return o.B;
}

} // namespace atov::image
