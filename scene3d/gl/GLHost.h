#pragma once
// What the viewer needs from whatever holds its GL context.
#include "scene3d/gl/GLResources.h"

namespace atov::scene3d {

class IGLHost {
public:
    virtual ~IGLHost() = default;
    // Make the context current; false when there is no working context.
    virtual bool MakeCurrent() = 0;
    // Drawing area in logical pixels, and device pixels per logical pixel.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual double DevicePixelRatio() const { return 1.0; }
    // Draw again (now, or soon for a window).
    virtual void Repaint() = 0;
    // What this context built for the scene.
    virtual GLResources& Resources() = 0;
};

} // namespace atov::scene3d
