/*
 * Builds and drives a tree of 3D scene objects, where every object carries a quaternion
 * orientation, a position, a rotation center and a scale that LocalMatrix combines. Renderers add
 * material and blend settings; meshes, line sets and 3D strings hold their geometry; frames own
 * typed child lists and walk them in DrawOrder. The base frame at the root caches a flat object
 * list and pushes matrices down the tree, which also fills the ParentMatrix that mouse moves read.
 * Picking calls UpdateMatrices itself, so it never works from stale matrices. Edits go through
 * Change, which bumps Revision and fires the callback shared by a list's items, while
 * TGLObjectTable hands out integer handles and is told when an object dies.
 */
#include "scene3d/Scene.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace atov::scene3d {

// ---------------------------------------------------------------- TGLObject

TGLObject::TGLObject() = default;

// While a handle table still lists this object, ObjectGone nulls those entries, so a later Get on
// such a handle throws instead of returning a dead pointer.
TGLObject::~TGLObject()
{
    if (FHandleCount > 0 && FTable)
        FTable->ObjectGone(this);
    NotifyResourceGone(this);
}

// Every edit ends here: Revision grows by one per call, and FOnChange is the callback the owning
// list gave the object in AddObject.
void TGLObject::Change()
{
    ++Revision;
    if (FOnChange)
        FOnChange();
}

// Copies the object's own transform, reset, rotation-mode and animation state; the parent link,
// list membership, handle count and the ParentMatrix and LastMatrix stay as they are.
// Self-assignment returns without calling Change.
void TGLObject::Assign(const TGLObject& o)
{
    if (this == &o)
        return;
    FEnabled = o.FEnabled;
    FName = o.FName;
    FScale3D = o.FScale3D;
    FHitTestEnabled = o.FHitTestEnabled;
    FExtentMin = o.FExtentMin;
    FExtentMax = o.FExtentMax;
    FFreeRotate = o.FFreeRotate;
    ConYaw = o.ConYaw;
    ConPitch = o.ConPitch;
    PitchInc = o.PitchInc;
    YawInc = o.YawInc;
    RollInc = o.RollInc;
    Quaternion = o.Quaternion;
    Position = o.Position;
    ResetPos = o.ResetPos;
    ResetRot = o.ResetRot;
    RotationCenter = o.RotationCenter;
    FlyThrough = o.FlyThrough;
    Animator = o.Animator;
    Change();
}

// Change runs only when the name really differs.
void TGLObject::SetName(const std::string& value)
{
    if (value != FName) {
        FName = value;
        Change();
    }
}

// Replaces the whole orientation, so any earlier turn is lost; Position and scale stay.
void TGLObject::SetRotation(double pitch, double yaw, double roll)
{
    Quaternion = EulerToQuat(pitch, yaw, roll);
}

void TGLObject::AddRotation(double pitch, double yaw, double roll)
{
    // The new turn is multiplied on the left, so it acts after the current orientation.
    // Renormalizing keeps rounding error from piling up over many small turns.
    Quaternion = QuatNormalize(QuatMultiply(EulerToQuat(pitch, yaw, roll), Quaternion));
}

void TGLObject::SetDirection(T3DVector dir)
{
    const T3DVector d = Normalize(dir);
    if (Length(d) == 0)
        return;
    T3DVector up{0, 1, 0};
    // A vertical direction has no horizontal right vector against +Y, so up falls back to +Z or
    // -Z; for example dir (0,1,0) gives up (0,0,1).
    if (Length(Cross(d, up)) < 1e-9)
        up = {0, 0, d.Y > 0 ? 1.0 : -1.0};
    SetDirection(up, d);
}

void TGLObject::SetDirection(T3DVector up, T3DVector dir)
{
    // The object looks along its -Z axis with +Y up: right = Dir x Up.
    const T3DVector d = Normalize(dir);
    const T3DVector right = Normalize(Cross(d, up));
    if (Length(d) == 0 || Length(right) == 0)
        return; // zero direction, or up parallel to it: nothing to orient by
    // Example: dir (0,0,-1) with up (0,1,0) gives right (1,0,0) and u (0,1,0), so the basis
    // columns are X, Y, Z and the quaternion is the identity.
    const T3DVector u = Cross(right, d);
    Quaternion = QuatFromBasis(right, u, -d);
}

void TGLObject::SetYawPitchOrient(double pitch, double yaw)
{
    // Yaw about the vertical axis, then pitch about the turned horizontal one:
    // the orientation never rolls.
    Quaternion = EulerToQuat(pitch, yaw, 0);
}

// Position returns to ResetPos, while orientation, rotation center and scale go back to identity
// values.
void TGLObject::ResetTransforms()
{
    Quaternion = {};
    Position = ResetPos;
    RotationCenter = {};
    FScale3D = {1, 1, 1};
}

void TGLObject::Reset()
{
    ResetTransforms();
    SetRotation(ResetRot.X, ResetRot.Y, ResetRot.Z);
    Position = ResetPos;
    ResetPos = {};
    ResetRot = {};
    ResetTransforms();
}

// Sets a uniform scale; the test looks at X only, so the call does nothing whenever X already
// equals s, whatever Y and Z hold.
void TGLObject::SetScale(double s)
{
    if (s != FScale3D.X)
        FScale3D = {s, s, s};
}

// Each of the three getters decomposes the whole quaternion and keeps one angle in degrees, so
// reading all three costs three decompositions.
double TGLObject::GetPitch() const
{
    double p, y, r;
    QuatToEulerAngles(Quaternion, p, y, r);
    return p;
}
double TGLObject::GetYaw() const
{
    double p, y, r;
    QuatToEulerAngles(Quaternion, p, y, r);
    return y;
}
double TGLObject::GetRoll() const
{
    double p, y, r;
    QuatToEulerAngles(Quaternion, p, y, r);
    return r;
}

namespace {
// Brings an angle into 0 up to but not including 360 one turn at a time; for example -30 gives 330
// and 725 gives 5.
double Wrap360(double a)
{
    while (a < 0)
        a += 360;
    while (a >= 360)
        a -= 360;
    return a;
}
} // namespace

void TGLObject::IncRotations(double roll, double yaw, double pitch)
{
    // An infinite angle would keep Wrap360 looping forever and NaN would spread into the
    // quaternion, so such input leaves all state untouched.
    if (!std::isfinite(roll) || !std::isfinite(yaw) || !std::isfinite(pitch))
        return;
    if (FFreeRotate) {
        RollInc = roll;
        YawInc = yaw;
        PitchInc = pitch;
        // The increment is seen from the viewer: express it in the parent's
        // coordinates through the orientation of the frames above.
        TQuaternion base;
        // Builds the product of all ancestor orientations with the outermost on the left; for
        // parent P and grandparent G this gives G * P.
        for (const TGLObject* p = FParentObject; p; p = p->FParentObject)
            base = QuatMultiply(p->Quaternion, base);
        const TQuaternion inc = EulerToQuat(Wrap360(pitch), Wrap360(yaw), Wrap360(roll));
        // Conjugating by base makes base * new Quaternion equal inc * base * old Quaternion, so
        // the turn acts about the axes outside every ancestor frame.
        const TQuaternion rel = QuatMultiply(QuatMultiply(QuatConjugate(base), inc), base);
        Quaternion = QuatNormalize(QuatMultiply(rel, Quaternion));
    } else {
        // In constrained mode the orientation is rebuilt from the accumulated ConYaw and ConPitch
        // each time, so it never gains roll.
        RollInc = 0;
        YawInc = yaw;
        PitchInc = pitch;
        ConYaw = Wrap360(ConYaw - yaw);
        // The pitch stops at the poles instead of flipping over; for example ConPitch 80 minus a
        // pitch of -20 gives 100, which is clamped to 90.
        ConPitch = std::clamp(ConPitch - pitch, -90.0, 90.0);
        SetYawPitchOrient(ConPitch, ConYaw);
    }
}

// Stores the anchor that later moves measure their pixel deltas from, and zeroes the increments
// left over from the previous drag.
void TGLObject::HandleMouseDown(int x, int y)
{
    FMouseDown = true;
    MoveX = x;
    MoveY = y;
    PitchInc = YawInc = RollInc = 0;
}

void TGLObject::HandleMouseMove(unsigned shift, int x, int y)
{
    if (!FMouseDown)
        return;
    const double s = GetSceneScaleFactor();
    const double dx = x - MoveX, dy = y - MoveY;
    const bool left = shift & ssLeft, right = shift & ssRight, middle = shift & ssMiddle;
    T3DVector move;
    bool doMove = false;
    // Left and right together, or middle alone, move the object nearer or farther, plus sideways
    // when FlyThrough is set; left alone rotates; right alone pans. Any other button mix moves
    // nothing but still updates the anchor.
    if ((left && right) || (middle && !left && !right)) {
        // Dividing by the scale factor turns pixels into scene units; with s = 100, a 50-pixel
        // drag pans 0.5 units.
        move = {FlyThrough ? -2 * dx / s : 0, 0, -2 * dy / s};
        doMove = true;
    } else if (left && !right && !middle) {
        IncRotations(0, dx, dy);
    } else if (right && !left && !middle) {
        move = {dx / s, -dy / s, 0};
        doMove = true;
    }
    if (doMove) {
        // The move is seen from the viewer: sideways on the screen, or nearer
        // and farther. Position lies in the parent's coordinates (it is applied
        // before the object's own rotation), so the move goes through the
        // transposed rotation of ParentMatrix - the camera and the frames
        // above - and never through the object's own turn.
        T3DVector c[3];
        // Normalizing the first three columns strips the parent's scale; their dot products with
        // move apply the transposed rotation, taking a view-space move into parent axes.
        for (int k = 0; k < 3; ++k)
            c[k] = Normalize({ParentMatrix.at(0, k), ParentMatrix.at(1, k), ParentMatrix.at(2, k)});
        AddPosition({Dot(c[0], move), Dot(c[1], move), Dot(c[2], move)});
    }
    // The anchor moves with every event, so each delta is measured from the previous event rather
    // than from the press.
    MoveX = x;
    MoveY = y;
}

// Gives pixels per scene unit at the object's depth, 1000 / z, which matches the picking ray in
// FindNearestTriangle at zoom 1.
double TGLObject::GetSceneScaleFactor() const
{
    const T3DVector mn = GetExtentMin(), mx = GetExtentMax();
    const T3DVector c = (mn + mx) * 0.5;
    const double pz = (ParentMatrix.TranslationPart() + c).Z;
    // Example: extents -1 to 1 on each axis and a parent translation of Z = -20 give pz -20 and a
    // diagonal quarter of about 0.87, so z is 20 and the factor is 50. The 1e-6 floor keeps an
    // object at the eye from dividing by zero.
    double z = std::max(std::abs(pz), Length(mx - mn) / 4);
    z = std::max(z, 1e-6);
    return std::abs(1000 / z);
}

// Read right to left for a point: scale, move RotationCenter to the origin, rotate, move back,
// then add Position. The rotation therefore pivots about RotationCenter in scaled coordinates.
TMatrix4 TGLObject::LocalMatrix() const
{
    return TMatrix4::Translation(Position) * TMatrix4::Translation(RotationCenter) * TMatrix4::FromQuat(Quaternion) *
           TMatrix4::Translation(-RotationCenter) * TMatrix4::Scaling(FScale3D);
}

// Null when there is no parent or when the parent is not a frame.
TGLFrame* TGLObject::ParentFrame() const { return dynamic_cast<TGLFrame*>(FParentObject); }

// Null when the topmost object is not a base frame, for example a frame that is not attached to
// any tree.
TGLBaseFrame* TGLObject::Root()
{
    TGLObject* o = this;
    while (o->FParentObject)
        o = o->FParentObject;
    return dynamic_cast<TGLBaseFrame*>(o);
}

// ---------------------------------------------------------------- TGLRenderer

TGLRenderer::TGLRenderer()
{
    // With FlyThrough set, the two-button drag also moves renderers sideways.
    FlyThrough = true;
    ResetMaterials();
}

void TGLRenderer::ResetMaterials()
{
    LightEmission = {0, 0, 0, 0};
    LightSpecular = {0.5f, 0.5f, 0.5f, 1};
    LightShininess = 10;
}

// Only the base fields are copied when the source is not a renderer; the Change that
// TGLObject::Assign already fired covers these extra fields too.
void TGLRenderer::Assign(const TGLObject& other)
{
    if (this == &other)
        return;
    TGLObject::Assign(other);
    if (const auto* o = dynamic_cast<const TGLRenderer*>(&other)) {
        FBackColor = o->FBackColor;
        FFrontColor = o->FFrontColor;
        FDoTwoSidedLighting = o->FDoTwoSidedLighting;
        FDoFrontBackColor = o->FDoFrontBackColor;
        FTransparency = o->FTransparency;
        FRenderMode = o->FRenderMode;
        DoAlphaBlend = o->DoAlphaBlend;
        UserBlend = o->UserBlend;
        TransparentDepth = o->TransparentDepth;
        BlendBackground = o->BlendBackground;
        SrcUserBlend = o->SrcUserBlend;
        DestUserBlend = o->DestUserBlend;
        BlendEquation = o->BlendEquation;
        LightEmission = o->LightEmission;
        LightSpecular = o->LightSpecular;
        LightShininess = o->LightShininess;
        Texture.Assign(o->Texture);
    }
}

// Takes a plain int; values outside the TRenderMode range are ignored without calling Change.
void TGLRenderer::SetRenderMode(int mode)
{
    if (mode >= rmWireFrame && mode <= rmSmoothFace) {
        FRenderMode = static_cast<TRenderMode>(mode);
        Change();
    }
}

void TGLRenderer::SetTransparency(double t)
{
    FTransparency = t;
    Change();
}

// ---------------------------------------------------------------- lists

int TGLObjectList::IndexOf(const TGLObject* o) const
{
    // Compares pointers only, so two objects with equal content are still told apart.
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == o)
            return static_cast<int>(i);
    return -1;
}

// Tells the root frame, through MasterChanged, that membership changed, but only while the owner
// sits under a base frame; then runs the list's own callback.
void TGLObjectList::ListChanged()
{
    if (Owner)
        if (TGLBaseFrame* root = Owner->Root())
            root->MasterChanged();
    if (FOnListChange)
        FOnListChange();
}

// Create supplies the concrete type; the new item is linked to the list's owner, change callback
// and list before it is stored.
TGLObject* TGLObjectList::AddObject(int* index)
{
    std::unique_ptr<TGLObject> o = Create();
    const int i = Count();
    o->FParentObject = Owner;
    o->FOnChange = FOnChange;
    o->OwnerList = this;
    // Names come from the count, 1-based: with two items and Prefix "Mesh" the new one is "Mesh3".
    // After a deletion the same name can occur twice.
    if (*Prefix)
        o->FName = Prefix + std::to_string(i + 1);
    TGLObject* raw = o.get();
    Items.push_back(std::move(o));
    if (index)
        *index = i;
    ListChanged();
    return raw;
}

// Out-of-range indexes do nothing and send no notification.
void TGLObjectList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The object is taken out of Items before it is destroyed, so the list no longer holds it
    // while its destructor runs.
    std::unique_ptr<TGLObject> gone = std::move(Items[static_cast<std::size_t>(index)]);
    Items.erase(Items.begin() + index);
    gone.reset();
    ListChanged();
}

bool TGLObjectList::Remove(TGLObject* o)
{
    const int i = IndexOf(o);
    if (i < 0)
        return false;
    Delete(i);
    return true;
}

void TGLObjectList::Clear()
{
    if (Items.empty())
        return;
    // Swapping first leaves Items empty while the children die; an empty list returns early and
    // sends no notification.
    std::vector<std::unique_ptr<TGLObject>> gone;
    gone.swap(Items);
    gone.clear();
    ListChanged();
}

// ---------------------------------------------------------------- TGLMesh

TGLMesh::TGLMesh() { FRenderMode = rmFlatFace; }
TGLMesh::~TGLMesh() = default;

// No bounds check: i must lie in 0 to TriangleCount() - 1, since each triangle takes three
// consecutive vertices.
TTriangle TGLMesh::Triangle(int i) const
{
    const std::size_t k = static_cast<std::size_t>(i) * 3;
    return {Vertices[k], Vertices[k + 1], Vertices[k + 2]};
}

// Must run before the point is pushed: while there are no vertices yet, the first point becomes
// the whole box.
void TGLMesh::GrowExtents(T3DVector p)
{
    if (Vertices.empty()) {
        FExtentMin = FExtentMax = p;
        return;
    }
    FExtentMin = {std::min(FExtentMin.X, p.X), std::min(FExtentMin.Y, p.Y), std::min(FExtentMin.Z, p.Z)};
    FExtentMax = {std::max(FExtentMax.X, p.X), std::max(FExtentMax.Y, p.Y), std::max(FExtentMax.Z, p.Z)};
}

// The three vertex normals start equal to the face normal and the corners share one color; the
// result is the new triangle's index.
int TGLMesh::AddTriangle(const TTriangle& t, TGLColor c)
{
    for (const T3DVector& p : {t.P1, t.P2, t.P3}) {
        GrowExtents(p);
        Vertices.push_back(p);
    }
    const T3DVector n = TriangleNormal(t);
    FaceColor.push_back({c, c, c});
    FaceNormals.push_back(n);
    VertexNormals.insert(VertexNormals.end(), 3, n);
    Change();
    return TriangleCount() - 1;
}

// Splits the quad along the p2-p4 diagonal; both halves keep the p1, p2, p3, p4 winding, so they
// get the same facing.
void TGLMesh::AddRectangle(T3DVector p1, T3DVector p2, T3DVector p3, T3DVector p4, TGLColor c)
{
    AddTriangle({p1, p2, p4}, c);
    AddTriangle({p2, p3, p4}, c);
}

void TGLMesh::SetAllNormals(bool doVertex, double creaseAngle)
{
    auto progress = [this](const char* text, int pos, int total) {
        if (FOnNormalProgress)
            FOnNormalProgress(text, pos, total);
    };
    const int n = TriangleCount();
    progress("Setting Face Normals", 0, n);
    FaceNormals.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        FaceNormals[static_cast<std::size_t>(i)] = TriangleNormal(Triangle(i));
        // Reports progress once every 65536 faces.
        if ((i & 0xFFFF) == 0xFFFF)
            progress("Face Normals", i, n);
    }
    // When doVertex is false, existing vertex normals are kept and any added slots start at zero.
    VertexNormals.resize(Vertices.size());
    if (doVertex) {
        progress("Sorting Vertices", 0, n);
        // Sorting vertex indices by X, then Y, then Z puts vertices at exactly equal positions
        // next to each other; order[a] / 3 is the face that a vertex belongs to.
        std::vector<std::uint32_t> order(Vertices.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
            const T3DVector &p = Vertices[a], &q = Vertices[b];
            if (p.X != q.X)
                return p.X < q.X;
            if (p.Y != q.Y)
                return p.Y < q.Y;
            return p.Z < q.Z;
        });
        progress("Setting Vertices Normals", 0, n);
        std::size_t start = 0;
        while (start < order.size()) {
            std::size_t end = start + 1;
            while (end < order.size() && Vertices[order[end]] == Vertices[order[start]])
                ++end;
            // The divisor is the size of the whole group of coincident vertices, including faces
            // left out by the crease test.
            const double count = static_cast<double>(end - start);
            for (std::size_t a = start; a < end; ++a) {
                const T3DVector own = FaceNormals[order[a] / 3];
                T3DVector sum;
                for (std::size_t b = start; b < end; ++b) {
                    const T3DVector other = FaceNormals[order[b] / 3];
                    // Clamping keeps acos defined when rounding pushes the dot product of two unit
                    // normals just past 1.
                    const double angle = std::acos(std::clamp(Dot(own, other), -1.0, 1.0)) / kDegToRad;
                    if (angle < creaseAngle)
                        sum += other;
                }
                // Example: two coplanar faces meeting at a point with creaseAngle 30 sum to 2n,
                // divided by 2 gives n. A face always counts itself when creaseAngle is above 0.
                VertexNormals[order[a]] = sum / count;
            }
            // Reports only when a group crosses a multiple of 65536 vertices.
            if (((start ^ end) & ~std::size_t{0xFFFF}) != 0)
                progress("Vertex Normals", static_cast<int>(end / 3), n);
            start = end;
        }
    }
    progress("Done", n, n);
    Change();
}

void TGLMesh::MeshClear()
{
    Vertices.clear();
    FaceNormals.clear();
    VertexNormals.clear();
    FaceColor.clear();
    FExtentMin = FExtentMax = {};
    Change();
}

void TGLMesh::SetColor(TGLColor c)
{
    // Transparency is a percentage: 0 gives alpha 255, and 50 gives floor(127.5) = 127. Only the
    // low 24 bits of c are kept, and all three corners of every face get the color.
    const auto alpha = static_cast<std::uint32_t>(std::floor((100 - FTransparency) * 255 / 100));
    const TGLColor v = ((alpha & 255u) << 24) | (c & 0xFFFFFFu);
    for (TGLFaceColor& f : FaceColor)
        f = {v, v, v};
    Change();
}

// Reads the first corner of the first face, alpha bits included; a mesh without faces reports
// 0xFFFFFF.
TGLColor TGLMesh::GetColor() const { return FaceColor.empty() ? 0xFFFFFF : FaceColor.front().C1; }

// Throws on a bad index instead of ignoring it, unlike the list methods.
void TGLMesh::SetFaceColors(int index, TGLColor c1, TGLColor c2, TGLColor c3)
{
    if (index < 0 || index >= TriangleCount())
        throw Scene3DError("Index out of range.");
    FaceColor[static_cast<std::size_t>(index)] = {c1, c2, c3};
    Change();
}

// A mesh without vertices gets zero extents instead of the TBox sentinels.
void TGLMesh::CalculateMinMax()
{
    TBox b;
    for (const T3DVector& p : Vertices)
        b.Add(p);
    if (b.Empty())
        FExtentMin = FExtentMax = {};
    else {
        FExtentMin = b.Min;
        FExtentMax = b.Max;
    }
}

void TGLMesh::Assign(const TGLObject& other)
{
    if (this == &other)
        return;
    TGLRenderer::Assign(other);
    if (const auto* o = dynamic_cast<const TGLMesh*>(&other)) {
        FNormalLength = o->FNormalLength;
        FShowNormals = o->FShowNormals;
        FNormalColor = o->FNormalColor;
        FShowFaceNormals = o->FShowFaceNormals;
        FFaceNormalColor = o->FFaceNormalColor;
        Vertices = o->Vertices;
        FaceNormals = o->FaceNormals;
        VertexNormals = o->VertexNormals;
        FaceColor = o->FaceColor;
        FExtentMin = o->FExtentMin;
        FExtentMax = o->FExtentMax;
        Change();
    }
}

void TGLMesh::SetTransparency(double t) { TGLRenderer::SetTransparency(t); }

// Face normals are recomputed because a non-uniform scale tilts them; vertex normals are not
// recomputed.
void TGLMesh::ScaleVertices(T3DVector s)
{
    for (T3DVector& p : Vertices)
        p = {p.X * s.X, p.Y * s.Y, p.Z * s.Z};
    for (int i = 0; i < TriangleCount(); ++i)
        FaceNormals[static_cast<std::size_t>(i)] = TriangleNormal(Triangle(i));
    CalculateMinMax();
    Change();
}

// Builds a prism standing on base along +Y. Each side adds a quad and two cap triangles, four
// triangles in all, so 6 sides give 24. Fewer than three sides adds nothing.
void TGLMesh::AddPrism(T3DVector base, double radius, double height, int sides, TGLColor c)
{
    if (sides < 3)
        return;
    constexpr double pi = 3.14159265358979323846;
    const T3DVector top = base + T3DVector{0, height, 0};
    for (int i = 0; i < sides; ++i) {
        const double a0 = 2 * pi * i / sides, a1 = 2 * pi * (i + 1) / sides;
        // Step i runs from +X toward -Z; the top cap winds d0 then d1 and the bottom cap d1 then
        // d0, so the two caps face opposite ways.
        const T3DVector d0{radius * std::cos(a0), 0, -radius * std::sin(a0)};
        const T3DVector d1{radius * std::cos(a1), 0, -radius * std::sin(a1)};
        AddRectangle(base + d0, base + d1, top + d1, top + d0, c);
        AddTriangle({top, top + d0, top + d1}, c);
        AddTriangle({base, base + d1, base + d0}, c);
    }
}

// ---------------------------------------------------------------- TGLLines

TGLLines::TGLLines()
{
    FRenderMode = static_cast<TRenderMode>(1);
    // Any line passed to StrokeFont's FLineDrawProc is added to this object in the font's current
    // color with width 1.
    StrokeFont.FLineDrawProc = [this](const T3DLine& l) { AddLine(l, StrokeFont.Color, 1); };
}
TGLLines::~TGLLines() = default;

void TGLLines::AddLine(const T3DLine& l, TGLColor c, int width)
{
    AddLine(l, c, TLineProperty{width, false, 0, 1});
}

void TGLLines::AddLine(const T3DLine& l, TGLColor c, const TLineProperty& p)
{
    TBox b;
    // The old box is only seeded when lines exist, so the first line alone sets the extents. Each
    // line adds two vertices and one color and one property entry.
    if (!Vertices.empty()) {
        b.Add(FExtentMin);
        b.Add(FExtentMax);
    }
    b.Add(l.P1);
    b.Add(l.P2);
    FExtentMin = b.Min;
    FExtentMax = b.Max;
    Vertices.push_back(l.P1);
    Vertices.push_back(l.P2);
    LineColor.push_back(c);
    Properties.push_back(p);
    Change();
}

void TGLLines::LinesClear()
{
    Vertices.clear();
    LineColor.clear();
    Properties.clear();
    FExtentMin = FExtentMax = {};
    Change();
}

void TGLLines::SetColor(TGLColor c)
{
    std::fill(LineColor.begin(), LineColor.end(), c);
    Change();
}

void TGLLines::SetWidth(int w)
{
    for (TLineProperty& p : Properties)
        p.Width = w;
    Change();
}

void TGLLines::Assign(const TGLObject& other)
{
    if (this == &other)
        return;
    TGLRenderer::Assign(other);
    if (const auto* o = dynamic_cast<const TGLLines*>(&other)) {
        Vertices = o->Vertices;
        LineColor = o->LineColor;
        Properties = o->Properties;
        FExtentMin = o->FExtentMin;
        FExtentMax = o->FExtentMax;
        StrokeFont.StartPos = o->StrokeFont.StartPos;
        StrokeFont.WorkPos = o->StrokeFont.WorkPos;
        StrokeFont.FontQuat = o->StrokeFont.FontQuat;
        StrokeFont.Scale = o->StrokeFont.Scale;
        StrokeFont.Color = o->StrokeFont.Color;
        StrokeFont.SetFont(o->StrokeFont.FontInfo);
        Change();
    }
}

void TGLLines::DrawStrokeText(const std::string& s, const T3DVector* pos)
{
    if (pos)
        StrokeFont.DrawStr(*pos, s);
    else
        StrokeFont.DrawStr(s);
}

// ---------------------------------------------------------------- TGL3DString

TGL3DString::TGL3DString() = default;

void TGL3DString::SetText(const std::string& s)
{
    FText = s;
    Change();
}

void TGL3DString::SetColor(TGLColor c)
{
    GL3DFont.Color = c;
    Change();
}

void TGL3DString::Assign(const TGLObject& other)
{
    if (this == &other)
        return;
    TGLRenderer::Assign(other);
    if (const auto* o = dynamic_cast<const TGL3DString*>(&other)) {
        FText = o->FText;
        FJustify = o->FJustify;
        FSize = o->FSize;
        FWidth = o->FWidth;
        FHeight = o->FHeight;
        FCharHeight = o->FCharHeight;
        FLineSpacing = o->FLineSpacing;
        FShowLineBreaks = o->FShowLineBreaks;
        GL3DFont.Assign(o->GL3DFont);
        Change();
    }
}

// ---------------------------------------------------------------- TGLFrame

TGLFrame::TGLFrame() = default;

// Clearing Items directly skips ListChanged, so no notification reaches the root or callbacks
// while the frame is being destroyed.
TGLFrame::~TGLFrame()
{
    // Children first, so that nothing below outlives the lists it points into.
    for (TGLObjectList* l : ListList)
        l->Items.clear();
}

// Each list sends its own ListChanged, and the frame then fires one Change.
void TGLFrame::Clear()
{
    for (TGLObjectList* l : ListList)
        l->Clear();
    Change();
}

// Appends in depth-first order, each frame before its children and lists in DrawOrder; the vector
// is not cleared first.
void TGLFrame::FillObjectList(std::vector<TGLObject*>& list) const
{
    for (TGLObjectList* l : DrawOrder)
        for (const auto& item : l->Items) {
            list.push_back(item.get());
            if (item->ObjType() == otFrame)
                static_cast<const TGLFrame*>(item.get())->FillObjectList(list);
        }
}

// Collects, in this frame's coordinates, the axis-aligned box around every enabled child's box
// after that box is passed through the child's LocalMatrix. Returns false when nothing counted.
bool TGLFrame::ChildExtents(TBox& box) const
{
    bool any = false;
    for (TGLObjectList* l : DrawOrder)
        for (const auto& item : l->Items) {
            // Disabled items and items of type otOther add nothing, and a nested frame with
            // nothing inside is skipped as well.
            if (!item->FEnabled || item->ObjType() == otOther)
                continue;
            if (item->ObjType() == otFrame) {
                TBox inner;
                if (!static_cast<const TGLFrame*>(item.get())->ChildExtents(inner))
                    continue;
                const TMatrix4 m = item->LocalMatrix();
                // Bits 0, 1 and 2 of k pick Max or Min for X, Y and Z; k = 5 gives (Max.X, Min.Y,
                // Max.Z).
                for (int k = 0; k < 8; ++k)
                    box.Add(m.TransformPoint({(k & 1) ? inner.Max.X : inner.Min.X, (k & 2) ? inner.Max.Y : inner.Min.Y,
                                              (k & 4) ? inner.Max.Z : inner.Min.Z}));
                any = true;
                continue;
            }
            const T3DVector mn = item->GetExtentMin(), mx = item->GetExtentMax();
            const TMatrix4 m = item->LocalMatrix();
            for (int k = 0; k < 8; ++k)
                box.Add(m.TransformPoint({(k & 1) ? mx.X : mn.X, (k & 2) ? mx.Y : mn.Y, (k & 4) ? mx.Z : mn.Z}));
            any = true;
        }
    return any;
}

// Walks the whole subtree on every call, and so does GetExtentMax.
T3DVector TGLFrame::GetExtentMin() const
{
    TBox b;
    return ChildExtents(b) ? b.Min : T3DVector{};
}

T3DVector TGLFrame::GetExtentMax() const
{
    TBox b;
    return ChildExtents(b) ? b.Max : T3DVector{};
}

// Strict: an object is not its own ancestor, and a null object has none.
bool TGLFrame::IsAncestorOf(const TGLObject* o) const
{
    for (const TGLObject* p = o ? o->FParentObject : nullptr; p; p = p->FParentObject)
        if (p == this)
            return true;
    return false;
}

// A non-frame source copies only the base fields. Otherwise the children are copied deeply, list
// by list, relying on both frames having the same ListList layout.
void TGLFrame::Assign(const TGLObject& other)
{
    if (this == &other)
        return;
    const auto* src = dynamic_cast<const TGLFrame*>(&other);
    if (!src) {
        TGLObject::Assign(other);
        return;
    }
    if (IsAncestorOf(src) || src->IsAncestorOf(this)) {
        // Clearing this frame would free the source, or copying would copy
        // the copy: go through a detached tree.
        TGLFrame temp;
        // temp is a detached deep copy; copying it back cannot touch the source, and temp is
        // destroyed on return.
        temp.Assign(*src);
        Assign(temp);
        return;
    }
    TGLObject::Assign(other);
    Grid = src->Grid;
    Expanded = src->Expanded;
    // The old children go before the copies are added through each list's AddObject, so the new
    // items get fresh names, links and callbacks.
    Clear();
    for (std::size_t k = 0; k < ListList.size(); ++k)
        for (const auto& item : src->ListList[k]->Items)
            ListList[k]->AddObject()->Assign(*item);
    Change();
}

// Any other type gives null.
TGLObjectList* TGLFrame::ListOfType(int type)
{
    switch (type) {
    case otFrame: return &FrameList;
    case otMesh: return &MeshList;
    case otLines: return &LineList;
    case otString3D: return &StringList3D;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- TGLBaseFrame

TGLBaseFrame::TGLBaseFrame() { FName = "BaseFrame"; }

// Rebuilt only while FMasterDirty is set; otherwise the same vector is returned.
const std::vector<TGLObject*>& TGLBaseFrame::MasterList()
{
    if (FMasterDirty) {
        FMasterList.clear();
        FillObjectList(FMasterList);
        FMasterDirty = false;
    }
    return FMasterList;
}

namespace {
// ParentMatrix gets everything above the object, with the view included, and LastMatrix adds the
// object's own LocalMatrix, giving its full model-view.
void UpdateFrame(TGLFrame& f, const TMatrix4& parent)
{
    f.ParentMatrix = parent;
    f.LastMatrix = parent * f.LocalMatrix();
    for (TGLObjectList* l : f.DrawOrder)
        for (const auto& item : l->Items) {
            if (item->ObjType() == otFrame) {
                UpdateFrame(static_cast<TGLFrame&>(*item), f.LastMatrix);
            } else {
                item->ParentMatrix = f.LastMatrix;
                item->LastMatrix = f.LastMatrix * item->LocalMatrix();
            }
        }
}

// Ray and triangle, both faces (Moller-Trumbore); t along the ray, or false.
bool RayTriangle(T3DVector o, T3DVector d, const TTriangle& tri, double& t)
{
    // u and v are barycentric coordinates of the hit. The sign of det is not checked, so both
    // faces count.
    const T3DVector e1 = tri.P2 - tri.P1, e2 = tri.P3 - tri.P1;
    const T3DVector p = Cross(d, e2);
    const double det = Dot(e1, p);
    // A determinant near zero means the ray runs parallel to the triangle's plane.
    if (std::abs(det) < 1e-300)
        return false;
    const double inv = 1 / det;
    const T3DVector s = o - tri.P1;
    const double u = Dot(s, p) * inv;
    if (u < 0 || u > 1)
        return false;
    const T3DVector q = Cross(s, e1);
    const double v = Dot(d, q) * inv;
    if (v < 0 || u + v > 1)
        return false;
    t = Dot(e2, q) * inv;
    // Only hits in front of the ray origin count.
    return t > 0;
}

// A disabled frame cuts off its whole subtree. Only MeshList items are tested, and nested frames
// are reached through FrameList.
void HitFrame(TGLFrame& f, T3DVector eyeDir, TTriangleIntersect& best)
{
    if (!f.FHitTestEnabled || !f.FEnabled)
        return;
    for (const auto& item : f.MeshList.Items) {
        auto& mesh = static_cast<TGLMesh&>(*item);
        if (!mesh.FEnabled || !mesh.FHitTestEnabled || mesh.TriangleCount() == 0)
            continue;
        TMatrix4 inv;
        // Inverting LastMatrix moves the eye ray into the mesh's own coordinates: the eye origin
        // becomes o and eyeDir becomes d.
        if (!mesh.LastMatrix.Inverse(inv))
            continue;
        const T3DVector o = inv.TransformPoint({0, 0, 0});
        const T3DVector d = inv.TransformDir(eyeDir);
        for (int i = 0; i < mesh.TriangleCount(); ++i) {
            const TTriangle tri = mesh.Triangle(i);
            double t;
            if (!RayTriangle(o, d, tri, t))
                continue;
            ++best.HitCount;
            const T3DVector hit = o + d * t;
            // Depth is the distance in front of the eye in view space, so a smaller value is
            // nearer.
            const double depth = -mesh.LastMatrix.TransformPoint(hit).Z;
            // HitCount counts every hit, including farther ones; on equal depth the first one
            // found is kept. Ray, Intercept and NearestVertex are in the mesh's own coordinates.
            if (best.Valid && depth >= best.Depth)
                continue;
            best.Valid = true;
            best.Mesh = &mesh;
            best.Index = i;
            best.Triangle = tri;
            best.Depth = depth;
            best.Ray = d;
            best.Intercept = hit;
            best.NearestVertex = tri.P1;
            for (const T3DVector& c : {tri.P2, tri.P3})
                if (Length(c - hit) < Length(best.NearestVertex - hit))
                    best.NearestVertex = c;
        }
    }
    for (const auto& item : f.FrameList.Items)
        HitFrame(static_cast<TGLFrame&>(*item), eyeDir, best);
}
} // namespace

void TGLBaseFrame::UpdateMatrices(const TMatrix4& view) { UpdateFrame(*this, view); }

// Refreshes every matrix from view before tracing, so no earlier UpdateMatrices call is needed.
bool TGLBaseFrame::FindNearestTriangle(int x, int y, int width, int height, const TMatrix4& view,
                                       TTriangleIntersect& best, double zoom)
{
    best = {};
    UpdateMatrices(view);
    // The near plane is 1 unit away and a pixel is 1/1000 unit wide there
    // (at zoom 1).
    const double perUnit = 1000.0 * (zoom > 0 ? zoom : 1);
    // Aims through the pixel center with y flipped to point up. Example: width 800, height 600,
    // pixel (400, 300) at zoom 1 gives (0.0005, -0.0005, -1). A zoom of 0 or less counts as 1.
    const T3DVector dir{(x + 0.5 - width / 2.0) / perUnit, (height / 2.0 - (y + 0.5)) / perUnit, -1};
    HitFrame(*this, dir, best);
    return best.Valid;
}

// Unknown types give null.
std::unique_ptr<TGLObject> CreateObjectOfType(int type)
{
    switch (type) {
    case otFrame: return std::make_unique<TGLFrame>();
    case otMesh: return std::make_unique<TGLMesh>();
    case otLines: return std::make_unique<TGLLines>();
    case otString3D: return std::make_unique<TGL3DString>();
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- handles

int TGLObjectTable::Add(TGLObject* o)
{
    // The handle is the item's index. Null entries are accepted, and FTable keeps only the most
    // recent table.
    Items.push_back(o);
    if (o) {
        ++o->FHandleCount;
        o->FTable = this;
    }
    return Count() - 1;
}

// Throws for indexes out of range and for entries nulled by ObjectGone.
TGLObject* TGLObjectTable::Get(int handle) const
{
    if (handle < 0 || handle >= Count() || !Items[static_cast<std::size_t>(handle)])
        throw Scene3DError("Invalid Handle.");
    return Items[static_cast<std::size_t>(handle)];
}

int TGLObjectTable::Find(const TGLObject* o) const
{
    if (!o)
        return -1;
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == o)
            return static_cast<int>(i);
    return -1;
}

void TGLObjectTable::RemoveAt(int handle)
{
    if (handle < 0 || handle >= Count())
        throw Scene3DError("Invalid Handle.");
    if (TGLObject* o = Items[static_cast<std::size_t>(handle)])
        --o->FHandleCount;
    // Erasing shifts the later handles down by one: after RemoveAt(0), the old handle 2 becomes 1.
    Items.erase(Items.begin() + handle);
}

// Lowers the counts but leaves FTable set.
void TGLObjectTable::Clear()
{
    for (TGLObject* o : Items)
        if (o)
            --o->FHandleCount;
    Items.clear();
}

TGLObjectTable::~TGLObjectTable()
{
    // Objects that outlive the table must not reach back into it.
    for (TGLObject* o : Items)
        if (o) {
            // A zero count makes the object's destructor skip ObjectGone.
            o->FHandleCount = 0;
            o->FTable = nullptr;
        }
}

// Entries are set to null rather than erased, so the other handles keep their numbers.
void TGLObjectTable::ObjectGone(TGLObject* o)
{
    for (TGLObject*& p : Items)
        if (p == o)
            p = nullptr;
    o->FHandleCount = 0;
}

} // namespace atov::scene3d
