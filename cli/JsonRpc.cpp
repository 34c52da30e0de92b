/*
 * Turns a byte stream into framed JSON message bodies and back again. FrameParser buffers the
 * bytes it is fed, finds the end of each header block, reads its Content-Length and hands out the
 * bodies in order. MessageReader reads from a descriptor into a FrameParser until a body is whole.
 * Frame and MessageWriter build and write the framed text, and the writer serialises its sends
 * under a lock. TakeStandardStreams moves the protocol onto private copies of descriptors 0 and 1,
 * and TakeWholeUtf8 holds back a trailing partial UTF-8 sequence until a later read completes it.
 */
#include "cli/JsonRpc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace atov::cli::rpc {

namespace {

// Lowers ASCII letters only; every other byte passes through unchanged, so a name containing
// non-ASCII bytes can never match.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The Content-Length of a header block; false when it has none that reads.
bool contentLength(std::string_view headers, std::size_t& length)
{
    bool found = false;
    while (!headers.empty()) {
        const std::size_t nl = headers.find('\n');
        std::string_view line = headers.substr(0, nl);
        headers = nl == std::string_view::npos ? std::string_view() : headers.substr(nl + 1);
        // The field's name ends the line's text before the colon, so that a
        // header after stray bytes on its line is still found.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, colon));
        static constexpr std::string_view kName = "content-length";
        // Only the tail of the name is compared, case-insensitively: "Content-Length",
        // "content-length" and "junk Content-Length" all match, and a name shorter than the 14
        // bytes of kName cannot.
        if (name.size() < kName.size()) continue;
        const std::string_view tail = name.substr(name.size() - kName.size());
        bool same = true;
        for (std::size_t i = 0; i < tail.size(); ++i) same = same && lower(tail[i]) == kName[i];
        if (!same) continue;
        const std::string_view value = trim(line.substr(colon + 1));
        // At most 12 digits, so n stays far below size_t overflow. An empty value or any non-digit
        // fails the whole block, even when an earlier line held a good length. "Content-Length:
        // 42" gives n = 4*10 + 2 = 42.
        if (value.empty() || value.size() > 12) return false;
        std::size_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        // A later Content-Length line overrides an earlier one.
        length = n;
        found = true;
    }
    return found;
}

} // namespace

void FrameParser::feed(std::string_view bytes)
{
    // The consumed prefix is erased only when everything has been read or more than 1 MiB has been
    // consumed. This keeps erase costs rare while memory stays bounded.
    if (pos_ > 0 && (pos_ == buf_.size() || pos_ > (std::size_t{1} << 20))) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(bytes);
}

bool FrameParser::take(std::string& body)
{
    for (;;) {
        // Passing over an oversized body can span several feeds. Until all of it has been skipped,
        // nothing after it is parsed.
        if (skip_ > 0) {
            const std::size_t n = std::min(skip_, buf_.size() - pos_);
            pos_ += n;
            skip_ -= n;
            if (skip_ > 0) return false;
        }
        const std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
        // The blank line after the headers; a bare LF is taken too.
        std::size_t end = rest.find("\r\n\r\n"), sep = 4;
        // The earlier separator wins. Because "\r\n\r\n" contains no "\n\n", each search finds
        // only its own style. For "Content-Length: 2\n\n{}", end is 17, sep is 2 and the body
        // starts at 19.
        if (const std::size_t lf = rest.find("\n\n"); lf != std::string_view::npos && lf < end) {
            end = lf;
            sep = 2;
        }
        if (end == std::string_view::npos) {
            if (rest.size() > kMaxHeader) {
                // No header block ends here: keep only what may begin one.
                ++dropped_;
                // Keeps the last three bytes, which may hold the start of a four-byte separator
                // split across feeds. rest.size() exceeds kMaxHeader here, so the new pos_ lies
                // past the old one.
                pos_ = buf_.size() - 3;
            }
            return false;
        }
        const std::size_t bodyStart = pos_ + end + sep;
        std::size_t length = 0;
        // A block without a readable length is dropped, and parsing resumes right after its
        // separator.
        if (!contentLength(rest.substr(0, end), length)) {
            ++dropped_;
            pos_ = bodyStart;
            continue;
        }
        if (length > kMaxBody) {
            ++dropped_;
            pos_ = bodyStart;
            // skip_ counts from bodyStart; the top of the loop then consumes whatever part of the
            // body is already buffered.
            skip_ = length;
            continue;
        }
        // The body is still incomplete. pos_ stays at the start of the header, so the block is
        // parsed again after the next feed.
        if (buf_.size() - bodyStart < length) return false;
        body.assign(buf_, bodyStart, length);
        pos_ = bodyStart + length;
        return true;
    }
}

bool MessageReader::next(std::string& body)
{
    char chunk[65536];
    for (;;) {
        // Bodies already buffered are handed out before any read. One read that carries several
        // messages therefore yields them on successive calls without blocking.
        if (parser_.take(body)) return true;
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // A read of zero bytes (end of input) or an error other than EINTR ends the reader; an
        // interrupted read is retried.
        if (n > 0) parser_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
}

// With exceptions off, malformed text yields a discarded value instead of throwing.
Json ParseBody(const std::string& body) { return Json::parse(body, nullptr, false); }

std::string Frame(const Json& message)
{
    // Compact text with non-ASCII kept as UTF-8; the header counts the bytes of this text.
    const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool MessageWriter::send(Json message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The number is assigned under the same lock as the write, so "seq" order equals the order in
    // which messages reach the descriptor, even across threads.
    if (numbered_) message["seq"] = ++seq_;
    const std::string text = Frame(message);
    std::size_t done = 0;
    while (!failed_ && done < text.size()) {
        // Partial writes continue from where they stopped. A zero-byte write or an error marks the
        // writer failed for good.
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else failed_ = true;
    }
    return !failed_;
}

bool TakeStandardStreams(ProtocolFds& fds, bool captureOutput)
{
    // The copies take the lowest free descriptor at or above 3, so they cannot land on 0–2, which
    // are replaced next.
    fds.in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    fds.out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fds.in < 0 || fds.out < 0) return false;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A program reading descriptor 0 now sees end of file at once.
    if (null < 0 || ::dup2(null, 0) < 0) return false;
    ::close(null);
    if (captureOutput) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        // Descriptor 1 becomes the only holder of the pipe's write end once p[1] is closed.
        if (::dup2(p[1], 1) < 0) return false;
        ::close(p[1]);
        fds.programOutput = p[0];
    } else if (::dup2(2, 1) < 0) {
        return false;
    }
    return true;
}

std::string TakeWholeUtf8(std::string& pending, std::string_view bytes)
{
    pending.append(bytes);
    std::size_t cut = pending.size();
    // A lead byte among the last three whose sequence is not complete yet.
    for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
        const auto c = static_cast<unsigned char>(pending[pending.size() - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back) cut = pending.size() - back;
        break;
    }
    std::string whole = pending.substr(0, cut);
    pending.erase(0, cut);
    return whole;
}

} // namespace atov::cli::rpc
