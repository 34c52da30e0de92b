/*
 * Compares a rendered PixelBuffer with a golden PNG read through libpng's simplified API.
 * CompareWithGolden loads the golden image with LoadPng and counts the pixels whose colour
 * channels differ by more than the tolerance. It fails when that count exceeds the allowed
 * fraction. Every failure writes the actual image beside the golden one, and a success deletes any
 * stale copy left from an earlier run.
 */
#include "GoldenCompare.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace atov::scene3d::golden {

bool LoadPng(const std::string& path, PixelBuffer& out)
{
    png_image image;
    // The simplified reader needs the struct zeroed, with its version set, before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    out = PixelBuffer(static_cast<int>(image.width), static_cast<int>(image.height));
    std::vector<std::uint32_t> px(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The decoded rows are packed at width×4 bytes each and are copied one at a time into
    // out.row(y).
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.row(y), &px[static_cast<std::size_t>(y) * image.width], image.width * 4);
    return true;
}

std::string CompareWithGolden(const PixelBuffer& actual, const std::string& goldenDir, const std::string& name,
                              int tolerance, double maxOffFraction)
{
    const std::string golden = goldenDir + "/" + name + ".png";
    const std::string actualPath = goldenDir + "/" + name + "-ACTUAL.png";
    // In update mode the golden image is overwritten and the comparison always passes.
    if (const char* u = std::getenv("SCENE3D_UPDATE_GOLDEN"); u && std::strcmp(u, "1") == 0) {
        SavePng(actual, golden);
        return {};
    }
    PixelBuffer expected;
    if (!LoadPng(golden, expected)) {
        SavePng(actual, actualPath);
        return "no golden image " + golden;
    }
    if (expected.width() != actual.width() || expected.height() != actual.height()) {
        SavePng(actual, actualPath);
        return "size differs from " + golden;
    }
    long off = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const Pixel a = actual.pixel(x, y), e = expected.pixel(x, y);
            // Only shifts 0, 8 and 16 are checked, which are the three colour bytes; the alpha
            // byte is ignored. The break makes a pixel count once, however many of its channels
            // are off.
            for (int s = 0; s < 24; s += 8)
                if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((e >> s) & 255)) > tolerance) {
                    ++off;
                    break;
                }
        }
    const long total = static_cast<long>(actual.width()) * actual.height();
    // With the default fraction, a 640×480 image (307200 pixels) passes with up to 1536 pixels off
    // (0.005 × 307200), because the test is strictly greater than.
    if (off > maxOffFraction * static_cast<double>(total)) {
        SavePng(actual, actualPath);
        return std::to_string(off) + " of " + std::to_string(total) + " pixels differ from " + golden;
    }
    // Removes a leftover ACTUAL image from an earlier failure.
    std::remove(actualPath.c_str());
    return {};
}

} // namespace atov::scene3d::golden
