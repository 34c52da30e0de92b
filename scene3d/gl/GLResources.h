#pragma once
// What one GL context built for the scene's objects: display lists of meshes,
// line sets and glyphs, and texture names. Objects that go away are freed the
// next time the context is current; a lost context forgets everything.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace atov::scene3d {

struct TGlyphBox {
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

class GLResources {
public:
    GLResources();
    ~GLResources();
    GLResources(const GLResources&) = delete;
    GLResources& operator=(const GLResources&) = delete;

    struct ListEntry {
        unsigned list = 0;
        std::uint64_t revision = 0;
        double alpha = -1;
        int mode = -1;
        std::uint64_t uvRevision = 0;
    };
    struct TextureEntry {
        unsigned name = 0;
        std::uint64_t revision = 0;
    };
    struct FontEntry {
        unsigned base = 0; // first of 256 display lists
        std::uint64_t revision = 0;
        std::array<double, 256> advance{};
        std::array<TGlyphBox, 256> box{};
        double ascent = 0, descent = 0;
    };
    std::unordered_map<const void*, ListEntry> lists;
    std::unordered_map<const void*, TextureEntry> textures;
    std::unordered_map<const void*, TextureEntry> cubeMaps;
    std::unordered_map<const void*, FontEntry> fonts;

    // With the context current: free what belonged to objects that are gone.
    void ProcessPending();
    // With the context current: free everything.
    void ReleaseAll();
    // The context was lost: forget every name without freeing it.
    void ContextLost();

private:
    static void Gone(void* self, const void* key);
    std::vector<const void*> pending_;
};

} // namespace atov::scene3d
