/*
 * Writes a tree of 3D frames, with their meshes, line sets, 3D strings and nested frames, as an
 * XML tree, and reads such a tree back into a base frame. Each property is an element named for
 * the property that wraps one value element named for its type, and the reader relies on that
 * value being the first child. Writing recurses through FrameXml; reading goes through XmlLoader,
 * which chooses a handler by element name, creates each list entry with AddObject and then fills
 * it by its object type. LoadGLXMLString wraps the load in FrameUndo, so that any exception
 * restores the base frame's own settings, trims its lists back to their earlier lengths and trims
 * the caller's list of created objects. LoadXMLFile keeps the viewer's drawing switched off while
 * it loads.
 */
#include "scene3d/GLXml.h"

#include "platform/CodePage.h"
#include "platform/XmlDom.h"

#include <array>
#include <cmath>
#include <limits>

namespace atov::scene3d {

namespace {

// ---------------------------------------------------------------- writing

std::string Num15(double v) { return FormatGeneral(v, 15); }
// Vectors and quaternions are written with 18 significant digits; plain floats and Float4 values
// are written with 15.
std::string Num18(double v) { return FormatGeneral(v, 18); }

// Builds the property/value pair; Value() on the reading side takes only the first child, so a
// property must hold exactly this one value element.
XmlElement Typed(const char* property, const char* type, std::string text)
{
    XmlElement p(property);
    p.Add(XmlElement(type, std::move(text)));
    return p;
}
XmlElement Bool(const char* p, bool b) { return Typed(p, "Boolean", b ? "True" : "False"); }
XmlElement Float(const char* p, double v) { return Typed(p, "Float", Num15(v)); }
XmlElement Int(const char* p, long long v) { return Typed(p, "Integer", std::to_string(v)); }
// Colours pass through int32, so values above 0x7FFFFFFF are written as negative numbers, and
// 0xFFFFFFFF becomes -1; ToInteger accepts the sign, and the uint32 cast on reading restores the
// original bits.
XmlElement Color(const char* p, std::uint32_t c) { return Int(p, static_cast<std::int32_t>(c)); }
// Strings are held in code page 437 and stored as UTF-8; ReadStr converts them back.
XmlElement Str(const char* p, const std::string& s) { return Typed(p, "String", cp437ToUtf8(s)); }
XmlElement Vec3(const char* p, T3DVector v) { return Typed(p, "Vector3D", Num18(v.X) + "," + Num18(v.Y) + "," + Num18(v.Z)); }
XmlElement Vec2(const char* p, T2DVector v) { return Typed(p, "Vector2D", Num18(v.X) + "," + Num18(v.Y)); }
template <class A>
XmlElement Float4(const char* p, const A& a)
{
    return Typed(p, "Float4", Num15(a[0]) + "," + Num15(a[1]) + "," + Num15(a[2]) + "," + Num15(a[3]));
}

XmlElement Vector3DArray(const char* p, const std::vector<T3DVector>& v)
{
    std::string t;
    // Vectors are joined by commas with no trailing comma, and after every tenth vector the comma
    // is followed by a line break; for 25 vectors, breaks come after indexes 9 and 19.
    for (std::size_t i = 0; i < v.size(); ++i) {
        t += Num18(v[i].X) + "," + Num18(v[i].Y) + "," + Num18(v[i].Z);
        if (i + 1 < v.size())
            t += (i % 10 == 9) ? ",\n" : ",";
    }
    XmlElement e(p);
    // The reader ignores Count and takes as many whole triples as the text holds.
    e.Add(XmlElement("Vector3DArray", t)).Attr("Count", std::to_string(v.size()));
    return e;
}

XmlElement ColorArray(const char* p, const std::vector<TGLFaceColor>& c)
{
    std::string t;
    for (std::size_t i = 0; i < c.size(); ++i) {
        // Each face contributes three signed colour values, so a face list of n entries yields 3n
        // integers, which is the count Mesh() checks on reading.
        t += std::to_string(static_cast<std::int32_t>(c[i].C1)) + "," + std::to_string(static_cast<std::int32_t>(c[i].C2)) +
             "," + std::to_string(static_cast<std::int32_t>(c[i].C3));
        if (i + 1 < c.size())
            t += (i % 10 == 9) ? ",\n" : ",";
    }
    XmlElement e(p);
    e.Add(XmlElement("ColorArray", t)).Attr("Count", std::to_string(c.size()));
    return e;
}

// Byte and integer arrays: `perLine` values a line, lines indented by two
// blanks per nesting level of the array element.
template <class V>
XmlElement ListArray(const char* p, const char* type, const std::vector<V>& v, std::size_t perLine, int depth)
{
    std::string t;
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A line break and the indent start every perLine-th value; with perLine 25 and depth 3,
        // each line starts with 6 blanks.
        if (i % perLine == 0)
            t += "\n" + indent;
        t += std::to_string(static_cast<long long>(v[i]));
        if (i + 1 < v.size())
            t += ",";
    }
    // The closing line is indented one level less, so for depth 3 the closing tag gets 4 blanks;
    // an empty array gets no break at all.
    if (!v.empty())
        t += "\n" + std::string(static_cast<std::size_t>(depth > 0 ? depth - 1 : 0) * 2, ' ');
    XmlElement e(p);
    e.Add(XmlElement(type, t)).Attr("Count", std::to_string(v.size()));
    return e;
}

XmlElement ObjectXml(const TGLObject& o)
{
    XmlElement e("GLObject");
    e.Add(Str("Name", o.FName));
    e.Add(Vec3("ExtentMin", o.GetExtentMin()));
    e.Add(Vec3("ExtentMax", o.GetExtentMax()));
    const TQuaternion& q = o.Quaternion;
    // Written with ", " separators in X, Y, Z, W order; Object() reads four numbers back in the
    // same order.
    e.Add(Typed("Quaternion", "Quaternion", Num18(q.X) + ", " + Num18(q.Y) + ", " + Num18(q.Z) + ", " + Num18(q.W)));
    e.Add(Vec3("Position", o.Position));
    e.Add(Vec3("ResetPos", o.ResetPos));
    e.Add(Vec3("RotationCenter", o.RotationCenter));
    e.Add(Bool("FlyThrough", o.FlyThrough));
    // Object() has no branch for Scale, so on reading only Scale3D sets the scale.
    e.Add(Float("Scale", o.FScale3D.X));
    e.Add(Vec3("Scale3D", o.FScale3D));
    XmlElement anim("Animator");
    // The Count and Index attributes are not read back; Animator() takes the keys in child order.
    XmlElement& arr = anim.Add(XmlElement("Array")).Attr("Count", std::to_string(o.Animator.Keys.size()));
    for (std::size_t i = 0; i < o.Animator.Keys.size(); ++i) {
        XmlElement& k = arr.Add(XmlElement("AnimationKey")).Attr("Index", std::to_string(i));
        k.Add(Vec3("Position", o.Animator.Keys[i].Position));
        k.Add(Vec3("Rotation", o.Animator.Keys[i].Rotation));
    }
    e.Add(std::move(anim));
    return e;
}

XmlElement BitmapXml(const char* name, const TGLBaseBitmap& b, int depth)
{
    XmlElement e(name);
    e.Add(Int("Width", b.FWidth));
    e.Add(Int("Height", b.FHeight));
    // Image bytes are written 25 per line; depth controls only indentation.
    e.Add(ListArray("Image", "ByteArray", b.FByteArray, 25, depth + 2));
    return e;
}

XmlElement TextureXml(const TGLObjectTexture& t, int depth)
{
    XmlElement e("Texture");
    // The image comes before Width and Height here, but Bitmap() scans all the children, so their
    // order does not matter on reading.
    e.Add(ListArray("Image", "ByteArray", t.FByteArray, 25, depth + 2));
    e.Add(Int("Width", t.FWidth));
    e.Add(Int("Height", t.FHeight));
    e.Add(Bool("Enabled", t.FEnabled));
    e.Add(Bool("Highlight", t.FHighlight));
    e.Add(Int("TextureMode", t.TextureMode));
    e.Add(Int("AutoTextureMap", t.AutoTextureMap));
    e.Add(Int("ManualTextureMap", t.FManualTextureMap));
    e.Add(Vec2("Scale", t.FScale));
    e.Add(Vec2("Offset", t.FOffset));
    e.Add(Float("Yaw", t.FYaw));
    e.Add(Float("Pitch", t.FPitch));
    e.Add(Float4("SPlane", t.FSPlane));
    e.Add(Float4("TPlane", t.FTPlane));
    XmlElement c("CubeMap");
    const TGLCubeMap& m = t.CubeMap;
    c.Add(BitmapXml("LeftMap", m.LeftMap, depth + 2));
    c.Add(BitmapXml("RightMap", m.RightMap, depth + 2));
    c.Add(BitmapXml("TopMap", m.TopMap, depth + 2));
    c.Add(BitmapXml("BottomMap", m.BottomMap, depth + 2));
    c.Add(BitmapXml("FrontMap", m.FrontMap, depth + 2));
    c.Add(BitmapXml("BackMap", m.BackMap, depth + 2));
    c.Add(Int("MapMode", m.FMapMode));
    c.Add(Vec3("Scale", m.FScale));
    c.Add(Vec3("Offset", m.FOffset));
    c.Add(Float4("RPlane", m.FRPlane));
    c.Add(Float4("SPlane", m.FSPlane));
    c.Add(Float4("TPlane", m.FTPlane));
    e.Add(std::move(c));
    return e;
}

XmlElement RendererXml(const TGLRenderer& r, int depth)
{
    XmlElement e("GLRenderer");
    // The renderer's object properties are nested as a GLObject element, which Renderer() hands to
    // Object().
    e.Add(ObjectXml(r));
    e.Add(Bool("DoAlphaBlend", r.DoAlphaBlend));
    e.Add(Float("Transparency", r.FTransparency));
    e.Add(Bool("BlendBackground", r.BlendBackground));
    e.Add(Bool("TransparentDepth", r.TransparentDepth));
    e.Add(Float4("LightEmission", r.LightEmission));
    e.Add(Float4("LightSpecular", r.LightSpecular));
    e.Add(Float("LightShininess", r.LightShininess));
    // The texture's arrays are indented one level deeper than the renderer's.
    e.Add(TextureXml(r.Texture, depth + 1));
    e.Add(Color("Color", r.GetColor()));
    e.Add(Int("RenderMode", r.FRenderMode));
    e.Add(Bool("DoTwoSidedLighting", r.FDoTwoSidedLighting));
    e.Add(Bool("DoFrontBackColor", r.FDoFrontBackColor));
    e.Add(Color("FrontColor", r.FFrontColor));
    e.Add(Color("BackColor", r.FBackColor));
    return e;
}

// Returns the set flags as comma-joined names in a fixed order, or an empty string when none is
// set; for example, bold plus underline gives "fsBold,fsUnderline".
std::string StyleText(unsigned style)
{
    std::string s;
    const std::pair<unsigned, const char*> names[] = {
        {fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}, {fsStrikeOut, "fsStrikeOut"}};
    for (const auto& [bit, name] : names)
        if (style & bit)
            s += (s.empty() ? "" : ",") + std::string(name);
    return s;
}

// depth only sets the indentation of byte and integer arrays; each nested frame adds 2 to it.
XmlElement FrameXml(const TGLFrame& f, const char* id, std::size_t index, int depth)
{
    XmlElement e("GLFrame");
    e.Attr("ID", id).Attr("Index", std::to_string(index));
    e.Add(ObjectXml(f));
    XmlElement& meshes = e.Add(XmlElement("GLMeshList")).Attr("Count", std::to_string(f.MeshList.Count()));
    for (int i = 0; i < f.MeshList.Count(); ++i) {
        const TGLMesh& m = *f.MeshList[i];
        XmlElement& x = meshes.Add(XmlElement("GLMesh")).Attr("ID", "ListMesh").Attr("Index", std::to_string(i));
        x.Add(RendererXml(m, depth + 3));
        x.Add(Vector3DArray("Vertices", m.Vertices));
        x.Add(Vector3DArray("FaceNormals", m.FaceNormals));
        x.Add(Vector3DArray("VertexNormals", m.VertexNormals));
        x.Add(ColorArray("FaceColor", m.FaceColor));
    }
    XmlElement& lines = e.Add(XmlElement("GLLineList")).Attr("Count", std::to_string(f.LineList.Count()));
    for (int i = 0; i < f.LineList.Count(); ++i) {
        const TGLLines& l = *f.LineList[i];
        XmlElement& x = lines.Add(XmlElement("GLLines")).Attr("ID", "ListLines").Attr("Index", std::to_string(i));
        x.Add(RendererXml(l, depth + 3));
        x.Add(Vector3DArray("Vertices", l.Vertices));
        // Copied into int32 so that ListArray prints the colours signed, as Color() does.
        std::vector<std::int32_t> colors(l.LineColor.begin(), l.LineColor.end());
        x.Add(ListArray("LineColor", "IntegerArray", colors, 15, depth + 4));
    }
    XmlElement& strings = e.Add(XmlElement("GLStringList3D")).Attr("Count", std::to_string(f.StringList3D.Count()));
    for (int i = 0; i < f.StringList3D.Count(); ++i) {
        const TGL3DString& s = *f.StringList3D[i];
        XmlElement& x = strings.Add(XmlElement("GL3DString")).Attr("ID", "ListString3D").Attr("Index", std::to_string(i));
        x.Add(RendererXml(s, depth + 3));
        XmlElement font("Font3D");
        XmlElement delphi("DelphiFont");
        delphi.Add(Int("Charset", s.GL3DFont.Charset));
        delphi.Add(Color("Color", s.GL3DFont.Color));
        delphi.Add(Str("Name", s.GL3DFont.Name));
        delphi.Add(Int("Size", s.GL3DFont.Size));
        // Written as a String property, so the reader gets it back through ReadStr and then
        // matches the names in it.
        delphi.Add(Typed("Style", "String", StyleText(s.GL3DFont.Style)));
        font.Add(std::move(delphi));
        font.Add(Float("Depth", s.GL3DFont.FFontDepth));
        x.Add(std::move(font));
        x.Add(Str("Text", s.FText));
        x.Add(Int("Justify", s.FJustify));
        x.Add(Float("LineSpacing", s.FLineSpacing));
        x.Add(Bool("ShowLineBreaks", s.FShowLineBreaks));
        x.Add(Int("RenderMode", s.FRenderMode));
        x.Add(Color("Color", s.GetColor()));
    }
    XmlElement& frames = e.Add(XmlElement("GLFrameList")).Attr("Count", std::to_string(f.FrameList.Count()));
    for (int i = 0; i < f.FrameList.Count(); ++i)
        frames.Add(FrameXml(*f.FrameList[i], "GLListFrame", static_cast<std::size_t>(i), depth + 2));
    return e;
}

// ---------------------------------------------------------------- reading

[[noreturn]] void Fail(const std::string& text) { throw Scene3DError(text); }

// The value element of a property; null when the property holds none.
const XmlElement* Value(const XmlElement& prop, const char* type)
{
    // A property with no child yields null, and callers then return a default or keep the old
    // value; a first child with a different type name throws, and later children are never looked
    // at.
    if (prop.Children.empty())
        return nullptr;
    const XmlElement& v = prop.Children.front();
    if (v.Name != type)
        Fail(std::string("Expected ") + type + ". Found: " + v.Name);
    return &v;
}

// Splits on commas and skips parts that are blank or whitespace only, so ",\n" breaks and an empty
// text are fine; for example, "1,2,,3" gives 1, 2, 3. It stops after limit numbers, and anything
// past them is never parsed.
std::vector<double> Numbers(const std::string& text, std::size_t limit = std::numeric_limits<std::size_t>::max())
{
    std::vector<double> out;
    std::size_t start = 0;
    // When the last part ends at the text's end, start becomes size + 1 and the loop stops; an
    // empty text takes one pass over an empty part.
    while (start <= text.size() && out.size() < limit) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view part(text.data() + start, end - start);
        if (part.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            double v;
            if (!ParseNumber(part, v))
                Fail("'" + std::string(part) + "' is not a valid floating point value");
            out.push_back(v);
        }
        start = end + 1;
    }
    return out;
}

bool ReadBool(const XmlElement& p, bool old)
{
    // A missing value gives false, whatever the old value was; only "True", "true" or "1" count as
    // true, and any other text counts as false.
    const XmlElement* v = Value(p, "Boolean");
    if (!v)
        return false;
    (void)old;
    return v->Text == "True" || v->Text == "true" || v->Text == "1";
}
double ReadFloat(const XmlElement& p)
{
    const XmlElement* v = Value(p, "Float");
    // A missing or empty value reads as 0, not as an error.
    if (!v || v->Text.empty())
        return 0;
    double d;
    if (!ParseNumber(v->Text, d))
        Fail("'" + v->Text + "' is not a valid floating point value");
    return d;
}
// A whole number of at most 32 bits, signed or not (colours are written
// signed); anything else is an error, never a converted value.
long long ToInteger(std::string_view text)
{
    double d;
    // For example, "4294967295" and "-1" both pass and become 0xFFFFFFFF after a uint32 cast,
    // while "1.5" and "4294967296" fail.
    if (!ParseNumber(text, d) || d != std::floor(d) || std::abs(d) > 4294967295.0) {
        // The trimming of bytes at or below 32 only tidies the error message; the parse above used
        // the untrimmed text.
        while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
            text.remove_prefix(1);
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
            text.remove_suffix(1);
        Fail("'" + std::string(text) + "' is not a valid integer value");
    }
    return static_cast<long long>(d);
}
long long ReadInt(const XmlElement& p)
{
    const XmlElement* v = Value(p, "Integer");
    // A missing or empty value reads as 0.
    if (!v || v->Text.empty())
        return 0;
    return ToInteger(v->Text);
}
std::string ReadStr(const XmlElement& p)
{
    const XmlElement* v = Value(p, "String");
    return v ? utf8ToCp437(v->Text) : std::string();
}
T3DVector ReadVec3(const XmlElement& p, T3DVector old)
{
    const XmlElement* v = Value(p, "Vector3D");
    if (!v || v->Text.empty())
        return old;
    // The old vector is kept for a missing value, an empty text or fewer than three numbers; for
    // example, "1,2" keeps it, and a fourth number is ignored.
    const auto n = Numbers(v->Text, 3);
    return n.size() == 3 ? T3DVector{n[0], n[1], n[2]} : old;
}
T2DVector ReadVec2(const XmlElement& p, T2DVector old)
{
    const XmlElement* v = Value(p, "Vector2D");
    if (!v || v->Text.empty())
        return old;
    const auto n = Numbers(v->Text, 2);
    return n.size() == 2 ? T2DVector{n[0], n[1]} : old;
}
template <class A>
void ReadFloat4(const XmlElement& p, A& a)
{
    const XmlElement* v = Value(p, "Float4");
    if (!v || v->Text.empty())
        return;
    // The array is left untouched unless exactly four numbers come back, and each number is
    // narrowed to float.
    const auto n = Numbers(v->Text, 4);
    if (n.size() == 4)
        for (std::size_t i = 0; i < 4; ++i)
            a[i] = static_cast<float>(n[i]);
}

// Same rule as Value(): the first child must carry the array type, and a property with no child
// means no array.
const XmlElement* ArrayOf(const XmlElement& p, const char* type)
{
    if (p.Children.empty())
        return nullptr;
    const XmlElement& a = p.Children.front();
    if (a.Name != type)
        Fail(std::string("Expected: ") + type + ". Found: " + a.Name);
    return &a;
}
std::vector<T3DVector> ReadVector3DArray(const XmlElement& p)
{
    std::vector<T3DVector> out;
    const XmlElement* a = ArrayOf(p, "Vector3DArray");
    if (!a)
        return out;
    const auto n = Numbers(a->Text);
    // Only whole triples are taken; for example, 7 numbers give two vectors, and the last number
    // is dropped.
    for (std::size_t i = 0; i + 3 <= n.size(); i += 3)
        out.push_back({n[i], n[i + 1], n[i + 2]});
    return out;
}
std::vector<long long> ReadIntegers(const XmlElement& p, const char* type)
{
    std::vector<long long> out;
    const XmlElement* a = ArrayOf(p, type);
    if (!a)
        return out;
    const std::string& text = a->Text;
    std::size_t start = 0;
    // Uses the same comma split as Numbers(), but each non-blank part must be a whole number, and
    // there is no limit.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view part(text.data() + start, end - start);
        if (part.find_first_not_of(" \t\r\n") != std::string_view::npos)
            out.push_back(ToInteger(part));
        start = end + 1;
    }
    return out;
}

// Holds the caller's progress callback by reference, so it is used only within the call that
// creates it.
class XmlLoader {
public:
    XmlLoader(const TProgressProc& progress, std::vector<TGLObject*>* created) : progress_(progress), created_(created) {}

    void Frame(const XmlElement& e, TGLFrame& f)
    {
        // Unknown element names are skipped, and properties take effect in document order.
        for (const XmlElement& c : e.Children) {
            if (c.Name == "GLObject")
                Object(c, f);
            else if (c.Name == "GLMeshList")
                List(c, f.MeshList, "GLMesh", "Empty Mesh list. Expected: ", "Meshes. Found: ");
            else if (c.Name == "GLLineList")
                List(c, f.LineList, "GLLines", "Empty Line list. Expected: ", "Lines. Found: ");
            else if (c.Name == "GLStringList3D")
                List(c, f.StringList3D, "GL3DString", "Empty Line list. Expected: ", "Lines. Found: ");
            else if (c.Name == "GLFrameList")
                List(c, f.FrameList, "GLFrame", "Empty Frame list. Expected: ", "Lines. Found: ");
        }
    }

private:
    void List(const XmlElement& e, TGLObjectList& list, const char* child, const char* empty, const char* found)
    {
        const std::string countText = e.Attribute("Count");
        // A missing Count counts as 0, and the loop below then stops at once, so the list's
        // children are ignored.
        const long long count = countText.empty() ? 0 : ToInteger(countText);
        if (count > 0 && e.Children.empty())
            Fail(empty + std::to_string(count));
        long long read = 0;
        for (const XmlElement& c : e.Children) {
            // At most Count children are read, and any extra ones are ignored.
            if (read >= count)
                break;
            ++read;
            // A child with another name still counts toward Count but creates no object; for
            // example, Count 3 over two GLMesh children and one other child yields two meshes and
            // no error.
            if (c.Name != child)
                continue;
            // The object is added to the list, and recorded in created_, before it is filled, so
            // an exception during Load leaves it in place for the caller's rollback to remove.
            TGLObject* o = list.AddObject();
            if (created_)
                created_->push_back(o);
            Load(c, *o);
            if (progress_ && count > 0)
                progress_(static_cast<int>(read * 100 / count));
        }
        // Fewer children than Count throw, so Count 5 over 3 children fails with "Expected 5…3".
        if (read < count)
            Fail("Expected " + std::to_string(count) + found + std::to_string(read));
    }

    void Load(const XmlElement& e, TGLObject& o)
    {
        // An object of any other type is left as AddObject created it.
        switch (o.ObjType()) {
        case otFrame: Frame(e, static_cast<TGLFrame&>(o)); break;
        case otMesh: Mesh(e, static_cast<TGLMesh&>(o)); break;
        case otLines: Lines(e, static_cast<TGLLines&>(o)); break;
        case otString3D: String(e, static_cast<TGL3DString&>(o)); break;
        default: break;
        }
    }

    void Animator(const XmlElement& e, TGLObject& o)
    {
        const XmlElement* arr = e.Child("Array");
        // Without an Array child the existing keys stay; with one, they are replaced entirely,
        // even by an empty array.
        if (!arr)
            return;
        o.Animator.Keys.clear();
        for (const XmlElement& k : arr->Children) {
            if (k.Name != "AnimationKey")
                Fail("Expected: AnimationKey. Found: " + k.Name);
            TAnimationKey key;
            // The first child must be Position and the second Rotation; missing children leave the
            // key's defaults, and further children are ignored.
            if (!k.Children.empty()) {
                const XmlElement& p = k.Children[0];
                if (p.Name != "Position")
                    Fail("Expected: Position. Found: " + p.Name);
                key.Position = ReadVec3(p, key.Position);
            }
            if (k.Children.size() > 1) {
                const XmlElement& r = k.Children[1];
                if (r.Name != "Rotation")
                    Fail("Expected: Rotation. Found: " + r.Name);
                key.Rotation = ReadVec3(r, key.Rotation);
            }
            o.Animator.Keys.push_back(key);
        }
    }

    void Object(const XmlElement& e, TGLObject& o)
    {
        for (const XmlElement& c : e.Children) {
            const std::string& n = c.Name;
            if (n == "Name") o.FName = ReadStr(c);
            else if (n == "ExtentMin") o.FExtentMin = ReadVec3(c, o.FExtentMin);
            else if (n == "ExtentMax") o.FExtentMax = ReadVec3(c, o.FExtentMax);
            else if (n == "Quaternion") {
                // The quaternion changes only when exactly four numbers are read.
                if (const XmlElement* v = Value(c, "Quaternion"); v && !v->Text.empty()) {
                    const auto q = Numbers(v->Text, 4);
                    if (q.size() == 4)
                        o.Quaternion = {q[0], q[1], q[2], q[3]};
                }
            }
            else if (n == "Position") o.Position = ReadVec3(c, o.Position);
            else if (n == "ResetPos") o.ResetPos = ReadVec3(c, o.ResetPos);
            else if (n == "RotationCenter") o.RotationCenter = ReadVec3(c, o.RotationCenter);
            else if (n == "FlyThrough") o.FlyThrough = ReadBool(c, o.FlyThrough);
            else if (n == "Scale3D") o.FScale3D = ReadVec3(c, o.FScale3D);
            else if (n == "Animator") Animator(c, o);
        }
    }

    void Bitmap(const XmlElement& e, TGLBaseBitmap& b)
    {
        long long w = 0, h = 0;
        std::vector<std::uint8_t> bytes;
        for (const XmlElement& c : e.Children) {
            if (c.Name == "Width") w = ReadInt(c);
            else if (c.Name == "Height") h = ReadInt(c);
            else if (c.Name == "Image")
                for (long long v : ReadIntegers(c, "ByteArray"))
                    bytes.push_back(static_cast<std::uint8_t>(v));
        }
        // An image that is not W * H * 4 bytes is dropped.
        if (w > 0 && h > 0 && w <= 65536 && h <= 65536 && bytes.size() == static_cast<std::size_t>(w * h * 4))
            b.SetImage(static_cast<int>(w), static_cast<int>(h), std::move(bytes));
        else
            b.ClearImage();
    }

    void Texture(const XmlElement& e, TGLObjectTexture& t)
    {
        // Bitmap() picks up Width, Height and Image from this same element; the loop below handles
        // the rest.
        Bitmap(e, t);
        for (const XmlElement& c : e.Children) {
            const std::string& n = c.Name;
            if (n == "Enabled") t.FEnabled = ReadBool(c, t.FEnabled);
            else if (n == "Highlight") t.FHighlight = ReadBool(c, t.FHighlight);
            else if (n == "TextureMode") { const auto v = ReadInt(c); if (v >= tmAuto && v <= tmCubeMap) t.TextureMode = static_cast<TTextureMode>(v); }
            else if (n == "AutoTextureMap") { const auto v = ReadInt(c); if (v >= amObjectLinear && v <= amReflectionMap) t.AutoTextureMap = static_cast<TAutoTextureMap>(v); }
            else if (n == "ManualTextureMap") { const auto v = ReadInt(c); if (v >= mmLinear && v <= mmToroidal) t.FManualTextureMap = static_cast<TManualTextureMap>(v); }
            else if (n == "Scale") t.FScale = ReadVec2(c, t.FScale);
            else if (n == "Offset") t.FOffset = ReadVec2(c, t.FOffset);
            else if (n == "Yaw") t.FYaw = ReadFloat(c);
            else if (n == "Pitch") t.FPitch = ReadFloat(c);
            else if (n == "SPlane") ReadFloat4(c, t.FSPlane);
            else if (n == "TPlane") ReadFloat4(c, t.FTPlane);
            else if (n == "CubeMap") CubeMap(c, t.CubeMap);
        }
        // Called once after all the properties are read, including the cube map.
        t.ParamsChanged();
    }

    void CubeMap(const XmlElement& e, TGLCubeMap& m)
    {
        for (const XmlElement& c : e.Children) {
            const std::string& n = c.Name;
            if (n == "LeftMap") Bitmap(c, m.LeftMap);
            else if (n == "RightMap") Bitmap(c, m.RightMap);
            else if (n == "TopMap") Bitmap(c, m.TopMap);
            else if (n == "BottomMap") Bitmap(c, m.BottomMap);
            else if (n == "FrontMap") Bitmap(c, m.FrontMap);
            else if (n == "BackMap") Bitmap(c, m.BackMap);
            else if (n == "MapMode") { const auto v = ReadInt(c); if (v == cmLinear || v == cmReflection) m.FMapMode = static_cast<TCubeMapMode>(v); }
            else if (n == "Scale") m.FScale = ReadVec3(c, m.FScale);
            else if (n == "Offset") m.FOffset = ReadVec3(c, m.FOffset);
            else if (n == "RPlane") ReadFloat4(c, m.FRPlane);
            else if (n == "SPlane") ReadFloat4(c, m.FSPlane);
            else if (n == "TPlane") ReadFloat4(c, m.FTPlane);
        }
        m.Changed();
    }

    // The renderer's settings; its colour is applied last, through SetColor.
    void Renderer(const XmlElement& e, TGLRenderer& r)
    {
        // The colour waits until the loop ends, so SetColor runs after the texture and render mode
        // whatever the element order; when Color appears twice the last one wins, and with no
        // Color the colour is untouched.
        bool haveColor = false;
        std::uint32_t color = 0;
        for (const XmlElement& c : e.Children) {
            const std::string& n = c.Name;
            if (n == "GLObject") Object(c, r);
            else if (n == "Animator") Animator(c, r);
            else if (n == "DoAlphaBlend") r.DoAlphaBlend = ReadBool(c, r.DoAlphaBlend);
            else if (n == "Transparency") r.FTransparency = ReadFloat(c);
            else if (n == "BlendBackground") r.BlendBackground = ReadBool(c, r.BlendBackground);
            else if (n == "TransparentDepth") r.TransparentDepth = ReadBool(c, r.TransparentDepth);
            else if (n == "LightEmission") ReadFloat4(c, r.LightEmission);
            else if (n == "LightSpecular") ReadFloat4(c, r.LightSpecular);
            else if (n == "LightShininess") r.LightShininess = static_cast<float>(ReadFloat(c));
            else if (n == "Texture") Texture(c, r.Texture);
            else if (n == "Color") { color = static_cast<std::uint32_t>(ReadInt(c)); haveColor = true; }
            else if (n == "RenderMode") r.SetRenderMode(static_cast<int>(ReadInt(c)));
            else if (n == "DoTwoSidedLighting") r.FDoTwoSidedLighting = ReadBool(c, r.FDoTwoSidedLighting);
            else if (n == "DoFrontBackColor") r.FDoFrontBackColor = ReadBool(c, r.FDoFrontBackColor);
            else if (n == "FrontColor") r.FFrontColor = static_cast<std::uint32_t>(ReadInt(c));
            else if (n == "BackColor") r.FBackColor = static_cast<std::uint32_t>(ReadInt(c));
        }
        if (haveColor)
            r.SetColor(color);
    }

    void Mesh(const XmlElement& e, TGLMesh& m)
    {
        std::vector<T3DVector> vertices, faceNormals, vertexNormals;
        std::vector<long long> colors;
        const XmlElement* renderer = nullptr;
        // The elements are only collected here, so the mesh is built in a fixed order whatever
        // order they come in.
        for (const XmlElement& c : e.Children) {
            if (c.Name == "GLRenderer") renderer = &c;
            else if (c.Name == "Vertices") vertices = ReadVector3DArray(c);
            else if (c.Name == "FaceNormals") faceNormals = ReadVector3DArray(c);
            else if (c.Name == "VertexNormals") vertexNormals = ReadVector3DArray(c);
            else if (c.Name == "FaceColor") colors = ReadIntegers(c, "ColorArray");
        }
        // Vertices are cut down to a multiple of three; for example, 8 vertices give 6 and so two
        // white triangles.
        vertices.resize(vertices.size() / 3 * 3);
        for (std::size_t i = 0; i < vertices.size(); i += 3)
            m.AddTriangle({vertices[i], vertices[i + 1], vertices[i + 2]}, 0xFFFFFF);
        // The renderer is applied after the triangles exist and before the face colours.
        if (renderer)
            Renderer(*renderer, m);
        const std::size_t tris = vertices.size() / 3;
        // Face colours replace the triangles' colours only when there are exactly three integers
        // per triangle; otherwise all of them are ignored.
        if (colors.size() == tris * 3)
            for (std::size_t t = 0; t < tris; ++t)
                m.FaceColor[t] = {static_cast<std::uint32_t>(colors[3 * t]), static_cast<std::uint32_t>(colors[3 * t + 1]),
                                  static_cast<std::uint32_t>(colors[3 * t + 2])};
        // Normals that do not fit the geometry are computed instead.
        if (faceNormals.size() == tris)
            m.FaceNormals = std::move(faceNormals);
        // Vertex normals are taken only when there is one per kept vertex; otherwise
        // SetAllNormals(true) runs.
        if (vertexNormals.size() == vertices.size())
            m.VertexNormals = std::move(vertexNormals);
        else
            m.SetAllNormals(true);
        // Extents are recomputed once geometry, normals and renderer are all in place.
        m.CalculateMinMax();
        m.Change();
    }

    void Lines(const XmlElement& e, TGLLines& l)
    {
        std::vector<T3DVector> vertices;
        std::vector<long long> colors;
        const XmlElement* renderer = nullptr;
        for (const XmlElement& c : e.Children) {
            if (c.Name == "GLRenderer") renderer = &c;
            else if (c.Name == "Vertices") vertices = ReadVector3DArray(c);
            else if (c.Name == "LineColor") colors = ReadIntegers(c, "IntegerArray");
        }
        // Unlike Mesh(), the renderer is applied before any line is added.
        if (renderer)
            Renderer(*renderer, l);
        // Vertices pair up into lines, and line k takes colour k or white when colours run out;
        // for example, 5 vertices with one colour give two lines, the second white, and the fifth
        // vertex is dropped.
        for (std::size_t i = 0; i + 1 < vertices.size(); i += 2) {
            const std::size_t k = i / 2;
            const auto c = k < colors.size() ? static_cast<std::uint32_t>(colors[k]) : 0xFFFFFFu;
            l.AddLine({vertices[i], vertices[i + 1]}, c, 1);
        }
    }

    void String(const XmlElement& e, TGL3DString& s)
    {
        const XmlElement* renderer = nullptr;
        for (const XmlElement& c : e.Children) {
            const std::string& n = c.Name;
            if (n == "GLRenderer") renderer = &c;
            else if (n == "Font3D") {
                for (const XmlElement& f : c.Children) {
                    if (f.Name == "Depth")
                        s.GL3DFont.SetFontDepth(ReadFloat(f));
                    else if (f.Name == "DelphiFont") {
                        // The DelphiFont settings start from the font's current values, so a
                        // missing sub-property keeps its value, and SetFont applies them all in
                        // one call.
                        TGL3DFont& font = s.GL3DFont;
                        std::string name = font.Name;
                        int size = font.Size, charset = font.Charset;
                        unsigned style = font.Style;
                        TGLColor color = font.Color;
                        for (const XmlElement& d : f.Children) {
                            if (d.Name == "Charset") charset = static_cast<int>(ReadInt(d));
                            else if (d.Name == "Color") color = static_cast<std::uint32_t>(ReadInt(d));
                            else if (d.Name == "Name") name = ReadStr(d);
                            else if (d.Name == "Size") size = static_cast<int>(ReadInt(d));
                            else if (d.Name == "Style") {
                                const std::string t = ReadStr(d);
                                // Style is rebuilt from substring matches, so any text that
                                // contains "fsBold" sets bold.
                                style = 0;
                                if (t.find("fsBold") != std::string::npos) style |= fsBold;
                                if (t.find("fsItalic") != std::string::npos) style |= fsItalic;
                                if (t.find("fsUnderline") != std::string::npos) style |= fsUnderline;
                                if (t.find("fsStrikeOut") != std::string::npos) style |= fsStrikeOut;
                            }
                        }
                        font.SetFont(name, size, style, color, charset);
                    }
                }
            }
            else if (n == "Text") s.FText = ReadStr(c);
            else if (n == "Justify") { const auto v = ReadInt(c); if (v >= tjLeft && v <= tjCenter) s.FJustify = static_cast<TJustify>(v); }
            else if (n == "LineSpacing") s.FLineSpacing = ReadFloat(c);
            else if (n == "ShowLineBreaks") s.FShowLineBreaks = ReadBool(c, s.FShowLineBreaks);
            else if (n == "RenderMode") s.SetRenderMode(static_cast<int>(ReadInt(c)));
            else if (n == "Color") s.SetColor(static_cast<std::uint32_t>(ReadInt(c)));
        }
        // The font colour is saved after the string's own properties and restored after the
        // renderer, so the renderer's colour cannot change the font colour but a Color element on
        // the string itself can.
        const TGLColor fontColor = s.GL3DFont.Color;
        if (renderer)
            Renderer(*renderer, s);
        s.GL3DFont.Color = fontColor;
        s.Change();
    }

    const TProgressProc& progress_;
    std::vector<TGLObject*>* created_;
};

// Switches the viewer's drawing off for one scope and restores the previous setting on exit,
// including when an exception is thrown.
struct DrawingOff {
    explicit DrawingOff(TGLViewer& v) : v_(v), was_(v.FEnabled) { v.FEnabled = false; }
    ~DrawingOff() { v_.FEnabled = was_; }
    TGLViewer& v_;
    bool was_;
};

} // namespace

// The base frame is written as the only child of the root, at depth 1.
std::string SaveGLXMLString(TGLBaseFrame& base)
{
    XmlElement root("OpenGLXML");
    root.Attr("Version", "1.0");
    root.Add(FrameXml(base, "BaseFrame", 0, 1));
    return WriteXml(root);
}

namespace {
// What a load changes in the base frame: its own settings and the ends of its
// lists. A failed load puts it back as it was.
class FrameUndo {
public:
    // Saves only the base frame's own settings and the lengths of its lists; counts_ has seven
    // slots, so this relies on ListList holding at most seven lists.
    explicit FrameUndo(TGLBaseFrame& f)
        : f_(f), name_(f.FName), extentMin_(f.FExtentMin), extentMax_(f.FExtentMax), quaternion_(f.Quaternion),
          position_(f.Position), resetPos_(f.ResetPos), rotationCenter_(f.RotationCenter), flyThrough_(f.FlyThrough),
          scale_(f.FScale3D), animator_(f.Animator)
    {
        for (std::size_t i = 0; i < f.ListList.size(); ++i)
            counts_[i] = f.ListList[i]->Count();
    }
    void Undo()
    {
        // Objects appended during the load are deleted from the end back down to the saved
        // lengths; objects that were already present are not touched by a load.
        for (std::size_t i = 0; i < f_.ListList.size(); ++i)
            while (f_.ListList[i]->Count() > counts_[i])
                f_.ListList[i]->Delete(f_.ListList[i]->Count() - 1);
        f_.FName = name_;
        f_.FExtentMin = extentMin_;
        f_.FExtentMax = extentMax_;
        f_.Quaternion = quaternion_;
        f_.Position = position_;
        f_.ResetPos = resetPos_;
        f_.RotationCenter = rotationCenter_;
        f_.FlyThrough = flyThrough_;
        f_.FScale3D = scale_;
        f_.Animator = animator_;
        f_.Change();
    }

private:
    TGLBaseFrame& f_;
    std::string name_;
    T3DVector extentMin_, extentMax_;
    TQuaternion quaternion_;
    T3DVector position_, resetPos_, rotationCenter_;
    bool flyThrough_;
    T3DVector scale_;
    TAnimator animator_;
    std::array<int, 7> counts_{};
};
} // namespace

void LoadGLXMLString(TGLBaseFrame& base, std::string_view data, const TProgressProc& progress,
                     std::vector<TGLObject*>* created)
{
    XmlElement root;
    std::string error;
    // Parse errors and an empty document throw before anything is changed, so no undo is needed
    // for them.
    if (!ParseXml(data, root, error))
        Fail("Invalid XML File: " + error);
    if (root.Name.empty() || root.Children.empty())
        Fail("Empty OpenGL File");
    FrameUndo undo(base);
    // The caller's created list may already hold entries; only those added from here on are
    // trimmed after a failure.
    const std::size_t known = created ? created->size() : 0;
    try {
        // Only the root's first child is loaded, into the base frame itself; the root's name and
        // its other children are not checked.
        XmlLoader(progress, created).Frame(root.Children.front(), base);
    } catch (...) {
        // The created list is trimmed before Undo deletes the objects, and any exception is passed
        // on after the rollback.
        if (created)
            created->resize(known);
        undo.Undo();
        throw;
    }
    if (progress)
        progress(100);
}

void LoadXMLFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress, bool newMeshes,
                 std::vector<TGLObject*>* created)
{
    // Drawing stays off for the read, the load and the Reset.
    DrawingOff off(viewer);
    const std::string data = ReadWholeFile(path);
    if (newMeshes)
        viewer.BaseFrame.Clear();
    // A failed load leaves the scene as it was (no Reset either).
    LoadGLXMLString(viewer.BaseFrame, data, progress, created);
    // Reached only when the load did not throw.
    viewer.BaseFrame.Reset();
}

void SaveXMLFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress)
{
    // Only 0 and 100 are reported, with no steps in between.
    if (progress)
        progress(0);
    WriteWholeFile(path, SaveGLXMLString(viewer.BaseFrame));
    if (progress)
        progress(100);
}

} // namespace atov::scene3d
