/*
 * Turns DOS-style names into host paths: dosToHost rewrites separators and drops a drive, then
 * resolveCaseInsensitive walks the path one component at a time, keeping each component that
 * exists and otherwise scanning its folder for a case-insensitive match. The hostFileName
 * functions chain the two, and each lookup reads the disk at call time.
 */
#include "platform/DosPath.h"
#include "platform/NoCase.h"

#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

namespace atov {

namespace {

bool exists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name matches `name` ignoring case, or "".
std::string findNoCase(const std::string& dir, std::string_view name)
{
    // An empty folder means the working directory; when several entries differ only in case, the
    // first in readdir order wins.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (EqualNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

std::string dosToHost(std::string_view name)
{
    std::string s(name);
    // Only a letter followed by a colon counts: "C:\DIR\A.TOV" becomes "/DIR/A.TOV", an absolute
    // path.
    if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':')
        s.erase(0, 2);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

std::string resolveCaseInsensitive(const std::string& path)
{
    // A path that exists as written costs one stat; only a missing one is walked.
    if (path.empty() || exists(path))
        return path;
    std::string result;
    std::size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    // The <= lets a trailing slash yield a final empty component, which is skipped, as are those
    // between repeated slashes. Example: "Dir/FILE" with only "dir/file" on disk gives "dir/" and
    // then "dir/file".
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string_view comp(path.data() + pos, next - pos);
        if (!comp.empty()) {
            std::string candidate = result + std::string(comp);
            if (!exists(candidate)) {
                std::string match = findNoCase(result.empty() ? "." : result, comp);
                // One component with no match returns the whole input unchanged, so a new file is
                // created under the given spelling.
                if (match.empty())
                    return path;
                candidate = result + match;
            }
            result = candidate;
            if (next < path.size())
                result += '/';
        }
        pos = next + 1;
    }
    return result;
}

std::string hostFileName(std::string_view name) { return resolveCaseInsensitive(dosToHost(name)); }

std::string hostFileNameIn(std::string_view folder, std::string_view name)
{
    std::string host = dosToHost(name);
    if (folder.empty() || host.empty() || host.front() == '/')
        return resolveCaseInsensitive(host);
    std::string joined(folder);
    if (joined.back() != '/')
        joined += '/';
    joined += host;
    return resolveCaseInsensitive(joined);
}

std::string_view baseName(std::string_view name)
{
    std::size_t p = name.find_last_of("/\\");
    if (p != std::string_view::npos)
        name.remove_prefix(p + 1);
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name.remove_prefix(2);
    return name;
}

std::string processFolder()
{
    try {
        return std::filesystem::current_path().string();
    } catch (const std::exception&) {
        return ".";
    }
}

} // namespace atov
