/*
 * Keeps a process-wide registry of callbacks that are told, by address, when a bitmap or 3D font
 * is destroyed, and implements the copying of bitmaps, object textures and cube maps. After
 * copying, each calls its change hook so Revision-based change checks see the new data. It also
 * derives texture coordinates for a vertex list in linear, cylindrical, spherical or toroidal
 * mode, and keeps TGL3DFont's Revision raised only when the font really changes.
 */
#include "scene3d/Texture.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace atov::scene3d {

namespace {
// The self pointer is handed back to fn and also identifies the entry for removal.
struct Listener {
    TResourceGoneListener fn;
    void* self;
};
std::vector<Listener>& listeners()
{
    static std::vector<Listener> l;
    return l;
}
// Objects of programs in several threads may go at once.
std::mutex& listenersLock()
{
    static std::mutex m;
    return m;
}
} // namespace

void NotifyResourceGone(const void* key)
{
    // Callbacks run while the non-recursive mutex is held, so a callback must not add or remove
    // listeners.
    const std::lock_guard<std::mutex> lock(listenersLock());
    for (const Listener& l : listeners())
        l.fn(l.self, key);
}

void AddResourceListener(TResourceGoneListener fn, void* self)
{
    const std::lock_guard<std::mutex> lock(listenersLock());
    listeners().push_back({fn, self});
}

void RemoveResourceListener(void* self)
{
    const std::lock_guard<std::mutex> lock(listenersLock());
    auto& l = listeners();
    // Removes every entry registered with this self pointer, however many there are.
    l.erase(std::remove_if(l.begin(), l.end(), [self](const Listener& x) { return x.self == self; }), l.end());
}

TGLBaseBitmap& TGLBaseBitmap::operator=(const TGLBaseBitmap& o)
{
    // A self-assignment neither copies nor raises Changed.
    if (this != &o) {
        FByteArray = o.FByteArray;
        FWidth = o.FWidth;
        FHeight = o.FHeight;
        FEnabled = o.FEnabled;
        Name = o.Name;
        Changed();
    }
    return *this;
}

// Listeners receive this object's address so they can drop whatever they keep for it.
TGLBaseBitmap::~TGLBaseBitmap() { NotifyResourceGone(this); }

// Sizes are not checked here; ImageValid checks them later.
void TGLBaseBitmap::SetImage(int width, int height, std::vector<std::uint8_t> rgba)
{
    FWidth = width;
    FHeight = height;
    FByteArray = std::move(rgba);
    Changed();
}

bool TGLBaseBitmap::ImageValid() const
{
    // Four bytes per pixel are expected, so 2 x 3 pixels need 24 bytes.
    return FWidth > 0 && FHeight > 0 &&
           FByteArray.size() == static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight) * 4;
}

std::uint64_t TGLCubeMap::Revision() const
{
    // A change to the map or to any of its six faces raises the sum.
    return FRevision + LeftMap.Revision + RightMap.Revision + TopMap.Revision + BottomMap.Revision +
           FrontMap.Revision + BackMap.Revision;
}

void TGLObjectTexture::Assign(const TGLObjectTexture& o)
{
    if (this == &o)
        return;
    // The base copy raises the image change; the cube map fields are copied one by one, followed
    // by a single Changed.
    TGLBaseBitmap::operator=(o);
    FManualTextureMap = o.FManualTextureMap;
    FScale = o.FScale;
    FOffset = o.FOffset;
    FRadius = o.FRadius;
    FYaw = o.FYaw;
    FPitch = o.FPitch;
    FRoll = o.FRoll;
    FTPlane = o.FTPlane;
    FSPlane = o.FSPlane;
    FHighlight = o.FHighlight;
    FBorderColor = o.FBorderColor;
    TextureMode = o.TextureMode;
    WrapMode = o.WrapMode;
    AutoTextureMap = o.AutoTextureMap;
    CubeMap.FSPlane = o.CubeMap.FSPlane;
    CubeMap.FTPlane = o.CubeMap.FTPlane;
    CubeMap.FRPlane = o.CubeMap.FRPlane;
    CubeMap.FMapMode = o.CubeMap.FMapMode;
    CubeMap.FScale = o.CubeMap.FScale;
    CubeMap.FOffset = o.CubeMap.FOffset;
    CubeMap.LeftMap = o.CubeMap.LeftMap;
    CubeMap.RightMap = o.CubeMap.RightMap;
    CubeMap.TopMap = o.CubeMap.TopMap;
    CubeMap.BottomMap = o.CubeMap.BottomMap;
    CubeMap.FrontMap = o.CubeMap.FrontMap;
    CubeMap.BackMap = o.CubeMap.BackMap;
    CubeMap.Changed();
    ParamsChanged();
}

std::vector<T2DVector> SetupTextureVertices(const TGLObjectTexture& tex, const std::vector<T3DVector>& vertices)
{
    constexpr double pi = 3.14159265358979323846;
    // Each coordinate is mapped as u = x * su - ou and v = y * sv - ov.
    const double su = tex.FScale.X, sv = tex.FScale.Y, ou = tex.FOffset.X, ov = tex.FOffset.Y;
    std::vector<T2DVector> uv(vertices.size());
    // With an identity rotation, su 2 and ou 0.5, vertex (1, 0, 0) gets u = 1.5 and v = -ov.
    if (tex.FManualTextureMap == mmLinear) {
        const TQuaternion q = EulerToQuat(-tex.FPitch, tex.FYaw, tex.FRoll);
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const T3DVector p = QuatRotate(q, vertices[i]);
            uv[i] = {p.X * su - ou, p.Y * sv - ov};
        }
        return uv;
    }
    const TQuaternion qp = EulerToQuat(-tex.FPitch, 0, 0);
    const TQuaternion qpy = EulerToQuat(-tex.FPitch, tex.FYaw, 0);
    // The remaining modes work per triangle; one or two leftover vertices keep (0, 0).
    for (std::size_t t = 0; t + 2 < vertices.size(); t += 3) {
        T3DVector r[3];
        int negative = 0;
        for (int k = 0; k < 3; ++k) {
            r[k] = QuatRotate(qp, vertices[t + k]);
            if (std::atan2(r[k].Y, r[k].X) < 0)
                ++negative;
        }
        const T3DVector c = (r[0] + r[1] + r[2]) / 3.0;
        // A triangle whose vertices lie on both sides of the atan2 sign change, with its centroid
        // beyond 90 degrees, spans the cut at ±180 degrees, so its positive angles move down by
        // one turn. With 170 and -170 degrees, u goes from 0.472 to -0.528, next to -0.472.
        const bool seam = negative != 0 && negative != 3 && std::abs(std::atan2(c.Y, c.X)) > pi / 2;
        for (int k = 0; k < 3; ++k) {
            T3DVector p = r[k];
            double u = 0, v = 0;
            switch (tex.FManualTextureMap) {
            case mmCylindrical: {
                // The seam test uses the pitch-only rotation, but the cylindrical coordinates use
                // pitch and yaw.
                p = QuatRotate(qpy, vertices[t + k]);
                double a = std::atan2(p.Y, p.X) / (2 * pi);
                if (seam && a > 0)
                    a -= 1;
                u = a * su - ou;
                v = p.Z * sv - ov;
                break;
            }
            case mmSpherical: {
                double a = std::atan2(p.Y, p.X) / (2 * pi);
                if (seam && a > 0)
                    a -= 1;
                u = a * su - ou;
                // For p = (0, 0, 1), atan2(1, 1) = pi / 4 gives v = sv / 4 - ov.
                v = std::atan2(p.Z, Length(p)) * sv / pi - ov;
                break;
            }
            case mmToroidal: {
                // The angle is shifted into 0..1, so the seam fold applies from 0.5 up.
                double a = (std::atan2(p.Y, p.X) + pi) / (2 * pi);
                if (seam && a >= 0.5)
                    a -= 1;
                u = a * su - ou;
                const double cl = Length(p);
                // d is the distance from the Z axis and e the distance from the ring radius
                // FRadius; the angle around the tube gives v in 0..sv before the offset.
                const double d = std::sqrt(std::max(0.0, cl * cl - p.Z * p.Z));
                const double e = tex.FRadius - d;
                v = sv / (2 * pi) * (std::atan2(p.Z, e) + pi) - ov;
                break;
            }
            // Any other mode leaves (0, 0).
            default:
                break;
            }
            uv[t + k] = {u, v};
        }
    }
    return uv;
}

TGL3DFont::~TGL3DFont() { NotifyResourceGone(this); }

void TGL3DFont::SetFont(const std::string& name, int size, unsigned style, TGLColor color, int charset)
{
    // A change of colour alone does not raise Revision.
    if (name != Name || size != Size || style != Style || charset != Charset)
        ++Revision;
    Name = name;
    Size = size;
    Style = style;
    Color = color;
    Charset = charset;
}

void TGL3DFont::SetFontDepth(double d)
{
    if (d != FFontDepth) {
        FFontDepth = d;
        ++Revision;
    }
}

void TGL3DFont::Assign(const TGL3DFont& o)
{
    if (this == &o)
        return;
    // Going through the setters raises Revision only when something differs.
    SetFont(o.Name, o.Size, o.Style, o.Color, o.Charset);
    SetFontDepth(o.FFontDepth);
}

} // namespace atov::scene3d
