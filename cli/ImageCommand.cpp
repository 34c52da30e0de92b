// atov image IN [OUT]: reads an image file as a program's LoadBitmap does,
// prints its size and resolution, and with OUT writes it as SaveBitmap does,
// keeping GeoTIFF tags.
#include "cli/Cli.h"

#include "console/ImageFiles.h"
#include "platform/Errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace atov::cli {

namespace {

// False with the system's reason when `path` cannot be opened for reading
// (a folder cannot: it holds no image).
bool Readable(const std::string& path, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat st;
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder)
        problem = std::strerror(EISDIR);
    return !folder;
}

} // namespace

int ImageCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-' && files.empty() && a != "-") {
            err << "atov: unknown option " << a << "\n";
            return ExitUsage;
        }
        files.push_back(a);
    }
    if (files.empty() || files.size() > 2) {
        err << "atov: image needs an input file and at most one output file\n";
        return ExitUsage;
    }
    const std::string& in = files[0];
    if (std::string problem; !Readable(in, problem)) {
        err << "atov: cannot read " << in << ": " << problem << "\n";
        return ExitNoInput;
    }
    TLoadedImage img;
    try {
        img = LoadBitmapByExtension(in);
    } catch (const ConsoleError& e) {
        err << "atov: " << in << ": " << e.what() << "\n";
        return ExitCompileErrors;
    }
    // A file without a resolution keeps a new bitmap's (96 dpi).
    const int ppm = img.PixelsPerMetre > 0 ? img.PixelsPerMetre : 3780;
    // The description only once all went well.
    if (files.size() == 2) {
        try {
            SaveBitmapByExtension(files[1], img.Pixels, ppm, {}, true, &img.GeoTiff);
        } catch (const ConsoleError& e) {
            err << "atov: " << files[1] << ": " << e.what() << "\n";
            return ExitCantCreate;
        }
    }
    out << img.Pixels.width() << " " << img.Pixels.height() << " " << ppm << " " << ppm << "\n";
    out.flush();
    return ExitOk;
}

} // namespace atov::cli
