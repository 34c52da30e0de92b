// JPEG through libjpeg: grey, RGB and (Adobe) CMYK are read; written as RGB
// with quality 90 and the JFIF density in dots per inch. libjpeg's fatal
// errors and its corrupt-data warnings come back as a ConsoleError.
#include "console/image/Codec.h"

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace atov::image {

namespace {

constexpr int kQuality = 90;

// pub must stay the first member so that the jpeg_error_mgr pointer libjpeg passes back can be
// cast to the whole struct. text receives the formatted message for the caller.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// Formats the message, then jumps back to the caller's setjmp instead of returning to libjpeg. The
// caller's frame must therefore still be live.
void OnErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

// Warnings (level -1) mean corrupt data: fail rather than hand out grey rows.
void OnMessage(j_common_ptr cinfo, int level)
{
    // Level -1 is a warning; non-negative trace levels are ignored.
    if (level < 0)
        OnErrorExit(cinfo);
}

} // namespace

TLoadedImage DecodeJpeg(const unsigned char* Data, std::size_t Size)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnErrorExit;
    err.pub.emit_message = OnMessage;
    // Everything touched after setjmp that must survive the jump lives here.
    TLoadedImage* volatile result = new TLoadedImage;
    JSAMPLE* volatile line = nullptr;
    volatile int tooLarge = 0;
    // Reached through longjmp: libjpeg's state and the buffers are released before a C++ exception
    // leaves. A premature-end message becomes the shared truncation text.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete result;
        delete[] line;
        const std::string text = err.text;
        if (text.find("Premature end") != std::string::npos)
            throw ConsoleError("Unexpected End of File");
        throw ConsoleError("JPEG: " + text);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&cinfo, TRUE);
    const long long w = cinfo.image_width, h = cinfo.image_height;
    // Oversized or zero-sized images are only flagged here. The failure is raised after
    // jpeg_destroy_decompress, and no pixels are decoded.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels || w == 0 || h == 0) {
        tooLarge = 1;
    } else {
        const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        // YCCK is asked for as CMYK, one component as grey, and everything else as RGB.
        cinfo.out_color_space = cmyk ? JCS_CMYK : (cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB);
        jpeg_start_decompress(&cinfo);
        const int comps = cinfo.output_components;
        line = new JSAMPLE[static_cast<std::size_t>(w) * comps];
        result->Pixels.resize(static_cast<int>(w), static_cast<int>(h), 0xFF000000u);
        // Files with an Adobe marker store CMYK inverted.
        const bool inverted = cmyk && cinfo.saw_Adobe_marker;
        while (cinfo.output_scanline < cinfo.output_height) {
            const int y = static_cast<int>(cinfo.output_scanline);
            JSAMPROW rows[1] = {line};
            jpeg_read_scanlines(&cinfo, rows, 1);
            Pixel* row = result->Pixels.row(y);
            const JSAMPLE* p = line;
            for (int x = 0; x < w; ++x, p += comps) {
                if (comps == 1) {
                    row[x] = Rgb(p[0], p[0], p[0]);
                } else if (comps == 3) {
                    row[x] = Rgb(p[0], p[1], p[2]);
                } else {
                    // Adobe files store CMYK inverted: the value is 255 - ink.
                    unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
                    if (!inverted)
                        c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                    // Inverted c = 255 (no cyan) with k = 255 (no black) gives red 255.
                    // Non-inverted values are ink amounts, so they are flipped first.
                    row[x] = Rgb(c * k / 255, m * k / 255, yy * k / 255);
                }
            }
        }
        jpeg_finish_decompress(&cinfo);
        // Unit 1 is dots per inch and unit 2 is dots per centimetre, hence the factor of 100. Unit
        // 0 gives only an aspect ratio, so 72 dpi is used. Without JFIF, the default is kept.
        if (cinfo.saw_JFIF_marker && cinfo.X_density > 0) {
            if (cinfo.density_unit == 1)
                result->PixelsPerMetre = DpiToPpm(cinfo.X_density);
            else if (cinfo.density_unit == 2)
                result->PixelsPerMetre = cinfo.X_density * 100;
            else
                result->PixelsPerMetre = DpiToPpm(72);
        }
    }
    jpeg_destroy_decompress(&cinfo);
    delete[] line;
    // The image is moved out before the heap holder is freed.
    TLoadedImage img = std::move(*result);
    delete result;
    if (tooLarge)
        Fail("Image Too Large: " + std::to_string(w) + " x " + std::to_string(h));
    return img;
}

Bytes EncodeJpeg(const PixelBuffer& Pixels, int PixelsPerMetre)
{
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnErrorExit;
    err.pub.emit_message = OnMessage;
    // A volatile pointer so that the jump handler can still see the output buffer.
    unsigned char* volatile buffer = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPLE> line(static_cast<std::size_t>(Pixels.width()) * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw ConsoleError("JPEG: " + std::string(err.text));
    }
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    // libjpeg allocates and grows out itself, and size is valid once compression finishes.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(Pixels.width());
    cinfo.image_height = static_cast<JDIMENSION>(Pixels.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    // PpmToDpi turns 0 into 96. The result is clamped to the 16-bit JFIF density field.
    const int dpi = std::min(PpmToDpi(PixelsPerMetre), 65535);
    cinfo.X_density = static_cast<UINT16>(dpi);
    cinfo.Y_density = static_cast<UINT16>(dpi);
    jpeg_start_compress(&cinfo, TRUE);
    // Alpha is dropped, and each row is written as RGB triplets.
    while (cinfo.next_scanline < cinfo.image_height) {
        const Pixel* row = Pixels.row(static_cast<int>(cinfo.next_scanline));
        for (int x = 0; x < Pixels.width(); ++x) {
            line[3 * x] = static_cast<JSAMPLE>(Red(row[x]));
            line[3 * x + 1] = static_cast<JSAMPLE>(Green(row[x]));
            line[3 * x + 2] = static_cast<JSAMPLE>(Blue(row[x]));
        }
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    buffer = out;
    jpeg_finish_compress(&cinfo);
    buffer = out;
    // The bytes are copied out so that libjpeg's buffer can be freed.
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

} // namespace atov::image
