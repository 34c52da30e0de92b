/*
 * Finds the per-user settings folder and reads and writes whole files with POSIX calls.
 * GetIniPathName builds the folder from XDG_CONFIG_HOME or HOME and creates it; SetupIniFilename
 * names the three files in it. writeFileAtomic follows symbolic links to the real file, then
 * either rewrites a file with several hard links in place or writes a hidden temporary file beside
 * it and renames that over the target, so other readers see either the old or the new contents.
 */
#include "platform/Settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace atov {

namespace {

void setError(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
}

// Each prefix that ends before a '/' is created in turn, so "/a/b" tries "/a" and then "/a/b"; new
// folders get at most mode 0700.
void makeFolders(const std::string& folder)
{
    // mkdir -p, ignoring failures (reported when files are written).
    std::string partial;
    std::size_t pos = 0;
    while (pos <= folder.size()) {
        std::size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty())
            ::mkdir(partial.c_str(), 0700);
        pos = next + 1;
    }
}

// The file a path finally names: symbolic links are followed, also when the
// last one points to a file that does not exist yet.
std::string resolveTarget(const std::string& path)
{
    std::string current = path;
    // At most 40 links are followed, so a loop of links ends at the last path reached.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = ::readlink(current.c_str(), buf.data(), PATH_MAX);
        if (n < 0)
            return current;
        std::string target(buf.data(), static_cast<std::size_t>(n));
        // A relative target is taken from the link's own folder: link "d/cfg" pointing to "x.ini"
        // gives "d/x.ini".
        if (!target.empty() && target[0] != '/') {
            std::size_t slash = current.rfind('/');
            if (slash != std::string::npos)
                target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    return current;
}

bool writeAll(int fd, std::string_view data)
{
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t currentUmask()
{
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

std::string GetIniPathName()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored; an unset or empty HOME falls back to "./.config".
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string folder = base + "/" + kSettingsSubFolder + "/";
    // The folder is created without its trailing slash; failures show later, when a file in it is
    // written.
    makeFolders(folder.substr(0, folder.size() - 1));
    return folder;
}

SettingsPaths SetupIniFilename()
{
    std::string folder = GetIniPathName();
    return {folder + kIdeIniName, folder + kSourceIniName, folder + kIncludeIniName};
}

bool readWholeFile(const std::string& path, std::string& data, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, path, errno);
        return false;
    }
    struct stat st;
    // open succeeds on a folder, so a folder is turned away here with EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, path, EISDIR);
        return false;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            setError(error, path, err);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    data = std::move(out);
    return true;
}

bool writeFileAtomic(const std::string& path, std::string_view data, std::string* error)
{
    const std::string target = resolveTarget(path);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        setError(error, path, EISDIR);
        return false;
    }

    // A rename would give this name a new file and split it from its other hard links, so such a
    // file is truncated and rewritten in place, without the atomic replacement.
    if (exists && old.st_nlink > 1) {
        // Several names for one file: rewrite it in place.
        int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            setError(error, path, errno);
            return false;
        }
        bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
        // errno is kept before close, which may change it; a close failure is reported only when
        // the write itself succeeded.
        int err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok)
            setError(error, path, err);
        return ok;
    }

    std::string folder = ".";
    std::string name = target;
    std::size_t slash = target.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : target.substr(0, slash);
        name = target.substr(slash + 1);
    }
    // The temporary file sits in the target's folder so that the rename stays on one file system:
    // "/etc/a.ini" gives "/etc/.a.ini.XXXXXX".
    std::string tmpl = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back('\0');
    int fd = ::mkstemp(tmpName.data());
    if (fd < 0) {
        setError(error, path, errno);
        return false;
    }
    const std::string tmp(tmpName.data());
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        setError(error, path, err);
        return false;
    };
    // An existing file's permission bits are kept; a new file gets 0666 less the umask, as open
    // with O_CREAT would give it.
    mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Keeping the owner needs privileges; keeping the group often works.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (!writeAll(fd, data))
        return fail(errno);
    // fsync before the rename puts the new contents on disk before the name points at them.
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        setError(error, path, err);
        return false;
    }
    // rename replaces the target in one step; on failure the temporary file is removed and the old
    // file stays.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        setError(error, path, err);
        return false;
    }
    return true;
}

} // namespace atov
