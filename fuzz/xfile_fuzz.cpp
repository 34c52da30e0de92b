// Fuzz target: the .x scene reader on arbitrary bytes.
//
// Whatever a file holds, reading must end with the scene or one of the
// reader's errors, every mesh stays consistent (three corners, one colour and
// one face normal per triangle, one normal per corner), and writing what was
// read gives text that reads again.
#include "scene3d/XFile.h"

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
void checkFrame(TGLBaseFrame& base)
{
    for (const auto& item : base.MeshList.Items) {
        auto& m = static_cast<TGLMesh&>(*item);
        check(m.Vertices.size() == m.FaceColor.size() * 3);
        check(m.FaceNormals.size() == m.FaceColor.size());
        check(m.VertexNormals.size() == m.Vertices.size());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TGLBaseFrame base;
    base.MeshList.Add(); // a mesh to replace
    try {
        ReadXData(base, text, false);
    } catch (const Scene3DError&) {
    }
    checkFrame(base);
    const std::string written = WriteXStream(base);
    TGLBaseFrame again;
    try {
        ReadXData(again, written, true);
    } catch (const Scene3DError&) {
        std::abort(); // what we write must read
    }
    checkFrame(again);
    check(again.MeshList.Count() == base.MeshList.Count());
    return 0;
}
