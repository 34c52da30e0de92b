// PCX: 1 plane of 1, 2 or 8 bits, 3 planes of 1 or 8 bits, 4 planes of 1 bit.
// Written as 3 planes of 8 bits (red, green, blue per row), run-length coded.
#include "console/image/Codec.h"

namespace atov::image {

TLoadedImage DecodePcx(const unsigned char* Data, std::size_t Size)
{
    // The header is 128 bytes. Byte 0 must be 10 and byte 2, the encoding, must be 0 or 1.
    if (Size < 128 || Data[0] != 10 || Data[2] > 1)
        Fail("Invalid PCX File");
    Reader in(Data, Size);
    in.Skip(2);
    const unsigned encoding = in.U8();
    const unsigned bits = in.U8();
    // The window bounds are inclusive, so 0 to 639 is 640 pixels wide.
    const int xmin = static_cast<int>(in.Le16()), ymin = static_cast<int>(in.Le16());
    const int xmax = static_cast<int>(in.Le16()), ymax = static_cast<int>(in.Le16());
    const unsigned dpi = in.Le16();
    in.Skip(2);
    // The 16-colour palette sits in the header.
    const unsigned char* headerPalette = in.Take(48);
    in.Skip(1);
    const unsigned planes = in.U8();
    const unsigned bytesPerLine = in.Le16();
    // Pixel data always starts at offset 128, whatever the header's remaining bytes hold.
    in.Seek(128);
    if (xmax < xmin || ymax < ymin)
        Fail("Invalid PCX File");
    const long long w = xmax - xmin + 1, h = ymax - ymin + 1;
    const bool ok = (planes == 1 && (bits == 1 || bits == 2 || bits == 8)) ||
                    (planes == 3 && (bits == 1 || bits == 8)) || (planes == 4 && bits == 1);
    if (!ok)
        Fail("Unsupported PCX Format: " + std::to_string(planes) + " planes of " + std::to_string(bits) + " bits");
    // A line must hold w * bits bits in each plane: w = 10 at 1 bit needs at least 2 bytes.
    if (static_cast<long long>(bytesPerLine) * 8 < w * bits)
        Fail("Invalid PCX File");
    CheckSize(w, h);

    // The body: planes x bytes per line per row, runs may cross rows. Nothing
    // is reserved beyond what the rest of the file can fill.
    const std::size_t lineBytes = static_cast<std::size_t>(planes) * bytesPerLine;
    const std::size_t total = lineBytes * static_cast<std::size_t>(h);
    std::vector<unsigned char> body;
    if (encoding == 0) {
        const unsigned char* p = in.Take(total);
        body.assign(p, p + total);
    } else {
        // Each byte pair decodes to at most 63 bytes, so a shorter remainder is rejected before
        // total bytes are reserved.
        if (total / 63 > in.Left())  // not even all runs could fill it
            Truncated();
        body.reserve(total);
        while (body.size() < total) {
            unsigned b = in.U8();
            std::size_t n = 1;
            // A byte with its top two bits set carries a count in its low six bits, and the next
            // byte is the value. 0xC0 gives a count of 0 and adds nothing.
            if (b >= 0xC0) {
                n = b & 0x3F;
                b = in.U8();
            }
            // Runs are clipped at total. The body is filled continuously, so a run may carry over
            // into the next row.
            n = std::min(n, total - body.size());
            body.insert(body.end(), n, static_cast<unsigned char>(b));
        }
    }

    std::vector<Pixel> palette(256, 0xFF000000u);
    // Up to 4 bits per pixel use the header's 16 colours, and the other entries are never indexed.
    if (planes * bits <= 4) {
        for (int i = 0; i < 16; ++i)
            palette[i] = Rgb(headerPalette[3 * i], headerPalette[3 * i + 1], headerPalette[3 * i + 2]);
    } else if (planes == 1) {
        // The 256-colour palette follows the body after the byte 12; files
        // with padding in between keep it at the very end.
        const unsigned char* pal = nullptr;
        // The 256-colour palette is byte 12 followed by 768 bytes right after the body, or else
        // the last 769 bytes of the file. Without either, a grey ramp is used.
        if (in.Left() >= 769 && Data[in.Pos()] == 12)
            pal = Data + in.Pos() + 1;
        else if (Size >= 128 + 769 && Data[Size - 769] == 12)
            pal = Data + Size - 768;
        for (int i = 0; i < 256; ++i)
            palette[i] = pal ? Rgb(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]) : Rgb(i, i, i);
    }

    PixelBuffer px = NewImage(w, h);
    const int W = static_cast<int>(w);
    for (int y = 0; y < h; ++y) {
        const unsigned char* line = body.data() + lineBytes * y;
        Pixel* row = px.row(y);
        for (int x = 0; x < W; ++x) {
            // For 3 planes of 8 bits, each row holds its red, green and blue planes one after
            // another, each bytesPerLine long.
            if (bits == 8 && planes == 3) {
                row[x] = Rgb(line[x], line[bytesPerLine + x], line[2 * bytesPerLine + x]);
            } else if (bits == 8) {
                row[x] = palette[line[x]];
            } else if (bits == 2) {
                // Four pixels per byte, first pixel highest: x = 5 reads byte 1 at shift 4.
                row[x] = palette[(line[x >> 2] >> (6 - 2 * (x & 3))) & 3];
            } else {
                // For 1-bit planes, plane p supplies bit p of the index, so 3 planes address 8 and
                // 4 planes 16 header colours.
                unsigned index = 0;
                for (unsigned p = 0; p < planes; ++p)
                    index |= ((line[p * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
                row[x] = palette[index];
            }
        }
    }
    TLoadedImage img;
    img.Pixels = std::move(px);
    // Only the horizontal dpi is used; 0 converts to 0, meaning unknown.
    img.PixelsPerMetre = DpiToPpm(dpi);
    return img;
}

Bytes EncodePcx(const PixelBuffer& Pixels, int PixelsPerMetre)
{
    const int w = Pixels.width(), h = Pixels.height();
    // The window and bytes-per-line fields are 16-bit.
    if (w > 65535 || h > 65535)
        Fail("Image Too Large: " + std::to_string(w) + " x " + std::to_string(h));
    const unsigned dpi = static_cast<unsigned>(std::min(PpmToDpi(PixelsPerMetre), 65535));
    Writer o;
    // Version 5, run-length encoding, and 8 bits per plane.
    o.U8(10);
    o.U8(5);
    o.U8(1);
    o.U8(8);
    o.Le16(0);
    o.Le16(0);
    o.Le16(static_cast<unsigned>(w - 1));
    o.Le16(static_cast<unsigned>(h - 1));
    o.Le16(dpi);
    o.Le16(dpi);
    for (int i = 0; i < 48; ++i)
        o.U8(0);
    // Reserved byte, 3 planes, w bytes per line and palette info 1. The header is then zero-padded
    // to 128 bytes.
    o.U8(0);
    o.U8(3);
    o.Le16(static_cast<unsigned>(w));
    o.Le16(1);
    o.Le16(0);
    o.Le16(0);
    while (o.B.size() < 128)
        o.U8(0);
    std::vector<unsigned char> plane(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const Pixel* row = Pixels.row(y);
        // Shifts 16, 8 and 0 pick out the red, green and blue planes of each row in turn.
        for (int shift = 16; shift >= 0; shift -= 8) {
            for (int x = 0; x < w; ++x)
                plane[x] = static_cast<unsigned char>(row[x] >> shift);
            for (int x = 0; x < w;) {
                int n = 1;
                // Runs are capped at 63, the largest count six bits hold.
                while (x + n < w && n < 63 && plane[x + n] == plane[x])
                    ++n;
                // A single byte of 0xC0 or more must be written as a run of one, or it would be
                // read as a count: 0xC5 becomes C1 C5.
                if (n > 1 || plane[x] >= 0xC0)
                    o.U8(0xC0 | n);
                o.U8(plane[x]);
                x += n;
            }
        }
    }
    return o.B;
}

} // namespace atov::image
