#pragma once
// Pixel buffers to and from the RGBA bytes GL takes: 4 bytes per pixel
// (R, G, B, A), rows bottom-up.
#include "console/PixelBuffer.h"

#include <cstdint>
#include <vector>

namespace atov::scene3d {

std::vector<std::uint8_t> PixelBufferToRGBA(const PixelBuffer& buffer);
// rgba must hold width * height * 4 bytes.
PixelBuffer RGBAToPixelBuffer(const std::uint8_t* rgba, int width, int height);

} // namespace atov::scene3d
