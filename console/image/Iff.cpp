// IFF pictures: "FORM" of type "ILBM" (bit planes) or "PBM " (a byte per
// pixel), with BMHD, CMAP and BODY chunks, rows stored or ByteRun1-packed.
// Written as "PBM " with 8 planes and a 256-colour CMAP.
#include "console/image/Codec.h"

#include <cstring>

namespace atov::image {

namespace {

// Unpacks ByteRun1 data until `out` holds `total` bytes.
void UnpackByteRun1(Reader& in, std::vector<unsigned char>& out, std::size_t total)
{
    // A control byte of 0 to 127 copies n + 1 literal bytes, -1 to -127 repeats the next byte 1 -
    // n times (-3 gives 4 copies), and -128 does nothing. Output beyond total is dropped, and
    // running out of input raises Truncated through Reader.
    while (out.size() < total) {
        const int n = static_cast<signed char>(in.U8());
        if (n >= 0) {
            const unsigned char* p = in.Take(static_cast<std::size_t>(n) + 1);
            out.insert(out.end(), p, p + std::min<std::size_t>(n + 1, total - out.size()));
        } else if (n != -128) {
            const unsigned char v = static_cast<unsigned char>(in.U8());
            out.insert(out.end(), std::min<std::size_t>(1 - n, total - out.size()), v);
        }
    }
}

// Repeats of 2 to 128 bytes become a run byte of 257 - run, so 4 repeats become 253, which reads
// as -3. Other bytes go out as literal groups.
void PackByteRun1(Writer& o, const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && p[i + run] == p[i])
            ++run;
        if (run >= 2) {
            o.U8(static_cast<unsigned>(257 - run) & 255);
            o.U8(p[i]);
            i += run;
            continue;
        }
        // Literal bytes up to the next run of at least 3.
        std::size_t lit = 1;
        // A literal group stops where three equal bytes begin, so that they can be coded as a run
        // instead. Pairs stay inside literals.
        while (i + lit < n && lit < 128 &&
               !(i + lit + 2 < n && p[i + lit] == p[i + lit + 1] && p[i + lit] == p[i + lit + 2]))
            ++lit;
        o.U8(static_cast<unsigned>(lit - 1));
        o.Put(p + i, lit);
        i += lit;
    }
}

} // namespace

TLoadedImage DecodeIff(const unsigned char* Data, std::size_t Size)
{
    if (Size < 4 || std::memcmp(Data, "FORM", 4) != 0)
        Fail("file did not start with \"FORM\".");
    Reader in(Data, Size);
    in.Skip(4);
    const std::uint32_t formSize = in.Be32();
    const unsigned char* type = in.Take(4);
    const bool pbm = std::memcmp(type, "PBM ", 4) == 0;
    if (!pbm && std::memcmp(type, "ILBM", 4) != 0)
        Fail("Unknown Form Type.");
    // Chunks are read only up to the FORM's stated end, and that end is clamped to the file size.
    const std::size_t end = std::min<std::size_t>(Size, 8 + static_cast<std::size_t>(formSize));
    bool haveHeader = false;
    unsigned w = 0, h = 0, planes = 0, masking = 0, compression = 0;
    std::vector<Pixel> cmap;
    while (true) {
        if (in.Pos() + 8 > end)
            Fail("\"BODY\" is missing.");
        const unsigned char* id = in.Take(4);
        const std::uint32_t size = in.Be32();
        // A chunk longer than the rest of the file counts as truncation.
        if (size > in.Left())
            Truncated();
        // Chunks are padded to an even length, and the pad byte is not counted in their size.
        const std::size_t next = in.Pos() + size + (size & 1);
        if (std::memcmp(id, "BMHD", 4) == 0) {
            // BMHD starts with width, height, a 4-byte origin, planes, masking and compression. A
            // header shorter than that raises Truncated through b.
            Reader b(in.Take(size), size);
            w = b.Be16();
            h = b.Be16();
            b.Skip(4);
            planes = b.U8();
            masking = b.U8();
            compression = b.U8();
            haveHeader = true;
        } else if (std::memcmp(id, "CMAP", 4) == 0) {
            const unsigned char* p = in.Take(size);
            cmap.clear();
            // Up to 256 RGB triples are read and a trailing partial triple is ignored. A later
            // CMAP replaces an earlier one.
            for (std::size_t i = 0; i + 3 <= size && cmap.size() < 256; i += 3)
                cmap.push_back(Rgb(p[i], p[i + 1], p[i + 2]));
        } else if (std::memcmp(id, "BODY", 4) == 0) {
            if (!haveHeader)
                Fail("\"BMHD\" is missing.");
            if (w == 0 || h == 0)
                Fail("Width or Height is Zero");
            if (compression > 1)
                Fail("Unsupported IFF Compression: " + std::to_string(compression));
            // PBM requires 8 planes. ILBM accepts 1 to 8 planes, indexed through the palette, or
            // 24 planes of direct colour.
            if (pbm ? planes != 8 : !(planes >= 1 && planes <= 8) && planes != 24)
                Fail("Unsupported IFF Format: " + std::to_string(planes) + " planes");
            CheckSize(w, h);
            // ILBM plane rows are padded to 16-bit words, so w = 20 gives ((20 + 15) / 16) * 2 = 4
            // bytes per plane.
            const std::size_t planeBytes = pbm ? w : ((w + 15) / 16) * 2;
            // With masking 1, a mask plane is stored after the colour planes; it is counted in the
            // row size and never read.
            const std::size_t planesStored = pbm ? 1 : planes + (masking == 1 ? 1 : 0);
            const std::size_t rowBytes = planeBytes * planesStored;
            const std::size_t total = rowBytes * h;
            Reader body(in.Take(size), size);
            std::vector<unsigned char> raw;
            if (compression == 0) {
                const unsigned char* p = body.Take(total);
                raw.assign(p, p + total);
            } else {
                // Two input bytes give at most 128 output bytes, so a body this short can never
                // fill total. It is rejected before total bytes are reserved.
                if (total / 128 > size)  // more than even the longest runs give
                    Truncated();
                raw.reserve(total);
                UnpackByteRun1(body, raw, total);
            }
            PixelBuffer px = NewImage(w, h);
            const unsigned colours = planes >= 24 ? 0 : 1u << planes;
            auto colour = [&](unsigned i) -> Pixel {
                // With 24 planes, index bits 0 to 7 are red, 8 to 15 green and 16 to 23 blue.
                if (planes == 24)
                    return Rgb(i & 255, (i >> 8) & 255, i >> 16);
                if (!cmap.empty())
                    return i < cmap.size() ? cmap[i] : 0xFF000000u;
                // Without a CMAP, the indexes become a grey ramp: with 4 planes, index 5 gives 5 *
                // 255 / 15 = 85.
                const unsigned v = colours > 1 ? i * 255 / (colours - 1) : 0;
                return Rgb(v, v, v);
            };
            for (unsigned y = 0; y < h; ++y) {
                const unsigned char* line = raw.data() + rowBytes * y;
                Pixel* row = px.row(static_cast<int>(y));
                for (unsigned x = 0; x < w; ++x) {
                    if (pbm) {
                        row[x] = colour(line[x]);
                        continue;
                    }
                    unsigned index = 0;
                    // Plane p supplies bit p of the index, most significant pixel first: x = 10
                    // reads byte 1 of each plane at shift 5.
                    for (unsigned p = 0; p < planes; ++p)
                        index |= ((line[p * planeBytes + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
                    row[x] = colour(index);
                }
            }
            // No resolution is read from the file, so PixelsPerMetre keeps TLoadedImage's default.
            TLoadedImage img;
            img.Pixels = std::move(px);
            return img;
        }
        // Clamping to Size keeps Seek from failing when the last chunk's pad byte is missing.
        in.Seek(std::min(next, Size));
    }
}

Bytes EncodeIff(const PixelBuffer& Pixels, bool Compress)
{
    const int w = Pixels.width(), h = Pixels.height();
    // BMHD holds 16-bit sizes.
    if (w > 65535 || h > 65535)
        Fail("Image Too Large: " + std::to_string(w) + " x " + std::to_string(h));
    const TIndexed indexed = ReducePalette(Pixels);
    Writer o;
    o.Text("FORM");
    // The FORM size is a placeholder, patched once the whole file is written.
    o.Be32(0);
    o.Text("PBM ");
    o.Text("BMHD");
    // A 20-byte BMHD: size, origin 0,0, 8 planes, no mask, compression flag, pad, transparent
    // colour 255, aspect 1:1, then page size w x h.
    o.Be32(20);
    o.Be16(static_cast<unsigned>(w));
    o.Be16(static_cast<unsigned>(h));
    o.Be16(0);
    o.Be16(0);
    o.U8(8);
    o.U8(0);
    o.U8(Compress ? 1 : 0);
    o.U8(0);
    o.Be16(255);
    o.U8(1);
    o.U8(1);
    o.Be16(static_cast<unsigned>(w));
    o.Be16(static_cast<unsigned>(h));
    o.Text("CMAP");
    // The CMAP is always 256 triples, with slots past the palette written as black.
    o.Be32(768);
    for (int i = 0; i < 256; ++i) {
        const Pixel c = i < static_cast<int>(indexed.Palette.size()) ? indexed.Palette[i] : 0;
        o.U8(Red(c));
        o.U8(Green(c));
        o.U8(Blue(c));
    }
    o.Text("BODY");
    // The BODY size is patched after the rows are written, because packed rows vary in length.
    const std::size_t sizeAt = o.B.size();
    o.Be32(0);
    const std::size_t start = o.B.size();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = indexed.Index.data() + static_cast<std::size_t>(y) * w;
        // Each row is packed on its own, so runs never cross row boundaries.
        if (Compress)
            PackByteRun1(o, row, static_cast<std::size_t>(w));
        else
            o.Put(row, static_cast<std::size_t>(w));
    }
    const std::size_t bodySize = o.B.size() - start;
    o.PatchBe32(sizeAt, static_cast<std::uint32_t>(bodySize));
    // The pad byte is excluded from the BODY size but included in the FORM size below.
    if (bodySize & 1)
        o.U8(0);
    // The FORM size excludes its own 8-byte id and size header.
    o.PatchBe32(4, static_cast<std::uint32_t>(o.B.size() - 8));
    return o.B;
}

} // namespace atov::image
