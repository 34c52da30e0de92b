#include "standalone/Builder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#ifndef ATOV_STUB_BUILD_DIR
#define ATOV_STUB_BUILD_DIR ""
#endif
#ifndef ATOV_STUB_INSTALL_DIR
#define ATOV_STUB_INSTALL_DIR ""
#endif

namespace atov::standalone {

namespace fs = std::filesystem;

const char StubName[] = "tovstub32";

std::vector<std::string> StubSearchPath()
{
    std::vector<std::string> dirs;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path())
        dirs.push_back(self.parent_path().string());
    for (const char* d : {ATOV_STUB_BUILD_DIR, ATOV_STUB_INSTALL_DIR}) {
        const std::string dir = d;
        if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    return dirs;
}

bool FindStub(const std::string& explicitPath, std::string& stub, std::string& error)
{
    std::error_code ec;
    if (!explicitPath.empty()) {
        if (fs::is_regular_file(explicitPath, ec)) {
            stub = explicitPath;
            return true;
        }
        error = "Cannot find the stand-alone runner " + explicitPath;
        return false;
    }
    std::string looked;
    for (const std::string& dir : StubSearchPath()) {
        const fs::path p = fs::path(dir) / StubName;
        if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) {
            stub = p.string();
            return true;
        }
        looked += (looked.empty() ? "" : ", ") + dir;
    }
    error = std::string("Cannot find the stand-alone runner ") + StubName + " (looked in: " + looked + ")";
    return false;
}

bool TargetForSource(const std::string& source, std::string& target, std::string& error)
{
    if (source.empty()) {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        target = ((ec ? fs::path(".") : cwd) / "Test").string();
        return true;
    }
    const fs::path p(source);
    if (!p.has_extension() || p.stem().empty()) {
        error = "The program would replace its source file: " + p.filename().string();
        return false;
    }
    target = (p.parent_path() / p.stem()).string();
    return true;
}

TInjectResult BuildProgram(const std::string& code, const std::string& target, const std::string& explicitStub,
                           std::string& error)
{
    std::string stub;
    if (!FindStub(explicitStub, stub, error))
        return irStubUnreadable;
    return InjectCode(stub, target, code, error);
}

} // namespace atov::standalone
