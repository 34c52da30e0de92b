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
// The runner reads its own file; a file without the magic carries no code
// (the runner then runs its built-in placeholder).
#include <cstdint>
#include <string>
#include <string_view>

namespace atov::standalone {

constexpr std::size_t TrailerSize = 32;
constexpr std::uint32_t PayloadVersion = 1;
constexpr std::uint64_t MaxPayloadSize = 256ull << 20;
extern const char PayloadMagic[16];

// The trailer for `code`.
std::string MakeTrailer(std::string_view code);

enum TPayloadKind { pkNone, pkDamaged, pkCode };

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

// The size of the runner part of `file`: the whole file when it has no
// trailer, else the bytes before the stored code. Returns false (with a
// reason) when a trailer is there but its length does not fit the file.
bool RunnerSize(std::string_view file, std::size_t& size, std::string& reason);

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
