#include "standalone/Runner.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

// Newer kernels may refuse to map an anonymous file for execution unless it
// was made executable (vm.memfd_noexec); older ones do not know the flag.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace atov::standalone {

std::vector<std::string> RunnerCommandLine(int argc, char** argv)
{
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || self.empty())
        self = argc > 0 ? argv[0] : "";
    // A program rebuilt while it runs shows its old file as deleted.
    constexpr std::string_view deleted = " (deleted)";
    if (self.size() > deleted.size() && self.ends_with(deleted))
        self.resize(self.size() - deleted.size());
    std::vector<std::string> commandLine{self};
    for (int i = 1; i < argc; ++i)
        commandLine.emplace_back(argv[i]);
    return commandLine;
}

void* OpenLibraryImage(std::string_view image, const char* name, std::string& error)
{
    if (image.empty()) {
        error = "this file does not carry it";
        return nullptr;
    }
    int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL)
        fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot make an anonymous file: ") + std::strerror(errno);
        return nullptr;
    }
    std::string_view rest = image;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        error = std::string("cannot write an anonymous file: ") + std::strerror(n < 0 ? errno : EIO);
        ::close(fd);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = why != nullptr ? why : "the library cannot be opened";
    }
    // The loader's mappings keep the file.
    ::close(fd);
    return handle;
}

} // namespace atov::standalone
