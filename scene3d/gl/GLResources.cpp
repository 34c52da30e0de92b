/*
 * Frees and forgets the GL names that one context built for scene objects. The constructor
 * registers Gone as a resource listener, and Gone only queues keys this instance holds.
 * ProcessPending, run with the context current, later deletes and erases those entries. ReleaseAll
 * deletes every name, then clears everything through ContextLost, which forgets names without any
 * GL call.
 */
#include "scene3d/gl/GLResources.h"

#include "scene3d/Texture.h"

#include <GL/gl.h>

namespace atov::scene3d {

GLResources::GLResources() { AddResourceListener(&GLResources::Gone, this); }

GLResources::~GLResources() { RemoveResourceListener(this); }

void GLResources::Gone(void* self, const void* key)
{
    auto* r = static_cast<GLResources*>(self);
    // Only queues the key. Deleting waits for ProcessPending, and keys this instance never built
    // are skipped.
    if (r->lists.count(key) || r->textures.count(key) || r->cubeMaps.count(key) || r->fonts.count(key))
        r->pending_.push_back(key);
}

void GLResources::ProcessPending()
{
    for (const void* key : pending_) {
        if (auto it = lists.find(key); it != lists.end()) {
            glDeleteLists(it->second.list, 1);
            lists.erase(it);
        }
        for (auto* map : {&textures, &cubeMaps})
            if (auto it = map->find(key); it != map->end()) {
                glDeleteTextures(1, &it->second.name);
                map->erase(it);
            }
        if (auto it = fonts.find(key); it != fonts.end()) {
            // A font owns 256 consecutive display lists starting at base, so one call deletes them
            // all.
            glDeleteLists(it->second.base, 256);
            fonts.erase(it);
        }
    }
    pending_.clear();
}

void GLResources::ReleaseAll()
{
    for (auto& [k, e] : lists)
        glDeleteLists(e.list, 1);
    for (auto* map : {&textures, &cubeMaps})
        for (auto& [k, e] : *map)
            glDeleteTextures(1, &e.name);
    for (auto& [k, e] : fonts)
        glDeleteLists(e.base, 256);
    ContextLost();
}

void GLResources::ContextLost()
{
    lists.clear();
    textures.clear();
    cubeMaps.clear();
    fonts.clear();
    pending_.clear();
}

} // namespace atov::scene3d
