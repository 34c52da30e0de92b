#pragma once
// DirectX .x scene files: the text form is read and written; every mesh of a
// file becomes a mesh of the base frame (frames are flattened into their
// transforms). Numbers are locale-free.
#include "scene3d/Viewer.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace atov::scene3d {

enum TXFileType { ffText, ffBinary, ffCompress, ffBZip, ffTZip, ffUnknown };
enum TXNumberType { ntSingle, ntDouble };

struct TXFileInfo {
    TXFileType FileType = ffUnknown;
    TXNumberType NumberType = ntSingle;
    std::string Version;
};

// Reads the 16-byte header; "Invalid File" when it does not start with "xof ".
TXFileInfo ReadXHeader(std::string_view data);
const char* XFileTypeName(TXFileType t);

// A percentage 0..100.
using TProgressProc = std::function<void(int percent)>;

// Read .x data into the base frame. Meshes replace the frame's meshes in order
// (new ones are appended) unless newMeshes; `created` receives the objects the
// load added. Errors raise Scene3DError with the format's texts; what was read
// stays.
void ReadXData(TGLBaseFrame& base, std::string_view data, bool newMeshes, const TProgressProc& progress = {},
               std::vector<TGLObject*>* created = nullptr);
// A binary .x file in its text form ("Only Binary Files Support" for others;
// the converter's texts on malformed data). Floats are singles or doubles by
// the header.
std::string BinToTextXStream(std::string_view data, const TProgressProc& progress = {});
// The text form of every mesh under the base frame.
std::string WriteXStream(TGLBaseFrame& base);

// Files: drawing is off while loading and restored afterwards, also on failure.
void LoadXFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress, bool newMeshes,
               std::vector<TGLObject*>* created = nullptr);
void SaveXFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress);

// Locale-free number text: fixed with `decimals` places ("-0" written as "0"),
// and general notation with up to `digits` significant digits.
std::string FormatFixed(double v, int decimals);
std::string FormatGeneral(double v, int digits);
// The whole text as a number (white space around it allowed); false otherwise.
bool ParseNumber(std::string_view text, double& out);

// Read or write a whole file; Scene3DError on failure.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);

} // namespace atov::scene3d
