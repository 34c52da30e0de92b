/*
 * Implements the program's 3D intrinsics over a per-machine scene state. Each handler pops its
 * arguments off the machine stack in reverse order and resolves object handles through the
 * viewer's handle table, where -1 means the base frame. It then changes the scene objects and
 * either pushes a result or writes it into the program image. Register3DIntrinsics binds every
 * handler by number, wrapped by Guarded so scene errors end the run, and chains a library-init
 * hook that resets the viewer and mouse state at the start of each run. Bitmaps, fonts and
 * progress come from host callbacks when set, otherwise from the console.
 */
#include "scene3d/intrinsics/Intrinsics3D.h"

#include "console/BitmapManager.h"
#include "console/ConsoleWindow.h"
#include "console/VGAWindow.h"
#include "platform/Errors.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"
#include "library/Intrinsics.h"
#include "scene3d/GLXml.h"
#include "scene3d/PixelConvert.h"
#include "platform/DosPath.h"

#include <set>

#include <cmath>

namespace atov::scene3d {

namespace {

TI2LDataBlock& Img(Machine& M)
{
    // Any handler that reads or writes program data ends the run here when no program image is
    // loaded.
    if (!M.Program)
        throw FatalRunError("No Program Loaded");
    return *M.Program;
}
std::string ReadString(Machine& M, std::int32_t addr) { return Img(M).GetDataString(addr, M.UseMSBStrings); }

[[noreturn]] void NotSupported() { throw Scene3DError("Object doesn't support this action."); }

TGLViewer& V(Machine& M) { return ConsoleViewer(M); }

// Handle -1 always names the viewer's base frame, which has no entry in the handle table; every
// other handle goes through Objects.Get.
TGLObject* Obj(Machine& M, std::int32_t h)
{
    if (h == -1)
        return &V(M).BaseFrame;
    return V(M).Objects.Get(h);
}
// These are checked casts: each helper raises the generic not-supported error when the handle
// names an object of another kind, so callers can downcast without further checks.
TGLRenderer& Renderer(Machine& M, std::int32_t h)
{
    TGLObject* o = Obj(M, h);
    if (!o->IsRenderer())
        NotSupported();
    return static_cast<TGLRenderer&>(*o);
}
TGLMesh& Mesh(Machine& M, std::int32_t h)
{
    TGLObject* o = Obj(M, h);
    if (o->ObjType() != otMesh)
        NotSupported();
    return static_cast<TGLMesh&>(*o);
}
TGLLines& Lines(Machine& M, std::int32_t h)
{
    TGLObject* o = Obj(M, h);
    if (o->ObjType() != otLines)
        NotSupported();
    return static_cast<TGLLines&>(*o);
}
T3DVector PopVector(Machine& M)
{
    // Arguments come off the stack last first, so z is popped before y and x; a call passing (1,
    // 2, 3) still yields {1, 2, 3}.
    const double z = M.PopDouble(), y = M.PopDouble(), x = M.PopDouble();
    return {x, y, z};
}
std::uint32_t FaceAlpha(double transparency)
{
    // Maps a transparency percentage to an alpha byte. 0 gives 255, 25 gives floor(75*255/100) =
    // 191, and 100 gives 0; the mask keeps the low eight bits of anything outside that range.
    return static_cast<std::uint32_t>(std::floor((100 - transparency) * 255 / 100)) & 255u;
}

void Enable3DViewer(Machine& M) { V(M).Enable3DViewer(M.Pop() != 0); }

void Set3DWindow(Machine& M)
{
    // Popped in reverse of the argument order left, top, width, height.
    const std::int32_t h = M.Pop(), w = M.Pop(), t = M.Pop(), l = M.Pop();
    V(M).Set3DWindow(l, t, w, h);
}

void Set3DRenderMode(Machine& M)
{
    const std::int32_t mode = M.Pop(), item = M.Pop();
    TGLRenderer& r = Renderer(M, M.Pop());
    if (item == 0) {
        r.SetRenderMode(mode);
        // Item 0 sets the render mode and keeps the viewer's wireframe-lighting flag in step with
        // whether the renderer ended in wireframe mode. Item 1 toggles two-sided lighting, and
        // other items do nothing.
        V(M).FWireFrameLight = r.FRenderMode == rmWireFrame;
    } else if (item == 1) {
        r.FDoTwoSidedLighting = mode != 0;
        r.Change();
    }
}

void Add3DObject(Machine& M)
{
    const std::string name = ReadString(M, M.Pop());
    const std::int32_t type = M.Pop();
    TGLObject* parent = Obj(M, M.Pop());
    // New objects can only hang under a frame. The type picks which of the frame's lists receives
    // the object, and a type with no list is rejected before anything is added.
    if (parent->ObjType() != otFrame)
        throw Scene3DError("Parent Must Be Frame");
    TGLObjectList* list = static_cast<TGLFrame*>(parent)->ListOfType(type);
    if (!list)
        NotSupported();
    TGLObject* o = list->AddObject();
    o->FName = name;
    // The new object's handle is pushed as the intrinsic's result.
    M.Push(V(M).Objects.Add(o));
}

void Delete3DObject(Machine& M)
{
    const std::int32_t h = M.Pop();
    if (h == -1)
        return; // the base frame stays
    TGLObject* o = V(M).Objects.Get(h);
    V(M).Objects.RemoveAt(h);
    if (o->OwnerList)
        o->OwnerList->Remove(o);
}

void Position3DObject(Machine& M)
{
    const T3DVector p = PopVector(M);
    Obj(M, M.Pop())->Position = p;
}

void Rotate3DObject(Machine& M)
{
    const double roll = M.PopDouble(), yaw = M.PopDouble(), pitch = M.PopDouble();
    TGLObject* o = Obj(M, M.Pop());
    o->SetRotation(pitch, yaw, roll);
    // The same angles are stored both as the absolute rotation and as the per-step increments.
    o->PitchInc = pitch;
    o->YawInc = yaw;
    o->RollInc = roll;
}

void Add3DTriangle(Machine& M)
{
    const std::uint32_t c = static_cast<std::uint32_t>(M.Pop());
    // Points pop last first, so p3 comes off the stack before p2 and p1, and the triangle keeps
    // the caller's vertex order.
    const T3DVector p3 = PopVector(M), p2 = PopVector(M), p1 = PopVector(M);
    Mesh(M, M.Pop()).AddTriangle({p1, p2, p3}, c);
}

void Add3DRectangle(Machine& M)
{
    const std::uint32_t c = static_cast<std::uint32_t>(M.Pop());
    const T3DVector p4 = PopVector(M), p3 = PopVector(M), p2 = PopVector(M), p1 = PopVector(M);
    Mesh(M, M.Pop()).AddRectangle(p1, p2, p3, p4, c);
}

void Add3DLine(Machine& M)
{
    const std::uint32_t c = static_cast<std::uint32_t>(M.Pop());
    const std::int32_t width = M.Pop();
    const T3DVector p2 = PopVector(M), p1 = PopVector(M);
    Lines(M, M.Pop()).AddLine({p1, p2}, c, width);
}

void Update3DViewer(Machine& M) { V(M).Repaint(); }

void Set3DNormals(Machine& M)
{
    const double crease = M.PopDouble();
    Mesh(M, M.Pop()).SetAllNormals(true, crease);
}

void Clear3DData(Machine& M) { Obj(M, M.Pop())->ClearData(); }

void Get3DViewerInfo(Machine& M)
{
    const std::int32_t i = M.Pop();
    // Reports ten times the frame rate as an integer, capped at the int32 maximum: 59.94 frames
    // per second gives 599. Any item other than 0 gives 0.
    const double fps = std::min(V(M).FramesPerSec * 10, 2147483647.0);
    M.Push(i == 0 ? static_cast<std::int32_t>(fps) : 0);
}

void Set3DBackColor(Machine& M)
{
    // Only the low 24 colour bits are kept; any alpha byte is dropped.
    V(M).FScreenColor = static_cast<std::uint32_t>(M.Pop()) & 0xFFFFFFu;
}

void Reset3DTransforms(Machine& M) { Obj(M, M.Pop())->ResetTransforms(); }

void Set3DAmbient(Machine& M) { V(M).Set3DAmbient(static_cast<std::uint32_t>(M.Pop())); }

void Get3DCount(Machine& M)
{
    const std::int32_t index = M.Pop();
    TGLObject* o = Obj(M, M.Pop());
    std::int32_t n = 0;
    // The index only matters for frames, where it picks the list to count. Meshes count triangles,
    // line sets count lines, 3D strings count characters, and any other type counts 0.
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
    M.Push(n);
}

void Set3DItemColor(Machine& M)
{
    const auto c3 = static_cast<std::uint32_t>(M.Pop()), c2 = static_cast<std::uint32_t>(M.Pop()),
               c1 = static_cast<std::uint32_t>(M.Pop());
    const std::int32_t index = M.Pop();
    TGLObject* o = Obj(M, M.Pop());
    switch (o->ObjType()) {
    // Meshes take all three colours for one face and pass the index on unchecked; line sets and 3D
    // strings use only the first colour.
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

void RGBToColor(Machine& M)
{
    const std::int32_t a = M.Pop(), b = M.Pop(), g = M.Pop(), r = M.Pop();
    TColor c;
    // A negative red value switches to palette mode: green is then read as a VGA palette index,
    // and without a console the colour is 0. The alpha argument always lands in the top byte above
    // the 24 colour bits.
    if (r < 0) {
        TConsoleWindow* con = M.Console;
        c = con ? con->VGABox().VGAIndexToColor(static_cast<std::uint32_t>(g)) : 0;
    } else {
        c = RGBColor(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(b));
    }
    M.Push(static_cast<std::int32_t>((c & 0xFFFFFFu) | (static_cast<std::uint32_t>(a) << 24)));
}

void Set3DLights(Machine& M)
{
    M.Pop(); // the colour: not used
    const T3DVector p = PopVector(M);
    const std::int32_t mode = M.Pop(), enable = M.Pop(), index = M.Pop();
    V(M).Set3DLights(index, enable != 0, mode, p.X, p.Y, p.Z);
}

void Set3DObjectColor(Machine& M)
{
    const auto c = static_cast<std::uint32_t>(M.Pop());
    TGLObject* o = Obj(M, M.Pop());
    if (!o->IsRenderer())
        NotSupported();
    o->SetColor(c);
}

void Set3DObjectAlpha(Machine& M)
{
    const double trans = M.PopDouble();
    const auto flags = static_cast<std::uint32_t>(M.Pop());
    const std::int32_t back = M.Pop(), depth = M.Pop(), enable = M.Pop();
    TGLRenderer& r = Renderer(M, M.Pop());
    r.DoAlphaBlend = enable != 0;
    r.TransparentDepth = depth != 0;
    r.BlendBackground = back != 0;
    r.FTransparency = trans;
    // For meshes, the alpha byte of every corner colour of every face is replaced by the one
    // derived from the transparency, keeping the RGB bits; transparency 25 sets each top byte to
    // 191.
    if (r.ObjType() == otMesh) {
        auto& m = static_cast<TGLMesh&>(r);
        const std::uint32_t a = FaceAlpha(trans) << 24;
        for (TGLFaceColor& f : m.FaceColor)
            f = {(f.C1 & 0xFFFFFFu) | a, (f.C2 & 0xFFFFFFu) | a, (f.C3 & 0xFFFFFFu) | a};
    }
    ApplyBlendFlags(r, flags);
    r.Change();
}

bool LoadBitmap(Machine& M, std::int32_t handle, TGLBaseBitmap& target)
{
    PixelBuffer p;
    bool ok = false;
    // A host bitmap source, when set, takes precedence over the console's bitmap manager. Either
    // way, a failure or an empty image returns false before the target is touched.
    if (SceneOf(M).Bitmaps) {
        ok = SceneOf(M).Bitmaps(handle, p);
    } else if (M.Console) {
        // The console's bitmaps; -1 is the screen. An invalid handle gives no bitmap.
        TBitmap* bm = nullptr;
        if (M.Console->VGABox().BitmapManager.GetBitmapByHandle(handle, bm) == hsValid && bm) {
            p = bm->Pixels;
            ok = true;
        }
    }
    if (!ok || p.empty())
        return false;
    // FEnabled is saved before SetImage and restored after it, so loading pixels leaves the
    // enabled flag as it was.
    const bool enabled = target.FEnabled;
    target.SetImage(p.width(), p.height(), PixelBufferToRGBA(p));
    target.FEnabled = enabled;
    return true;
}

void Set3DBackground(Machine& M)
{
    const double sy = M.PopDouble(), sx = M.PopDouble();
    const T3DVector pos = PopVector(M);
    const std::int32_t enable = M.Pop(), bm = M.Pop();
    TGLBackTexture& b = V(M).BackTexture;
    // The load result is ignored: if the load fails, the previous background image stays, while
    // the enable flag, position and zoom are still applied.
    LoadBitmap(M, bm, b.Bitmap);
    b.Bitmap.FEnabled = enable != 0;
    b.Position = pos;
    b.Zoom = {sx, sy};
    V(M).Repaint();
}

std::string LowerExtension(const std::string& name)
{
    // Only the base name is searched, so a dot in a folder name is not taken as an extension; a
    // name without a dot gives an empty string.
    const std::string base(baseName(name));
    const std::size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

void Load3DFile(Machine& M)
{
    const std::string name = ReadString(M, M.Pop());
    const std::string path = hostFileNameIn(M.Folder, name);
    TGLViewer& v = V(M);
    if (const auto& sink = SceneOf(M).Progress)
        sink("Loading: " + std::string(baseName(name)), 0);
    // The callback looks up the sink on every call, so a sink set or cleared during the load is
    // honoured.
    TProgressProc progress = [&](int percent) {
        if (const auto& sink = SceneOf(M).Progress)
            sink("Loading: " + std::string(baseName(name)), percent);
    };
    std::vector<TGLObject*> created;
    // Exactly the objects the load made get handles, in the scene's order.
    auto registerCreated = [&] {
        // The set gives a fast membership test, while the walk over MasterList fixes the handle
        // order.
        const std::set<TGLObject*> made(created.begin(), created.end());
        for (TGLObject* o : v.BaseFrame.MasterList())
            if (made.count(o))
                V(M).Objects.Add(o);
    };
    try {
        // Only a .x extension, in any letter case, selects the X loader; every other name,
        // including one with no extension, goes to the XML loader.
        if (LowerExtension(name) == ".x")
            LoadXFile(v, path, progress, false, &created);
        else
            LoadXMLFile(v, path, progress, false, &created);
    } catch (...) {
        // On failure, the objects created so far still get handles and the progress display is
        // closed before the exception is rethrown.
        registerCreated();
        if (const auto& sink = SceneOf(M).Progress)
            sink("Done", 100);
        throw;
    }
    registerCreated();
    if (const auto& sink = SceneOf(M).Progress)
        sink("Done", 100);
    v.Repaint();
}

void Save3DFile(Machine& M)
{
    const std::string name = ReadString(M, M.Pop());
    const std::string path = hostFileNameIn(M.Folder, name);
    TGLViewer& v = V(M);
    if (const auto& sink = SceneOf(M).Progress)
        sink("Initializing", 0);
    TProgressProc progress = [&](int percent) {
        if (const auto& sink = SceneOf(M).Progress)
            sink("Initializing", percent);
    };
    // As with loading, only a .x extension picks the X writer.
    if (LowerExtension(name) == ".x")
        SaveXFile(v, path, progress);
    else
        SaveXMLFile(v, path, progress);
    if (const auto& sink = SceneOf(M).Progress)
        sink("Done", 100);
}

void FitTo3DWindow(Machine& M)
{
    const std::int32_t index = M.Pop(), h = M.Pop();
    // Handle -2 passes no object; other handles, including -1 for the base frame, are resolved
    // normally.
    V(M).FitTo3DWindow(h == -2 ? nullptr : Obj(M, h), index);
}

void Copy3DObjects(Machine& M)
{
    const std::int32_t from = M.Pop(), to = M.Pop();
    TGLObject* src = Obj(M, from);
    TGLObject* dst = Obj(M, to);
    // Assign is only reached when both objects have the same type.
    if (src->ObjType() != dst->ObjType())
        NotSupported();
    dst->Assign(*src);
}

void Test3DHit(Machine& M)
{
    const std::int32_t triAddr = M.Pop(), handleAddr = M.Pop(), y = M.Pop(), x = M.Pop();
    TGLMesh* mesh = nullptr;
    int tri = -1;
    const bool hit = V(M).Test3DHit(x, y, mesh, tri);
    // The handle and triangle index are written into the caller's variables only on a hit; on a
    // miss they keep their old values and only false is pushed.
    if (hit) {
        Img(M).SetDataWord(handleAddr, V(M).Objects.Find(mesh));
        Img(M).SetDataWord(triAddr, tri);
    }
    M.PushBool(hit);
}

void Mouse3DControl(Machine& M)
{
    const std::int32_t animate = M.Pop(), update = M.Pop(), enable = M.Pop();
    Mouse3D(M) = {enable != 0, update != 0, animate != 0};
}

void Set3DText(Machine& M)
{
    const double depth = M.PopDouble();
    const std::string text = ReadString(M, M.Pop());
    TGLObject* o = Obj(M, M.Pop());
    if (o->ObjType() != otString3D)
        NotSupported();
    auto* s = static_cast<TGL3DString*>(o);
    s->SetText(text);
    // A host font source wins and also supplies the charset, while the console fallback keeps the
    // string's current charset. With neither, only the text and depth change.
    if (SceneOf(M).Fonts) {
        const TScreenFont f = SceneOf(M).Fonts();
        s->GL3DFont.SetFont(f.Name, f.Size, f.Style, f.Color, f.Charset);
    } else if (M.Console) {
        // The screen bitmap's current font: face, size, style and colour.
        const TFont& f = M.Console->VGABox().BitmapManager.GetFont(-1);
        s->GL3DFont.SetFont(f.Name, f.Size, f.Style, f.Color, s->GL3DFont.Charset);
    }
    s->GL3DFont.SetFontDepth(depth);
    s->Change();
}

void Get3DObjectInfo(Machine& M)
{
    const std::int32_t typeAddr = M.Pop(), parentAddr = M.Pop();
    TGLObject* o = Obj(M, M.Pop());
    TGLObject* parent = o->FParentObject;
    // A missing parent or the base frame is reported as -1, the same handle Obj accepts for the
    // base frame.
    const std::int32_t ph = !parent || parent == &V(M).BaseFrame ? -1 : V(M).Objects.Find(parent);
    Img(M).SetDataWord(typeAddr, static_cast<std::int32_t>(o->ObjType()));
    Img(M).SetDataWord(parentAddr, ph);
}

void Scale3DObject(Machine& M)
{
    const T3DVector s = PopVector(M);
    TGLRenderer& r = Renderer(M, M.Pop());
    // For meshes the scale is baked into the vertices and the scale factor is reset to 1, so
    // repeated calls compound. Other renderers just store the factors, replacing the previous
    // ones.
    if (r.ObjType() == otMesh) {
        static_cast<TGLMesh&>(r).ScaleVertices(s);
        r.FScale3D = {1, 1, 1};
    } else {
        r.FScale3D = s;
    }
}

void Set3DTexture(Machine& M)
{
    const std::int32_t count = M.Pop(), arr = M.Pop(), sub = M.Pop(), mode = M.Pop();
    TGLRenderer& r = Renderer(M, M.Pop());
    TGLObjectTexture& t = r.Texture;
    // The array holds 32-bit handles, read four bytes apart starting at arr.
    auto handle = [&](int i) { return Img(M).GetDataWord(static_cast<std::int64_t>(arr) + 4 * i); };
    switch (mode) {
    case 0:
        t.TextureMode = tmAuto;
        // An out-of-range sub-mode leaves the current mapping unchanged. With a count of 0, no
        // bitmap is loaded and the old image stays.
        if (sub >= amObjectLinear && sub <= amReflectionMap)
            t.AutoTextureMap = static_cast<TAutoTextureMap>(sub);
        if (count >= 1)
            LoadBitmap(M, handle(0), t);
        break;
    case 1:
        t.TextureMode = tmManual;
        if (sub >= mmLinear && sub <= mmToroidal)
            t.FManualTextureMap = static_cast<TManualTextureMap>(sub);
        if (count >= 1)
            LoadBitmap(M, handle(0), t);
        break;
    case 2: {
        t.TextureMode = tmCubeMap;
        if (sub >= cmLinear && sub <= cmReflection)
            t.CubeMap.FMapMode = static_cast<TCubeMapMode>(sub);
        TGLBaseBitmap* faces[] = {&t.CubeMap.LeftMap, &t.CubeMap.RightMap, &t.CubeMap.TopMap,
                                  &t.CubeMap.BottomMap, &t.CubeMap.FrontMap, &t.CubeMap.BackMap};
        // Up to six faces are filled in the order left, right, top, bottom, front, back; a count
        // of 3 replaces only the first three.
        for (int i = 0; i < 6 && i < count; ++i)
            LoadBitmap(M, handle(i), *faces[i]);
        t.CubeMap.Changed();
        break;
    }
    // An unknown mode returns before the texture or renderer is marked changed.
    default: return;
    }
    t.ParamsChanged();
    r.Change();
}

void Set3DTextureParams(Machine& M)
{
    const double w = M.PopDouble(), z = M.PopDouble(), y = M.PopDouble(), x = M.PopDouble();
    const std::int32_t var = M.Pop();
    TGLObjectTexture& t = Renderer(M, M.Pop()).Texture;
    // The plane is built once as floats from the same four values, so the plane cases keep only
    // float precision.
    const TPlane plane{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
    switch (var) {
    case 0: t.FScale = {x, y}; break;
    case 1: t.FOffset = {x, y}; break;
    case 2: t.CubeMap.FScale = {x, y, z}; break;
    case 3: t.CubeMap.FOffset = {x, y, z}; break;
    case 4: t.CubeMap.FRPlane = plane; break;
    // Planes S and T go to both the cube map and the object texture; plane R goes only to the cube
    // map.
    case 5: t.CubeMap.FSPlane = plane; t.FSPlane = plane; break;
    case 6: t.CubeMap.FTPlane = plane; t.FTPlane = plane; break;
    case 7: t.FRadius = x; break;
    case 8: t.FYaw = x; break;
    case 9: t.FPitch = x; break;
    case 10: t.FRoll = x; break;
    // An unknown variable returns without marking anything changed.
    default: return;
    }
    t.CubeMap.Changed();
    t.ParamsChanged();
}

void Set3DTextureFlags(Machine& M)
{
    const std::int32_t enable = M.Pop(), var = M.Pop();
    TGLObjectTexture& t = Renderer(M, M.Pop()).Texture;
    if (var == 0)
        t.FEnabled = enable != 0;
    else if (var == 1)
        t.FHighlight = enable != 0;
}

void Set3DViewerMode(Machine& M)
{
    const std::int32_t mode = M.Pop(), item = M.Pop();
    if (item == 0)
        V(M).FBackCulling = mode != 0;
}

void Get3DObjPosRot(Machine& M)
{
    std::int32_t addr[6];
    // Six result pointers are popped last first, so addr[0] is the first argument. They receive X,
    // Y, Z, pitch, yaw and roll in that order.
    for (int i = 5; i >= 0; --i)
        addr[i] = M.PopRealPointer();
    TGLObject* o = Obj(M, M.Pop());
    double p, y, r;
    QuatToEulerAngles(o->Quaternion, p, y, r);
    const double values[6] = {o->Position.X, o->Position.Y, o->Position.Z, p, y, r};
    for (int i = 0; i < 6; ++i)
        Img(M).SetDataDouble(addr[i], values[i]);
}

void Set3DObjectData(Machine& M)
{
    const std::int32_t width = M.Pop();
    const auto color = static_cast<std::uint32_t>(M.Pop());
    const std::int32_t count = M.Pop();
    const std::int32_t arr = M.PopRealPointer();
    TGLObject* o = Obj(M, M.Pop());
    if (o->ObjType() != otMesh && o->ObjType() != otLines)
        throw Scene3DError("Object must Mesh or Lines.");
    // A non-positive count adds nothing, but only after the type check has run.
    if (count <= 0)
        return;
    const double* d = Img(M).GetDataPDoubleArray(arr, count);
    std::vector<double> v(d, d + count); // the image may move while the scene grows
    if (o->ObjType() == otMesh) {
        auto* m = static_cast<TGLMesh*>(o);
        // Every nine doubles make one triangle and leftover values are ignored, so 20 doubles add
        // two triangles.
        for (std::size_t i = 0; i + 9 <= v.size(); i += 9)
            m->AddTriangle({{v[i], v[i + 1], v[i + 2]}, {v[i + 3], v[i + 4], v[i + 5]}, {v[i + 6], v[i + 7], v[i + 8]}},
                           color);
    } else {
        auto* l = static_cast<TGLLines*>(o);
        // Points are three doubles each and the window moves one point at a time, so consecutive
        // points are joined into a polyline: 12 doubles (4 points) add 3 lines.
        for (std::size_t i = 0; i + 6 <= v.size(); i += 3)
            l->AddLine({{v[i], v[i + 1], v[i + 2]}, {v[i + 3], v[i + 4], v[i + 5]}}, color, width);
    }
}

void Orient3DObject(Machine& M)
{
    const T3DVector up = PopVector(M), dir = PopVector(M);
    const std::int32_t mode = M.Pop();
    TGLObject* o = Obj(M, M.Pop());
    // Mode 0 aims by direction alone; mode 1 passes the up vector first and then the direction;
    // other modes do nothing.
    if (mode == 0)
        o->SetDirection(dir);
    else if (mode == 1)
        o->SetDirection(up, dir);
}

void Set3DMaterials(Machine& M)
{
    const auto c = static_cast<std::uint32_t>(M.Pop());
    const std::int32_t mode = M.Pop();
    TGLRenderer& r = Renderer(M, M.Pop());
    // The low byte becomes the first component and the top byte the fourth, each scaled to 0..1:
    // 0x80FF0000 gives {0, 0, 1, about 0.502}. Shininess takes only the first component, and any
    // mode still marks the renderer changed.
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

void Show3DNormals(Machine& M)
{
    const std::int32_t enable = M.Pop();
    TGLObject* o = Obj(M, M.Pop());
    if (o->ObjType() != otMesh)
        throw Scene3DError("Operation Only Applies To Meshes.");
    static_cast<TGLMesh*>(o)->FShowNormals = enable != 0;
    o->Change();
}

void Get3DListHandle(Machine& M)
{
    const std::int32_t index = M.Pop(), type = M.Pop();
    TGLObject* parent = Obj(M, M.Pop());
    if (parent->ObjType() != otFrame)
        throw Scene3DError("Parent must be Frame.");
    TGLObjectList* list = static_cast<TGLFrame*>(parent)->ListOfType(type);
    if (!list)
        throw Scene3DError("Unknown list type.");
    // The index must lie in 0..Count-1; the pushed value is whatever Find returns for that item.
    if (index < 0 || index >= list->Count())
        throw Scene3DError("Index out of range.");
    M.Push(V(M).Objects.Find(list->Item(index)));
}

void Set3DStrokeText(Machine& M)
{
    const auto color = static_cast<std::uint32_t>(M.Pop());
    const double scale = M.PopDouble();
    const T3DVector pos = PopVector(M);
    const std::string text = ReadString(M, M.Pop());
    const std::int32_t usePos = M.Pop();
    TGLLines& l = Lines(M, M.Pop());
    l.SetColor(color);
    l.StrokeFont.Scale = scale;
    l.StrokeFont.Color = color;
    // With usePos 0, no position is passed on, even though one was popped.
    l.DrawStrokeText(text, usePos ? &pos : nullptr);
}

void Get3DObjectName(Machine& M)
{
    const std::int32_t maxLen = M.Pop(), addr = M.Pop();
    const std::string& name = Obj(M, M.Pop())->FName;
    // A non-positive limit writes nothing. Otherwise the name is cut to maxLen bytes, and the
    // range check covers at least one byte, so an empty name still has its address checked before
    // writing.
    if (maxLen <= 0)
        return;
    const std::string cut = name.substr(0, static_cast<std::size_t>(maxLen));
    Img(M).CheckRange(addr, cut.empty() ? 1 : static_cast<std::int64_t>(cut.size()));
    Img(M).SetDataString(cut, addr);
}

// Scene errors end the run with their text.
template <void (*F)(Machine&)>
void Guarded(Machine& M)
{
    try {
        F(M);
    } catch (const Scene3DError& e) {
        // Only Scene3DError is converted; other exceptions pass through unchanged.
        throw FatalRunError(e.what());
    }
}

} // namespace

Scene3DState& SceneOf(Machine& M)
{
    // The scene state is created on first use, so every accessor below works on a machine that has
    // never used 3D before.
    if (!M.Scene3D)
        M.Scene3D = std::make_unique<Scene3DState>();
    return static_cast<Scene3DState&>(*M.Scene3D);
}

TGLViewer& ConsoleViewer(Machine& M) { return SceneOf(M).Viewer; }
TMouse3DState& Mouse3D(Machine& M) { return SceneOf(M).Mouse; }

void SetBitmapSource(Machine& M, TBitmapSource source) { SceneOf(M).Bitmaps = std::move(source); }
void SetProgressSink(Machine& M, TProgressSink sink) { SceneOf(M).Progress = std::move(sink); }
void SetFontSource(Machine& M, TFontSource source) { SceneOf(M).Fonts = std::move(source); }

void ApplyBlendFlags(TGLRenderer& r, std::uint32_t flags)
{
    // The top byte turns user blending on when nonzero; bits 16..23 index the equation table, bits
    // 0..7 the source table and bits 8..15 the destination table. An index past the end of its
    // table leaves that setting as it was. For example, flags 0x01000302 enable user blending and
    // pick equation 0, destination 3 and source 2.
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
    // Each handler is registered behind Guarded under its intrinsic number.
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
    // The previous init hook is kept and runs first, so earlier initialization still happens
    // before the scene is reset.
    auto previous = hooks.initializeLibrary;
    hooks.initializeLibrary = [previous](Machine& m, TConsoleWindow* console) {
        if (previous)
            previous(m, console);
        TGLViewer& viewer = ConsoleViewer(m);
        viewer.Intialize3DGraphics();
        viewer.ResetGLViewer();
        Mouse3D(m) = {};
    };
    setRuntimeLibraryHooks(std::move(hooks));
}

} // namespace atov::scene3d
