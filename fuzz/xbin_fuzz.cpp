// Fuzz target: the binary .x converter, behind a binary header. The first
// byte picks single or double floats; the rest is the token stream.
//
// Converting must end with text or one of the converter's errors, and the
// text must read without crashing.
#include "scene3d/XFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace atov::scene3d;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string file = (data[0] & 1) ? "xof 0302bin 0064" : "xof 0302bin 0032";
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    TGLBaseFrame base;
    try {
        ReadXData(base, file, true);
    } catch (const Scene3DError&) {
    }
    return 0;
}
