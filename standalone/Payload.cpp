/*
 * Reads and writes the code text stored at the end of a stand-alone runner file. Classify is the
 * one reading path: ScanImage walks the ELF headers to find where the runner ends, and the bytes
 * after that point must be exactly a code text plus the trailer MakeTrailer builds. All reads go
 * through a TReadAt callback, so the same logic serves a file already in memory (StringReader) and
 * an open descriptor (FileReader, which fetches only the headers, trailer and code). RunnerSize
 * and CheckRunner reuse ScanImage to cut the runner out of a built file and to check a stub's
 * mark. InjectCode combines them to write runner, code and trailer to a temporary file renamed
 * over the target.
 */
#include "standalone/Payload.h"

#include <zlib.h>

#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace atov::standalone {

// The last 16 bytes of every trailer; only the first nine are non-zero, and WhyNoTrailer searches
// for just those nine.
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

// Appends the low `bytes` bytes of v, least significant first; v = 0x0102 with bytes 4 gives 02 01
// 00 00.
void PutLE(std::string& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Walks from the last byte down, shifting earlier values up, so 02 01 00 00 gives 0x0102 again.
// There is no bounds check: callers pass at least at + bytes bytes, as ParseTrailer does after
// checking the size.
std::uint64_t GetLE(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

// crc32 with a null buffer returns the starting value. Pieces of at most 1 GiB fit in uInt, and
// feeding them in order gives the same CRC as a single call.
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

// The decoded trailer; Length, Crc and Version mean something only when Present is true.
struct TTrailer {
    bool Present = false;  // the magic is there
    std::uint64_t Length = 0;
    std::uint32_t Crc = 0;
    std::uint32_t Version = 0;
};

// Any tail other than exactly TrailerSize bytes ending in the magic yields a trailer with Present
// false.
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

TPayload Damaged(std::string reason)
{
    TPayload p;
    p.Kind = pkDamaged;
    p.Reason = std::move(reason);
    return p;
}

// pread leaves the descriptor's file position alone. Short reads continue and EINTR retries. An
// early end of file becomes EIO, so a caller can always report errno through strerror.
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

// Loads the whole regular file into one buffer sized from fstat; InjectCode needs the stub in full
// so it can copy its runner part.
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

// Uses the same loop as ReadAt: a short write continues, EINTR retries, and a zero-byte write is
// reported as EIO.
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

// Builds 8 + 4 + 4 + 16 = 32 bytes, matching TrailerSize; 100 bytes of code start the trailer with
// 64 00 00 00 00 00 00 00.
std::string MakeTrailer(std::string_view code)
{
    std::string t;
    PutLE(t, code.size(), 8);
    PutLE(t, Crc(code), 4);
    PutLE(t, PayloadVersion, 4);
    t.append(PayloadMagic, 16);
    return t;
}

namespace {

// Reads `size` bytes at `offset` of the file being looked at; false (with
// errno set) when that fails.
using TReadAt = std::function<bool(std::uint64_t offset, std::size_t size, std::string& out)>;

// What the headers of an ELF file say about it.
struct TImage {
    bool Elf = false;           // a 64-bit little-endian ELF file
    std::uint64_t End = 0;      // the first byte after all that its headers describe
    bool Marked = false;        // it has the runner's mark section
    std::uint32_t Version = 0;  // the payload format version in that mark
};

// The saturation value for Span. An offset plus size that would wrap yields Huge, which exceeds
// any real file size, so overflowing headers read as reaching beyond the file.
constexpr std::uint64_t Huge = ~std::uint64_t(0);

// offset Huge - 4 with size 10 gives Huge, not the wrapped value 5.
std::uint64_t Span(std::uint64_t offset, std::uint64_t size)
{
    return offset > Huge - size ? Huge : offset + size;
}

// memcpy avoids a misaligned read from the string buffer; the caller must supply at + sizeof(T)
// bytes.
template <class T>
T Get(const std::string& bytes, std::size_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// Scans the headers of `size` bytes read through `read`. False only when a
// read fails; a file that is no ELF file leaves image.Elf false. Headers that
// reach beyond the file make End larger than the file.
bool ScanImage(const TReadAt& read, std::uint64_t size, TImage& image)
{
    // Resetting first means a short or non-ELF file returns with Elf false and End 0.
    image = {};
    if (size < sizeof(Elf64_Ehdr))
        return true;
    std::string bytes;
    if (!read(0, sizeof(Elf64_Ehdr), bytes))
        return false;
    const auto eh = Get<Elf64_Ehdr>(bytes, 0);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return true;
    image.Elf = true;
    image.End = sizeof(Elf64_Ehdr);

    // Program headers count only when each entry is at least a full Elf64_Phdr. End covers the
    // table and each segment's file bytes. The entries are read only when the table lies inside
    // the file; otherwise End already exceeds size.
    if (eh.e_phnum > 0 && eh.e_phentsize >= sizeof(Elf64_Phdr)) {
        const std::uint64_t table = Span(eh.e_phoff, std::uint64_t(eh.e_phnum) * eh.e_phentsize);
        image.End = std::max(image.End, table);
        if (table <= size) {
            if (!read(eh.e_phoff, static_cast<std::size_t>(table - eh.e_phoff), bytes))
                return false;
            for (std::size_t i = 0; i < eh.e_phnum; ++i) {
                const auto ph = Get<Elf64_Phdr>(bytes, i * eh.e_phentsize);
                if (ph.p_filesz > 0)
                    image.End = std::max(image.End, Span(ph.p_offset, ph.p_filesz));
            }
        }
    }

    // Without a usable section table, End stays where the file header and program headers put it.
    if (eh.e_shoff == 0 || eh.e_shentsize < sizeof(Elf64_Shdr))
        return true;
    std::uint64_t count = eh.e_shnum;
    std::uint32_t names = eh.e_shstrndx;
    // If even the first section header lies past the file, End is raised beyond size and the scan
    // stops; callers treat that as cut short.
    if (Span(eh.e_shoff, sizeof(Elf64_Shdr)) > size) {
        image.End = std::max(image.End, Span(eh.e_shoff, sizeof(Elf64_Shdr)));
        return true;
    }
    // ELF extended numbering: e_shnum 0 puts the count in the first header's sh_size, and
    // SHN_XINDEX puts the name table's index in sh_link. The count is capped at 2^20 to bound the
    // read.
    if (count == 0 || names == SHN_XINDEX) {
        // Very many sections: the first header holds the real numbers.
        if (!read(eh.e_shoff, sizeof(Elf64_Shdr), bytes))
            return false;
        const auto first = Get<Elf64_Shdr>(bytes, 0);
        if (count == 0)
            count = std::min<std::uint64_t>(first.sh_size, 1u << 20);
        if (names == SHN_XINDEX)
            names = first.sh_link;
    }
    const std::uint64_t table = Span(eh.e_shoff, count * eh.e_shentsize);
    image.End = std::max(image.End, table);
    if (table > size)
        return true;
    if (!read(eh.e_shoff, static_cast<std::size_t>(table - eh.e_shoff), bytes))
        return false;
    std::vector<Elf64_Shdr> sections;
    for (std::size_t i = 0; i < count; ++i) {
        sections.push_back(Get<Elf64_Shdr>(bytes, i * eh.e_shentsize));
        const Elf64_Shdr& sh = sections.back();
        // NOBITS sections occupy no file bytes and the null section has none, so neither moves
        // End.
        if (sh.sh_type != SHT_NOBITS && sh.sh_type != SHT_NULL)
            image.End = std::max(image.End, Span(sh.sh_offset, sh.sh_size));
    }
    // The runner's mark, found by its section name.
    if (names >= count || image.End > size)
        return true;
    const Elf64_Shdr& strtab = sections[names];
    // A name table that is NOBITS, over 1 MiB or outside the file is skipped, and the file counts
    // as unmarked.
    if (strtab.sh_type == SHT_NOBITS || strtab.sh_size > (1u << 20) || Span(strtab.sh_offset, strtab.sh_size) > size)
        return true;
    std::string text;
    if (!read(strtab.sh_offset, static_cast<std::size_t>(strtab.sh_size), text))
        return false;
    for (const Elf64_Shdr& sh : sections) {
        // text.c_str() ends in a NUL, so strcmp stops inside the buffer even when the last name in
        // the table lacks one.
        if (sh.sh_name >= text.size() || std::strcmp(text.c_str() + sh.sh_name, RunnerSection) != 0 ||
            sh.sh_type == SHT_NOBITS || sh.sh_size != sizeof(TRunnerMark))
            continue;
        if (!read(sh.sh_offset, sizeof(TRunnerMark), bytes))
            return false;
        const auto mark = Get<TRunnerMark>(bytes, 0);
        // The mark counts only if all 12 text bytes match; when several sections match, the last
        // one's Version wins.
        if (std::memcmp(mark.Text, RunnerMarkText, sizeof mark.Text) == 0) {
            image.Marked = true;
            image.Version = mark.Version;
        }
    }
    return true;
}

// Why the bytes after a runner (from `start`, `stored` of them) are no
// code and trailer, as far as the end mark tells.
std::string WhyNoTrailer(const TReadAt& read, std::uint64_t start, std::uint64_t stored)
{
    constexpr std::string_view magic(PayloadMagic, 9);  // "I2LCODE32"
    // Data beyond the largest valid code plus 1 MiB is not read at all; only its size is reported.
    if (stored > MaxPayloadSize + (1u << 20))
        return std::to_string(stored) + " bytes after the runner, without an end mark";
    std::string bytes;
    if (!read(start, static_cast<std::size_t>(stored), bytes))
        return std::strerror(errno);
    // The magic starts 16 bytes into a trailer, so a hit below 16 cannot be one, and a trailer
    // around it ends at at + 16. With stored 100 and a hit at 60, markEnd is 76 and 24 bytes were
    // appended; a hit at 90 gives markEnd 106, so 6 bytes are missing.
    const std::size_t at = bytes.rfind(magic);
    if (at == std::string::npos || at < 16)
        return "no end mark: the file is cut short or changed";
    const std::size_t markEnd = at + 16;
    if (markEnd > bytes.size())
        return "the file is cut short: " + std::to_string(markEnd - bytes.size()) + " bytes are missing at its end";
    return std::to_string(bytes.size() - markEnd) + " bytes are appended after the program code";
}

// The payload of a file of `size` bytes read through `read`.
TPayload Classify(const TReadAt& read, std::uint64_t size)
{
    TImage image;
    if (!ScanImage(read, size, image))
        return Damaged(std::strerror(errno));
    // For an ELF file only the bytes after the runner may hold code; for any other file the whole
    // file may.
    std::uint64_t start = 0;  // where stored code may begin
    if (image.Elf) {
        if (image.End > size)
            return Damaged("the file is cut short");
        // A default TPayload is pkNone: a runner carrying no code.
        if (image.End == size)
            return {};
        start = image.End;
    }
    const std::uint64_t stored = size - start;
    std::string tail;
    TTrailer t;
    if (stored >= TrailerSize) {
        if (!read(size - TrailerSize, TrailerSize, tail))
            return Damaged(std::strerror(errno));
        t = ParseTrailer(tail);
    }
    if (!t.Present) {
        // Without the headers nothing tells a bare file from a damaged one.
        if (!image.Elf)
            return {};
        return Damaged(WhyNoTrailer(read, start, stored));
    }
    // Present implies stored >= TrailerSize, so room cannot wrap.
    const std::uint64_t room = stored - TrailerSize;
    // Version is checked first so that another format's length and checksum are never interpreted.
    if (t.Version != PayloadVersion)
        return Damaged("format version " + std::to_string(t.Version) + ", expected " + std::to_string(PayloadVersion));
    if (t.Length > MaxPayloadSize)
        return Damaged("length " + std::to_string(t.Length) + " over the limit");
    if (t.Length > room)
        return Damaged("the program code is cut short: " + std::to_string(room) + " of its " +
                       std::to_string(t.Length) + " bytes are there");
    // An ELF runner's code must fill the room exactly: room 120 with Length 100 reports 20
    // unexpected bytes. A non-ELF file may have anything before its code.
    if (image.Elf && t.Length < room)
        return Damaged(std::to_string(room - t.Length) + " unexpected bytes before the program code");
    if (t.Length == 0)
        return Damaged("no program code is stored");
    std::string code;
    if (!read(size - TrailerSize - t.Length, static_cast<std::size_t>(t.Length), code))
        return Damaged(std::strerror(errno));
    if (Crc(code) != t.Crc)
        return Damaged("checksum mismatch");
    TPayload p;
    p.Kind = pkCode;
    p.Code = std::move(code);
    return p;
}

// The view is captured by value, so the file's bytes must outlive the reader. The check is written
// as size > file.size() - offset so the sum cannot overflow.
TReadAt StringReader(std::string_view file)
{
    return [file](std::uint64_t offset, std::size_t size, std::string& out) {
        if (offset > file.size() || size > file.size() - offset) {
            errno = EIO;
            return false;
        }
        out.assign(file.substr(static_cast<std::size_t>(offset), size));
        return true;
    };
}

// The caller keeps ownership of fd and closes it after Classify returns.
TReadAt FileReader(int fd)
{
    return [fd](std::uint64_t offset, std::size_t size, std::string& out) { return ReadAt(fd, offset, size, out); };
}

// Opens `path` for reading; -1 with `error` set when that fails.
int OpenFile(const std::string& path, std::uint64_t& size, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

} // namespace

TPayload ReadPayload(std::string_view file) { return Classify(StringReader(file), file.size()); }

TPayload ReadPayloadFile(const std::string& path)
{
    std::uint64_t size = 0;
    std::string error;
    const int fd = OpenFile(path, size, error);
    if (fd < 0)
        return Damaged(error);
    TPayload result = Classify(FileReader(fd), size);
    ::close(fd);
    return result;
}

bool RunnerSize(std::string_view file, std::size_t& size, std::string& reason)
{
    size = file.size();
    TImage image;
    ScanImage(StringReader(file), file.size(), image);
    if (image.Elf) {
        // Whatever follows the runner itself is dropped, damaged or not.
        if (image.End > file.size()) {
            reason = "the runner is cut short";
            return false;
        }
        // Anything past End, whether code, trailer or junk, is left out of the runner size.
        size = static_cast<std::size_t>(image.End);
        return true;
    }
    if (file.size() < TrailerSize)
        return true;
    const TTrailer t = ParseTrailer(file.substr(file.size() - TrailerSize));
    if (!t.Present)
        return true;
    // Strips the code and trailer: a 1000-byte file whose trailer says 200 gives a runner size of
    // 1000 - 32 - 200 = 768.
    if (t.Length > file.size() - TrailerSize) {
        reason = "the runner carries damaged program code";
        return false;
    }
    size = file.size() - TrailerSize - static_cast<std::size_t>(t.Length);
    return true;
}

bool CheckRunner(const std::string& path, std::string& error)
{
    std::uint64_t size = 0;
    const int fd = OpenFile(path, size, error);
    if (fd < 0) {
        error = path + ": " + error;
        return false;
    }
    TImage image;
    const bool read = ScanImage(FileReader(fd), size, image);
    // errno is saved before close, because close may overwrite it.
    const int saved = errno;
    ::close(fd);
    if (!read)
        error = path + ": " + std::strerror(saved);
    else if (!image.Elf || !image.Marked)
        error = path + ": not a stand-alone runner";
    else if (image.Version != PayloadVersion)
        error = path + ": a stand-alone runner of another version (" + std::to_string(image.Version) +
                ", expected " + std::to_string(PayloadVersion) + ")";
    else if (image.End > size)
        error = path + ": the runner is cut short";
    else
        return true;
    return false;
}

TInjectResult InjectCode(const std::string& stubPath, const std::string& target, std::string_view code,
                         std::string& error)
{
    namespace fs = std::filesystem;
    // This check runs before the stub is read, so oversized code fails without touching any file.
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
    // The temporary file sits in the target's folder so the rename stays on one filesystem and
    // replaces the target in one step. mkstemp fills in the XXXXXX in place, which is why it gets
    // temp.data().
    std::string temp = (folder / ("." + fs::path(target).filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = target + ": " + std::strerror(errno);
        return irTargetUnwritable;
    }
    // The umask can only be read by setting it, so the old value is put back at once; it then
    // limits the 0755 mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string trailer = MakeTrailer(code);
    // The && chain stops at the first failing step, and saved keeps that step's errno.
    bool ok = WriteAll(fd, std::string_view(stub).substr(0, runner)) && WriteAll(fd, code) && WriteAll(fd, trailer) &&
              ::fchmod(fd, 0755 & ~mask) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    // A close error counts only when every earlier step succeeded, so the first error is the one
    // reported.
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
    // A failing directory fsync is ignored: by then the rename has already succeeded.
    return irOk;
}

} // namespace atov::standalone
