#pragma once
// The program code stored in a stand-alone program.
//
// A built program is a byte copy of the runner with the I2L code text
// appended unchanged, followed by a 32-byte trailer:
//
//   offset  0  u64 LE  length of the code text
//   offset  8  u32 LE  CRC-32 (zlib) of the code text
//   offset 12  u32 LE  format version (1)
//   offset 16  "I2LCODE32", NUL-padded to 16 bytes
//
// The runner reads its own file. Its ELF headers tell where the runner
// itself ends: a file that ends there carries no code (the runner then runs
// its built-in placeholder); any other bytes after it must be exactly a
// non-empty code text and its trailer, else the file is damaged (cut short,
// changed, or extended after the trailer). A file that is no ELF file (tests)
// carries code when it ends in a trailer, else none.
#include <cstdint>
#include <string>
#include <string_view>

namespace atov::standalone {

constexpr std::size_t TrailerSize = 32;
constexpr std::uint32_t PayloadVersion = 1;
constexpr std::uint64_t MaxPayloadSize = 256ull << 20;
extern const char PayloadMagic[16];

// A runner carries this mark in an ELF section of that name, so that a
// builder can tell it from any other file.
constexpr char RunnerSection[] = ".atov_runner";
constexpr char RunnerMarkText[12] = "ATOV runner";
struct TRunnerMark {
    char Text[12];
    std::uint32_t Version;  // PayloadVersion
};

// The trailer for `code`.
std::string MakeTrailer(std::string_view code);

enum TPayloadKind { pkNone, pkDamaged, pkCode };

// The runner's exit statuses for a file whose code is damaged (nothing runs)
// and for a runner without code (after the placeholder has run).
constexpr int DamagedProgramStatus = 65;
constexpr int NoProgramStatus = 66;

struct TPayload {
    TPayloadKind Kind = pkNone;
    std::string Code;    // pkCode: the code text
    std::string Reason;  // pkDamaged: what is wrong
};

// The payload at the end of `file` (the whole file's bytes).
TPayload ReadPayload(std::string_view file);
// The same, reading only the trailer and the code from the file at `path`;
// a file that cannot be read is damaged, with the system's reason.
TPayload ReadPayloadFile(const std::string& path);

// The size of the runner part of `file`: where its ELF headers say it ends
// (anything after that is dropped); for other files the whole file when it
// has no trailer, else the bytes before the stored code. Returns false (with
// a reason) when the runner is cut short or its trailer does not fit.
bool RunnerSize(std::string_view file, std::size_t& size, std::string& reason);

// True when `path` is a stand-alone runner of this payload format (it
// carries the runner's mark); else false with "PATH: REASON" in `error`.
bool CheckRunner(const std::string& path, std::string& error);

enum TInjectResult { irOk, irStubUnreadable, irTargetUnwritable };

// Writes the runner `stubPath` with `code` stored in it to `target`: the
// runner (without a trailer it may carry), the code and its trailer go to a
// temporary file in the target's folder, which is flushed to disk, made
// executable (0755 under the umask) and renamed over the target. All or
// nothing: on failure the target is unchanged and `error` holds the system's
// reason.
TInjectResult InjectCode(const std::string& stubPath, const std::string& target, std::string_view code,
                         std::string& error);

// The placeholder program the runner runs when it carries no code: it writes
// "Program Injection Failure (32)" and "Hit any key to close", reads a key
// and ends.
extern const char PlaceholderCode[];

} // namespace atov::standalone
