#pragma once
// Screens against golden PNGs: at most `tolerance` per channel, and at most
// `maxOffFraction` of the pixels off. On a mismatch NAME-ACTUAL.png is written
// beside the golden file; with SCENE3D_UPDATE_GOLDEN=1 the golden is rewritten.
#include "console/PixelBuffer.h"

#include <string>

namespace atov::scene3d::golden {

// Empty when the buffer matches; otherwise what differs.
std::string CompareWithGolden(const PixelBuffer& actual, const std::string& goldenDir, const std::string& name,
                              int tolerance = 3, double maxOffFraction = 0.005);
bool LoadPng(const std::string& path, PixelBuffer& out);

} // namespace atov::scene3d::golden
