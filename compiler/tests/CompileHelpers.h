/*
 * Compiles test texts twice, once whole with line maps and a symbol dump and once streamed in
 * small pieces without them, and expects both runs to agree before returning a CompileResult.
 * Three function-local statics shape every compile and are shared by all tests: a sink for
 * error-free programs, the include base folder and the library list. loadText reads code text into
 * an image the way the loader does, with code address 0 at index 1. MiniVM runs that image with a
 * word stack, eight display levels and a heap that grows upward, printing through a few output
 * intrinsics. runProgram chains these steps: it compiles with the test declarations, loads, runs
 * and returns the printed text.
 */
#pragma once
// Test fixtures: compile a text and collect what came back; turn I2L code
// text into image bytes; and a small machine that runs the compiled code with
// a handful of character-output intrinsics, so tests can check what a
// program does rather than only the bytes it compiled to.
#include "compiler/Compilation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace atov::testing {

struct CompileResult {
    std::int32_t errors = 0;
    bool stopped = false;
    std::string code;
    std::vector<TMessageInfo> messages;
    CodeMap map;

    // Only messages of error type count, so a warning with the same number is not a match.
    bool hasError(int n) const
    {
        for (const auto& m : messages)
            if (m.MessageType == xmError && m.ErrorNumber == n) return true;
        return false;
    }
    bool hasWarning(int n) const
    {
        for (const auto& m : messages)
            if (m.MessageType == xmWarning && m.ErrorNumber == n) return true;
        return false;
    }
    // Returns the first message of that type, or nullptr when there is none. The pointer points
    // into messages and is valid only while this result is alive and unchanged.
    const TMessageInfo* first(TTOVMessageType t) const
    {
        for (const auto& m : messages)
            if (m.MessageType == t) return &m;
        return nullptr;
    }
    // Unlike messageList, this leaves out the file name, so it suits texts without includes.
    std::string all() const
    {
        std::string s;
        for (const auto& m : messages)
            s += std::to_string(m.MessageType) + "/" + std::to_string(m.ErrorNumber) + " " + m.Description + " @" +
                 std::to_string(m.Info.Line) + ":" + std::to_string(m.Info.Column) + "\n";
        return s;
    }
};

// The output intrinsics the test programs declare for themselves.
inline const char* kTestDecls = "code ChOut(void:int,int)=8, CrLf(void:int)=9, IntOut(void:int,int)=11, "
                                "Text(void:int,int)=12;\r\ncode real RlOut(void:int,real)=48, Format(void:int,int)=52, "
                                "Sqrt(real:real)=53;\r\n";

// Called with the source, the code text, the image and the code map of
// every program these fixtures compile without errors; a test binary may set
// it to run each program somewhere else as well.
using ProgramSink = std::function<void(const std::string& src, const std::string& code, const ProgramImage& image,
                                       const CodeMap& map)>;
// Because these are inline functions with local statics, every translation unit shares one sink,
// created on first use. The sink starts empty, so the call at the end of compile is skipped unless
// a test sets it.
inline ProgramSink& CompiledProgramSink()
{
    static ProgramSink sink;
    return sink;
}

// The folder relative include names are looked for in (none when empty);
// fixtures with include files set it to their own folder.
inline std::string& CompileBaseFolder()
{
    // Tests that set the folder must clear it again, as CodeMapFiles does in TearDown, or later
    // compiles would keep resolving against it.
    static std::string folder;
    return folder;
}

// The library list the fixtures compile with (fixtures with library folders
// set it).
inline std::vector<TLibEntry>& CompileLibraries()
{
    static std::vector<TLibEntry> list;
    return list;
}

// A compile's messages with their places, one a line.
inline std::string messageList(const std::vector<TMessageInfo>& messages)
{
    // Includes the file name, so messages raised in include files compare with their places in
    // full.
    std::string s;
    for (const auto& m : messages)
        s += std::to_string(m.MessageType) + "/" + std::to_string(m.ErrorNumber) + " " + m.Description + " @" +
             m.Info.Filename + ":" + std::to_string(m.Info.Line) + ":" + std::to_string(m.Info.Column) + "\n";
    return s;
}

// Compiles with the base folder and the library list above. Every text is
// compiled a second time with its code handed on in small parts while it is
// made, and no line maps or symbol dump: the pieces must make the same code
// text, with the same messages.
inline CompileResult compile(const std::string& src, std::vector<TInternalInclude> internals = {})
{
    CompileResult r;
    CompileRequest request;
    request.Source = src;
    request.BaseFolder = CompileBaseFolder();
    request.Libraries = CompileLibraries();
    request.InternalIncludes = std::move(internals);
    // The copy is taken before request is moved from, so both compiles see the same source,
    // folder, libraries and internal includes.
    CompileRequest streamed = request;
    Compilation c = Compile(std::move(request));
    r.errors = c.Errors;
    r.stopped = c.Stopped;
    r.code = ToI2LText(c.Image);
    r.messages = std::move(c.Messages);
    r.map = std::move(c.Map);

    std::string pieces;
    // Pieces are appended in the order they arrive, so their concatenation must equal the whole
    // compile's code text.
    streamed.CodeSink = [&pieces](std::string_view piece) { pieces += piece; };
    // The piece size varies with the text length: 1 + (size % 5) * 37 gives 1, 38, 75, 112 or 149.
    // A 12-character text, for example, gives 12 % 5 = 2 and 1 + 74 = 75, while a length divisible
    // by 5 sends one byte at a time.
    streamed.CodePart = 1 + src.size() % 5 * 37;
    streamed.Maps = false;
    const Compilation s = Compile(std::move(streamed));
    // With Maps off, no source keeps a line map and no dump is made. The image stays empty because
    // the code left through the sink.
    for (const TSourceItem& item : s.Map.SourceArray)
        EXPECT_TRUE(item.PCArray.empty()) << src.substr(0, 200);
    EXPECT_TRUE(s.Map.Dump.empty()) << src.substr(0, 200);
    EXPECT_EQ(s.Errors, r.errors) << src.substr(0, 200);
    EXPECT_EQ(messageList(s.Messages), messageList(r.messages)) << src.substr(0, 200);
    EXPECT_TRUE(s.Image.Empty()) << src.substr(0, 200);
    // The pieces are compared with the code text only for error-free compiles, whereas messages
    // are compared in every case.
    if (r.errors == 0) {
        EXPECT_EQ(pieces, r.code) << src.substr(0, 200);
    }

    // c.Image is still whole here because only c's messages and map were moved out.
    if (r.errors == 0 && !r.code.empty() && CompiledProgramSink())
        CompiledProgramSink()(src, r.code, c.Image, r.map);
    return r;
}

inline CompileResult compileWithDecls(const std::string& src)
{
    return compile(src, {TInternalInclude{kTestDecls, "ATOVCodes.tov"}});
}

// Loads code text the way the run-time's loader does: code address 0 at
// image index 1.
inline std::vector<std::uint8_t> loadText(const std::string& t)
{
    // Index 0 holds a zero byte, so code address 0 lands at index 1. Every address read from the
    // text gets base added for the same reason.
    std::vector<std::uint8_t> img{0};
    size_t pos = 0, base = 1, at = 1;
    // Returns -1 for any non-hex character, which is how data digits are told apart from command
    // characters below.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Overwrites inside the image when a ';' has moved back, appends at the end otherwise, and
    // advances at in both cases.
    auto store = [&](std::uint8_t b) {
        if (at < img.size()) img[at] = b;
        else img.push_back(b);
        ++at;
    };
    // Reads exactly eight hex digits; t.at throws std::out_of_range if the text ends early.
    auto addr = [&]() {
        std::uint32_t v = 0;
        for (int k = 0; k < 8; ++k) v = v * 16 + static_cast<std::uint32_t>(hex(t.at(pos++)));
        return static_cast<size_t>(v);
    };
    while (pos < t.size()) {
        char c = t[pos++];
        // Two hex digits make one byte, so "0B" stores 11.
        if (hex(c) >= 0) {
            store(static_cast<std::uint8_t>(hex(c) * 16 + hex(t.at(pos++))));
        } else if (c == '\r' || c == '\n') {
        } else if (c == ';') {
            // Moves the load index to the given address plus base. Jumping past the end zero-fills
            // the gap.
            at = addr() + base;
            if (at > img.size()) img.resize(at, 0);
        } else if (c == '*') {
            // Stores a code address relocated by base as four little-endian bytes. "*00000010",
            // for example, stores 17, giving the bytes 11 00 00 00.
            std::uint32_t v = static_cast<std::uint32_t>(addr() + base);
            for (int k = 0; k < 4; ++k) store(static_cast<std::uint8_t>(v >> (8 * k)));
        } else if (c == '^') {
            // Patches the earlier word at that address with the current load index, also
            // little-endian. The whole word must lie inside the image, or the load throws.
            size_t p = addr() + base;
            if (p + 4 > img.size()) throw std::runtime_error("fix-up outside code");
            for (int k = 0; k < 4; ++k) img[p + k] = static_cast<std::uint8_t>(at >> (8 * k));
        } else if (c == '#' || c == '%') {
            while (pos < t.size() && static_cast<unsigned char>(t[pos]) >= 32) ++pos;
            // The scan stops at the first control character, and this step skips that character
            // too, so the rest of the line is ignored.
            ++pos;
            // Only '#' reserves space, a word of four 0xFF bytes at the load index.
            if (c == '#')
                for (int k = 0; k < 4; ++k) store(0xFF);
        } else if (c == '$' || c == 26) {
            // '$' or character 26 ends the text, and anything after it is never read.
            break;
        } else {
            // Any other character throws, so a malformed code text fails the test instead of
            // loading wrongly.
            throw std::runtime_error("bad character in code text");
        }
    }
    return img;
}

// A small I2L machine for tests (the real one lives in the run-time).
class MiniVM {
public:
    explicit MiniVM(const std::string& code) : mem_(loadText(code)) {}
    // Everything the output intrinsics printed, in order.
    std::string out;
    // The most instructions one run may execute. When they are used up run throws, so a program
    // stuck in a loop fails rather than hangs.
    std::uint64_t budget = 5'000'000;

    std::string run()
    {
        codeEnd_ = mem_.size();
        // The heap and frames begin 1024 bytes past the code end, with 200000 more bytes behind
        // that. Any access beyond mem_ throws through chk.
        mem_.resize(codeEnd_ + 1024 + 200000, 0);
        hp_ = static_cast<std::int32_t>(codeEnd_ + 1024);
        disp_[0] = hp_;
        pc_ = 1;
        // the main program returns to address 0, the end-of-program byte
        push(0);
        // Together with the level 0 pushed before it and the return address 0 after it, this forms
        // the frame that opcode 6 unwinds. Opcode 6 pops the return address, the saved display and
        // the level, in that order.
        push(disp_[0]);
        push(0);
        // step returns false only at opcode 0, the byte at index 0 that the main program returns
        // to.
        while (budget-- > 0) {
            if (!step()) return out;
        }
        throw std::runtime_error("instruction budget exhausted");
    }

private:
    std::vector<std::uint8_t> mem_;
    size_t codeEnd_ = 0;
    // A stack of 32-bit words. A real takes two words, low half pushed first.
    std::vector<std::int32_t> st_;
    // The frame base of each of eight static levels; D rejects any other level.
    std::int32_t disp_[8] = {};
    // rem_ holds the remainder of the last division, which opcode 81 pushes.
    std::int32_t hp_ = 0, pc_ = 0, rem_ = 0;
    // RlOut prints with a width of fl_ + fr_ + 1 and fr_ decimals. With 5 and 5, 1.5 prints as "
    // 1.50000", eleven characters.
    int fl_ = 5, fr_ = 5;

    // Every memory access passes through here, so an address outside mem_ throws instead of
    // reading past the vector.
    void chk(std::int64_t a, int n)
    {
        if (a < 0 || static_cast<size_t>(a + n) > mem_.size()) throw std::runtime_error("bad address");
    }
    std::int32_t rd(std::int64_t a)
    {
        chk(a, 4);
        std::int32_t v;
        std::memcpy(&v, &mem_[a], 4);
        return v;
    }
    void wr(std::int64_t a, std::int32_t v)
    {
        chk(a, 4);
        std::memcpy(&mem_[a], &v, 4);
    }
    double rdr(std::int64_t a)
    {
        chk(a, 8);
        double v;
        std::memcpy(&v, &mem_[a], 8);
        return v;
    }
    void wrr(std::int64_t a, double v)
    {
        chk(a, 8);
        std::memcpy(&mem_[a], &v, 8);
    }
    std::uint8_t b() { chk(pc_, 1); return mem_[pc_++]; }
    // Reads a 4-byte operand in host byte order at pc and steps past it.
    std::int32_t w()
    {
        std::int32_t v = rd(pc_);
        pc_ += 4;
        return v;
    }
    void push(std::int32_t v) { st_.push_back(v); }
    std::int32_t pop()
    {
        if (st_.empty()) throw std::runtime_error("stack underflow");
        std::int32_t v = st_.back();
        st_.pop_back();
        return v;
    }
    void pushr(double d)
    {
        std::int64_t bits;
        std::memcpy(&bits, &d, 8);
        push(static_cast<std::int32_t>(bits));
        push(static_cast<std::int32_t>(bits >> 32));
    }
    // The high half comes off first, the reverse of pushr's order.
    double popr()
    {
        std::uint32_t hi = static_cast<std::uint32_t>(pop());
        std::uint32_t lo = static_cast<std::uint32_t>(pop());
        std::uint64_t bits = (static_cast<std::uint64_t>(hi) << 32) | lo;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    std::int32_t& D(int l)
    {
        if (l < 0 || l > 7) throw std::runtime_error("bad level");
        return disp_[l];
    }
    // Pops offset, index, element size and base, in the reverse of their push order. With ind set,
    // the word at base + offset is read as a pointer first. For example, base 100, offset 8, index
    // 2 and size 12 without ind give 100 + 8 + 24 = 132.
    std::int32_t structAddr(bool ind)
    {
        std::int32_t off = pop(), i = pop(), size = pop(), base = pop();
        std::int32_t a = base + off;
        if (ind) a = rd(a);
        return a + i * size;
    }
    // Allocates nested arrays from the heap top and writes each block's address at place,
    // recursing into every slot of a non-last dimension. With dims {2,3} and size 4, the outer
    // block takes 8 bytes and each of the two inner blocks 12. With size 1 the inner levels use
    // 4-byte pointer slots.
    void mk(std::int32_t place, const std::vector<std::int32_t>& dims, size_t k, std::int32_t size)
    {
        std::int32_t p = hp_;
        wr(place, p);
        std::int32_t n = dims[k];
        bool last = k + 1 == dims.size();
        hp_ += (size == 1 && !last) ? n * 4 : n * size;
        if (last) return;
        for (std::int32_t j = 0; j < n; ++j) mk(size == 1 ? p + 4 * j : p + size * j, dims, k + 1, size);
    }
    // A set high bit marks the last character, and only the low seven bits are printed. "Hi", for
    // example, is stored as 'H' followed by 'i' | 0x80.
    void text(std::int32_t a)
    {
        for (;;) {
            chk(a, 1);
            std::uint8_t c = mem_[a++];
            out.push_back(static_cast<char>(c & 0x7F));
            if (c & 0x80) break;
        }
    }
    // Arguments come off last first. The first argument of each call is popped and ignored.
    void intrinsic(int n)
    {
        switch (n) {
        case 8: { std::int32_t c = pop(); pop(); out.push_back(static_cast<char>(c)); break; }
        case 9: pop(); out += "\r\n"; break;
        case 11: { std::int32_t v = pop(); pop(); out += std::to_string(v); break; }
        case 12: { std::int32_t a = pop(); pop(); text(a); break; }
        case 48: {
            double v = popr();
            pop();
            char buf[64];
            std::snprintf(buf, sizeof buf, "%*.*f", fl_ + fr_ + 1, fr_, v);
            out += buf;
            break;
        }
        default: throw std::runtime_error("intrinsic " + std::to_string(n));
        }
    }
    bool step()
    {
        std::uint8_t op = b();
        // Opcodes 128 to 255 are one-byte loads of the level-0 word at offset op - 128; 136 pushes
        // the word at D(0) + 8.
        if (op >= 128) {
            push(rd(D(0) + (op - 128)));
            return true;
        }
        std::int32_t x, y;
        switch (op) {
        case 0: return false;
        case 1: { int l = b(); push(rd(D(l) + w())); break; }
        case 2: y = pop(); x = pop(); chk(x + y, 1); push(mem_[x + y]); break;
        case 3: { int l = b(); wr(D(l) + w(), pop()); break; }
        case 4: y = pop(); x = pop(); chk(x, 1); mem_[x] = static_cast<std::uint8_t>(y); break;
        // A call pushes the level, its old frame base and the return address, makes the heap top
        // that level's new frame, and jumps.
        case 5: { int l = b(); std::int32_t a = w(); push(l); push(D(l)); push(pc_); D(l) = hp_; pc_ = a; break; }
        // A return undoes a call. The heap falls back to the frame's base, releasing the frame,
        // and the level's old base comes back.
        case 6: { std::int32_t ret = pop(); std::int32_t s = pop(); int l = pop(); hp_ = D(l); D(l) = s; pc_ = ret; break; }
        case 7: pc_ = w(); break;
        case 8: { std::int32_t a = w(); if (pop() == 0) pc_ = a; break; }
        case 9: hp_ += w(); break;
        // (byte + 1) / 4 words are taken from the stack, so a byte of 7 gives 2. They are stored
        // at the heap top in their push order, the last popped word going to the lowest slot.
        case 10: {
            int k = (b() + 1) / 4;
            for (int j = k - 1; j >= 0; --j) wr(hp_ + 4 * j, pop());
            break;
        }
        case 11: push(w()); break;
        case 12: intrinsic(b()); break;
        // Unsigned arithmetic makes overflow wrap, as two's-complement hardware does.
        case 13: y = pop(); x = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y))); break;
        case 14: y = pop(); x = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y))); break;
        case 15: y = pop(); x = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y))); break;
        // The remainder is kept for opcode 81. Division by zero throws.
        case 16: y = pop(); x = pop(); if (y == 0) throw std::runtime_error("div0"); rem_ = x % y; push(x / y); break;
        case 17: push(-pop()); break;
        // Comparisons push -1 for true and 0 for false, so the bitwise operators also serve as
        // logical ones.
        case 18: y = pop(); x = pop(); push(x == y ? -1 : 0); break;
        case 19: y = pop(); x = pop(); push(x != y ? -1 : 0); break;
        case 20: y = pop(); x = pop(); push(x >= y ? -1 : 0); break;
        case 21: y = pop(); x = pop(); push(x > y ? -1 : 0); break;
        case 22: y = pop(); x = pop(); push(x <= y ? -1 : 0); break;
        case 23: y = pop(); x = pop(); push(x < y ? -1 : 0); break;
        // Pops c. If the word now on top is below c, that word is popped too and control jumps;
        // otherwise it stays on the stack for the next pass.
        case 24: { std::int32_t a = w(); std::int32_t c = pop(); if (st_.back() < c) { pop(); pc_ = a; } break; }
        case 25: { int l = b(); std::int32_t o = w(); wr(D(l) + o, rd(D(l) + o) + 1); push(rd(D(l) + o)); break; }
        case 26: y = pop(); x = pop(); push(x | y); break;
        case 27: y = pop(); x = pop(); push(x & y); break;
        case 28: push(~pop()); break;
        case 29: y = pop(); x = pop(); push(x ^ y); break;
        case 30: y = pop(); x = pop(); push(x + 4 * y); break;
        case 31: y = pop(); x = pop(); wr(x, y); break;
        case 32: y = pop(); x = pop(); push(rd(x + 4 * y)); break;
        case 33: { int l = b(); push(D(l) + w()); break; }
        case 34: push(rd(pop())); break;
        // The immediate byte is sign-extended, so 0xFF pushes -1.
        case 36: push(static_cast<std::int8_t>(b())); break;
        // The compared value stays on the stack whatever the outcome, ready for the next case
        // test.
        case 37: { std::int32_t a = w(); std::int32_t c = pop(); if (c != st_.back()) pc_ = a; break; }
        case 38: { std::int32_t a = w(); push(pc_); pc_ = a; break; }
        case 39: pc_ = pop(); break;
        case 40: pop(); break;
        case 42: { int l = b(); std::int32_t a = D(l) + w(); push(rd(a)); push(rd(a + 4)); break; }
        case 43: { int l = b(); std::int32_t a = D(l) + w(); wr(a + 4, pop()); wr(a, pop()); break; }
        case 44: { double d = rdr(pc_); pc_ += 8; pushr(d); break; }
        case 45: { double b2 = popr(), a2 = popr(); pushr(a2 + b2); break; }
        case 46: { double b2 = popr(), a2 = popr(); pushr(a2 - b2); break; }
        case 47: { double b2 = popr(), a2 = popr(); pushr(a2 * b2); break; }
        case 48: { double b2 = popr(), a2 = popr(); pushr(a2 / b2); break; }
        case 49: pushr(-popr()); break;
        case 50: { double b2 = popr(), a2 = popr(); push(a2 == b2 ? -1 : 0); break; }
        case 51: { double b2 = popr(), a2 = popr(); push(a2 != b2 ? -1 : 0); break; }
        case 52: { double b2 = popr(), a2 = popr(); push(a2 >= b2 ? -1 : 0); break; }
        case 53: { double b2 = popr(), a2 = popr(); push(a2 > b2 ? -1 : 0); break; }
        // Written as !(a > b) and !(a >= b), so a comparison involving NaN yields true.
        case 54: { double b2 = popr(), a2 = popr(); push(!(a2 > b2) ? -1 : 0); break; }
        case 55: { double b2 = popr(), a2 = popr(); push(!(a2 >= b2) ? -1 : 0); break; }
        case 56: y = pop(); x = pop(); push(x + 8 * y); break;
        case 57: y = pop(); x = pop(); push(rd(x + 8 * y)); break;
        case 58: { y = pop(); pop(); x = pop(); pushr(rdr(x + 8 * y)); break; }
        case 59: { double d = popr(); wrr(pop(), d); break; }
        case 61: y = pop(); x = pop(); push(x >> (y & 31)); break;
        case 62: y = pop(); x = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (y & 31))); break;
        case 63: y = pop(); x = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(x) >> (y & 31))); break;
        // Pops base, element size and dimension count, then the sizes last first, so dims ends up
        // in declaration order.
        case 72: {
            std::int32_t base = pop(), size = pop(), k = pop();
            std::vector<std::int32_t> dims(k);
            for (int j = k - 1; j >= 0; --j) dims[j] = pop();
            mk(base, dims, 0, size);
            break;
        }
        case 73: { std::int32_t a = w(); std::int32_t c = pop(); if (c < st_.back()) { pop(); pc_ = a; } break; }
        case 74: { int l = b(); std::int32_t o = w(); wr(D(l) + o, rd(D(l) + o) - 1); push(rd(D(l) + o)); break; }
        case 80: x = pop(); push(x < 0 ? -x : x); break;
        case 81: pop(); push(rem_); break;
        // A rounded integer square root; negative values give 0.
        case 84: x = pop(); push(x < 0 ? 0 : static_cast<std::int32_t>(std::nearbyint(std::sqrt(x)))); break;
        case 85: x = pop(); push(x * x); break;
        // std::nearbyint rounds in the current rounding mode, which by default sends halves to the
        // even neighbour.
        case 86: push(static_cast<std::int32_t>(std::nearbyint(popr()))); break;
        case 87: pushr(pop()); break;
        case 96: b(); break;
        // Copies n / 4 words of the element at base + offset + index * size onto the stack.
        case 97: {
            std::int32_t n = pop();
            std::int32_t off = pop(), i = pop(), size = pop(), base = pop();
            std::int32_t a = base + off + i * size;
            for (int k = 0; k < n / 4; ++k) push(rd(a + 4 * k));
            break;
        }
        case 98: { bool ind = b() != 0; pushr(rdr(structAddr(ind))); break; }
        case 99: { bool ind = b() != 0; push(rd(structAddr(ind))); break; }
        case 100: { std::int32_t a = structAddr(true); chk(a, 1); push(mem_[a]); break; }
        case 101: { double d = popr(); wrr(pop(), d); break; }
        case 102: y = pop(); x = pop(); wr(x, y); break;
        case 103: y = pop(); x = pop(); chk(x, 1); mem_[x] = static_cast<std::uint8_t>(y); break;
        // The words are popped first and the destination after them, then written in their
        // original order.
        case 104: {
            std::int32_t n = pop();
            int k = n / 4;
            std::vector<std::int32_t> ws(k);
            for (int j = k - 1; j >= 0; --j) ws[j] = pop();
            std::int32_t a = pop();
            for (int j = 0; j < k; ++j) wr(a + 4 * j, ws[j]);
            break;
        }
        case 105: push(structAddr(false)); break;
        case 106: { std::int32_t c = pop(), bb = pop(), a = pop(); push(rd(a + bb * c)); break; }
        case 107: {
            std::int32_t n = pop();
            int k = n / 4;
            std::vector<std::int32_t> ws(k);
            for (int j = k - 1; j >= 0; --j) ws[j] = pop();
            wr(D(0), hp_);
            for (int j = 0; j < k; ++j) wr(hp_ + 4 * j, ws[j]);
            break;
        }
        case 108: push(structAddr(true)); break;
        default: throw std::runtime_error("opcode " + std::to_string(op));
        }
        return true;
    }
};

// A failed compile returns its messages after "COMPILE ERROR:" instead of throwing, so an output
// comparison in a test shows them.
inline std::string runProgram(const std::string& body)
{
    CompileResult r = compileWithDecls(body);
    if (r.errors != 0) return "COMPILE ERROR:\n" + r.all();
    MiniVM vm(r.code);
    return vm.run();
}

} // namespace atov::testing
