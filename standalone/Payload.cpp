#include "standalone/Payload.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace atov::standalone {

const char PayloadMagic[16] = {'I', '2', 'L', 'C', 'O', 'D', 'E', '3', '2', 0, 0, 0, 0, 0, 0, 0};

const char PlaceholderCode[] =
    ";0000000007*00000000\r\n"
    "^00000001090C000000240007*00000000\r\n"
    ";0000001150726F6772616D20496E6A656374696F6E204661696C7572652028333229\r\n"
    ";0000002EA9\r\n"
    ";0000002F\r\n"
    "^0000000D0B*000000110C0C24000C09240007*00000000\r\n"
    ";0000004148697420616E79206B657920746F20636C6F7365\r\n"
    ";00000054E5\r\n"
    ";00000055\r\n"
    "^0000003D0B*000000410C0C24000C0924010C0703000800000006$\x1A";

namespace {

void PutLE(std::string& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t GetLE(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint32_t Crc(std::string_view data)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt: feed large data in pieces.
    while (!data.empty()) {
        const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n));
        data.remove_prefix(n);
    }
    return static_cast<std::uint32_t>(crc);
}

struct TTrailer {
    bool Present = false;  // the magic is there
    std::uint64_t Length = 0;
    std::uint32_t Crc = 0;
    std::uint32_t Version = 0;
};

TTrailer ParseTrailer(std::string_view tail)
{
    TTrailer t;
    if (tail.size() != TrailerSize || std::memcmp(tail.data() + 16, PayloadMagic, 16) != 0)
        return t;
    t.Present = true;
    t.Length = GetLE(tail, 0, 8);
    t.Crc = static_cast<std::uint32_t>(GetLE(tail, 8, 4));
    t.Version = static_cast<std::uint32_t>(GetLE(tail, 12, 4));
    return t;
}

// Checks a present trailer against the size of the file it ends; empty when fine.
std::string CheckTrailer(const TTrailer& t, std::uint64_t fileSize)
{
    if (t.Version != PayloadVersion)
        return "format version " + std::to_string(t.Version) + ", expected " + std::to_string(PayloadVersion);
    if (t.Length > fileSize - TrailerSize)
        return "length " + std::to_string(t.Length) + " beyond the file";
    if (t.Length > MaxPayloadSize)
        return "length " + std::to_string(t.Length) + " over the limit";
    return {};
}

TPayload Damaged(std::string reason)
{
    TPayload p;
    p.Kind = pkDamaged;
    p.Reason = std::move(reason);
    return p;
}

bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            if (n == 0)
                errno = EIO;
            return false;
        }
    }
    return true;
}

bool ReadWhole(const std::string& path, std::string& out, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = ::fstat(fd, &st) != 0 ? std::strerror(errno) : "not a regular file";
        ::close(fd);
        return false;
    }
    const bool ok = ReadAt(fd, 0, static_cast<std::size_t>(st.st_size), out);
    if (!ok)
        error = std::strerror(errno);
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0)
            data.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            if (n == 0)
                errno = EIO;
            return false;
        }
    }
    return true;
}

} // namespace

std::string MakeTrailer(std::string_view code)
{
    std::string t;
    PutLE(t, code.size(), 8);
    PutLE(t, Crc(code), 4);
    PutLE(t, PayloadVersion, 4);
    t.append(PayloadMagic, 16);
    return t;
}

TPayload ReadPayload(std::string_view file)
{
    if (file.size() < TrailerSize)
        return {};
    const TTrailer t = ParseTrailer(file.substr(file.size() - TrailerSize));
    if (!t.Present)
        return {};
    if (std::string why = CheckTrailer(t, file.size()); !why.empty())
        return Damaged(why);
    const std::string_view code = file.substr(file.size() - TrailerSize - t.Length, t.Length);
    if (Crc(code) != t.Crc)
        return Damaged("checksum mismatch");
    TPayload p;
    p.Kind = pkCode;
    p.Code = std::string(code);
    return p;
}

TPayload ReadPayloadFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Damaged(std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        TPayload p = Damaged(std::strerror(errno));
        ::close(fd);
        return p;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    TPayload result;
    std::string tail;
    if (size >= TrailerSize) {
        if (!ReadAt(fd, size - TrailerSize, TrailerSize, tail)) {
            result = Damaged(std::strerror(errno));
        } else if (const TTrailer t = ParseTrailer(tail); t.Present) {
            std::string code;
            if (std::string why = CheckTrailer(t, size); !why.empty())
                result = Damaged(why);
            else if (!ReadAt(fd, size - TrailerSize - t.Length, static_cast<std::size_t>(t.Length), code))
                result = Damaged(std::strerror(errno));
            else if (Crc(code) != t.Crc)
                result = Damaged("checksum mismatch");
            else {
                result.Kind = pkCode;
                result.Code = std::move(code);
            }
        }
    }
    ::close(fd);
    return result;
}

bool RunnerSize(std::string_view file, std::size_t& size, std::string& reason)
{
    size = file.size();
    if (file.size() < TrailerSize)
        return true;
    const TTrailer t = ParseTrailer(file.substr(file.size() - TrailerSize));
    if (!t.Present)
        return true;
    if (t.Length > file.size() - TrailerSize) {
        reason = "the runner carries damaged program code";
        return false;
    }
    size = file.size() - TrailerSize - static_cast<std::size_t>(t.Length);
    return true;
}

TInjectResult InjectCode(const std::string& stubPath, const std::string& target, std::string_view code,
                         std::string& error)
{
    namespace fs = std::filesystem;
    if (code.size() > MaxPayloadSize) {
        error = "the program code is larger than " + std::to_string(MaxPayloadSize >> 20) + " MiB";
        return irTargetUnwritable;
    }
    std::string stub;
    if (!ReadWhole(stubPath, stub, error)) {
        error = stubPath + ": " + error;
        return irStubUnreadable;
    }
    std::size_t runner = 0;
    if (!RunnerSize(stub, runner, error)) {
        error = stubPath + ": " + error;
        return irStubUnreadable;
    }

    fs::path folder = fs::path(target).parent_path();
    if (folder.empty())
        folder = ".";
    std::string temp = (folder / ("." + fs::path(target).filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = target + ": " + std::strerror(errno);
        return irTargetUnwritable;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string trailer = MakeTrailer(code);
    bool ok = WriteAll(fd, std::string_view(stub).substr(0, runner)) && WriteAll(fd, code) && WriteAll(fd, trailer) &&
              ::fchmod(fd, 0755 & ~mask) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = target + ": " + std::strerror(saved);
        return irTargetUnwritable;
    }
    // The new name survives a crash too.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return irOk;
}

} // namespace atov::standalone
