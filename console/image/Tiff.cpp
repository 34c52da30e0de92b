// TIFF through libtiff over the file's bytes. The header and the first
// directory are checked here first so that unsupported files fail with our
// own texts; libtiff then decodes the strips (none, LZW, PackBits, Deflate,
// with the horizontal predictor) and our rows are converted from them.
// Written as one strip of 8-bit RGB, PackBits when compressed, with the
// GeoTIFF tags when asked.
#include "console/image/Codec.h"

#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace atov::image {

namespace {

// GeoTIFF tag numbers, registered by ExtendTags so libtiff reads and writes them as custom fields.
constexpr ttag_t kPixelScale = 33550, kTiePoints = 33922, kKeyDirectory = 34735, kDoubleParams = 34736,
                 kAsciiParams = 34737;
constexpr const char* kSoftware = "ATOV-IDE";

// The extender that was installed before ExtendTags, kept so it is still called.
TIFFExtendProc g_parentExtender = nullptr;

// libtiff calls this for each handle it opens; it merges the five GeoTIFF fields. The four arrays
// use TIFF_VARIABLE2 and are therefore passed with a 32-bit count, while the ASCII field is passed
// as a plain string.
void ExtendTags(TIFF* tif)
{
    static const TIFFFieldInfo geo[] = {
        {kPixelScale, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScale")},
        {kTiePoints, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepoint")},
        {kKeyDirectory, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
        {kDoubleParams, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParams")},
        {kAsciiParams, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoASCIIParams")},
    };
    TIFFMergeFieldInfo(tif, geo, sizeof geo / sizeof geo[0]);
    if (g_parentExtender)
        g_parentExtender(tif);
}

// Runs once per process, guarded by call_once. It installs the tag extender and removes the global
// handlers, so messages reach only the per-handle handlers set in Open.
void SetUpLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_parentExtender = TIFFSetTagExtender(ExtendTags);
        // Nothing of libtiff's reaches standard error; every handle has its own handlers.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// The client handle that libtiff's I/O callbacks receive. For reading, data and size describe the
// input; for writing, out grows, and read, seek and size then work on out instead. shortRead marks
// a read that ran past the end, and error and module keep the first error.
struct MemFile {
    const unsigned char* data = nullptr;  // reading
    std::size_t size = 0;
    Bytes* out = nullptr;                 // writing
    std::size_t pos = 0;
    bool shortRead = false;
    std::string error;
    std::string module;
};

// Copies up to n bytes from pos. Near or past the end it returns fewer bytes, possibly 0, and sets
// shortRead, which DecodeTiff reports as truncation.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<MemFile*>(h);
    const std::size_t size = f->out ? f->out->size() : f->size;
    const unsigned char* data = f->out ? f->out->data() : f->data;
    if (n < 0)
        return -1;
    std::size_t k = static_cast<std::size_t>(n);
    if (f->pos >= size)
        k = 0;
    else
        k = std::min(k, size - f->pos);
    if (k < static_cast<std::size_t>(n))
        f->shortRead = true;
    if (k)
        std::memcpy(buf, data + f->pos, k);
    f->pos += k;
    return static_cast<tmsize_t>(k);
}

// Writes at pos and grows the vector when needed. A gap left by seeking beyond the end is
// zero-filled by resize.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<MemFile*>(h);
    if (!f->out || n < 0)
        return -1;
    const std::size_t end = f->pos + static_cast<std::size_t>(n);
    if (end > f->out->size())
        f->out->resize(end);
    std::memcpy(f->out->data() + f->pos, buf, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}

// A negative target fails with -1. A target beyond the end is accepted; reads there return 0
// bytes, and writes there extend the output.
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemFile*>(h);
    const std::size_t size = f->out ? f->out->size() : f->size;
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(f->pos)
                                                                  : static_cast<long long>(size);
    const long long to = base + static_cast<long long>(off);
    if (to < 0)
        return static_cast<toff_t>(-1);
    f->pos = static_cast<std::size_t>(to);
    return static_cast<toff_t>(to);
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h)
{
    auto* f = static_cast<MemFile*>(h);
    return f->out ? f->out->size() : f->size;
}
// Returning 0 means no mapping is offered, so all reads go through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Only the first error is kept, formatted and cut to 511 characters, so later follow-on errors do
// not hide the cause.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    auto* f = static_cast<MemFile*>(user);
    if (f && f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text;
        f->module = module ? module : "";
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the TIFF when it leaves scope, including when Fail throws.
struct Handle {
    TIFF* tif = nullptr;
    ~Handle()
    {
        if (tif)
            TIFFClose(tif);
    }
};

// Every handle gets its own error and warning handlers bound to file, and no single libtiff
// allocation may exceed kMaxPixels * 8 bytes. The options object can be freed as soon as the
// handle is open.
TIFF* Open(MemFile& file, const char* mode)
{
    SetUpLibrary();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxPixels) * 8);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &file);
    TIFF* tif = TIFFClientOpenExt("image", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                  MemUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

// The first directory's numbers, read without libtiff.
struct Directory {
    std::uint32_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, planar = 1;
    std::size_t badExtraSamples = 0;  // offset of a tag 338 entry that is not SHORT, or 0
};

// Parses the header and the first directory directly, with every read bounds-checked by u16 or
// u32. Each 12-byte entry holds a tag, a type, a count and a value or offset. Only SHORT (3) and
// LONG (4) entries are used, and only their first value. For example, BitsPerSample 8,8,8 is SHORT
// with count 3, so its 6 bytes lie at the offset and 8 is read.
Directory ReadDirectory(const unsigned char* Data, std::size_t Size)
{
    const auto invalid = [] { Fail("Invalid TIF File"); };
    if (Size < 8)
        invalid();
    // "MM" marks big-endian data and "II" little-endian.
    const bool big = Data[0] == 'M' && Data[1] == 'M';
    if (!big && !(Data[0] == 'I' && Data[1] == 'I'))
        invalid();
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > Size)
            invalid();
        return big ? (Data[at] << 8) | Data[at + 1] : Data[at] | (Data[at + 1] << 8);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > Size)
            invalid();
        return big ? (std::uint32_t(Data[at]) << 24) | (Data[at + 1] << 16) | (Data[at + 2] << 8) | Data[at + 3]
                   : Data[at] | (Data[at + 1] << 8) | (Data[at + 2] << 16) | (std::uint32_t(Data[at + 3]) << 24);
    };
    if (u16(2) != 42)
        invalid();
    const std::uint32_t ifd = u32(4);
    if (ifd < 8)
        invalid();
    const std::uint32_t n = u16(ifd);
    // The sum is formed in 64 bits, so a large offset or entry count cannot wrap past the check.
    if (static_cast<std::size_t>(ifd) + 2 + 12ull * n > Size)
        invalid();
    Directory d;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t e = ifd + 2 + 12ull * i;
        const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        if (tag == 338 && type != 3)
            d.badExtraSamples = e;
        if (count == 0 || (type != 3 && type != 4))
            continue;
        const std::size_t size = type == 3 ? 2 : 4;
        // A value is stored inline when it fits in the entry's 4-byte field; otherwise that field
        // is an offset.
        const std::size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
        const std::uint32_t v = type == 3 ? u16(at) : u32(at);
        switch (tag) {
        case 256: d.width = v; break;
        case 257: d.height = v; break;
        case 258: d.bits = v; break;
        case 259: d.compression = v; break;
        case 277: d.samples = v; break;
        case 284: d.planar = v; break;
        default: break;
        }
    }
    return d;
}

// Copies a counted custom array. A missing field, a null pointer or a count of 2^20 or more gives
// an empty vector.
template <class T>
std::vector<T> GetArray(TIFF* tif, ttag_t tag)
{
    std::uint32_t count = 0;
    T* values = nullptr;
    if (TIFFGetField(tif, tag, &count, &values) && values && count < (1u << 20))
        return std::vector<T>(values, values + count);
    return {};
}

} // namespace

TLoadedImage DecodeTiff(const unsigned char* Data, std::size_t Size)
{
    const Directory dir = ReadDirectory(Data, Size);
    const std::uint32_t bits = dir.bits, spp = dir.samples;
    const std::uint64_t bpp = static_cast<std::uint64_t>(bits) * spp;
    // One sample of 1 to 8 or 16 bits is accepted, or 8-bit samples with 2 to 4 per pixel. For
    // example, 16-bit RGB is refused as "Unsupported Bits/Pixel: 48".
    const bool supported = (spp == 1 && ((bits >= 1 && bits <= 8) || bits == 16)) ||
                           (bits == 8 && spp >= 2 && spp <= 4);
    if (!supported)
        Fail("Unsupported Bits/Pixel: " + std::to_string(bpp));
    if (dir.width == 0 || dir.height == 0)
        Fail("Width or Height is Zero");
    CheckSize(dir.width, dir.height);
    const std::uint32_t c = dir.compression;
    if (c != 1 && c != 5 && c != 8 && c != 32946 && c != 32773)
        Fail("Unsupported Compression = " + std::to_string(c));
    if (dir.planar != 1)
        Fail("Unsupported Planar Configuration = " + std::to_string(dir.planar));

    // Some writers store tag 338 as ASCII; libtiff refuses the whole file for
    // it, so a copy with that entry renamed to an unknown private tag is read.
    Bytes patched;
    if (dir.badExtraSamples) {
        patched.assign(Data, Data + Size);
        const bool big = Data[0] == 'M';
        // The two tag bytes are written in the file's byte order to make 0xFDE8.
        patched[dir.badExtraSamples + (big ? 0 : 1)] = 0xFD;
        patched[dir.badExtraSamples + (big ? 1 : 0)] = 0xE8;  // 65000
        Data = patched.data();
    }
    MemFile file;
    file.data = Data;
    file.size = Size;
    Handle h;
    // A short read takes priority because it explains most other failures. LZW read errors get
    // their own text; otherwise libtiff's first message is used.
    auto libraryFail = [&](bool reading) {
        if (file.shortRead)
            Truncated();
        if (reading && c == 5)
            Fail("Invalid LZW Code: " + file.error);
        Fail("TIFF: " + (file.error.empty() ? std::string("cannot read the file") : file.error));
    };
    // "m" stops libtiff from using MemMap.
    h.tif = Open(file, "rm");
    if (!h.tif)
        libraryFail(false);
    TIFF* tif = h.tif;
    std::uint32_t w = 0, ht = 0;
    std::uint16_t lbits = 0, lspp = 0, photometric = 1, planar = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ht);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &lbits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &lspp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // A missing photometric tag is taken as 1, where zero is black.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = 1;
    // libtiff reads the same directory; anything that differs is a damaged file.
    if (w != dir.width || ht != dir.height || lbits != bits || lspp != spp || planar != 1)
        Fail("Invalid TIF File");
    if (TIFFIsTiled(tif))
        Fail("TIFF: tiled images are not supported");
    // Photometric 6 is YCbCr and 8 is CIELab.
    if (photometric == 6 || photometric == 8 || photometric > 32000)
        Fail("Unsupported Photometric = " + std::to_string(photometric));

    // Palette: grey by default, the colour map's high bytes for photometric 3.
    const unsigned levels = bits <= 8 ? (1u << bits) : 0;
    std::vector<Pixel> palette(levels);
    for (unsigned i = 0; i < levels; ++i) {
        unsigned v = levels > 1 ? i * 255 / (levels - 1) : 0;
        if (photometric == 0)
            v = 255 - v;  // white is zero
        palette[i] = Rgb(v, v, v);
    }
    std::uint16_t *mr = nullptr, *mg = nullptr, *mb = nullptr;
    if (photometric == 3 && levels && TIFFGetField(tif, TIFFTAG_COLORMAP, &mr, &mg, &mb) && mr && mg && mb)
        for (unsigned i = 0; i < levels; ++i)
            palette[i] = Rgb(mr[i] >> 8, mg[i] >> 8, mb[i] >> 8);

    const tmsize_t lineSize = TIFFScanlineSize(tif);
    // A line must hold w * bpp bits rounded up to bytes; 10 pixels at 1 bit need 2 bytes.
    const std::uint64_t need = (static_cast<std::uint64_t>(w) * bpp + 7) / 8;
    if (lineSize <= 0 || static_cast<std::uint64_t>(lineSize) < need)
        Fail("Invalid TIF File");
    std::vector<unsigned char> line(static_cast<std::size_t>(lineSize));
    PixelBuffer px = NewImage(w, ht);
    for (std::uint32_t y = 0; y < ht; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
            libraryFail(true);
        Pixel* row = px.row(static_cast<int>(y));
        const unsigned char* p = line.data();
        for (std::uint32_t x = 0; x < w; ++x) {
            if (spp == 1 && bits <= 8) {
                // Samples are packed from the high bit down and may straddle two bytes.
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                const std::size_t at = static_cast<std::size_t>(bit >> 3);
                unsigned window = static_cast<unsigned>(p[at]) << 8;
                // The second byte is read only when it lies inside the line; otherwise the
                // window's low byte stays zero.
                if (at + 1 < line.size())
                    window |= p[at + 1];
                const unsigned v = (window >> (16 - bits - (bit & 7))) & (levels - 1);
                row[x] = palette[v];
            } else if (spp == 1) {  // 16-bit grey, 5 bits a channel
                std::uint16_t v;
                std::memcpy(&v, p + 2 * x, 2);
                // Only the top 5 bits are kept and then widened like a 5-bit channel, so 0xFFFF
                // becomes 31 and then 255.
                const unsigned g = v >> 11;
                row[x] = Rgb((g << 3) | (g >> 2), (g << 3) | (g >> 2), (g << 3) | (g >> 2));
            } else if (spp == 2) {
                // Two samples are grey and alpha.
                row[x] = Rgb(p[2 * x], p[2 * x], p[2 * x], p[2 * x + 1]);
            } else if (spp == 3) {
                row[x] = Rgb(p[3 * x], p[3 * x + 1], p[3 * x + 2]);
            } else if (photometric == 5) {
                const unsigned* q = nullptr;
                (void)q;
                // Each colour is 255 minus the ink plus black, capped at 255. C = 100 and K = 50
                // give red 105.
                const unsigned k = p[4 * x + 3];
                row[x] = Rgb(255 - std::min(255u, p[4 * x] + k), 255 - std::min(255u, p[4 * x + 1] + k),
                             255 - std::min(255u, p[4 * x + 2] + k));
            } else {
                // Four samples are read as R, G, B, A.
                row[x] = Rgb(p[4 * x], p[4 * x + 1], p[4 * x + 2], p[4 * x + 3]);
            }
        }
    }

    TLoadedImage img;
    float xres = 0;
    std::uint16_t unit = 2;
    // Only the X resolution is used. Unit 3 (centimetre) is multiplied by 100, unit 1 is taken as
    // pixels per metre as it stands, and inches use kInchesPerMetre. Results outside 1 to 10^7 are
    // dropped.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && std::isfinite(xres) && xres > 0 && xres < 1e6f) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        const double ppm = unit == 3 ? xres * 100.0 : unit == 1 ? xres : xres * kInchesPerMetre;
        if (ppm >= 1 && ppm < 1e7)
            img.PixelsPerMetre = static_cast<int>(std::lround(ppm));
    }
    img.GeoTiff.PixelScale = GetArray<double>(tif, kPixelScale);
    img.GeoTiff.TiePoints = GetArray<double>(tif, kTiePoints);
    img.GeoTiff.KeyDirectory = GetArray<std::uint16_t>(tif, kKeyDirectory);
    img.GeoTiff.DoubleParams = GetArray<double>(tif, kDoubleParams);
    char* ascii = nullptr;
    if (TIFFGetField(tif, kAsciiParams, &ascii) && ascii)
        img.GeoTiff.AsciiParams.assign(ascii, strnlen(ascii, 1 << 16));
    img.Pixels = std::move(px);
    return img;
}

Bytes EncodeTiff(const PixelBuffer& Pixels, int PixelsPerMetre, bool Compress, const TGeoTiff* GeoTiff)
{
    const std::uint32_t w = static_cast<std::uint32_t>(Pixels.width()), h = static_cast<std::uint32_t>(Pixels.height());
    Bytes out;
    MemFile file;
    file.out = &out;
    Handle handle;
    handle.tif = Open(file, "w");
    auto fail = [&] { Fail("TIFF: " + (file.error.empty() ? std::string("cannot write the file") : file.error)); };
    if (!handle.tif)
        fail();
    TIFF* tif = handle.tif;
    // The resolution is stored as dpi together with RESUNIT_INCH.
    const float dpi = static_cast<float>(PpmToDpi(PixelsPerMetre));
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, Compress ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    // The whole image is one strip, filled from a w * h * 3 byte buffer.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, kSoftware);
    // Only non-empty arrays are written. Counts are passed as 32-bit values, as the TIFF_VARIABLE2
    // registration in ExtendTags requires.
    if (GeoTiff && !GeoTiff->empty()) {
        const TGeoTiff& g = *GeoTiff;
        if (!g.PixelScale.empty())
            TIFFSetField(tif, kPixelScale, static_cast<std::uint32_t>(g.PixelScale.size()), g.PixelScale.data());
        if (!g.TiePoints.empty())
            TIFFSetField(tif, kTiePoints, static_cast<std::uint32_t>(g.TiePoints.size()), g.TiePoints.data());
        if (!g.KeyDirectory.empty())
            TIFFSetField(tif, kKeyDirectory, static_cast<std::uint32_t>(g.KeyDirectory.size()), g.KeyDirectory.data());
        if (!g.DoubleParams.empty())
            TIFFSetField(tif, kDoubleParams, static_cast<std::uint32_t>(g.DoubleParams.size()), g.DoubleParams.data());
        if (!g.AsciiParams.empty())
            TIFFSetField(tif, kAsciiParams, g.AsciiParams.c_str());
    }
    std::vector<unsigned char> strip(static_cast<std::size_t>(w) * h * 3);
    unsigned char* o = strip.data();
    for (std::uint32_t y = 0; y < h; ++y) {
        const Pixel* row = Pixels.row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            *o++ = static_cast<unsigned char>(Red(row[x]));
            *o++ = static_cast<unsigned char>(Green(row[x]));
            *o++ = static_cast<unsigned char>(Blue(row[x]));
        }
    }
    if (TIFFWriteEncodedStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
        fail();
    if (!TIFFWriteDirectory(tif))
        fail();
    // Closing writes the directory through MemWrite. Clearing the pointer keeps Handle from
    // closing it again, and errors raised while closing are caught by checking file.error
    // afterwards.
    TIFFClose(tif);
    handle.tif = nullptr;
    if (!file.error.empty())
        fail();
    return out;
}

} // namespace atov::image
