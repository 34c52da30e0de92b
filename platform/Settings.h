#pragma once
// The per-user settings folder and safe file replacement.
//
// Settings live in $XDG_CONFIG_HOME/ATOV32/ (by default ~/.config/ATOV32/):
// "TOVIDE32.ini" for the IDE, "TOVEdit1.ini" for the main editor and
// "TOVEdit2.ini" shared by the auxiliary editors.
#include <string>
#include <string_view>

namespace atov {

inline constexpr const char* kIdeIniName = "TOVIDE32.ini";
inline constexpr const char* kSourceIniName = "TOVEdit1.ini";
inline constexpr const char* kIncludeIniName = "TOVEdit2.ini";
inline constexpr const char* kSettingsSubFolder = "ATOV32";

// The settings folder with a trailing '/'. The folder is created (mode 0700)
// when missing; failing that, the name is still returned and writes fail
// quietly later.
std::string GetIniPathName();

// The full paths of the three settings files.
struct SettingsPaths {
    std::string ideIni;     // IDEIniFilename
    std::string sourceIni;  // SourceIni
    std::string includeIni; // IncludeIni
};
SettingsPaths SetupIniFilename();

// Replaces the contents of `path` with `data` so that a reader never sees a
// half-written file: a temporary file in the same folder is written, flushed
// and renamed over the target. A symbolic link is followed (the link stays a
// link); the old file's permission bits and, where allowed, its owner and
// group are kept; a new file gets the default permissions under the umask.
// A file with several hard links is rewritten in place instead, so that all
// names keep seeing the same file. Returns false with the system's reason in
// `error`; the old file is then unchanged (or, in place, as much as written).
bool writeFileAtomic(const std::string& path, std::string_view data, std::string* error = nullptr);

// Reads a whole file. Returns false with the system's reason in `error`.
bool readWholeFile(const std::string& path, std::string& data, std::string* error = nullptr);

} // namespace atov
