/*
 * Draws a viewer with fixed-function OpenGL. RenderAll sets the viewport, a frustum scaled by the
 * viewer's zoom, the clear colour, lights, fog and the backdrop, then FrameRenderer walks the base
 * frame recursively, applying each frame's and object's local matrix and drawing meshes, lines and
 * 3D strings. Display lists, textures, cube maps and glyph lists are kept in GLResources keyed by
 * the object's address and rebuilt only when its revision or another part of the key changes. Each
 * object pushes and pops GL attributes so its blending, material and lighting do not reach the
 * next.
 */
#include "scene3d/gl/GLRenderer.h"

#include "scene3d/gl/Font3D.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace atov::scene3d {

namespace {

// TGLColor holds red in the low byte, then green, then blue: 0x0000FF gives (1, 0, 0); the top
// byte is not read.
void ColorRGB(TGLColor c, float out[3])
{
    out[0] = static_cast<float>(c & 255u) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 255u) / 255.0f;
    out[2] = static_cast<float>((c >> 16) & 255u) / 255.0f;
}

void GLColor(TGLColor c, double alpha)
{
    float rgb[3];
    ColorRGB(c, rgb);
    glColor4f(rgb[0], rgb[1], rgb[2], static_cast<float>(alpha));
}

void RenderLight(const TGLLightSource& l)
{
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(l.LightNumber);
    if (!l.FEnabled) {
        glDisable(id);
        return;
    }
    glEnable(id);
    glLoadIdentity(); // light positions are relative to the viewer
    glLightfv(id, GL_AMBIENT, l.Ambient.data());
    glLightfv(id, GL_DIFFUSE, l.Diffuse.data());
    glLightfv(id, GL_SPECULAR, l.Specular.data());
    glLightf(id, GL_CONSTANT_ATTENUATION, static_cast<float>(l.ConstantAttenuation));
    glLightf(id, GL_LINEAR_ATTENUATION, static_cast<float>(l.LinearAttenuation));
    glLightf(id, GL_QUADRATIC_ATTENUATION, static_cast<float>(l.QuadraticAttenuation));
    // Adds w: 1 for a light at a position, 0 for a light from a direction, which is how GL tells
    // the two apart.
    auto f4 = [](const std::array<double, 4>& a, float w) {
        return std::array<float, 4>{static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]), w};
    };
    switch (l.LightType) {
    case ltSpot: {
        glLightf(id, GL_SPOT_CUTOFF, static_cast<float>(l.SpotCutoff));
        const float dir[3] = {static_cast<float>(l.SpotDirection[0]), static_cast<float>(l.SpotDirection[1]),
                              static_cast<float>(l.SpotDirection[2])};
        glLightfv(id, GL_SPOT_DIRECTION, dir);
        glLightfv(id, GL_POSITION, f4(l.Position, 1).data());
        break;
    }
    case ltDirectional:
        // A cutoff of 180 turns the spot cone off, so a light that was a spot earlier stops being
        // one.
        glLightf(id, GL_SPOT_CUTOFF, 180);
        glLightfv(id, GL_POSITION, f4(l.DirectionalDir, 0).data());
        break;
    default:
        glLightf(id, GL_SPOT_CUTOFF, 180);
        glLightfv(id, GL_POSITION, f4(l.Position, 1).data());
        break;
    }
}

void ApplyFog(const TGLFog& fog)
{
    if (!fog.FEnabled) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    // fmLinear maps to GL_LINEAR, fmExponential to GL_EXP, and any other mode to GL_EXP2.
    glFogi(GL_FOG_MODE, fog.FFogMode == fmLinear ? GL_LINEAR : fog.FFogMode == fmExponential ? GL_EXP : GL_EXP2);
    glFogf(GL_FOG_DENSITY, static_cast<float>(fog.FDensity));
    float c[4] = {0, 0, 0, 1};
    // Only red, green and blue are overwritten; alpha stays 1.
    ColorRGB(fog.FColor, c);
    glFogfv(GL_FOG_COLOR, c);
    glFogf(GL_FOG_START, static_cast<float>(fog.FStart));
    glFogf(GL_FOG_END, static_cast<float>(fog.FStop));
    glHint(GL_FOG_HINT, fog.FHint == fhFast ? GL_FASTEST : GL_NICEST);
}

void DrawBackground(const TGLBackTexture& back, double zoom)
{
    const TGLBaseBitmap& bm = back.Bitmap;
    if (!bm.FEnabled || !bm.ImageValid())
        return;
    // A backdrop: not lit, not fogged, behind everything. The identity
    // model-view puts (0, 0, z) at the centre; the near plane still clips z > -1.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLoadIdentity();
    // The raster position goes through the projection; if it falls outside the view, glDrawPixels
    // draws nothing.
    glRasterPos3d(back.Position.X, back.Position.Y, back.Position.Z);
    // The picture's own zoom times the viewer's zoom: Zoom.X 2 at viewer zoom 0.5 draws at 1.
    glPixelZoom(static_cast<float>(back.Zoom.X * zoom), static_cast<float>(back.Zoom.Y * zoom));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The image is read as tightly packed RGBA rows, FWidth pixels each.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDrawPixels(bm.FWidth, bm.FHeight, GL_RGBA, GL_UNSIGNED_BYTE, bm.FByteArray.data());
    glPixelZoom(1, 1);
    glPopAttrib();
}

GLenum WrapOf(TWrapMode m)
{
    switch (m) {
    case wmClamp: return GL_CLAMP;
    case wmRepeat: return GL_REPEAT;
    case wmClampEdge: return GL_CLAMP_TO_EDGE;
    case wmClampBorder: return GL_CLAMP_TO_BORDER;
    case wmMirrorRepeat: return GL_MIRRORED_REPEAT;
    case wmMirrorClampEdge: return 0x8743; // GL_MIRROR_CLAMP_TO_EDGE
    // Any other mode gives 0, which SetWrap takes as leaving the wrap settings as they are.
    default: return 0;
    }
}

void SetWrap(const TGLObjectTexture& t, GLenum target)
{
    if (const GLenum w = WrapOf(t.WrapMode)) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(w));
        glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(w));
    }
    float c[4] = {0, 0, 0, 1};
    ColorRGB(t.FBorderColor, c);
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, c);
}

void Plane(GLenum coord, GLenum which, const TPlane& p)
{
    // Copied into a plain array of four doubles for glTexGendv.
    const double d[4] = {p[0], p[1], p[2], p[3]};
    glTexGendv(coord, which, d);
}

class FrameRenderer {
public:
    FrameRenderer(TGLViewer& v, GLResources& r, const TMatrix4& projection) : v_(v), r_(r), proj_(projection) {}

    void RenderFrame(TGLFrame& f)
    {
        glPushMatrix();
        glMultMatrixd(f.LocalMatrix().M.data());
        if (f.Grid.Show)
            DrawGrid(f.Grid);
        // Names count every item of the frame's draw lists, drawn or not, so an object keeps its
        // selection name when others are disabled; numbering restarts at 1 in each frame.
        GLuint name = 0;
        for (TGLObjectList* list : f.DrawOrder)
            for (const auto& item : list->Items) {
                ++name;
                // A disabled frame draws none of its items, and sub-frames are skipped with it,
                // since the recursion comes only after this test.
                if (!f.FEnabled || !item->FEnabled)
                    continue;
                glPushMatrix();
                glLoadName(name);
                if (item->ObjType() == otFrame) {
                    // The pushed matrix is popped first because RenderFrame pushes its own and
                    // applies the sub-frame's local matrix itself.
                    glPopMatrix();
                    RenderFrame(static_cast<TGLFrame&>(*item));
                    continue;
                }
                glMultMatrixd(item->LocalMatrix().M.data());
                // Every item that is not a frame must be a TGLRenderer for this cast.
                auto& rend = static_cast<TGLRenderer&>(*item);
                const bool textured = rend.Texture.FEnabled;
                // Texture state is set outside the attribute push in RenderMesh, so FinishTexture
                // must turn off what StartTexture turned on.
                if (textured)
                    StartTexture(rend);
                switch (item->ObjType()) {
                case otMesh: RenderMesh(static_cast<TGLMesh&>(*item)); break;
                case otLines: RenderLines(static_cast<TGLLines&>(*item)); break;
                case otString3D: RenderString(static_cast<TGL3DString&>(*item)); break;
                default: break;
                }
                if (textured)
                    FinishTexture(rend);
                glPopMatrix();
            }
        glPopMatrix();
    }

private:
    // Lines from -5 to 5 at every whole unit in each chosen plane, unlit so the colours show as
    // given.
    void DrawGrid(const TFrameGrid& g)
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_LIGHTING);
        glBegin(GL_LINES);
        // a and b are axis indices (0 x, 1 y, 2 z); plane(c, 0, 1) with i = 2 draws x = 2 from y =
        // -5 to 5 and y = 2 from x = -5 to 5.
        auto plane = [](TGLColor c, int a, int b) {
            GLColor(c, 1);
            for (int i = -5; i <= 5; ++i) {
                double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
                p[a] = q[a] = i;
                p[b] = -5;
                q[b] = 5;
                glVertex3dv(p);
                glVertex3dv(q);
                p[b] = q[b] = i;
                p[a] = -5;
                q[a] = 5;
                glVertex3dv(p);
                glVertex3dv(q);
            }
        };
        if (g.ShowXY)
            plane(g.XYColor, 0, 1);
        if (g.ShowXZ)
            plane(g.XZColor, 0, 2);
        if (g.ShowYZ)
            plane(g.YZColor, 1, 2);
        glEnd();
        glPopAttrib();
    }

    void SetupRenderer(const TGLRenderer& r)
    {
        if (!r.DoAlphaBlend) {
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
        } else {
            // A user blend takes its equation and factors as set on the object.
            if (r.UserBlend) {
                glBlendEquation(r.BlendEquation);
                glBlendFunc(r.SrcUserBlend, r.DestUserBlend);
            } else {
                glBlendEquation(GL_FUNC_ADD);
                // BlendBackground gives ordinary alpha blending; without it the colour is added to
                // what is behind, weighted by alpha.
                glBlendFunc(GL_SRC_ALPHA, r.BlendBackground ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
            }
            glEnable(GL_BLEND);
            // Transparent objects can skip depth testing so that they neither hide nor are hidden
            // by what is drawn around them.
            if (r.TransparentDepth)
                glEnable(GL_DEPTH_TEST);
            else
                glDisable(GL_DEPTH_TEST);
        }
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, r.LightEmission.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, r.LightSpecular.data());
        // GL accepts shininess only from 0 to 128.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(r.LightShininess, 0.0f, 128.0f));
        // Explicit colours turn colour material off so that the glColor calls in the mesh lists do
        // not overwrite these ambient and diffuse values.
        if (r.FDoFrontBackColor) {
            glDisable(GL_COLOR_MATERIAL);
            float back[4] = {0, 0, 0, 1}, front[4] = {0, 0, 0, 1};
            ColorRGB(r.FBackColor, back);
            ColorRGB(r.FFrontColor, front);
            glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, back);
            glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, front);
        } else {
            glEnable(GL_COLOR_MATERIAL);
        }
        // Set either way, so that one object's two-sided lighting stays its own.
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, r.FDoTwoSidedLighting ? 1 : 0);
    }

    // Is the box (object coordinates, current model-view) wholly outside the view?
    bool OutsideFrustum(T3DVector mn, T3DVector mx)
    {
        // The current model-view already holds every frame and object matrix above this object.
        GLdouble mv[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        TMatrix4 m;
        std::copy(mv, mv + 16, m.M.begin());
        // Projection times model-view maps object coordinates to clip space, where a point is
        // inside when x, y and z each lie between -w and w.
        const TMatrix4 clip = proj_ * m;
        int out[6] = {0, 0, 0, 0, 0, 0};
        // The bits of k pick min or max per axis, giving the eight corners: k = 5 (binary 101) is
        // (mx.X, mn.Y, mx.Z).
        for (int k = 0; k < 8; ++k) {
            const T3DVector p{(k & 1) ? mx.X : mn.X, (k & 2) ? mx.Y : mn.Y, (k & 4) ? mx.Z : mn.Z};
            double c[4];
            for (int r = 0; r < 4; ++r)
                c[r] = clip.at(r, 0) * p.X + clip.at(r, 1) * p.Y + clip.at(r, 2) * p.Z + clip.at(r, 3);
            out[0] += c[0] < -c[3];
            out[1] += c[0] > c[3];
            out[2] += c[1] < -c[3];
            out[3] += c[1] > c[3];
            out[4] += c[2] < -c[3];
            out[5] += c[2] > c[3];
        }
        // An object is skipped only when all eight corners lie outside the same plane; a box
        // crossing several planes is still drawn.
        return std::any_of(std::begin(out), std::end(out), [](int n) { return n == 8; });
    }

    void StartTexture(TGLRenderer& rend)
    {
        TGLObjectTexture& t = rend.Texture;
        // With separate specular colour, highlights are added after texturing, so a dark texture
        // does not dim them.
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, t.FHighlight ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        if (t.TextureMode == tmCubeMap) {
            StartCubeMap(t);
            return;
        }
        // With no valid image nothing is bound or enabled; FinishTexture's disables are then
        // harmless.
        if (!t.ImageValid())
            return;
        // An entry is created for this texture's address on first use.
        auto& e = r_.textures[&t];
        if (!e.name)
            glGenTextures(1, &e.name);
        glBindTexture(GL_TEXTURE_2D, e.name);
        if (e.revision != t.Revision) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // gluBuild2DMipmaps scales sizes that are not powers of two and builds every level; 3
            // components means the texture keeps no alpha.
            gluBuild2DMipmaps(GL_TEXTURE_2D, 3, t.FWidth, t.FHeight, GL_RGBA, GL_UNSIGNED_BYTE, t.FByteArray.data());
            e.revision = t.Revision;
        }
        // The texture matrix applies to generated coordinates and is reset so the previous
        // object's does not carry over.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        if (t.TextureMode == tmAuto) {
            // GL applies these in reverse: coordinates are first rotated by FRoll degrees, then
            // offset, then scaled.
            glScaled(t.FScale.X, t.FScale.Y, 1);
            glTranslated(t.FOffset.X, t.FOffset.Y, 0);
            glRotated(t.FRoll, 0, 0, 1);
            GLint mode = -1;
            switch (t.AutoTextureMap) {
            case amObjectLinear:
                mode = GL_OBJECT_LINEAR;
                Plane(GL_S, GL_OBJECT_PLANE, t.FSPlane);
                Plane(GL_T, GL_OBJECT_PLANE, t.FTPlane);
                break;
            case amEyeLinear:
                mode = GL_EYE_LINEAR;
                Plane(GL_S, GL_EYE_PLANE, t.FSPlane);
                Plane(GL_T, GL_EYE_PLANE, t.FTPlane);
                break;
            case amSphereMap: mode = GL_SPHERE_MAP; break;
            case amNormalMap: mode = GL_NORMAL_MAP; break;
            case amReflectionMap: mode = GL_REFLECTION_MAP; break;
            }
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
        } else {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            // Manual mode uses the per-vertex coordinates compiled into the mesh list, modulated
            // by the lit colour.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        }
        SetWrap(t, GL_TEXTURE_2D);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_TEXTURE_2D);
    }

    void StartCubeMap(TGLObjectTexture& t)
    {
        TGLCubeMap& c = t.CubeMap;
        // Pairs each face bitmap with its GL cube-face target.
        const std::pair<TGLBaseBitmap*, GLenum> faces[] = {
            {&c.RightMap, GL_TEXTURE_CUBE_MAP_POSITIVE_X}, {&c.LeftMap, GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
            {&c.TopMap, GL_TEXTURE_CUBE_MAP_POSITIVE_Y},   {&c.BottomMap, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},
            {&c.FrontMap, GL_TEXTURE_CUBE_MAP_POSITIVE_Z}, {&c.BackMap, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z}};
        auto& e = r_.cubeMaps[&t];
        if (!e.name)
            glGenTextures(1, &e.name);
        glBindTexture(GL_TEXTURE_CUBE_MAP, e.name);
        // Faces are uploaded again when the cube map's revision differs from the uploaded one;
        // faces without a valid image are skipped.
        if (e.revision != c.Revision()) {
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
            for (const auto& [bm, target] : faces)
                if (bm->ImageValid())
                    gluBuild2DMipmaps(target, 3, bm->FWidth, bm->FHeight, GL_RGBA, GL_UNSIGNED_BYTE, bm->FByteArray.data());
            e.revision = c.Revision();
        }
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glScaled(c.FScale.X, c.FScale.Y, c.FScale.Z);
        glTranslated(c.FOffset.X, c.FOffset.Y, c.FOffset.Z);
        // cmReflection generates reflection vectors; every other mode uses object-linear
        // coordinates, with the planes loaded only for cmLinear.
        const GLint mode = c.FMapMode == cmReflection ? GL_REFLECTION_MAP : GL_OBJECT_LINEAR;
        for (GLenum coord : {GL_S, GL_T, GL_R})
            glTexGeni(coord, GL_TEXTURE_GEN_MODE, mode);
        if (c.FMapMode == cmLinear) {
            Plane(GL_S, GL_OBJECT_PLANE, c.FSPlane);
            Plane(GL_T, GL_OBJECT_PLANE, c.FTPlane);
            Plane(GL_R, GL_OBJECT_PLANE, c.FRPlane);
        }
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
        glEnable(GL_TEXTURE_CUBE_MAP);
        glMatrixMode(GL_MODELVIEW);
    }

    void FinishTexture(TGLRenderer& rend)
    {
        // The cube-map path never enabled GL_TEXTURE_2D, so only the cube-map state is turned off.
        if (rend.Texture.TextureMode == tmCubeMap) {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            glDisable(GL_TEXTURE_CUBE_MAP);
            return;
        }
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }

    void RenderMesh(TGLMesh& m)
    {
        // Empty or wholly unseen meshes return before any state is changed.
        if (m.TriangleCount() == 0 || OutsideFrustum(m.FExtentMin, m.FExtentMax))
            return;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        SetupRenderer(m);
        TGLObjectTexture& t = m.Texture;
        const bool manual = t.FEnabled && t.TextureMode == tmManual && t.ImageValid();
        // UVs are made again when the mesh changed or their count no longer matches the vertices;
        // the mesh revision is stored with them.
        if (manual && (t.UVRevision != m.Revision || t.UVCoordinates.size() != m.Vertices.size())) {
            t.UVCoordinates = SetupTextureVertices(t, m.Vertices);
            t.UVRevision = m.Revision;
        }
        const double alpha = m.Opacity();
        auto& e = r_.lists[&m];
        // Meshes without manual UVs key on 0, so only manual meshes are recompiled when their UVs
        // change.
        const std::uint64_t uv = manual ? t.UVRevision : 0;
        // Opacity is compiled into the colours, so a change in opacity, like one in mesh, render
        // mode or UVs, means compiling the list again.
        if (!e.list || e.revision != m.Revision || e.alpha != alpha || e.mode != m.FRenderMode || e.uvRevision != uv) {
            if (!e.list)
                e.list = glGenLists(1);
            glNewList(e.list, GL_COMPILE);
            CompileMesh(m, alpha, manual);
            glEndList();
            e.revision = m.Revision;
            e.alpha = alpha;
            e.mode = m.FRenderMode;
            e.uvRevision = uv;
        }
        // Set outside the list on every draw; the attribute pop restores the previous model
        // afterwards.
        glShadeModel(m.FRenderMode == rmSmoothFace ? GL_SMOOTH : GL_FLAT);
        glCallList(e.list);
        // Normals are drawn inside the pushed attributes, so lighting and texturing turned off
        // there come back on at glPopAttrib.
        if (m.FShowNormals || m.FShowFaceNormals)
            DrawNormals(m);
        glPopAttrib();
    }

    // Expects one FaceColor and one FaceNormals entry per triangle and three vertices per
    // triangle, in order.
    static void CompileMesh(const TGLMesh& m, double alpha, bool manual)
    {
        const auto& uv = m.Texture.UVCoordinates;
        const int n = m.TriangleCount();
        auto faceColor = [&](TGLColor c) { GLColor(c, alpha); };
        // Wire frame draws each triangle's three edges as separate lines, with the face normal and
        // the face's first colour.
        if (m.FRenderMode == rmWireFrame) {
            glBegin(GL_LINES);
            for (int i = 0; i < n; ++i) {
                const std::size_t k = static_cast<std::size_t>(i) * 3;
                const T3DVector nn = m.FaceNormals[static_cast<std::size_t>(i)];
                glNormal3d(nn.X, nn.Y, nn.Z);
                faceColor(m.FaceColor[static_cast<std::size_t>(i)].C1);
                for (int a = 0; a < 3; ++a) {
                    const T3DVector& p = m.Vertices[k + static_cast<std::size_t>(a)];
                    const T3DVector& q = m.Vertices[k + static_cast<std::size_t>((a + 1) % 3)];
                    glVertex3d(p.X, p.Y, p.Z);
                    glVertex3d(q.X, q.Y, q.Z);
                }
            }
            glEnd();
            return;
        }
        // Smooth shading needs one normal per vertex; otherwise face normals are used even in
        // smooth mode.
        const bool smooth = m.FRenderMode == rmSmoothFace && m.VertexNormals.size() == m.Vertices.size();
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i) * 3;
            const TGLFaceColor& fc = m.FaceColor[static_cast<std::size_t>(i)];
            if (!smooth) {
                const T3DVector nn = m.FaceNormals[static_cast<std::size_t>(i)];
                glNormal3d(nn.X, nn.Y, nn.Z);
                faceColor(fc.C1);
            }
            for (int a = 0; a < 3; ++a) {
                const std::size_t v = k + static_cast<std::size_t>(a);
                if (smooth) {
                    const T3DVector& nn = m.VertexNormals[v];
                    glNormal3d(nn.X, nn.Y, nn.Z);
                    // Smooth faces take C1, C2 and C3 for their three corners; flat faces use C1
                    // for all three.
                    faceColor(a == 0 ? fc.C1 : a == 1 ? fc.C2 : fc.C3);
                }
                // Vertices beyond the end of the UV list get no texture coordinate of their own.
                if (manual && v < uv.size())
                    glTexCoord2d(uv[v].X, uv[v].Y);
                glVertex3d(m.Vertices[v].X, m.Vertices[v].Y, m.Vertices[v].Z);
            }
        }
        glEnd();
    }

    static void DrawNormals(const TGLMesh& m)
    {
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_LINES);
        if (m.FShowNormals && m.VertexNormals.size() == m.Vertices.size()) {
            GLColor(m.FNormalColor, 1);
            for (std::size_t v = 0; v < m.Vertices.size(); ++v) {
                // Each vertex normal is drawn as a line FNormalLength long from its vertex.
                const T3DVector p = m.Vertices[v], q = p + m.VertexNormals[v] * m.FNormalLength;
                glVertex3d(p.X, p.Y, p.Z);
                glVertex3d(q.X, q.Y, q.Z);
            }
        }
        if (m.FShowFaceNormals) {
            GLColor(m.FFaceNormalColor, 1);
            for (int i = 0; i < m.TriangleCount(); ++i) {
                const TTriangle t = m.Triangle(i);
                // Face normals start at the triangle's centroid.
                const T3DVector p = (t.P1 + t.P2 + t.P3) / 3.0;
                const T3DVector q = p + m.FaceNormals[static_cast<std::size_t>(i)] * m.FNormalLength;
                glVertex3d(p.X, p.Y, p.Z);
                glVertex3d(q.X, q.Y, q.Z);
            }
        }
        glEnd();
    }

    void RenderLines(TGLLines& l)
    {
        if (l.LineCount() == 0 || OutsideFrustum(l.FExtentMin, l.FExtentMax))
            return;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        SetupRenderer(l);
        // Lines are unlit so their colours show as given.
        glDisable(GL_LIGHTING);
        const double alpha = l.Opacity();
        auto& e = r_.lists[&l];
        // Unlike meshes, the key is only revision and opacity.
        if (!e.list || e.revision != l.Revision || e.alpha != alpha) {
            if (!e.list)
                e.list = glGenLists(1);
            glNewList(e.list, GL_COMPILE);
            for (int i = 0; i < l.LineCount(); ++i) {
                const TLineProperty& p = l.Properties[static_cast<std::size_t>(i)];
                GLColor(l.LineColor[static_cast<std::size_t>(i)], alpha);
                // Line width is at least 1.
                glLineWidth(static_cast<float>(std::max(1, p.Width)));
                if (p.Stipple) {
                    // GL takes stipple factors from 1 to 256 and a 16-bit pattern.
                    glLineStipple(std::clamp(p.Factor, 1, 256), static_cast<GLushort>(p.Pattern));
                    glEnable(GL_LINE_STIPPLE);
                } else {
                    glDisable(GL_LINE_STIPPLE);
                }
                const T3DVector& a = l.Vertices[static_cast<std::size_t>(i) * 2];
                const T3DVector& b = l.Vertices[static_cast<std::size_t>(i) * 2 + 1];
                // Each line gets its own glBegin and glEnd because width and stipple cannot change
                // between them.
                glBegin(GL_LINES);
                glVertex3d(a.X, a.Y, a.Z);
                glVertex3d(b.X, b.Y, b.Z);
                glEnd();
            }
            glEndList();
            e.revision = l.Revision;
            e.alpha = alpha;
        }
        glCallList(e.list);
        glPopAttrib();
    }

    // Builds 256 display lists, one per byte, each drawing the glyph and then moving right by its
    // advance, so calling a line's bytes in order lays the line out.
    GLResources::FontEntry& Font(const TGL3DFont& f)
    {
        auto& e = r_.fonts[&f];
        // Lists are reused until the font's revision changes.
        if (e.base && e.revision == f.Revision)
            return e;
        if (!e.base)
            e.base = glGenLists(256);
        TOutlineFont face;
        // If no face opens, every list is empty with zero advance, so text draws nothing and has
        // zero width.
        const bool ok = face.Open(f.Name, f.Style & fsBold, f.Style & fsItalic);
        e.ascent = face.Ascent();
        e.descent = face.Descent();
        for (int c = 0; c < 256; ++c) {
            TGlyphGeometry g;
            if (ok)
                g = face.Glyph(static_cast<unsigned char>(c), f.FFontDepth);
            e.advance[static_cast<std::size_t>(c)] = g.Advance;
            e.box[static_cast<std::size_t>(c)] = {g.MinX, g.MinY, g.MaxX, g.MaxY};
            glNewList(e.base + static_cast<GLuint>(c), GL_COMPILE);
            if (!g.Triangles.empty()) {
                glBegin(GL_TRIANGLES);
                for (const TGlyphVertex& v : g.Triangles) {
                    glNormal3d(v.N.X, v.N.Y, v.N.Z);
                    glVertex3d(v.P.X, v.P.Y, v.P.Z);
                }
                glEnd();
            }
            // The translation inside the list moves the pen for the next character's list.
            glTranslated(g.Advance, 0, 0);
            glEndList();
        }
        e.revision = f.Revision;
        return e;
    }

    void RenderString(TGL3DString& s)
    {
        if (s.FText.empty())
            return;
        GLResources::FontEntry& font = Font(s.GL3DFont);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        SetupRenderer(s);
        GLColor(s.GL3DFont.Color, s.Opacity());
        // Text is split into lines at '\n' with '\r' dropped, so "A\r\nB" gives two lines.
        std::vector<std::string> lines(1);
        for (char ch : s.FText) {
            if (ch == '\n')
                lines.emplace_back();
            else if (ch != '\r')
                lines.back() += ch;
        }
        // Ascent minus descent in em units, or 1 when that is not positive.
        s.FCharHeight = font.ascent - font.descent > 0 ? font.ascent - font.descent : 1;
        const double n = static_cast<double>(lines.size());
        // Three lines of height 1.2 with spacing 0.1 give 3 × 1.2 + 2 × 0.1 = 3.8.
        s.FHeight = n * s.FCharHeight + (n - 1) * s.FLineSpacing;
        // Centres the block on the origin: the first line starts at 3.8 / 2 - 1.2 = 0.7 in the
        // example above.
        double y = s.FHeight / 2 - s.FCharHeight;
        TBox box;
        s.FWidth = 0;
        for (const std::string& line : lines) {
            double length = 0;
            for (unsigned char c : line)
                length += font.advance[c];
            s.FWidth = std::max(s.FWidth, length);
            // Right justification starts at -length, centre at -length / 2, left at 0.
            const double x = s.FJustify == tjRight ? -length : s.FJustify == tjCenter ? -length / 2 : 0;
            double pen = x;
            for (unsigned char c : line) {
                const TGlyphBox& b = font.box[c];
                // Glyphs with an empty box, such as a space, do not widen the extents.
                if (b.MaxX > b.MinX) {
                    box.Add({pen + b.MinX, y + b.MinY, -s.GL3DFont.FFontDepth});
                    box.Add({pen + b.MaxX, y + b.MaxY, 0});
                }
                pen += font.advance[c];
            }
            glPushMatrix();
            glTranslated(x, y, 0);
            // The list base plus each byte picks that character's list.
            glListBase(font.base);
            glCallLists(static_cast<GLsizei>(line.size()), GL_UNSIGNED_BYTE, line.data());
            glPopMatrix();
            y -= s.FCharHeight + s.FLineSpacing;
        }
        // When nothing drawable was found the earlier extents stay.
        if (!box.Empty()) {
            s.FExtentMin = box.Min;
            s.FExtentMax = box.Max;
        }
        glPopAttrib();
    }

    TGLViewer& v_;
    GLResources& r_;
    TMatrix4 proj_;
};

} // namespace

void RenderAll(TGLViewer& viewer, GLResources& resources, const TRenderTarget& target)
{
    // A zero or negative size or a disabled viewer draws nothing and leaves the frame time as it
    // was.
    if (target.DeviceWidth <= 0 || target.DeviceHeight <= 0 || target.LogicalWidth <= 0 ||
        target.LogicalHeight <= 0 || !viewer.FEnabled)
        return;
    const auto start = std::chrono::steady_clock::now();
    resources.ProcessPending();
    // Leaves selection or feedback mode so that drawing goes to the framebuffer.
    glRenderMode(GL_RENDER);
    // The picture follows the console's zoom: the projection spans the
    // unzoomed area, so a zoomed viewer shows the same scene larger or smaller.
    viewer.SetPixelSize(target.LogicalWidth, target.LogicalHeight);
    // Dividing by the zoom narrows the view when zooming in: 800 pixels at zoom 2 gives a span of
    // 400, so the scene looks twice as large.
    const double w = target.LogicalWidth / viewer.Zoom(), h = target.LogicalHeight / viewer.Zoom();
    glViewport(0, 0, target.DeviceWidth, target.DeviceHeight);
    // Near plane at 1 with half-width w / 2000: w = 800 gives ±0.4, a horizontal view angle of
    // about 43.6 degrees.
    const TMatrix4 projection = TMatrix4::Frustum(-w / 2000, w / 2000, -h / 2000, h / 2000, 1, 1000000);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection.M.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    float back[4] = {0, 0, 0, 1};
    ColorRGB(viewer.FScreenColor, back);
    glClearColor(back[0], back[1], back[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_MULTISAMPLE);
    // GL_NORMALIZE rescales normals to unit length after scaled matrices, so lighting stays right
    // on scaled objects.
    glEnable(GL_NORMALIZE);
    glCullFace(GL_BACK);
    if (viewer.FBackCulling)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glEnable(GL_COLOR_MATERIAL);
    // With colour material, glColor sets ambient and diffuse of both sides; SetupRenderer turns it
    // off for objects with their own front and back colours.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT,
                   viewer.FWireFrameLight ? viewer.FWireLighting.data() : viewer.GlobalAmbientLight.data());
    // RenderLight loads the identity, so lights are placed before the view matrix is loaded and
    // move with the camera.
    for (const TGLLightSource& l : viewer.Lights)
        RenderLight(l);
    ApplyFog(viewer.Fog);
    DrawBackground(viewer.BackTexture, viewer.Zoom());

    // One slot on the name stack; glLoadName in RenderFrame replaces its value for each item.
    glInitNames();
    glPushName(0);
    const TMatrix4 view = viewer.ViewMatrix();
    viewer.BaseFrame.UpdateMatrices(view);
    glLoadMatrixd(view.M.data());
    FrameRenderer(viewer, resources, projection).RenderFrame(viewer.BaseFrame);
    glPopName();
    glFlush();
    // Seconds from start to glFlush, which sends the commands but does not wait for them to
    // finish.
    viewer.SetFrameTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

bool StringExtents(const GLResources& resources, const TGL3DString& s, T3DVector& mn, T3DVector& mx)
{
    // Extents are known only once a RenderString has built this font in these resources; until
    // then the answer is false.
    if (!resources.fonts.count(&s.GL3DFont))
        return false;
    mn = s.FExtentMin;
    mx = s.FExtentMax;
    return true;
}

} // namespace atov::scene3d
