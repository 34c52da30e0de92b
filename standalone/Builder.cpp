/*
 * Turns a program's code into a stand-alone executable and starts it. BuildProgram finds the
 * runner "tovstub32", either at an explicit path or in the folders of StubSearchPath. It checks
 * the runner with CheckRunner and then has InjectCode write the target, whose path TargetForSource
 * derives from the source name. StartDetached runs a built program in a process that its caller
 * never waits for. ProgramLauncher holds that starter in a single shared slot that can be
 * replaced.
 */
#include "standalone/Builder.h"

#include "platform/DosPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#ifndef ATOV_STUB_BUILD_DIR
// The macros are empty when the build does not define them, and StubSearchPath leaves empty
// folders out.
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
    // /proc/self/exe is the running program's own path; if it cannot be read, that folder is
    // simply not searched.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path())
        dirs.push_back(self.parent_path().string());
    for (const char* d : {ATOV_STUB_BUILD_DIR, ATOV_STUB_INSTALL_DIR}) {
        const std::string dir = d;
        // A configured folder that repeats an earlier one is searched only once.
        if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    return dirs;
}

bool FindStub(const std::string& explicitPath, std::string& stub, std::string& error)
{
    std::error_code ec;
    if (!explicitPath.empty()) {
        // An explicit path only has to be a regular file; CheckRunner in BuildProgram checks it
        // afterwards.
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
        // A runner found by searching must be a regular file and also executable.
        if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) {
            stub = p.string();
            return true;
        }
        // The folders are collected for the error text, for example "a, b" after searching a and
        // b.
        looked += (looked.empty() ? "" : ", ") + dir;
    }
    error = std::string("Cannot find the stand-alone runner ") + StubName + " (looked in: " + looked + ")";
    return false;
}

bool TargetForSource(const std::string& source, std::string& target, std::string& error, const std::string& Folder)
{
    if (source.empty()) {
        target = (fs::path(Folder.empty() ? processFolder() : Folder) / "Test").string();
        return true;
    }
    const fs::path p(source);
    // Without an extension, the stem equals the file name, so the target would overwrite the
    // source: "dir/prog.bas" builds "dir/prog", while "dir/prog" is refused.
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
    // CheckRunner runs only once a runner has been found. Either failure returns irStubUnreadable,
    // with error set by whichever step failed.
    if (!FindStub(explicitStub, stub, error) || !CheckRunner(stub, error))
        return irStubUnreadable;
    return InjectCode(stub, target, code, error);
}

bool StartDetached(const std::string& program, std::string& error)
{
    // Checking first gives a plain error for a missing or non-executable file without forking.
    if (::access(program.c_str(), X_OK) != 0) {
        error = program + ": " + std::strerror(errno);
        return false;
    }
    // The exec's failure comes back through a close-on-exec pipe.
    int fds[2];
    // The write end closes on a successful exec, so the parent's read sees end of file. A failed
    // exec writes its errno into the pipe instead.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        // A grandchild in a session of its own runs the program, so that
        // nobody has to wait for it.
        ::setsid();
        // The intermediate child exits right away, so the grandchild has no parent waiting on it
        // and waitpid below returns promptly.
        const pid_t grand = ::fork();
        if (grand != 0)
            ::_exit(grand < 0 ? 1 : 0);
        // The program gets its console as when started from a file manager:
        // nothing to read, and its output in its own window rather than in
        // wherever the builder's output goes.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            // If open returned 0, 1 or 2, closing it would undo one of the redirections.
            if (null > 2)
                ::close(null);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        // errno is saved before write can change it; _exit leaves without running exit handlers
        // copied from the parent.
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(fds[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    // Reaps the intermediate child and retries when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t n;
    // The parent has already closed its own write end. Only the grandchild still holds it, so the
    // read ends either with its errno or at end of file after the exec.
    while ((n = ::read(fds[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    // Only a complete errno counts as a failed start; 0 bytes mean the exec succeeded.
    if (n == static_cast<ssize_t>(sizeof e)) {
        error = program + ": " + std::strerror(e);
        return false;
    }
    return true;
}

TProgramLauncher& ProgramLauncher()
{
    // Initialised once, on first call; tests assign another callable through the returned
    // reference.
    static TProgramLauncher launcher = StartDetached;
    return launcher;
}

} // namespace atov::standalone
