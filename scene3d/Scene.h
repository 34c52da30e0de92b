#pragma once
// The 3D scene: a tree of frames holding meshes, line sets and 3D strings.
//
// Lists own their objects; a handle table (TGLObjectTable, one per viewer)
// only points at them.
// Matrices (LastMatrix, ParentMatrix) come from a CPU traversal of the tree
// (TGLBaseFrame::UpdateMatrices), never from a GL context.
#include "scene3d/Math3D.h"
#include "scene3d/StrokeFont.h"
#include "scene3d/Texture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace atov::scene3d {

// Errors of the 3D layer; the intrinsics turn them into run-time errors.
class Scene3DError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TRenderMode { rmWireFrame, rmFlatFace, rmSmoothFace };
enum TJustify { tjLeft, tjRight, tjCenter };
// Object types as programs see them.
enum TObjType { otFrame = 0, otMesh = 1, otLines = 2, otString3D = 3, otOther = 4 };

// Shift state of the mouse for steering.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };

struct TGLFaceColor {
    TGLColor C1 = 0, C2 = 0, C3 = 0;
    friend bool operator==(const TGLFaceColor&, const TGLFaceColor&) = default;
};

struct TLineProperty {
    int Width = 1;
    bool Stipple = false;
    int Pattern = 0;
    int Factor = 1;
    friend bool operator==(const TLineProperty&, const TLineProperty&) = default;
};

struct TAnimationKey {
    T3DVector Position;
    T3DVector Rotation; // pitch, roll, yaw
    friend bool operator==(const TAnimationKey&, const TAnimationKey&) = default;
};
struct TAnimator {
    std::vector<TAnimationKey> Keys;
};

class TGLObjectList;
class TGLFrame;
class TGLBaseFrame;
class TGLMesh;

class TGLObject {
public:
    TGLObject();
    TGLObject(const TGLObject&) = delete;
    TGLObject& operator=(const TGLObject&) = delete;
    virtual ~TGLObject();

    virtual TObjType ObjType() const = 0;
    bool IsRenderer() const { return ObjType() == otMesh || ObjType() == otLines || ObjType() == otString3D; }

    // Fields, in their declared order.
    int MoveX = 0, MoveY = 0;
    bool FEnabled = true;
    std::string FName;
    TGLObject* FParentObject = nullptr;
    T3DVector FScale3D{1, 1, 1};
    bool FSelected = true;
    bool FHitTestEnabled = true;
    T3DVector FExtentMin, FExtentMax;
    bool FFreeRotate = true;
    bool FMouseDown = false;
    std::function<void()> FOnChange;
    double ConYaw = 0, ConPitch = 0;
    TMatrix4 LastMatrix, ParentMatrix;
    double PitchInc = 0, YawInc = 0, RollInc = 0;
    TQuaternion Quaternion;
    T3DVector Position;
    T3DVector ResetPos, ResetRot;
    T3DVector RotationCenter;
    bool FlyThrough = false;
    TGLObjectList* OwnerList = nullptr;
    TAnimator Animator;

    // Counts up on every change of what is drawn (geometry, colours, modes).
    std::uint64_t Revision = 1;
    // Number of entries the handle table holds for this object, and that
    // table (told when the object goes).
    int FHandleCount = 0;
    class TGLObjectTable* FTable = nullptr;

    virtual void Assign(const TGLObject& other);
    virtual void Clear() {}
    virtual void ClearData() {}
    virtual void SetColor(TGLColor) {}
    virtual TGLColor GetColor() const { return 0; }
    virtual T3DVector GetExtentMin() const { return FExtentMin; }
    virtual T3DVector GetExtentMax() const { return FExtentMax; }
    void SetExtentMin(T3DVector v) { FExtentMin = v; }
    void SetExtentMax(T3DVector v) { FExtentMax = v; }
    virtual void Change();
    virtual void SetRenderMode(int) {}
    virtual void SetTransparency(double) {}

    void SetName(const std::string& value);
    void SetRotation(double pitch, double yaw, double roll);
    void AddRotation(double pitch, double yaw, double roll);
    void SetDirection(T3DVector dir);
    void SetDirection(T3DVector up, T3DVector dir);
    void SetYawPitchOrient(double pitch, double yaw);
    void ResetTransforms();
    void Reset();
    void SetScale(double s);
    void AddPosition(T3DVector p) { Position += p; }
    double GetPitch() const;
    double GetYaw() const;
    double GetRoll() const;

    void IncRotations(double roll, double yaw, double pitch);
    void RepeatLastRotation() { IncRotations(RollInc, YawInc, PitchInc); }
    void HandleMouseDown(int x, int y);
    void HandleMouseMove(unsigned shift, int x, int y);
    void HandleMouseUp() { FMouseDown = false; }
    // Pixels per world unit at the object's depth.
    double GetSceneScaleFactor() const;

    // The object's own transform: translate, rotate about the centre, scale.
    TMatrix4 LocalMatrix() const;
    TGLFrame* ParentFrame() const;
    TGLBaseFrame* Root();
};

class TGLRenderer : public TGLObject {
public:
    TGLRenderer();
    TGLColor FBackColor = 0xFF0000;  // blue
    TGLColor FFrontColor = 0x008000; // green
    bool FDoTwoSidedLighting = false;
    bool FDoFrontBackColor = false;
    double FTransparency = 0;
    TRenderMode FRenderMode = rmSmoothFace;
    bool DoAlphaBlend = false, UserBlend = false, TransparentDepth = false, BlendBackground = false;
    unsigned SrcUserBlend = 0x0302;   // GL_SRC_ALPHA
    unsigned DestUserBlend = 1;       // GL_ONE
    unsigned BlendEquation = 0x8006;  // GL_FUNC_ADD
    std::array<float, 4> LightEmission{}, LightSpecular{};
    float LightShininess = 10;
    TGLObjectTexture Texture;

    void ResetMaterials();
    double Opacity() const { return (100 - FTransparency) / 100; }
    void Assign(const TGLObject& other) override;
    void SetRenderMode(int mode) override;
    void SetTransparency(double t) override;
};

// Owning list of scene objects; typed lists create their items themselves.
class TGLObjectList {
public:
    explicit TGLObjectList(TGLFrame* owner, const char* prefix) : Owner(owner), Prefix(prefix) {}
    virtual ~TGLObjectList() = default;
    int Count() const { return static_cast<int>(Items.size()); }
    TGLObject* Item(int i) const { return Items.at(static_cast<std::size_t>(i)).get(); }
    int IndexOf(const TGLObject* o) const;
    // Remove and free the item.
    void Delete(int index);
    bool Remove(TGLObject* o);
    void Clear();
    virtual std::unique_ptr<TGLObject> Create() const = 0;
    TGLObject* AddObject(int* index = nullptr);

    TGLFrame* Owner;
    const char* Prefix;
    std::vector<std::unique_ptr<TGLObject>> Items;
    std::function<void()> FOnChange, FOnListChange;

protected:
    void ListChanged();
};

template <class T>
class TGLTypedList : public TGLObjectList {
public:
    using TGLObjectList::TGLObjectList;
    std::unique_ptr<TGLObject> Create() const override { return std::make_unique<T>(); }
    T* Add(int* index = nullptr) { return static_cast<T*>(AddObject(index)); }
    T* operator[](int i) const { return static_cast<T*>(Item(i)); }
};

// Kinds no intrinsic or file creates: their lists stay empty.
class TGLPlaceholder : public TGLObject {
public:
    TObjType ObjType() const override { return otOther; }
};

class TGLCustomMesh : public TGLRenderer {
public:
    std::function<void(const std::string&, int, int)> FOnNormalProgress;
    bool FShowNormals = false;
    TGLColor FNormalColor = 0x00FFFF;
    bool FShowFaceNormals = false;
    TGLColor FFaceNormalColor = 0xFF00FF;
};

class TGLMesh : public TGLCustomMesh {
public:
    TGLMesh();
    ~TGLMesh() override;
    TObjType ObjType() const override { return otMesh; }

    double FNormalLength = 0.1;
    std::vector<T3DVector> Vertices;      // three per triangle
    std::vector<T3DVector> FaceNormals;   // one per triangle
    std::vector<T3DVector> VertexNormals; // one per vertex
    std::vector<TGLFaceColor> FaceColor;  // one per triangle

    int TriangleCount() const { return static_cast<int>(FaceColor.size()); }
    TTriangle Triangle(int i) const;
    int AddTriangle(const TTriangle& t, TGLColor c);
    void AddRectangle(T3DVector p1, T3DVector p2, T3DVector p3, T3DVector p4, TGLColor c);
    void SetAllNormals(bool doVertex, double creaseAngle = 89);
    void MeshClear();
    void SetColor(TGLColor c) override;
    TGLColor GetColor() const override;
    void SetFaceColors(int index, TGLColor c1, TGLColor c2, TGLColor c3);
    void CalculateMinMax();
    void ClearData() override { MeshClear(); }
    void Clear() override { MeshClear(); }
    void Assign(const TGLObject& other) override;
    void SetTransparency(double t) override;
    // Multiply every vertex by s (scaling made permanent).
    void ScaleVertices(T3DVector s);

    void AddPrism(T3DVector base, double radius, double height, int sides, TGLColor c);
    void AddHexagon(T3DVector base, double radius, double height, TGLColor c) { AddPrism(base, radius, height, 6, c); }
    void AddPentagon(T3DVector base, double radius, double height, TGLColor c) { AddPrism(base, radius, height, 5, c); }

private:
    void GrowExtents(T3DVector p);
};

class TGLLines : public TGLRenderer {
public:
    TGLLines();
    ~TGLLines() override;
    TObjType ObjType() const override { return otLines; }

    std::function<void(const std::string&, int, int)> FOnNormalProgress;
    std::vector<T3DVector> Vertices; // two per line
    std::vector<TGLColor> LineColor;
    std::vector<TLineProperty> Properties;
    TStrokeFont StrokeFont;

    int LineCount() const { return static_cast<int>(LineColor.size()); }
    void AddLine(const T3DLine& l, TGLColor c, int width = 1);
    void AddLine(const T3DLine& l, TGLColor c, const TLineProperty& p);
    void LinesClear();
    void SetColor(TGLColor c) override;
    TGLColor GetColor() const override { return LineColor.empty() ? 0xFFFFFF : LineColor.front(); }
    void SetWidth(int w);
    void ClearData() override { LinesClear(); }
    void Clear() override { LinesClear(); }
    void Assign(const TGLObject& other) override;
    // Draw stroke text into this set: lines of width 1 in the font's colour.
    void DrawStrokeText(const std::string& s, const T3DVector* pos);
};

class TGL3DString : public TGLRenderer {
public:
    TGL3DString();
    TObjType ObjType() const override { return otString3D; }

    std::string FText;
    TJustify FJustify = tjLeft;
    T3DVector FSize;
    double FWidth = 0, FHeight = 0, FCharHeight = 1, FLineSpacing = 0;
    bool FShowLineBreaks = false;
    TGL3DFont GL3DFont;

    void SetText(const std::string& s);
    void SetColor(TGLColor c) override;
    TGLColor GetColor() const override { return GL3DFont.Color; }
    void ClearData() override { SetText(""); }
    void Clear() override { SetText(""); }
    void Assign(const TGLObject& other) override;
};

struct TFrameGrid {
    TGLColor XYColor = 0x008000, YZColor = 0x00FFFF, XZColor = 0xFFFF00;
    bool ShowYZ = true, ShowXY = true, ShowXZ = true, Show = false;
};

class TGLFrame : public TGLObject {
public:
    TGLFrame();
    ~TGLFrame() override;
    TObjType ObjType() const override { return otFrame; }

    TGLTypedList<TGLMesh> MeshList{this, "Mesh-"};
    TGLTypedList<TGLPlaceholder> FastMeshList{this, "Mesh-"};
    TGLTypedList<TGL3DString> StringList3D{this, "String3D-"};
    TGLTypedList<TGLPlaceholder> StringList2D{this, ""};
    TGLTypedList<TGLLines> LineList{this, "Lines-"};
    TGLTypedList<TGLPlaceholder> PointList{this, "Points-"};
    TGLTypedList<TGLFrame> FrameList{this, "Frame-"};
    // Mesh, fast mesh, 3D string, line, frame, 2D string, point.
    std::array<TGLObjectList*, 7> ListList{&MeshList, &FastMeshList, &StringList3D, &LineList, &FrameList, &StringList2D, &PointList};
    // Drawing and FillObjectList order: meshes, fast meshes, 3D strings, 2D strings, lines, points, frames.
    std::array<TGLObjectList*, 7> DrawOrder{&MeshList, &FastMeshList, &StringList3D, &StringList2D, &LineList, &PointList, &FrameList};
    TFrameGrid Grid;
    bool Expanded = false;

    void Clear() override;
    void ClearData() override { Clear(); }
    void FillObjectList(std::vector<TGLObject*>& list) const;
    // Box of all enabled children in this frame's coordinates; false when none.
    bool ChildExtents(TBox& box) const;
    T3DVector GetExtentMin() const override;
    T3DVector GetExtentMax() const override;
    void Assign(const TGLObject& other) override;
    // The list of the given program type (0 frames, 1 meshes, 2 lines, 3 3D strings); null otherwise.
    TGLObjectList* ListOfType(int type);
    bool IsAncestorOf(const TGLObject* o) const;
};

struct TTriangleIntersect {
    bool Valid = false;
    TGLMesh* Mesh = nullptr;
    int Index = -1;
    TTriangle Triangle;
    double Depth = 0;
    T3DVector Ray;
    T3DVector Intercept;
    int HitCount = 0;
    T3DVector NearestVertex;
};

class TGLBaseFrame : public TGLFrame {
public:
    TGLBaseFrame();
    // Every object of the tree in FillObjectList order (rebuilt when a list changed).
    const std::vector<TGLObject*>& MasterList();
    void MasterChanged() { FMasterDirty = true; }

    // Bring LastMatrix and ParentMatrix of every object (disabled ones too) up to date.
    void UpdateMatrices(const TMatrix4& view);
    // Hit test at window pixel (x, y) of a viewer width x height pixels, with
    // the view matrix given and the picture enlarged by `zoom`; matrices are
    // brought up to date first.
    bool FindNearestTriangle(int x, int y, int width, int height, const TMatrix4& view, TTriangleIntersect& best,
                             double zoom = 1);

private:
    bool FMasterDirty = true;
    std::vector<TGLObject*> FMasterList;
};

// Create an object of a program type (0..3); null for another type.
std::unique_ptr<TGLObject> CreateObjectOfType(int type);

// The handle table of a program's scene: non-owning; freed objects leave
// tombstones. An object is in one table at a time.
class TGLObjectTable {
public:
    TGLObjectTable() = default;
    ~TGLObjectTable();
    int Add(TGLObject* o);
    // The object of a handle; "Invalid Handle." outside the table or for a freed object.
    TGLObject* Get(int handle) const;
    int Find(const TGLObject* o) const;
    void RemoveAt(int handle);
    void Clear();
    int Count() const { return static_cast<int>(Items.size()); }
    void ObjectGone(TGLObject* o);
    std::vector<TGLObject*> Items;
};

} // namespace atov::scene3d
