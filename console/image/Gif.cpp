// GIF through giflib: the first image, at its offset on the logical screen
// over the background colour, interlaced or not; 72 dots per inch. Written
// with the palette reducer's colours.
#include "console/image/Codec.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>

namespace atov::image {

namespace {

struct Source {
    const unsigned char* data;
    std::size_t size, pos;
};

// A count smaller than n is how the end of the data reaches giflib. A negative request is treated
// as 0.
int ReadGif(GifFileType* gif, GifByteType* out, int n)
{
    auto* s = static_cast<Source*>(gif->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), s->size - s->pos);
    std::memcpy(out, s->data + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

// Appends to the Bytes handed to EGifOpen and always reports every byte as written.
int WriteGif(GifFileType* gif, const GifByteType* in, int n)
{
    static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), in, in + n);
    return n;
}

// Read failures become the same "Unexpected End of File" that the other readers raise. Other codes
// use giflib's text, or the bare number when giflib has none.
[[noreturn]] void GifFail(int code)
{
    if (code == D_GIF_ERR_READ_FAILED)
        Truncated();
    const char* text = GifErrorString(code);
    Fail(std::string("GIF: ") + (text ? text : "error " + std::to_string(code)));
}

// Lets the unique_ptr close the decoder on every exit, including the throws from Fail and GifFail;
// the close error is discarded.
struct Closer {
    void operator()(GifFileType* g) const
    {
        int e = 0;
        DGifCloseFile(g, &e);
    }
};

} // namespace

// Walks the records until the first image descriptor, keeping the transparent index from any
// graphics control extension seen before it. That image is then drawn onto a canvas the size of
// the logical screen.
TLoadedImage DecodeGif(const unsigned char* Data, std::size_t Size)
{
    Source src{Data, Size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&src, ReadGif, &error));
    if (!gif)
        GifFail(error);
    const long long sw = gif->SWidth, sh = gif->SHeight;
    // The logical screen size becomes the output size, so it is checked before NewImage allocates
    // it.
    if (sw <= 0 || sh <= 0)
        Fail("Width or Height is Zero");
    CheckSize(sw, sh);
    int transparent = -1;
    while (true) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            GifFail(gif->Error);
        if (record == TERMINATE_RECORD_TYPE)
            Fail("GIF: no image in the file");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR)
                GifFail(gif->Error);
            // In a graphics control block, ext[0] is the block length, bit 0 of ext[1] flags
            // transparency and ext[4] is the index. A later extension overrides an earlier one.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
                transparent = ext[4];
            // The remaining sub-blocks must be drained so that the next record type is read from
            // the right place.
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
                    GifFail(gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            GifFail(gif->Error);
        const GifImageDesc& d = gif->Image;
        const long long iw = d.Width, ih = d.Height;
        if (iw <= 0 || ih <= 0)
            Fail("Width or Height is Zero");
        CheckSize(iw, ih);
        // A local colour table takes precedence over the global one. Indexes that neither table
        // covers become opaque black.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        auto colour = [&](int i) -> Pixel {
            if (!map || i < 0 || i >= map->ColorCount)
                return 0xFF000000u;
            const GifColorType& c = map->Colors[i];
            return Rgb(c.Red, c.Green, c.Blue);
        };
        const Pixel background =
            gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount
                ? Rgb(gif->SColorMap->Colors[gif->SBackGroundColor].Red,
                      gif->SColorMap->Colors[gif->SBackGroundColor].Green,
                      gif->SColorMap->Colors[gif->SBackGroundColor].Blue)
                : 0xFF000000u;
        PixelBuffer px = NewImage(sw, sh);
        px.fill(background);
        std::vector<GifPixelType> line(static_cast<std::size_t>(iw));
        std::vector<int> order(static_cast<std::size_t>(ih));
        // An interlaced image stores its rows in four passes, and order maps the i-th stored line
        // to its row. With ih = 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        if (d.Interlace) {
            int k = 0;
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < ih; y += step[pass])
                    order[k++] = y;
        } else {
            for (int y = 0; y < ih; ++y)
                order[y] = y;
        }
        for (int i = 0; i < ih; ++i) {
            // Every line is read even when it is clipped below, so the decoder's position stays in
            // step with the image.
            if (DGifGetLine(gif.get(), line.data(), static_cast<int>(iw)) == GIF_ERROR)
                GifFail(gif->Error);
            const long long y = d.Top + order[i];
            if (y < 0 || y >= sh)
                continue;
            Pixel* row = px.row(static_cast<int>(y));
            for (long long x = 0; x < iw; ++x) {
                const long long sx = d.Left + x;
                // Transparent pixels leave the background showing. With no extension, transparent
                // stays -1, which no pixel byte equals.
                if (sx < sw && line[x] != transparent)
                    row[sx] = colour(line[x]);
            }
        }
        TLoadedImage img;
        img.Pixels = std::move(px);
        // GIF carries no resolution, so 72 dpi is assumed, which is 2835 pixels per metre.
        img.PixelsPerMetre = DpiToPpm(72);
        return img;
    }
}

Bytes EncodeGif(const PixelBuffer& Pixels)
{
    const int w = Pixels.width(), h = Pixels.height();
    // The screen and image descriptors hold 16-bit sizes.
    if (w > 65535 || h > 65535)
        Fail("Image Too Large: " + std::to_string(w) + " x " + std::to_string(h));
    const TIndexed indexed = ReducePalette(Pixels);
    // The colour table size must be a power of two, at least 2, with bits as its log2. For
    // example, 5 colours give size 8 and bits 3, and 1 colour gives size 2 and bits 1.
    int size = 2, bits = 1;
    while (size < static_cast<int>(indexed.Palette.size()))
        size *= 2, ++bits;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (!map)
        Fail("GIF: out of memory");
    for (int i = 0; i < size; ++i) {
        // Table slots beyond the reduced palette are filled with black.
        const Pixel c = i < static_cast<int>(indexed.Palette.size()) ? indexed.Palette[i] : 0;
        map->Colors[i] = GifColorType{static_cast<GifByteType>(Red(c)), static_cast<GifByteType>(Green(c)),
                                      static_cast<GifByteType>(Blue(c))};
    }
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteGif, &error);
    if (!gif) {
        GifFreeMapObject(map);
        GifFail(error);
    }
    // false keeps the version marker at GIF87a, since no extensions are written.
    EGifSetGifVersion(gif, false);
    // One global table and one full-size, non-interlaced image at 0,0 with no local table.
    bool ok = EGifPutScreenDesc(gif, w, h, bits, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_ERROR;
    // Each Index row is w bytes. The const_cast is needed only because giflib's signature is not
    // const, and the loop stops at the first failure.
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(indexed.Index.data() + static_cast<std::size_t>(y) * w), w) !=
             GIF_ERROR;
    // The error code is read before EGifCloseFile releases gif.
    const int code = gif->Error;
    GifFreeMapObject(map);
    int closeError = 0;
    const bool closed = EGifCloseFile(gif, &closeError) != GIF_ERROR;
    // The map and the file are released first, and a write failure is reported ahead of a close
    // failure.
    if (!ok)
        GifFail(code);
    if (!closed)
        GifFail(closeError);
    return out;
}

} // namespace atov::image
