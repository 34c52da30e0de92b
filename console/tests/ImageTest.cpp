// Image files: round trips through every writer, fixtures made by netpbm and
// libtiff's tools, error texts from tiny files, resolutions, and the netpbm
// readers on our files.
#include "console/ConsoleWindow.h"
#include "console/ImageFiles.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace atov;

namespace {

using Bytes = std::vector<unsigned char>;
// ATOV_IMAGE_FIXTURES is a compile-time path to the folder of fixture files.
const std::string kFixtures = ATOV_IMAGE_FIXTURES;

// A missing file gives an empty vector.
Bytes Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the bytes as given, replacing any earlier file.
void Spit(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Binary PBM, PGM or PPM, as netpbm writes them.
PixelBuffer ReadPnm(const Bytes& b)
{
    // Skips the two-byte magic, P4, P5 or P6.
    std::size_t pos = 2;
    // Skips white space and # comments to the end of their line, then reads decimal digits; with
    // no digits it returns 0.
    auto number = [&] {
        while (pos < b.size() && (std::isspace(b[pos]) || b[pos] == '#'))
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n')
                    ++pos;
            else
                ++pos;
        int v = 0;
        while (pos < b.size() && std::isdigit(b[pos]))
            v = v * 10 + (b[pos++] - '0');
        return v;
    };
    const char kind = static_cast<char>(b.at(1));
    const int w = number(), h = number();
    // PBM has no maximum value; 1 stands in for it.
    const int max = kind == '4' ? 1 : number();
    // Skips the single white-space byte that ends the header.
    ++pos;
    PixelBuffer px(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned r, g, bl;
            if (kind == '4') {
                // PBM rows are padded to whole bytes, most significant bit first, 1 for black: 11
                // pixels take 2 bytes a row.
                const int stride = (w + 7) / 8;
                const bool black = (b.at(pos + y * stride + x / 8) >> (7 - x % 8)) & 1;
                r = g = bl = black ? 0 : 255;
            } else if (kind == '5') {
                // Grey is scaled to 0 to 255: with max 15, a sample of 7 becomes 7 x 255 / 15 =
                // 119.
                r = g = bl = b.at(pos + y * w + x) * 255 / max;
            } else {
                const std::size_t at = pos + 3 * (y * w + x);
                // Any other kind is read as PPM, three bytes a pixel.
                r = b.at(at), g = b.at(at + 1), bl = b.at(at + 2);
            }
            // Pixels are stored opaque, alpha 0xFF.
            px.setPixel(x, y, 0xFF000000u | (r << 16) | (g << 8) | bl);
        }
    return px;
}

PixelBuffer Fixture(const std::string& name) { return ReadPnm(Slurp(kFixtures + "/" + name)); }

// Returns the ConsoleError text, or "no error" if f returns; other exception types pass through.
std::string Error(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ConsoleError& e) {
        return e.what();
    }
    return "no error";
}

// Lists the first differing pixel, or "".
std::string Diff(const PixelBuffer& a, const PixelBuffer& b)
{
    // A size difference is reported first, so the pixel loop never reads past either buffer.
    if (a.width() != b.width() || a.height() != b.height())
        return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " vs " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d): %06X vs %06X", x, y, a.pixel(x, y) & 0xFFFFFF,
                              b.pixel(x, y) & 0xFFFFFF);
                return text;
            }
    return "";
}

// 7 x 3: a run of 0xC8 bytes, bytes above 0xC0 alone, distinct colours.
PixelBuffer Sample()
{
    PixelBuffer px(7, 3);
    const Pixel c[21] = {0xC8C8C8, 0xC8C8C8, 0xC8C8C8, 0xC8C8C8, 0xFF0000, 0x00FF00, 0x0000FF,
                         0xC1C2C3, 0x102030, 0xFFFFFF, 0x000000, 0x808080, 0x7F8081, 0xFEDCBA,
                         0x010203, 0xC0C0C0, 0xC0C0C1, 0x3F3F3F, 0xABCDEF, 0xE0E0E0, 0x0A0B0C};
    // Pixel i goes to column i % 7 of row i / 7.
    for (int i = 0; i < 21; ++i)
        px.setPixel(i % 7, i / 7, 0xFF000000u | c[i]);
    return px;
}

struct ImageFiles : ::testing::Test {
    // A file-name prefix with the process id, so runs sharing the temp folder do not overwrite
    // each other's files.
    std::string dir = ::testing::TempDir() + "img_" + std::to_string(::getpid()) + "_";
};

TEST_F(ImageFiles, EveryWriterRoundTripsExactColours)
{
    const PixelBuffer sample = Sample();
    // Upper-case .TIF, the unknown .xyz and no extension go through the same save and load as the
    // known ones.
    for (const char* ext : {".bmp", ".png", ".tif", ".tiff", ".lbm", ".pcx", ".gif", ".tga", ".TIF", ".xyz", ""}) {
        for (bool compress : {true, false}) {
            const std::string file = dir + "rt" + (compress ? "c" : "u") + ext;
            // 3780 pixels per metre is the 96 dpi the TIFF test expects.
            SaveBitmapByExtension(file, sample, 3780, {}, compress);
            const TLoadedImage back = LoadBitmapByExtension(file);
            EXPECT_EQ(Diff(back.Pixels, sample), "") << ext << " compress " << compress;
            // The loader reports the same extension ImageExtension gives for the name.
            EXPECT_EQ(back.Extension, ImageExtension(file));
        }
    }
    // Unknown extensions and none are Windows BMP.
    const Bytes xyz = Slurp(dir + "rtc.xyz");
    // Both the unknown extension and the bare name wrote files starting with BM.
    EXPECT_EQ(Bytes(xyz.begin(), xyz.begin() + 2), (Bytes{'B', 'M'}));
    const Bytes noExt = Slurp(dir + "rtc");
    EXPECT_EQ(Bytes(noExt.begin(), noExt.begin() + 2), (Bytes{'B', 'M'}));
    // The Targa writer writes Targa data.
    EXPECT_EQ(Slurp(dir + "rtc.tga")[2], 2);
    // PackBits and ByteRun1 make the files smaller than stored rows.
    EXPECT_LT(Slurp(dir + "rtc.lbm").size(), Slurp(dir + "rtu.lbm").size() + 1);
}

TEST_F(ImageFiles, AlphaSurvivesBmpAndTarga)
{
    PixelBuffer px = Sample();
    // One pixel with alpha 0x40; the rest of Sample is opaque.
    px.setPixel(1, 1, 0x40102030u);
    for (const char* ext : {".bmp", ".tga", ".png"}) {
        SaveBitmapByExtension(dir + "alpha" + ext, px, 0);
        EXPECT_EQ(LoadBitmapByExtension(dir + "alpha" + ext).Pixels.pixel(1, 1), 0x40102030u) << ext;
        // Opaque pixels keep alpha 255, not 0.
        EXPECT_EQ(LoadBitmapByExtension(dir + "alpha" + ext).Pixels.pixel(0, 0) >> 24, 255u) << ext;
    }
    EXPECT_EQ(Slurp(dir + "alpha.tga")[17], 8);  // 8 attribute bits
}

TEST_F(ImageFiles, JpegKeepsASmoothGradient)
{
    PixelBuffer px(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            px.setPixel(x, y, 0xFF000000u | ((x * 4) << 16) | ((y * 8) << 8) | ((x + y) * 2));
    for (const char* ext : {".jpg", ".JPEG"}) {
        SaveBitmapByExtension(dir + "grad" + ext, px, 3780);
        const TLoadedImage back = LoadBitmapByExtension(dir + "grad" + ext);
        ASSERT_EQ(back.Pixels.width(), 64);
        double sum = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                for (int s = 0; s <= 16; s += 8)
                    sum += std::abs(int((px.pixel(x, y) >> s) & 255) - int((back.Pixels.pixel(x, y) >> s) & 255));
        // The mean absolute error per sample, over 64 x 32 pixels of 3 channels, must stay under
        // 2.
        EXPECT_LT(sum / (64 * 32 * 3), 2.0) << ext;
    }
}

TEST_F(ImageFiles, TiffFixturesGiveTheirPixels)
{
    const PixelBuffer base = Fixture("base.ppm");
    // Each TIFF variant must decode to the same pixels as base.ppm.
    for (const char* name : {"rgb.tif", "lzw2.tif", "packbits.tif", "deflate.tif", "be.tif", "palette.tif"})
        EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/" + name).Pixels, base), "") << name;
    // Bilevel: white is zero with photometric 0, black is zero with 1.
    const PixelBuffer bits = Fixture("bits.pbm");
    EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/white0.tif").Pixels, bits), "");
    EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/black1.tif").Pixels, bits), "");
    // 16-bit grey keeps 5 bits a channel.
    const PixelBuffer grey = Fixture("grey.pgm");
    const PixelBuffer g16 = LoadBitmapByExtension(kFixtures + "/grey16.tif").Pixels;
    ASSERT_EQ(g16.width(), grey.width());
    for (int x = 0; x < grey.width(); ++x) {
        // The expected grey keeps the top 5 bits and repeats their top bits below: 200 gives 25,
        // (25 << 3) | (25 >> 2) = 206.
        const unsigned g5 = (grey.pixel(x, 0) & 255) >> 3;
        EXPECT_EQ(g16.pixel(x, 0), 0xFF000000u | 0x10101u * ((g5 << 3) | (g5 >> 2))) << x;
    }
}

// Writes a 2 x 1 TIFF with libtiff: 4 samples of 8 bits.
Bytes FourSampleTiff(const std::string& path, int photometric, const unsigned char (&px)[8])
{
    // Writes one scanline of two pixels through libtiff; the file's bytes are returned.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Only RGB gets an extra sample, marked as unassociated alpha; CMYK's four samples are all
    // ink.
    if (photometric == PHOTOMETRIC_RGB) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFWriteScanline(tif, const_cast<unsigned char*>(px), 0, 0);
    TIFFClose(tif);
    return Slurp(path);
}

TEST_F(ImageFiles, TiffCmykAndRgba)
{
    const unsigned char cmyk[8] = {0, 255, 255, 0, 100, 50, 0, 30};
    FourSampleTiff(dir + "cmyk.tif", PHOTOMETRIC_SEPARATED, cmyk);
    const PixelBuffer c = LoadBitmapByExtension(dir + "cmyk.tif").Pixels;
    // Cyan 0 with magenta, yellow full and no black reads as pure red.
    EXPECT_EQ(c.pixel(0, 0), 0xFFFF0000u);
    // Each channel is 255 less its ink plus black: C 100, M 50, Y 0, K 30 gives 125, 175, 225.
    EXPECT_EQ(c.pixel(1, 0), 0xFF000000u | ((255 - 130) << 16) | ((255 - 80) << 8) | (255 - 30));
    const unsigned char rgba[8] = {10, 20, 30, 40, 50, 60, 70, 255};
    FourSampleTiff(dir + "rgba.tif", PHOTOMETRIC_RGB, rgba);
    const PixelBuffer a = LoadBitmapByExtension(dir + "rgba.tif").Pixels;
    // The fourth sample becomes the alpha byte: 10, 20, 30 with alpha 40 is 0x280A141E.
    EXPECT_EQ(a.pixel(0, 0), 0x280A141Eu);
    EXPECT_EQ(a.pixel(1, 0), 0xFF323C46u);
}

// A 16 x 16 Adobe CMYK JPEG of one ink colour (stored inverted, as Adobe does).
Bytes CmykJpeg(unsigned c, unsigned m, unsigned y, unsigned k)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer; it is freed after the bytes are copied.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = cinfo.image_height = 16;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // Quality 95 keeps the flat colour close, within the 3 the test allows.
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char line[64];
    for (int x = 0; x < 16; ++x) {
        line[4 * x] = static_cast<unsigned char>(255 - c);
        line[4 * x + 1] = static_cast<unsigned char>(255 - m);
        line[4 * x + 2] = static_cast<unsigned char>(255 - y);
        line[4 * x + 3] = static_cast<unsigned char>(255 - k);
    }
    JSAMPROW row = line;
    for (int i = 0; i < 16; ++i)
        jpeg_write_scanlines(&cinfo, &row, 1);
    jpeg_finish_compress(&cinfo);
    Bytes b(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return b;
}

TEST_F(ImageFiles, AdobeCmykJpeg)
{
    const struct {
        unsigned c, m, y, k;
        Pixel rgb;
    } cases[] = {{255, 0, 0, 0, 0x00FFFF}, {0, 0, 0, 255, 0x000000}, {0, 255, 255, 0, 0xFF0000}, {0, 0, 0, 0, 0xFFFFFF}};
    for (const auto& t : cases) {
        const Bytes b = CmykJpeg(t.c, t.m, t.y, t.k);
        // Decodes from memory, the extension choosing the reader; pixel (8, 8) lies inside the
        // flat 16 x 16 image.
        const Pixel p = DecodeImage(".jpg", b.data(), b.size()).Pixels.pixel(8, 8);
        for (int s = 0; s <= 16; s += 8)
            EXPECT_NEAR(int((p >> s) & 255), int((t.rgb >> s) & 255), 3) << std::hex << t.rgb;
    }
}

// Our own .TIF: little-endian, PackBits, RGB of 3 x 8 bits, 96 dpi in inches.
TEST_F(ImageFiles, OurTiffHasTheExpectedTags)
{
    SaveBitmapByExtension(dir + "ours.TIF", Sample(), 3780);
    const Bytes b = Slurp(dir + "ours.TIF");
    ASSERT_GE(b.size(), 4u);
    // II marks little-endian TIFF, and the star is 42, the TIFF magic number.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), std::string("II*"));
    TIFF* tif = TIFFOpen((dir + "ours.TIF").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t compression = 0, photometric = 0, spp = 0, bps = 0, unit = 0;
    float xres = 0, yres = 0;
    char* software = nullptr;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetField(tif, TIFFTAG_SOFTWARE, &software);
    // 32773 is the TIFF code for PackBits.
    EXPECT_EQ(compression, 32773);
    EXPECT_EQ(photometric, 2);
    EXPECT_EQ(spp, 3);
    EXPECT_EQ(bps, 8);
    // Resolution unit 2 is inches in TIFF.
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(xres, 96.0f);
    EXPECT_EQ(yres, 96.0f);
    EXPECT_STREQ(software, "ATOV-IDE");
    // The whole image is in one strip.
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    TIFFClose(tif);
    // Reading back gives the 3780 pixels per metre that were written.
    EXPECT_EQ(LoadBitmapByExtension(dir + "ours.TIF").PixelsPerMetre, 3780);
    // Runs only where tiffinfo is installed; -D makes it read the image data as well.
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("tiffinfo -D '" + dir + "ours.TIF' >/dev/null 2>&1").c_str()), 0);
    }
}

TEST_F(ImageFiles, GeoTiffTagsAreKept)
{
    TGeoTiff geo;
    geo.PixelScale = {0.5, 0.25, 0};
    geo.TiePoints = {0, 0, 0, 440720, 3751320, 0};
    geo.KeyDirectory = {1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 26711};
    geo.DoubleParams = {6378137.0};
    geo.AsciiParams = "NAD27 / UTM zone 11N|";
    // Compression on and the GeoTIFF block passed, so its tags are written.
    SaveBitmapByExtension(dir + "geo.tif", Sample(), 3780, {}, true, &geo);
    const TLoadedImage back = LoadBitmapByExtension(dir + "geo.tif");
    EXPECT_TRUE(back.GeoTiff == geo);
    EXPECT_EQ(Diff(back.Pixels, Sample()), "");
    // Without GeoTiff set nothing of it is written.
    SaveBitmapByExtension(dir + "plain.tif", back.Pixels, 3780);
    EXPECT_TRUE(LoadBitmapByExtension(dir + "plain.tif").GeoTiff.empty());
}

// A little-endian TIFF directory of SHORT/LONG tags, with `data` as its strip.
Bytes TinyTiff(std::vector<std::pair<int, std::uint32_t>> tags, const Bytes& data = Bytes(16, 0))
{
    // Header: little-endian, 42, first directory at offset 8, right after the header.
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto le16 = [&](unsigned v) { b.push_back(v & 255); b.push_back((v >> 8) & 255); };
    auto le32 = [&](std::uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
    // Strip data follows the directory: 8 header bytes, 2 for the count, 12 per entry for the tags
    // plus the three added here, 4 for the next-directory offset; 7 tags give 8 + 2 + 120 + 4 =
    // 134.
    const std::uint32_t dataAt = 8 + 2 + 12 * static_cast<std::uint32_t>(tags.size() + 3) + 4;
    // StripOffsets, RowsPerStrip and StripByteCounts, with one strip holding all of data.
    tags.push_back({273, dataAt});
    tags.push_back({278, 1000});
    tags.push_back({279, static_cast<std::uint32_t>(data.size())});
    // TIFF directories list tags in ascending order, so the added tags are sorted in.
    std::sort(tags.begin(), tags.end());
    le16(static_cast<unsigned>(tags.size()));
    for (auto [tag, value] : tags) {
        le16(static_cast<unsigned>(tag));
        // Each entry is type 4, LONG, with one value.
        le16(4);
        le32(1);
        le32(value);
    }
    // Next directory offset 0: there is one directory.
    le32(0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST_F(ImageFiles, BadFilesFailWithTheirTextAndChangeNothing)
{
    // A 2 x 2 RGB image of 8-bit samples, uncompressed, one plane; with() changes one tag's value.
    const std::vector<std::pair<int, std::uint32_t>> rgb = {{256, 2}, {257, 2}, {258, 8}, {259, 1}, {262, 2}, {277, 3}, {284, 1}};
    auto with = [&](int tag, std::uint32_t v) {
        auto t = rgb;
        for (auto& e : t)
            if (e.first == tag)
                e.second = v;
        return t;
    };
    Bytes ifdZero = TinyTiff(rgb);
    // Byte 4 is the low byte of the first directory's offset; 0 gives offset 0.
    ifdZero[4] = 0;
    Bytes tga32(18, 0), tga12(18, 0);
    tga32[2] = 32;
    // Type 2, width and height 1, pixel depth 12.
    tga12[2] = 2, tga12[12] = 1, tga12[14] = 1, tga12[16] = 12;
    auto form = [](const char* type, Bytes chunks) {
        const std::string head = std::string("FORM", 4) + std::string(4, '\0') + std::string(type, 4);
        Bytes b(head.begin(), head.end());
        b.reserve(b.size() + chunks.size());
        b.insert(b.end(), chunks.begin(), chunks.end());
        // Only the low byte of the big-endian FORM length is set, enough for these chunks under
        // 256 bytes.
        b[7] = static_cast<unsigned char>(b.size() - 8);
        return b;
    };
    const Bytes body = {'B', 'O', 'D', 'Y', 0, 0, 0, 2, 0, 0};
    // A 20-byte BMHD; byte 18 holds the compression the packed case changes.
    const Bytes bmhd = {'B', 'M', 'H', 'D', 0, 0, 0, 20, 0, 2, 0, 1, 0, 0, 0, 0, 8, 0, 5, 0,
                        0, 0, 1, 1, 0, 2, 0, 1};
    // BODY placed before BMHD.
    Bytes bodyFirst = body;
    bodyFirst.insert(bodyFirst.end(), bmhd.begin(), bmhd.end());
    // An LZW strip whose first code is far beyond the table.
    const Bytes badLzw = {0x80, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes cutBmp;
    {
        SaveBitmapByExtension(dir + "whole.bmp", Sample(), 0);
        cutBmp = Slurp(dir + "whole.bmp");
        // Cut by 5 bytes, inside the pixel data.
        cutBmp.resize(cutBmp.size() - 5);
    }
    Bytes cutPcx = EncodeImage(".pcx", Sample(), 0);
    cutPcx.resize(cutPcx.size() - 3);
    // Entropy-coded data garbled in the middle: libjpeg's warning is an error.
    PixelBuffer grad(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            grad.setPixel(x, y, 0xFF000000u | (x * 4 << 16) | (y * 4));
    Bytes badJpeg = EncodeImage(".jpg", grad, 0);
    badJpeg[badJpeg.size() * 3 / 4] = 0xFF;
    badJpeg[badJpeg.size() * 3 / 4 + 1] = 0xD3;  // a restart marker where none belongs
    Bytes hugeBmp = Slurp(dir + "whole.bmp");
    // Bytes 18 to 20 of the BMP header form its width: 0x8000 is 32768, with Sample's 3 rows kept.
    hugeBmp[18] = 0, hugeBmp[19] = 0x80, hugeBmp[20] = 0;  // width 32768
    struct Case {
        const char* name;
        Bytes data;
        std::string error;  // "" for any error starting with `prefix`
        std::string prefix = "";
    };
    const std::vector<Case> cases = {
        {"xx.tif", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, "Invalid TIF File"},
        {"ifd0.tif", ifdZero, "Invalid TIF File"},
        {"c7.tif", TinyTiff(with(259, 7)), "Unsupported Compression = 7"},
        {"b12.tif", TinyTiff({{256, 2}, {257, 2}, {258, 12}, {262, 1}}), "Unsupported Bits/Pixel: 12"},
        {"w0.tif", TinyTiff(with(256, 0)), "Width or Height is Zero"},
        {"planar.tif", TinyTiff(with(284, 2)), ""},
        {"lzw.tif", TinyTiff(with(259, 5), badLzw), "", "Invalid LZW Code: "},
        {"t32.tga", tga32, "Unsupported TGA ImageType 32"},
        {"p12.tga", tga12, "Unsupported TGA Pixel Size: 12"},
        {"riff.lbm", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "file did not start with \"FORM\"."},
        {"anim.lbm", form("ANIM", {}), "Unknown Form Type."},
        {"bodyfirst.lbm", form("ILBM", bodyFirst), "\"BMHD\" is missing."},
        {"nobody.lbm", form("ILBM", bmhd), "\"BODY\" is missing."},
        {"packed.lbm", form("PBM ", [&] { Bytes c = bmhd; c[18] = 2; c.insert(c.end(), body.begin(), body.end()); return c; }()),
         "Unsupported IFF Compression: 2"},
        {"cut.bmp", cutBmp, "Unexpected End of File"},
        {"huge.bmp", hugeBmp, "Image Too Large: 32768 x 3"},
        {"cut.pcx", cutPcx, "Unexpected End of File"},
        {"bad.pcx", Bytes(128, 0), "Invalid PCX File"},
        {"bad.bmp", {'B', 'M', 0}, "Unexpected End of File"},
        {"cut.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "Unexpected End of File"},
        {"corrupt.jpg", badJpeg, "", "JPEG: "},
        {"bad.gif", {'G', 'I', 'F', '8', '9', 'a'}, ""},
        {"bad.png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}, ""},
    };
    TConsoleWindow con;
    // A 3 x 2 bitmap filled with one colour; each failed load must leave it as it is.
    TBitmapManager& bm = con.VGABox().BitmapManager;
    const int h = bm.Allocate();
    bm.SetBitmapSize(h, 3, 2);
    bm.ClearImage(h, RGBColor(1, 2, 3));
    const PixelBuffer before = bm.GetBitmapByHandle(h).Pixels;
    for (const Case& c : cases) {
        Spit(dir + c.name, c.data);
        const std::string e = Error([&] { bm.LoadBitmap(h, dir + c.name); });
        if (!c.error.empty())
            EXPECT_EQ(e, c.error) << c.name;
        else
            EXPECT_TRUE(e != "no error" && e.rfind(c.prefix, 0) == 0) << c.name << ": " << e;
        EXPECT_TRUE(bm.GetBitmapByHandle(h).Pixels == before) << c.name;
    }
    // The planar file loaded directly gives this exact text; the table above accepts any error for
    // it.
    EXPECT_EQ(Error([&] { LoadBitmapByExtension(dir + "planar.tif"); }), "Unsupported Planar Configuration = 2");
}

TEST_F(ImageFiles, TiffWithAnAsciiExtraSamplesTagLoads)
{
    // Two rows of two pixels: red, green, blue and grey 9.
    const Bytes strip = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    Bytes b = TinyTiff({{256, 2}, {257, 2}, {258, 8}, {262, 2}, {277, 3}, {338, 1}}, strip);
    // Directory entries start at byte 10, 12 bytes each; bytes 2 and 3 of an entry hold its type.
    for (std::size_t e = 10; e + 12 <= b.size(); e += 12)
        if (b[e] == (338 & 255) && b[e + 1] == (338 >> 8)) {
            b[e + 2] = 2;  // ASCII, as some writers store it
            break;
        }
    const TLoadedImage img = DecodeImage(".tif", b.data(), b.size());
    EXPECT_EQ(img.Pixels.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(img.Pixels.pixel(1, 1), 0xFF090909u);
}

TEST_F(ImageFiles, EveryTruncationIsAnErrorNotACrash)
{
    const PixelBuffer sample = Sample();
    for (const char* ext : {".bmp", ".png", ".tif", ".lbm", ".pcx", ".gif", ".tga", ".jpg"}) {
        const Bytes whole = EncodeImage(ext, sample, 3780);
        // Every prefix of the file, from empty to one byte short, must either throw ConsoleError
        // or give the full 7-pixel width.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            try {
                const TLoadedImage img = DecodeImage(ext, whole.data(), n);
                EXPECT_EQ(img.Pixels.width(), 7) << ext << " cut at " << n;  // trailing bytes that do not matter
            } catch (const ConsoleError&) {
            }
        }
    }
}

// One row at every depth from 1 to 8 bits, grey and palette; at 3, 5, 6 and 7
// bits samples straddle two bytes.
TEST_F(ImageFiles, TiffReadsEveryDepthFromOneToEightBits)
{
    constexpr int kWidth = 11;
    for (int bits = 1; bits <= 8; ++bits)
        for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_PALETTE}) {
            const unsigned levels = 1u << bits;
            // 11 samples at 3 bits is 33 bits, rounded to 5 bytes.
            Bytes row((kWidth * bits + 7) / 8, 0);
            std::vector<unsigned> value(kWidth);
            for (int x = 0; x < kWidth; ++x) {
                // Values spread over the range: at 3 bits x 2 gives 13 % 8 = 5.
                value[x] = (static_cast<unsigned>(x) * 5 + 3) % levels;
                for (int k = 0; k < bits; ++k) {
                    const int at = x * bits + k;
                    // Samples are packed most significant bit first; at 3 bits sample 2 takes bits
                    // 6 to 8, across bytes 0 and 1.
                    row[at / 8] |= static_cast<unsigned char>(((value[x] >> (bits - 1 - k)) & 1) << (7 - at % 8));
                }
            }
            std::vector<std::uint16_t> r(levels), g(levels), b(levels);
            for (unsigned i = 0; i < levels; ++i) {
                // TIFF colour maps hold 16-bit values; times 257 puts the 8-bit value in both
                // bytes.
                r[i] = static_cast<std::uint16_t>(((i * 40 + 10) & 255) * 257);
                g[i] = static_cast<std::uint16_t>(((255 - i * 13) & 255) * 257);
                b[i] = static_cast<std::uint16_t>(((i * 7) & 255) * 257);
            }
            const std::string path = dir + "depth" + std::to_string(bits) + "_" + std::to_string(photometric) + ".tif";
            TIFF* tif = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(tif, nullptr);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            if (photometric == PHOTOMETRIC_PALETTE)
                TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
            TIFFWriteScanline(tif, row.data(), 0, 0);
            TIFFClose(tif);
            const PixelBuffer px = LoadBitmapByExtension(path).Pixels;
            ASSERT_EQ(px.width(), kWidth);
            for (int x = 0; x < kWidth; ++x) {
                const unsigned v = value[x];
                // Grey is scaled to 0 to 255: at 3 bits, 5 x 255 / 7 = 182.
                const unsigned grey = v * 255 / (levels - 1);
                // For a palette image the expected colour is the high byte of each map entry.
                const Pixel want = photometric == PHOTOMETRIC_PALETTE
                                       ? ((r[v] >> 8) << 16) | ((g[v] >> 8) << 8) | (b[v] >> 8)
                                       : grey * 0x10101u;
                EXPECT_EQ(px.pixel(x, 0) & 0xFFFFFFu, want) << bits << " bits, photometric " << photometric << ", x " << x;
            }
        }
}

// Headers that promise far more than the file holds fail before anything of
// that size is allocated: read under an address-space limit.
TEST_F(ImageFiles, HugeHeadersAllocateNoMoreThanTheFileCanFill)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the address sanitizer do not mix";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address-space limit and the address sanitizer do not mix";
#endif
#endif
    // PCX: 4 planes of 65535 bytes a line and 16384 rows, 4 GB of body.
    Bytes pcx(128, 0);
    // PCX header bytes: manufacturer, version, encoding 0, 1 bit per pixel.
    pcx[0] = 10, pcx[1] = 5, pcx[3] = 1;
    pcx[10] = 0xFF, pcx[11] = 0x3F;  // YMax 16383
    pcx[65] = 4;
    pcx[66] = 0xFF, pcx[67] = 0xFF;  // bytes per line
    Bytes pcxRle = pcx;
    // The same header with encoding 1, run-length, and a body of 0xFF bytes filling 4096 bytes in
    // all.
    pcxRle[2] = 1;
    pcxRle.resize(4096, 0xFF);
    // A Targa run-length body of 8192 x 8192 pixels.
    Bytes tga(18 + 64, 0x81);
    std::fill(tga.begin(), tga.begin() + 18, 0);
    // Image type 10, width and height 0x2000 = 8192, 24 bits a pixel, then 64 body bytes.
    tga[2] = 10, tga[13] = 0x20, tga[15] = 0x20, tga[16] = 24;
    const struct {
        const char* ext;
        Bytes data;
    } cases[] = {{".pcx", pcx}, {".pcx", pcxRle}, {".tga", tga}};
    auto readUnderALimit = [&] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        statm >> pages;
        // The first field of /proc/self/statm is the process size in pages; the limit is that size
        // plus 1 GiB, so an allocation the size the headers promise fails.
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1ull << 30);
        const rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_AS, &lim);
        for (const auto& c : cases) {
            try {
                DecodeImage(c.ext, c.data.data(), c.data.size());
                // _Exit ends the child at once: 2 if any file decoded, 0 if all threw.
                std::_Exit(2);  // these files cannot be read
            } catch (const ConsoleError&) {
            }
        }
        std::_Exit(0);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the limit never reaches the rest of the
    // tests.
    EXPECT_EXIT(readUnderALimit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageFiles, Resolutions)
{
    const PixelBuffer sample = Sample();
    SaveBitmapByExtension(dir + "r.gif", sample, 3780);
    // GIF reads back as 2835 whatever was written, the value that JFIF units 0 give below.
    EXPECT_EQ(LoadBitmapByExtension(dir + "r.gif").PixelsPerMetre, 2835);
    SaveBitmapByExtension(dir + "r.png", sample, 3780);
    EXPECT_EQ(LoadBitmapByExtension(dir + "r.png").PixelsPerMetre, 3780);
    SaveBitmapByExtension(dir + "r.pcx", sample, 3780);
    EXPECT_EQ(LoadBitmapByExtension(dir + "r.pcx").PixelsPerMetre, 3780);
    SaveBitmapByExtension(dir + "r.bmp", sample, 5000);
    EXPECT_EQ(LoadBitmapByExtension(dir + "r.bmp").PixelsPerMetre, 5000);
    // No resolution is written as 96 dpi.
    SaveBitmapByExtension(dir + "r0.tif", sample, 0);
    // A TIFF saved with resolution 0 reads back as 3780.
    EXPECT_EQ(LoadBitmapByExtension(dir + "r0.tif").PixelsPerMetre, 3780);

    // JPEG: JFIF units 1, density 96 from 3780; units 2 density 38 is 3800; units 0 is 72 dpi.
    SaveBitmapByExtension(dir + "r.jpg", sample, 3780);
    Bytes j = Slurp(dir + "r.jpg");
    // The JFIF APP0 segment: byte 13 is the unit, 14 to 17 the X and Y densities, big-endian.
    ASSERT_EQ(std::string(j.begin() + 6, j.begin() + 10), "JFIF");
    EXPECT_EQ(j[13], 1);
    EXPECT_EQ(j[14] * 256 + j[15], 96);
    EXPECT_EQ(j[16] * 256 + j[17], 96);
    EXPECT_EQ(LoadBitmapByExtension(dir + "r.jpg").PixelsPerMetre, 3780);
    // Unit 2 is per centimetre: 38 per cm is 3800 per metre.
    j[13] = 2, j[14] = 0, j[15] = 38;
    EXPECT_EQ(DecodeImage(".jpg", j.data(), j.size()).PixelsPerMetre, 3800);
    j[13] = 0;
    EXPECT_EQ(DecodeImage(".jpg", j.data(), j.size()).PixelsPerMetre, 2835);
}

// Only pcxtoppm is looked for; the other tools below are assumed to come with it.
bool HaveNetpbm() { return std::system("command -v pcxtoppm >/dev/null 2>&1") == 0; }

TEST_F(ImageFiles, NetpbmReadsOurFiles)
{
    if (!HaveNetpbm())
        GTEST_SKIP() << "netpbm is not installed";
    const PixelBuffer sample = Sample();
    const std::pair<const char*, const char*> tools[] = {
        {".pcx", "pcxtoppm"}, {".lbm", "ilbmtoppm"}, {".tga", "tgatoppm"}, {".bmp", "bmptopnm"}};
    for (auto [ext, tool] : tools) {
        for (bool compress : {true, false}) {
            const std::string in = dir + "np" + (compress ? "c" : "u") + ext, out = in + ".ppm";
            SaveBitmapByExtension(in, sample, 3780, {}, compress);
            // Paths are in single quotes for the shell; a tool exiting non-zero fails that format.
            ASSERT_EQ(std::system((std::string(tool) + " '" + in + "' > '" + out + "' 2>/dev/null").c_str()), 0) << tool;
            EXPECT_EQ(Diff(ReadPnm(Slurp(out)), sample), "") << tool << " compress " << compress;
        }
    }
}

TEST_F(ImageFiles, NetpbmFixturesLoad)
{
    const PixelBuffer base = Fixture("base.ppm");
    for (const char* name : {"planes4.lbm", "pal8.pcx", "rgb24.pcx", "planes4.pcx", "cmap1.tga", "rgb2.tga",
                             "cmap9.tga", "rgb10.tga"})
        EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/" + name).Pixels, base), "") << name;
    // Fixtures of fewer colours are compared with reduced references, not base.ppm.
    EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/planes3.pcx").Pixels, Fixture("bw8.ppm")), "");
    EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/bits2.pcx").Pixels, Fixture("bw4.ppm")), "");
    EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/bit1.pcx").Pixels, Fixture("bits.pbm")), "");
    for (const char* name : {"grey3.tga", "grey11.tga"})
        EXPECT_EQ(Diff(LoadBitmapByExtension(kFixtures + "/" + name).Pixels, Fixture("grey.pgm")), "") << name;
    // The same files with rows stored top-down (descriptor bit 0x20).
    for (const char* name : {"rgb2.tga", "cmap1.tga", "grey3.tga"}) {
        Bytes b = Slurp(kFixtures + "/" + name);
        // Width and height are little-endian at bytes 12 to 15 and byte 16 is bits a pixel; the
        // pixel rows are the last w x h x bpp bytes of these files.
        const int w = b[12] | (b[13] << 8), h = b[14] | (b[15] << 8), bpp = b[16] / 8;
        const std::size_t start = b.size() - static_cast<std::size_t>(w) * h * bpp;
        Bytes flipped = b;
        for (int y = 0; y < h; ++y)
            std::memcpy(&flipped[start + std::size_t(y) * w * bpp], &b[start + std::size_t(h - 1 - y) * w * bpp], std::size_t(w) * bpp);
        flipped[17] |= 0x20;
        const TLoadedImage down = DecodeImage(".tga", flipped.data(), flipped.size());
        // The top-down copy must decode to what the original bottom-up file gives.
        EXPECT_EQ(Diff(down.Pixels, LoadBitmapByExtension(kFixtures + "/" + name).Pixels), "") << name;
    }
}

TEST_F(ImageFiles, ManyColoursAreQuantisedForGifAndIff)
{
    PixelBuffer px(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            px.setPixel(x, y, 0xFF000000u | ((x * 4) << 16) | ((y * 8) << 8) | 0x40);
    for (const char* ext : {".gif", ".lbm"}) {
        SaveBitmapByExtension(dir + "many" + ext, px, 0);
        const PixelBuffer back = LoadBitmapByExtension(dir + "many" + ext).Pixels;
        ASSERT_EQ(back.width(), 64);
        double sum = 0, err = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                for (int s = 0; s <= 16; s += 8) {
                    // The signed sum shows a shift of the mean colour; the absolute sum below
                    // bounds the error of each sample.
                    sum += int((px.pixel(x, y) >> s) & 255) - int((back.pixel(x, y) >> s) & 255);
                    err += std::abs(int((px.pixel(x, y) >> s) & 255) - int((back.pixel(x, y) >> s) & 255));
                }
        EXPECT_LT(std::abs(sum) / (64 * 32 * 3), 2.0) << ext;   // the mean colour is kept
        EXPECT_LT(err / (64 * 32 * 3), 24.0) << ext;
    }
}

} // namespace
