#pragma once
// The XML scene format: the whole object tree under the base frame (frames,
// meshes, line sets, 3D strings) with transforms, materials, textures,
// colours and animation keys. Numbers are locale-free; strings are code page
// 437 in the scene and UTF-8 in the file.
#include "scene3d/XFile.h"

namespace atov::scene3d {

std::string SaveGLXMLString(TGLBaseFrame& base);
// Load into the base frame, appending to what it holds. Errors raise
// Scene3DError with the format's texts; a failed load adds nothing and leaves
// the base frame's own settings as they were. `created` receives every object
// a successful load made.
void LoadGLXMLString(TGLBaseFrame& base, std::string_view data, const TProgressProc& progress = {},
                     std::vector<TGLObject*>* created = nullptr);

// Files: drawing is off while loading and restored afterwards; newMeshes
// clears the base frame first; its Reset runs after a successful load.
void LoadXMLFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress, bool newMeshes,
                 std::vector<TGLObject*>* created = nullptr);
void SaveXMLFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress);

} // namespace atov::scene3d
