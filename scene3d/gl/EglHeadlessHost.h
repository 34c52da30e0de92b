#pragma once
// A GL context without a window or display: EGL on Mesa's surfaceless
// platform, a compatibility-profile context drawing into a framebuffer object
// (RGBA8 colour, 24-bit depth with 8-bit stencil) that is read back into a
// PixelBuffer. For tests and the command-line tool.
#include "console/PixelBuffer.h"
#include "scene3d/Viewer.h"
#include "scene3d/gl/GLHost.h"

#include <memory>
#include <string>

namespace atov::scene3d {

class EglHeadlessHost : public IGLHost {
public:
    EglHeadlessHost(int width, int height);
    ~EglHeadlessHost() override;

    // False (with a reason) when no context could be made.
    bool Valid() const { return valid_; }
    const std::string& Error() const { return error_; }

    bool MakeCurrent() override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Repaint() override {}
    GLResources& Resources() override { return *resources_; }

    // New size of the framebuffer.
    void Resize(int width, int height);
    // Draw the viewer and read the pixels back.
    PixelBuffer Render(TGLViewer& viewer);
    PixelBuffer ReadPixels();
    // The GL renderer's name (for messages).
    std::string RendererName();

private:
    void MakeFramebuffer();
    struct Egl;
    std::unique_ptr<Egl> egl_;
    std::unique_ptr<GLResources> resources_;
    int width_, height_;
    bool valid_ = false;
    std::string error_;
};

// Draw a shown viewer into `screen` at its place, as the console shows it.
// Nothing for a hidden or empty viewer; false with the reason when no GL
// context could be made.
bool DrawViewerIntoScreen(TGLViewer& viewer, PixelBuffer& screen, std::string& problem);

} // namespace atov::scene3d
