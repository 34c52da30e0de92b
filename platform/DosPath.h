#pragma once
// File names written the DOS/Windows way ("C:\DIR\FILE.TOV") by programs,
// sources and settings are mapped to host paths here, in one place.
#include <string>
#include <string_view>

namespace atov {

// "\" becomes "/" and a drive prefix ("C:") is dropped. Nothing else changes.
std::string dosToHost(std::string_view name);

// If `path` does not exist as written, look for each missing component
// case-insensitively in its folder. Returns the existing spelling when one is
// found, else `path` unchanged (so creating a new file keeps the given name).
std::string resolveCaseInsensitive(const std::string& path);

// dosToHost followed by resolveCaseInsensitive: the name to open.
std::string hostFileName(std::string_view name);

// The name a program gave, taken relative to `folder` (a host path; empty:
// the process's working directory), as hostFileName makes it: an absolute
// name ignores the folder.
std::string hostFileNameIn(std::string_view folder, std::string_view name);

// The folder the process was started in (its working directory, which no
// code changes), or "." when it cannot be read (it was deleted). Tools that
// take names relative to where the user started them read it here.
std::string processFolder();

// The file-name part of a path written with either separator.
std::string_view baseName(std::string_view name);

} // namespace atov
