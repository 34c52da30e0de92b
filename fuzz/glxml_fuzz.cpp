// Fuzz target: the XML scene reader on arbitrary bytes.
//
// Reading ends with the scene or one of the reader's errors; meshes stay
// consistent; a scene that was read saves and reads back to the same text.
#include "scene3d/GLXml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace atov::scene3d;

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
void checkFrame(const TGLFrame& f)
{
    for (const auto& item : f.MeshList.Items) {
        auto& m = static_cast<const TGLMesh&>(*item);
        check(m.Vertices.size() == m.FaceColor.size() * 3);
        check(m.VertexNormals.size() == m.Vertices.size());
    }
    for (const auto& item : f.FrameList.Items)
        checkFrame(static_cast<const TGLFrame&>(*item));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TGLBaseFrame base;
    try {
        LoadGLXMLString(base, text);
    } catch (const Scene3DError&) {
    }
    checkFrame(base);
    const std::string first = SaveGLXMLString(base);
    TGLBaseFrame again;
    try {
        LoadGLXMLString(again, first);
    } catch (const Scene3DError&) {
        std::abort();
    }
    check(SaveGLXMLString(again) == first);
    return 0;
}
