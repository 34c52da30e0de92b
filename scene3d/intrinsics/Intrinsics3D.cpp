#include "scene3d/intrinsics/Intrinsics3D.h"

#include "console/BitmapManager.h"
#include "console/ConsoleWindow.h"
#include "console/VGAWindow.h"
#include "platform/Errors.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/intrinsics/Intrinsics.h"
#include "scene3d/GLXml.h"
#include "scene3d/PixelConvert.h"
#include "platform/DosPath.h"

#include <set>

#include <cmath>

namespace atov::scene3d {

namespace {

TBitmapSource gBitmaps;
TFontSource gFonts;

TI2LDataBlock& Img()
{
    if (!I2LProgram)
        throw FatalRunError("No Program Loaded");
    return *I2LProgram;
}
std::string ReadString(std::int32_t addr) { return Img().GetDataString(addr, UseMSBStrings); }

[[noreturn]] void NotSupported() { throw Scene3DError("Object doesn't support this action."); }

TGLViewer& V() { return ConsoleViewer(); }

TGLObject* Obj(std::int32_t h)
{
    if (h == -1)
        return &V().BaseFrame;
    return GLObjects.Get(h);
}
TGLRenderer& Renderer(std::int32_t h)
{
    TGLObject* o = Obj(h);
    if (!o->IsRenderer())
        NotSupported();
    return static_cast<TGLRenderer&>(*o);
}
TGLMesh& Mesh(std::int32_t h)
{
    TGLObject* o = Obj(h);
    if (o->ObjType() != otMesh)
        NotSupported();
    return static_cast<TGLMesh&>(*o);
}
TGLLines& Lines(std::int32_t h)
{
    TGLObject* o = Obj(h);
    if (o->ObjType() != otLines)
        NotSupported();
    return static_cast<TGLLines&>(*o);
}
T3DVector PopVector()
{
    const double z = PopDouble(), y = PopDouble(), x = PopDouble();
    return {x, y, z};
}
std::uint32_t FaceAlpha(double transparency)
{
    return static_cast<std::uint32_t>(std::floor((100 - transparency) * 255 / 100)) & 255u;
}

void Enable3DViewer() { V().Enable3DViewer(PopStack() != 0); }

void Set3DWindow()
{
    const std::int32_t h = PopStack(), w = PopStack(), t = PopStack(), l = PopStack();
    V().Set3DWindow(l, t, w, h);
}

void Set3DRenderMode()
{
    const std::int32_t mode = PopStack(), item = PopStack();
    TGLRenderer& r = Renderer(PopStack());
    if (item == 0) {
        r.SetRenderMode(mode);
        V().FWireFrameLight = r.FRenderMode == rmWireFrame;
    } else if (item == 1) {
        r.FDoTwoSidedLighting = mode != 0;
        r.Change();
    }
}

void Add3DObject()
{
    const std::string name = ReadString(PopStack());
    const std::int32_t type = PopStack();
    TGLObject* parent = Obj(PopStack());
    if (parent->ObjType() != otFrame)
        throw Scene3DError("Parent Must Be Frame");
    TGLObjectList* list = static_cast<TGLFrame*>(parent)->ListOfType(type);
    if (!list)
        NotSupported();
    TGLObject* o = list->AddObject();
    o->FName = name;
    PushStack(GLObjects.Add(o));
}

void Delete3DObject()
{
    const std::int32_t h = PopStack();
    if (h == -1)
        return; // the base frame stays
    TGLObject* o = GLObjects.Get(h);
    GLObjects.RemoveAt(h);
    if (o->OwnerList)
        o->OwnerList->Remove(o);
}

void Position3DObject()
{
    const T3DVector p = PopVector();
    Obj(PopStack())->Position = p;
}

void Rotate3DObject()
{
    const double roll = PopDouble(), yaw = PopDouble(), pitch = PopDouble();
    TGLObject* o = Obj(PopStack());
    o->SetRotation(pitch, yaw, roll);
    o->PitchInc = pitch;
    o->YawInc = yaw;
    o->RollInc = roll;
}

void Add3DTriangle()
{
    const std::uint32_t c = static_cast<std::uint32_t>(PopStack());
    const T3DVector p3 = PopVector(), p2 = PopVector(), p1 = PopVector();
    Mesh(PopStack()).AddTriangle({p1, p2, p3}, c);
}

void Add3DRectangle()
{
    const std::uint32_t c = static_cast<std::uint32_t>(PopStack());
    const T3DVector p4 = PopVector(), p3 = PopVector(), p2 = PopVector(), p1 = PopVector();
    Mesh(PopStack()).AddRectangle(p1, p2, p3, p4, c);
}

void Add3DLine()
{
    const std::uint32_t c = static_cast<std::uint32_t>(PopStack());
    const std::int32_t width = PopStack();
    const T3DVector p2 = PopVector(), p1 = PopVector();
    Lines(PopStack()).AddLine({p1, p2}, c, width);
}

void Update3DViewer() { V().Repaint(); }

void Set3DNormals()
{
    const double crease = PopDouble();
    Mesh(PopStack()).SetAllNormals(true, crease);
}

void Clear3DData() { Obj(PopStack())->ClearData(); }

void Get3DViewerInfo()
{
    const std::int32_t i = PopStack();
    const double fps = std::min(V().FramesPerSec * 10, 2147483647.0);
    PushStack(i == 0 ? static_cast<std::int32_t>(fps) : 0);
}

void Set3DBackColor()
{
    V().FScreenColor = static_cast<std::uint32_t>(PopStack()) & 0xFFFFFFu;
}

void Reset3DTransforms() { Obj(PopStack())->ResetTransforms(); }

void Set3DAmbient() { V().Set3DAmbient(static_cast<std::uint32_t>(PopStack())); }

void Get3DCount()
{
    const std::int32_t index = PopStack();
    TGLObject* o = Obj(PopStack());
    std::int32_t n = 0;
    switch (o->ObjType()) {
    case otFrame:
        if (TGLObjectList* l = static_cast<TGLFrame*>(o)->ListOfType(index))
            n = l->Count();
        break;
    case otMesh: n = static_cast<TGLMesh*>(o)->TriangleCount(); break;
    case otLines: n = static_cast<TGLLines*>(o)->LineCount(); break;
    case otString3D: n = static_cast<std::int32_t>(static_cast<TGL3DString*>(o)->FText.size()); break;
    default: break;
    }
    PushStack(n);
}

void Set3DItemColor()
{
    const auto c3 = static_cast<std::uint32_t>(PopStack()), c2 = static_cast<std::uint32_t>(PopStack()),
               c1 = static_cast<std::uint32_t>(PopStack());
    const std::int32_t index = PopStack();
    TGLObject* o = Obj(PopStack());
    switch (o->ObjType()) {
    case otMesh: static_cast<TGLMesh*>(o)->SetFaceColors(index, c1, c2, c3); break;
    case otLines: {
        auto* l = static_cast<TGLLines*>(o);
        if (index < 0 || index >= l->LineCount())
            throw Scene3DError("Index out of range.");
        l->LineColor[static_cast<std::size_t>(index)] = c1;
        l->Change();
        break;
    }
    case otString3D: o->SetColor(c1); break;
    default: NotSupported();
    }
}

void RGBToColor()
{
    const std::int32_t a = PopStack(), b = PopStack(), g = PopStack(), r = PopStack();
    TColor c;
    if (r < 0) {
        TConsoleWindow* con = GlobalConsole;
        c = con ? con->VGABox().VGAIndexToColor(static_cast<std::uint32_t>(g)) : 0;
    } else {
        c = RGBColor(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(b));
    }
    PushStack(static_cast<std::int32_t>((c & 0xFFFFFFu) | (static_cast<std::uint32_t>(a) << 24)));
}

void Set3DLights()
{
    PopStack(); // the colour: not used
    const T3DVector p = PopVector();
    const std::int32_t mode = PopStack(), enable = PopStack(), index = PopStack();
    V().Set3DLights(index, enable != 0, mode, p.X, p.Y, p.Z);
}

void Set3DObjectColor()
{
    const auto c = static_cast<std::uint32_t>(PopStack());
    TGLObject* o = Obj(PopStack());
    if (!o->IsRenderer())
        NotSupported();
    o->SetColor(c);
}

void Set3DObjectAlpha()
{
    const double trans = PopDouble();
    const auto flags = static_cast<std::uint32_t>(PopStack());
    const std::int32_t back = PopStack(), depth = PopStack(), enable = PopStack();
    TGLRenderer& r = Renderer(PopStack());
    r.DoAlphaBlend = enable != 0;
    r.TransparentDepth = depth != 0;
    r.BlendBackground = back != 0;
    r.FTransparency = trans;
    if (r.ObjType() == otMesh) {
        auto& m = static_cast<TGLMesh&>(r);
        const std::uint32_t a = FaceAlpha(trans) << 24;
        for (TGLFaceColor& f : m.FaceColor)
            f = {(f.C1 & 0xFFFFFFu) | a, (f.C2 & 0xFFFFFFu) | a, (f.C3 & 0xFFFFFFu) | a};
    }
    ApplyBlendFlags(r, flags);
    r.Change();
}

bool LoadBitmap(std::int32_t handle, TGLBaseBitmap& target)
{
    PixelBuffer p;
    bool ok = false;
    if (gBitmaps) {
        ok = gBitmaps(handle, p);
    } else if (GlobalConsole) {
        // The console's bitmaps; -1 is the screen. An invalid handle gives no bitmap.
        TBitmap* bm = nullptr;
        if (GlobalConsole->VGABox().BitmapManager.GetBitmapByHandle(handle, bm) == hsValid && bm) {
            p = bm->Pixels;
            ok = true;
        }
    }
    if (!ok || p.empty())
        return false;
    const bool enabled = target.FEnabled;
    target.SetImage(p.width(), p.height(), PixelBufferToRGBA(p));
    target.FEnabled = enabled;
    return true;
}

void Set3DBackground()
{
    const double sy = PopDouble(), sx = PopDouble();
    const T3DVector pos = PopVector();
    const std::int32_t enable = PopStack(), bm = PopStack();
    TGLBackTexture& b = V().BackTexture;
    LoadBitmap(bm, b.Bitmap);
    b.Bitmap.FEnabled = enable != 0;
    b.Position = pos;
    b.Zoom = {sx, sy};
    V().Repaint();
}

TProgressSink gProgress;

std::string LowerExtension(const std::string& name)
{
    const std::string base(baseName(name));
    const std::size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

void Load3DFile()
{
    const std::string name = ReadString(PopStack());
    const std::string path = hostFileName(name);
    TGLViewer& v = V();
    if (gProgress)
        gProgress("Loading: " + std::string(baseName(name)), 0);
    TProgressProc progress = [&](int percent) {
        if (gProgress)
            gProgress("Loading: " + std::string(baseName(name)), percent);
    };
    std::vector<TGLObject*> created;
    // Exactly the objects the load made get handles, in the scene's order.
    auto registerCreated = [&] {
        const std::set<TGLObject*> made(created.begin(), created.end());
        for (TGLObject* o : v.BaseFrame.MasterList())
            if (made.count(o))
                GLObjects.Add(o);
    };
    try {
        if (LowerExtension(name) == ".x")
            LoadXFile(v, path, progress, false, &created);
        else
            LoadXMLFile(v, path, progress, false, &created);
    } catch (...) {
        registerCreated();
        if (gProgress)
            gProgress("Done", 100);
        throw;
    }
    registerCreated();
    if (gProgress)
        gProgress("Done", 100);
    v.Repaint();
}

void Save3DFile()
{
    const std::string name = ReadString(PopStack());
    const std::string path = dosToHost(name);
    TGLViewer& v = V();
    if (gProgress)
        gProgress("Initializing", 0);
    TProgressProc progress = [&](int percent) {
        if (gProgress)
            gProgress("Initializing", percent);
    };
    if (LowerExtension(name) == ".x")
        SaveXFile(v, path, progress);
    else
        SaveXMLFile(v, path, progress);
    if (gProgress)
        gProgress("Done", 100);
}

void FitTo3DWindow()
{
    const std::int32_t index = PopStack(), h = PopStack();
    V().FitTo3DWindow(h == -2 ? nullptr : Obj(h), index);
}

void Copy3DObjects()
{
    const std::int32_t from = PopStack(), to = PopStack();
    TGLObject* src = Obj(from);
    TGLObject* dst = Obj(to);
    if (src->ObjType() != dst->ObjType())
        NotSupported();
    dst->Assign(*src);
}

void Test3DHit()
{
    const std::int32_t triAddr = PopStack(), handleAddr = PopStack(), y = PopStack(), x = PopStack();
    TGLMesh* mesh = nullptr;
    int tri = -1;
    const bool hit = V().Test3DHit(x, y, mesh, tri);
    if (hit) {
        Img().SetDataWord(handleAddr, GLObjects.Find(mesh));
        Img().SetDataWord(triAddr, tri);
    }
    PushTOVBoolean(hit);
}

void Mouse3DControl()
{
    const std::int32_t animate = PopStack(), update = PopStack(), enable = PopStack();
    Mouse3D() = {enable != 0, update != 0, animate != 0};
}

void Set3DText()
{
    const double depth = PopDouble();
    const std::string text = ReadString(PopStack());
    TGLObject* o = Obj(PopStack());
    if (o->ObjType() != otString3D)
        NotSupported();
    auto* s = static_cast<TGL3DString*>(o);
    s->SetText(text);
    if (gFonts) {
        const TScreenFont f = gFonts();
        s->GL3DFont.SetFont(f.Name, f.Size, f.Style, f.Color, f.Charset);
    } else if (GlobalConsole) {
        // The screen bitmap's current font: face, size, style and colour.
        const TFont& f = GlobalConsole->VGABox().BitmapManager.GetFont(-1);
        s->GL3DFont.SetFont(f.Name, f.Size, f.Style, f.Color, s->GL3DFont.Charset);
    }
    s->GL3DFont.SetFontDepth(depth);
    s->Change();
}

void Get3DObjectInfo()
{
    const std::int32_t typeAddr = PopStack(), parentAddr = PopStack();
    TGLObject* o = Obj(PopStack());
    TGLObject* parent = o->FParentObject;
    const std::int32_t ph = !parent || parent == &V().BaseFrame ? -1 : GLObjects.Find(parent);
    Img().SetDataWord(typeAddr, static_cast<std::int32_t>(o->ObjType()));
    Img().SetDataWord(parentAddr, ph);
}

void Scale3DObject()
{
    const T3DVector s = PopVector();
    TGLRenderer& r = Renderer(PopStack());
    if (r.ObjType() == otMesh) {
        static_cast<TGLMesh&>(r).ScaleVertices(s);
        r.FScale3D = {1, 1, 1};
    } else {
        r.FScale3D = s;
    }
}

void Set3DTexture()
{
    const std::int32_t count = PopStack(), arr = PopStack(), sub = PopStack(), mode = PopStack();
    TGLRenderer& r = Renderer(PopStack());
    TGLObjectTexture& t = r.Texture;
    auto handle = [&](int i) { return Img().GetDataWord(static_cast<std::int64_t>(arr) + 4 * i); };
    switch (mode) {
    case 0:
        t.TextureMode = tmAuto;
        if (sub >= amObjectLinear && sub <= amReflectionMap)
            t.AutoTextureMap = static_cast<TAutoTextureMap>(sub);
        if (count >= 1)
            LoadBitmap(handle(0), t);
        break;
    case 1:
        t.TextureMode = tmManual;
        if (sub >= mmLinear && sub <= mmToroidal)
            t.FManualTextureMap = static_cast<TManualTextureMap>(sub);
        if (count >= 1)
            LoadBitmap(handle(0), t);
        break;
    case 2: {
        t.TextureMode = tmCubeMap;
        if (sub >= cmLinear && sub <= cmReflection)
            t.CubeMap.FMapMode = static_cast<TCubeMapMode>(sub);
        TGLBaseBitmap* faces[] = {&t.CubeMap.LeftMap, &t.CubeMap.RightMap, &t.CubeMap.TopMap,
                                  &t.CubeMap.BottomMap, &t.CubeMap.FrontMap, &t.CubeMap.BackMap};
        for (int i = 0; i < 6 && i < count; ++i)
            LoadBitmap(handle(i), *faces[i]);
        t.CubeMap.Changed();
        break;
    }
    default: return;
    }
    t.ParamsChanged();
    r.Change();
}

void Set3DTextureParams()
{
    const double w = PopDouble(), z = PopDouble(), y = PopDouble(), x = PopDouble();
    const std::int32_t var = PopStack();
    TGLObjectTexture& t = Renderer(PopStack()).Texture;
    const TPlane plane{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
    switch (var) {
    case 0: t.FScale = {x, y}; break;
    case 1: t.FOffset = {x, y}; break;
    case 2: t.CubeMap.FScale = {x, y, z}; break;
    case 3: t.CubeMap.FOffset = {x, y, z}; break;
    case 4: t.CubeMap.FRPlane = plane; break;
    case 5: t.CubeMap.FSPlane = plane; t.FSPlane = plane; break;
    case 6: t.CubeMap.FTPlane = plane; t.FTPlane = plane; break;
    case 7: t.FRadius = x; break;
    case 8: t.FYaw = x; break;
    case 9: t.FPitch = x; break;
    case 10: t.FRoll = x; break;
    default: return;
    }
    t.CubeMap.Changed();
    t.ParamsChanged();
}

void Set3DTextureFlags()
{
    const std::int32_t enable = PopStack(), var = PopStack();
    TGLObjectTexture& t = Renderer(PopStack()).Texture;
    if (var == 0)
        t.FEnabled = enable != 0;
    else if (var == 1)
        t.FHighlight = enable != 0;
}

void Set3DViewerMode()
{
    const std::int32_t mode = PopStack(), item = PopStack();
    if (item == 0)
        V().FBackCulling = mode != 0;
}

void Get3DObjPosRot()
{
    std::int32_t addr[6];
    for (int i = 5; i >= 0; --i)
        addr[i] = PopRealPointer();
    TGLObject* o = Obj(PopStack());
    double p, y, r;
    QuatToEulerAngles(o->Quaternion, p, y, r);
    const double values[6] = {o->Position.X, o->Position.Y, o->Position.Z, p, y, r};
    for (int i = 0; i < 6; ++i)
        Img().SetDataDouble(addr[i], values[i]);
}

void Set3DObjectData()
{
    const std::int32_t width = PopStack();
    const auto color = static_cast<std::uint32_t>(PopStack());
    const std::int32_t count = PopStack();
    const std::int32_t arr = PopRealPointer();
    TGLObject* o = Obj(PopStack());
    if (o->ObjType() != otMesh && o->ObjType() != otLines)
        throw Scene3DError("Object must Mesh or Lines.");
    if (count <= 0)
        return;
    const double* d = Img().GetDataPDoubleArray(arr, count);
    std::vector<double> v(d, d + count); // the image may move while the scene grows
    if (o->ObjType() == otMesh) {
        auto* m = static_cast<TGLMesh*>(o);
        for (std::size_t i = 0; i + 9 <= v.size(); i += 9)
            m->AddTriangle({{v[i], v[i + 1], v[i + 2]}, {v[i + 3], v[i + 4], v[i + 5]}, {v[i + 6], v[i + 7], v[i + 8]}},
                           color);
    } else {
        auto* l = static_cast<TGLLines*>(o);
        for (std::size_t i = 0; i + 6 <= v.size(); i += 3)
            l->AddLine({{v[i], v[i + 1], v[i + 2]}, {v[i + 3], v[i + 4], v[i + 5]}}, color, width);
    }
}

void Orient3DObject()
{
    const T3DVector up = PopVector(), dir = PopVector();
    const std::int32_t mode = PopStack();
    TGLObject* o = Obj(PopStack());
    if (mode == 0)
        o->SetDirection(dir);
    else if (mode == 1)
        o->SetDirection(up, dir);
}

void Set3DMaterials()
{
    const auto c = static_cast<std::uint32_t>(PopStack());
    const std::int32_t mode = PopStack();
    TGLRenderer& r = Renderer(PopStack());
    const std::array<float, 4> rgba{(c & 255u) / 255.0f, ((c >> 8) & 255u) / 255.0f, ((c >> 16) & 255u) / 255.0f,
                                    ((c >> 24) & 255u) / 255.0f};
    if (mode == 0)
        r.LightEmission = rgba;
    else if (mode == 1)
        r.LightSpecular = rgba;
    else if (mode == 2)
        r.LightShininess = rgba[0];
    r.Change();
}

void Show3DNormals()
{
    const std::int32_t enable = PopStack();
    TGLObject* o = Obj(PopStack());
    if (o->ObjType() != otMesh)
        throw Scene3DError("Operation Only Applies To Meshes.");
    static_cast<TGLMesh*>(o)->FShowNormals = enable != 0;
    o->Change();
}

void Get3DListHandle()
{
    const std::int32_t index = PopStack(), type = PopStack();
    TGLObject* parent = Obj(PopStack());
    if (parent->ObjType() != otFrame)
        throw Scene3DError("Parent must be Frame.");
    TGLObjectList* list = static_cast<TGLFrame*>(parent)->ListOfType(type);
    if (!list)
        throw Scene3DError("Unknown list type.");
    if (index < 0 || index >= list->Count())
        throw Scene3DError("Index out of range.");
    PushStack(GLObjects.Find(list->Item(index)));
}

void Set3DStrokeText()
{
    const auto color = static_cast<std::uint32_t>(PopStack());
    const double scale = PopDouble();
    const T3DVector pos = PopVector();
    const std::string text = ReadString(PopStack());
    const std::int32_t usePos = PopStack();
    TGLLines& l = Lines(PopStack());
    l.SetColor(color);
    l.StrokeFont.Scale = scale;
    l.StrokeFont.Color = color;
    l.DrawStrokeText(text, usePos ? &pos : nullptr);
}

void Get3DObjectName()
{
    const std::int32_t maxLen = PopStack(), addr = PopStack();
    const std::string& name = Obj(PopStack())->FName;
    if (maxLen <= 0)
        return;
    const std::string cut = name.substr(0, static_cast<std::size_t>(maxLen));
    Img().CheckRange(addr, cut.empty() ? 1 : static_cast<std::int64_t>(cut.size()));
    Img().SetDataString(cut, addr);
}

// Scene errors end the run with their text.
template <void (*F)()>
void Guarded()
{
    try {
        F();
    } catch (const Scene3DError& e) {
        throw FatalRunError(e.what());
    }
}

} // namespace

TGLViewer& ConsoleViewer()
{
    static TGLViewer viewer;
    return viewer;
}

TMouse3DState& Mouse3D()
{
    static TMouse3DState state;
    return state;
}

void SetBitmapSource(TBitmapSource source) { gBitmaps = std::move(source); }
void SetProgressSink(TProgressSink sink) { gProgress = std::move(sink); }
void SetFontSource(TFontSource source) { gFonts = std::move(source); }

void ApplyBlendFlags(TGLRenderer& r, std::uint32_t flags)
{
    r.UserBlend = (flags >> 24) != 0;
    static constexpr unsigned kEquations[] = {0x8006, 0x800A, 0x800B, 0x8007, 0x8008};
    static constexpr unsigned kSource[] = {0, 1, 0x0306, 0x0307, 0x0302, 0x0303, 0x0304, 0x0305, 0x0308};
    static constexpr unsigned kDest[] = {0, 1, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0305};
    const unsigned eq = (flags >> 16) & 255u, src = flags & 255u, dst = (flags >> 8) & 255u;
    if (eq < std::size(kEquations))
        r.BlendEquation = kEquations[eq];
    if (src < std::size(kSource))
        r.SrcUserBlend = kSource[src];
    if (dst < std::size(kDest))
        r.DestUserBlend = kDest[dst];
}

void Register3DIntrinsics()
{
    RegisterIntrinsic(150, Guarded<Enable3DViewer>);
    RegisterIntrinsic(151, Guarded<Set3DWindow>);
    RegisterIntrinsic(152, Guarded<Set3DRenderMode>);
    RegisterIntrinsic(153, Guarded<Add3DObject>);
    RegisterIntrinsic(154, Guarded<Delete3DObject>);
    RegisterIntrinsic(155, Guarded<Position3DObject>);
    RegisterIntrinsic(156, Guarded<Rotate3DObject>);
    RegisterIntrinsic(157, Guarded<Add3DTriangle>);
    RegisterIntrinsic(158, Guarded<Add3DRectangle>);
    RegisterIntrinsic(159, Guarded<Add3DLine>);
    RegisterIntrinsic(161, Guarded<Update3DViewer>);
    RegisterIntrinsic(162, Guarded<Set3DNormals>);
    RegisterIntrinsic(163, Guarded<Clear3DData>);
    RegisterIntrinsic(164, Guarded<Get3DViewerInfo>);
    RegisterIntrinsic(165, Guarded<Set3DBackColor>);
    RegisterIntrinsic(166, Guarded<Reset3DTransforms>);
    RegisterIntrinsic(167, Guarded<Set3DAmbient>);
    RegisterIntrinsic(168, Guarded<Get3DCount>);
    RegisterIntrinsic(169, Guarded<Set3DItemColor>);
    RegisterIntrinsic(170, Guarded<RGBToColor>);
    RegisterIntrinsic(171, Guarded<Set3DLights>);
    RegisterIntrinsic(172, Guarded<Set3DObjectColor>);
    RegisterIntrinsic(173, Guarded<Set3DObjectAlpha>);
    RegisterIntrinsic(174, Guarded<Set3DBackground>);
    RegisterIntrinsic(175, Guarded<Load3DFile>);
    RegisterIntrinsic(176, Guarded<Save3DFile>);
    RegisterIntrinsic(177, Guarded<FitTo3DWindow>);
    RegisterIntrinsic(178, Guarded<Copy3DObjects>);
    RegisterIntrinsic(179, Guarded<Test3DHit>);
    RegisterIntrinsic(180, Guarded<Mouse3DControl>);
    RegisterIntrinsic(181, Guarded<Set3DText>);
    RegisterIntrinsic(182, Guarded<Get3DObjectInfo>);
    RegisterIntrinsic(183, Guarded<Scale3DObject>);
    RegisterIntrinsic(184, Guarded<Set3DTexture>);
    RegisterIntrinsic(185, Guarded<Set3DTextureParams>);
    RegisterIntrinsic(186, Guarded<Set3DTextureFlags>);
    RegisterIntrinsic(187, Guarded<Set3DViewerMode>);
    RegisterIntrinsic(188, Guarded<Get3DObjPosRot>);
    RegisterIntrinsic(189, Guarded<Set3DObjectData>);
    RegisterIntrinsic(190, Guarded<Orient3DObject>);
    RegisterIntrinsic(191, Guarded<Set3DMaterials>);
    RegisterIntrinsic(192, Guarded<Show3DNormals>);
    RegisterIntrinsic(193, Guarded<Get3DListHandle>);
    RegisterIntrinsic(194, Guarded<Set3DStrokeText>);
    RegisterIntrinsic(195, Guarded<Get3DObjectName>);

    // Every run starts with an empty, hidden scene and no handles.
    RuntimeLibraryHooks hooks = runtimeLibraryHooks();
    auto previous = hooks.initializeLibrary;
    hooks.initializeLibrary = [previous](Machine& m, TConsoleWindow* console) {
        if (previous)
            previous(m, console);
        ConsoleViewer().Intialize3DGraphics();
        ConsoleViewer().ResetGLViewer();
        Mouse3D() = {};
    };
    setRuntimeLibraryHooks(std::move(hooks));
}

} // namespace atov::scene3d
