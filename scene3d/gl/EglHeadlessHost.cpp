// Makes a GL context that needs no window, drawing into an offscreen framebuffer object;
// GL_GLEXT_PROTOTYPES makes glext.h declare the framebuffer entry points. The constructor goes
// through display, API, config, context and making it current, stops at the first failure with
// error_ set, and sets valid_ only when the framebuffer is complete. Render, ReadPixels and
// RendererName each make the context current again, which also rebinds the framebuffer object.
// DrawViewerIntoScreen builds a host for one call and copies its picture into a console screen
// buffer.
#define GL_GLEXT_PROTOTYPES 1
#include "scene3d/gl/EglHeadlessHost.h"

#include "scene3d/PixelConvert.h"
#include "scene3d/gl/DriverPin.h"
#include "scene3d/gl/GLRenderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

namespace atov::scene3d {

struct EglHeadlessHost::Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint fbo = 0, color = 0, depth = 0;
};

EglHeadlessHost::EglHeadlessHost(int width, int height)
    : egl_(std::make_unique<Egl>()), resources_(std::make_unique<GLResources>()), width_(width), height_(height)
{
    // eglGetPlatformDisplayEXT is an extension entry point and is looked up at run time; null
    // means the EGL library offers no platform displays.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) {
        error_ = "EGL has no platform displays";
        return;
    }
    egl_->display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (egl_->display == EGL_NO_DISPLAY || !eglInitialize(egl_->display, &major, &minor)) {
        error_ = "no surfaceless EGL display";
        // Reset so that the destructor does not call eglTerminate on a display that never
        // initialized.
        egl_->display = EGL_NO_DISPLAY;
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error_ = "EGL cannot bind desktop OpenGL";
        return;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A failed choice or a zero count passes a null config on to eglCreateContext, which then
    // fails below where that is not accepted.
    if (!eglChooseConfig(egl_->display, configAttribs, &config, 1, &count) || count < 1)
        config = nullptr; // EGL_KHR_no_config_context
    const EGLint ctxAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    egl_->context = eglCreateContext(egl_->display, config, EGL_NO_CONTEXT, ctxAttribs);
    if (egl_->context == EGL_NO_CONTEXT) {
        error_ = "no compatibility-profile GL context";
        return;
    }
    if (!eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context)) {
        error_ = "the GL context cannot be made current";
        return;
    }
    // Driver pinning needs a current context, and by now the driver libraries are loaded.
    PinGLDrivers();
    MakeFramebuffer();
    // MakeFramebuffer leaves the framebuffer object bound, so this status is that object's.
    valid_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!valid_)
        error_ = "incomplete framebuffer";
}

EglHeadlessHost::~EglHeadlessHost()
{
    if (egl_->context != EGL_NO_CONTEXT) {
        // GL objects can only be deleted with the context current; if that fails they go away with
        // the context.
        if (MakeCurrent()) {
            resources_->ReleaseAll();
            glDeleteFramebuffers(1, &egl_->fbo);
            glDeleteRenderbuffers(1, &egl_->color);
            glDeleteRenderbuffers(1, &egl_->depth);
        }
        eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(egl_->display, egl_->context);
    }
    if (egl_->display != EGL_NO_DISPLAY)
        eglTerminate(egl_->display);
}

void EglHeadlessHost::MakeFramebuffer()
{
    // Names are made only once; a Resize calls this again and only gives the existing
    // renderbuffers storage of the new size.
    if (!egl_->fbo) {
        glGenFramebuffers(1, &egl_->fbo);
        glGenRenderbuffers(1, &egl_->color);
        glGenRenderbuffers(1, &egl_->depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, egl_->fbo);
    // Storage is at least 1 by 1, so a zero or negative size still gives a complete framebuffer;
    // width_ and height_ keep the raw values and ReadPixels returns an empty buffer for them.
    const int w = std::max(1, width_), h = std::max(1, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, egl_->color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, egl_->color);
    glBindRenderbuffer(GL_RENDERBUFFER, egl_->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, egl_->depth);
    // Drawing and reading both use colour attachment 0, since the context has no window buffers to
    // fall back on.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
}

bool EglHeadlessHost::MakeCurrent()
{
    if (egl_->context == EGL_NO_CONTEXT)
        return false;
    if (!eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context))
        return false;
    // Binding here means any draw after MakeCurrent goes to the offscreen buffer, even if
    // something bound another framebuffer meanwhile.
    if (egl_->fbo)
        glBindFramebuffer(GL_FRAMEBUFFER, egl_->fbo);
    return true;
}

void EglHeadlessHost::Resize(int width, int height)
{
    width_ = width;
    height_ = height;
    // Before the framebuffer is complete only the stored size changes.
    if (valid_ && MakeCurrent())
        MakeFramebuffer();
}

PixelBuffer EglHeadlessHost::Render(TGLViewer& viewer)
{
    // On failure the caller still gets a blank buffer of the requested size, with negative sizes
    // counted as zero.
    if (!valid_ || !MakeCurrent())
        return PixelBuffer(std::max(0, width_), std::max(0, height_));
    // Logical and device sizes are the same, one device pixel per logical pixel, as
    // DevicePixelRatio defaults to 1.
    RenderAll(viewer, *resources_, {width_, height_, width_, height_});
    return ReadPixels();
}

PixelBuffer EglHeadlessHost::ReadPixels()
{
    if (!valid_ || width_ <= 0 || height_ <= 0 || !MakeCurrent())
        return PixelBuffer(std::max(0, width_), std::max(0, height_));
    // glFinish waits for all drawing to end before the pixels are read.
    glFinish();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    // Rows of 4-byte RGBA pixels never need padding at alignment 4, so the buffer is exactly width
    // times height times 4 bytes; width 3 gives 12-byte rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    PixelBuffer out = RGBAToPixelBuffer(rgba.data(), width_, height_);
    // Sets the top byte of every pixel to 0xFF, whatever the framebuffer held there after
    // blending.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            out.row(y)[x] |= 0xFF000000u;
    return out;
}

std::string EglHeadlessHost::RendererName()
{
    if (!valid_ || !MakeCurrent())
        return {};
    const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString may return null; the name is then empty.
    return s ? s : "";
}

bool DrawViewerIntoScreen(TGLViewer& viewer, PixelBuffer& screen, std::string& problem)
{
    // A hidden or empty viewer counts as success: nothing is drawn and no problem is reported.
    if (!viewer.FVisible || viewer.Width <= 0 || viewer.Height <= 0)
        return true;
    // Each call makes a new context sized to the viewer, so the display lists, textures and glyphs
    // in its resources are built again every time.
    EglHeadlessHost host(viewer.Width, viewer.Height);
    if (!host.Valid()) {
        problem = host.Error();
        return false;
    }
    const PixelBuffer shot = host.Render(viewer);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            screen.setPixel(viewer.Left + x, viewer.Top + y, shot.pixel(x, y));
    return true;
}

} // namespace atov::scene3d
