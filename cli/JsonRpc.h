#pragma once
// The transport of `atov lsp` and `atov dap`: messages of JSON text, each
// after a header block ("Content-Length: N", other fields ignored, a blank
// line), read from and written to file descriptors. Reading survives any
// input: a header block without a usable length is dropped, a body longer
// than the limit is skipped, and only the end of the input ends it.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace atov::cli::rpc {

using Json = nlohmann::json;

// Bodies larger than this are read past and dropped.
inline constexpr std::size_t kMaxBody = std::size_t{64} << 20;
// A header block that has not ended after this many bytes is dropped.
inline constexpr std::size_t kMaxHeader = 64 * 1024;

// Cuts a byte stream into message bodies.
class FrameParser {
public:
    void feed(std::string_view bytes);
    // The next whole body, in arrival order; false when none is complete yet.
    bool take(std::string& body);
    // Header blocks and bodies dropped so far (for tests).
    std::size_t dropped() const { return dropped_; }

private:
    std::string buf_;
    std::size_t pos_ = 0;       // start of the unread part of buf_
    std::size_t skip_ = 0;      // bytes of an oversized body still to pass over
    std::size_t dropped_ = 0;
};

// Reads bodies from a descriptor (blocking).
class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}
    // The next body; false at the end of the input or on a read error.
    bool next(std::string& body);

private:
    int fd_;
    FrameParser parser_;
};

// A body parsed as JSON; a discarded value (is_discarded()) when it is none.
Json ParseBody(const std::string& body);
// The framed text of a message (invalid UTF-8 in strings replaced, never thrown).
std::string Frame(const Json& message);

// Writes whole framed messages to a descriptor; safe from several threads.
// With `numbered` each message gets the next "seq" as it is written (the
// debug adapter protocol's numbering, in the order the client reads them).
class MessageWriter {
public:
    explicit MessageWriter(int fd, bool numbered = false) : fd_(fd), numbered_(numbered) {}
    // False once a write failed (the reader went away); later sends do nothing.
    bool send(Json message);

private:
    std::mutex mutex_;
    int fd_;
    bool numbered_;
    std::int64_t seq_ = 0;
    bool failed_ = false;
};

// The descriptors of a protocol command: its messages travel on copies of the
// process's standard input and output, and the descriptors 0 and 1 are moved
// elsewhere, so that nothing a program or library writes to standard output
// can break a message. `programOutput`: a pipe's read end that receives what
// is written to descriptor 1 from now on (-1: descriptor 1 goes to standard
// error). Descriptor 0 reads nothing (/dev/null). False when the descriptors
// cannot be arranged.
struct ProtocolFds {
    int in = -1, out = -1, programOutput = -1;
};
bool TakeStandardStreams(ProtocolFds& fds, bool captureOutput);

// Keeps whole UTF-8 sequences: appends `bytes` to `pending` and moves out the
// longest prefix that does not end inside a multi-byte sequence.
std::string TakeWholeUtf8(std::string& pending, std::string_view bytes);

} // namespace atov::cli::rpc
