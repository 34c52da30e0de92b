#pragma once
// Texture, fog and 3D-font descriptors of the scene. No GL here: the renderer
// turns them into GL state, keyed by the object and its revision.
#include "scene3d/Math3D.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace atov::scene3d {

using TGLColor = std::uint32_t; // red 0..7, green 8..15, blue 16..23, alpha 24..31

// Called when a model object that owns GL data goes away, so that every live
// GL context can free what it built for it (when that context is next current).
void NotifyResourceGone(const void* key);
using TResourceGoneListener = void (*)(void* self, const void* key);
void AddResourceListener(TResourceGoneListener fn, void* self);
void RemoveResourceListener(void* self);

enum TTextureMode { tmAuto, tmManual, tmCubeMap };
enum TWrapMode { wmNone, wmClamp, wmRepeat, wmClampEdge, wmClampBorder, wmMirrorRepeat, wmMirrorClampEdge };
enum TAutoTextureMap { amObjectLinear, amEyeLinear, amSphereMap, amNormalMap, amReflectionMap };
enum TManualTextureMap { mmLinear, mmCylindrical, mmSpherical, mmToroidal };
enum TCubeMapMode { cmLinear, cmReflection };

using TPlane = std::array<float, 4>;

// An RGBA image (rows top-down, 4 bytes per pixel) with a change counter.
class TGLBaseBitmap {
public:
    TGLBaseBitmap() = default;
    TGLBaseBitmap(const TGLBaseBitmap& o) : FByteArray(o.FByteArray), FWidth(o.FWidth), FHeight(o.FHeight), FEnabled(o.FEnabled), Name(o.Name) {}
    TGLBaseBitmap& operator=(const TGLBaseBitmap& o);
    virtual ~TGLBaseBitmap();

    void SetImage(int width, int height, std::vector<std::uint8_t> rgba);
    void ClearImage() { SetImage(0, 0, {}); }
    // An image is usable when it is not empty and holds exactly W * H * 4 bytes.
    bool ImageValid() const;
    void Changed() { ++Revision; }

    std::vector<std::uint8_t> FByteArray;
    int FWidth = 0, FHeight = 0;
    bool FEnabled = false;
    std::string Name;
    std::uint64_t Revision = 1; // any change of the image counts up
};

class TGLCubeMap {
public:
    TPlane FSPlane{1, 0, 0, 0}, FTPlane{0, 1, 0, 0}, FRPlane{0, 0, 1, 0};
    TCubeMapMode FMapMode = cmLinear;
    T3DVector FScale{1, 1, 1}, FOffset{0, 0, 0};
    TGLBaseBitmap LeftMap, RightMap, TopMap, BottomMap, FrontMap, BackMap;
    // Sum of the faces' revisions and the plane changes.
    std::uint64_t Revision() const;
    void Changed() { ++FRevision; }
    std::uint64_t FRevision = 1;
};

class TGLObjectTexture : public TGLBaseBitmap {
public:
    TManualTextureMap FManualTextureMap = mmLinear;
    T2DVector FScale{1, 1}, FOffset{0, 0};
    double FRadius = 1, FYaw = 0, FPitch = 0, FRoll = 0;
    TPlane FTPlane{0, 1, 0, 0}, FSPlane{1, 0, 0, 0};
    bool FHighlight = false;
    TGLColor FBorderColor = 0xC0C0C0;
    std::vector<T2DVector> UVCoordinates; // manual mapping, one per vertex
    std::uint64_t UVRevision = 0;         // mesh revision the coordinates were made for (0: none)
    TTextureMode TextureMode = tmAuto;
    TWrapMode WrapMode = wmRepeat;
    TAutoTextureMap AutoTextureMap = amObjectLinear;
    TGLCubeMap CubeMap;

    void Assign(const TGLObjectTexture& o);
    // Mapping parameters changed: manual coordinates must be made again.
    void ParamsChanged() { UVRevision = 0; }
};

// Manual texture coordinates of a triangle list (three vertices per triangle).
std::vector<T2DVector> SetupTextureVertices(const TGLObjectTexture& tex, const std::vector<T3DVector>& vertices);

enum TFogMode { fmLinear, fmExponential, fmExponentialSquared };
enum TFogHint { fhFast, fhBest };

struct TGLFog {
    TFogMode FFogMode = fmExponentialSquared;
    bool FEnabled = false;
    double FStop = 1, FDensity = 0.1, FStart = 0;
    TGLColor FColor = 0xFFFFFF;
    TFogHint FHint = fhBest;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// The face a 3D string is extruded from.
class TGL3DFont {
public:
    std::string Name = "Arial";
    int Size = 16;
    int Charset = 1;
    unsigned Style = fsBold;
    TGLColor Color = 0xFF0000; // blue
    double FFontDepth = 0.2;
    std::uint64_t Revision = 1; // face, style or depth changed: glyphs are built again

    ~TGL3DFont();
    void SetFont(const std::string& name, int size, unsigned style, TGLColor color, int charset = 1);
    void SetFontDepth(double d);
    void Assign(const TGL3DFont& o);
};

} // namespace atov::scene3d
