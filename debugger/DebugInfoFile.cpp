/*
 * Saves and loads the debugger's watches, breakpoints and heap entries as an XML tree under a
 * TOVDebug root, each field an element holding one typed String, Integer or Boolean child. Loading
 * checks the size, parses the XML, then reads each known list with per-item readers that throw
 * LoadError on a bad value. The first such error becomes the message, and Out is left untouched.
 * Every breakpoint's address is recomputed from LineToPC after reading, whatever the file held.
 */
#include "debugger/DebugInfoFile.h"

#include "platform/Settings.h"
#include "platform/XmlDom.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace atov {

namespace {

// ---- writing

// Text as XML 1.0 can carry it: valid UTF-8 stays (bytes of another encoding
// are taken as Latin-1), characters XML cannot hold are left out.
std::string xmlSafe(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
        // continuation byte or one from 0xF8 up gives 0, invalid.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the string is invalid.
        bool valid = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        // The code point starts from the lead byte's payload bits; each continuation byte adds six
        // more.
        std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; valid && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            // Every byte after the lead must have the form 10xxxxxx.
            if ((d & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (valid) {
            // Indexed by length, this rejects overlong forms (C0 80 decodes to 0, below 0x80),
            // values past U+10FFFF and UTF-16 surrogate halves.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        // A bad byte from 0x80 up is re-encoded as the two-byte UTF-8 of its Latin-1 value (0xE9
        // gives C3 A9). Only that byte is consumed, so the bytes after it are tried as a new
        // sequence.
        if (!valid) { // one byte as Latin-1
            cp = c;
            len = 1;
            if (c >= 0x80) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                ++i;
                continue;
            }
        }
        // The XML 1.0 character range: tab, LF, CR and everything from 0x20 up except U+FFFE and
        // U+FFFF. A control character such as 0x01 is dropped, and its bytes are skipped.
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        // The original bytes are copied as they are, since they already form valid UTF-8.
        if (allowed) out.append(s, i, static_cast<std::size_t>(len));
        i += static_cast<std::size_t>(len);
    }
    return out;
}

XmlElement value(const char* name, const char* type, std::string text)
{
    XmlElement e(name);
    e.Add(XmlElement(type, std::move(text)));
    return e;
}
// Only strings pass through xmlSafe; integer and boolean texts are plain ASCII by construction.
XmlElement str(const char* name, const std::string& s) { return value(name, "String", xmlSafe(s)); }
XmlElement integer(const char* name, std::int64_t v) { return value(name, "Integer", std::to_string(v)); }
XmlElement boolean(const char* name, bool b) { return value(name, "Boolean", b ? "True" : "False"); }

// ---- reading

struct LoadError {
    std::string text;
};

// Thrown from any depth of the readers and caught once, in ParseDebugInfo.
[[noreturn]] void fail(std::string text) { throw LoadError{std::move(text)}; }

std::string trimmed(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The text of a value element's typed child; nullptr for an empty value.
const std::string* typed(const XmlElement& v, const char* type)
{
    // A value element with no child leaves the field as the caller set it; only the first child is
    // checked.
    if (v.Children.empty()) return nullptr;
    const XmlElement& c = v.Children.front();
    if (c.Name != type) fail(std::string("Expected ") + type + ". Found: " + c.Name);
    return &c.Text;
}

void readString(const XmlElement& v, std::string& out)
{
    if (const std::string* t = typed(v, "String")) out = *t;
}

void readInteger(const XmlElement& v, std::int32_t& out)
{
    const std::string* t = typed(v, "Integer");
    if (!t) return;
    const std::string s = trimmed(*t);
    if (s.empty()) return;
    // Decimal, or "$" and hexadecimal digits as a number may be typed.
    std::int32_t n = 0;
    // A lone "$" is not taken as hexadecimal. It reaches the decimal parse and fails there, as a
    // lone "+" does. The "+" is skipped because from_chars does not accept it.
    const bool hex = s[0] == '$' && s.size() > 1;
    const char* b = s.data() + ((s[0] == '+' || hex) && s.size() > 1 ? 1 : 0);
    std::from_chars_result r{};
    if (hex) {
        std::uint32_t u = 0;
        // Hexadecimal is read as unsigned and then cast, so $FFFFFFFF gives -1; more than eight
        // digits overflow and fail.
        r = std::from_chars(b, s.data() + s.size(), u, 16);
        n = static_cast<std::int32_t>(u);
    } else {
        r = std::from_chars(b, s.data() + s.size(), n);
    }
    // Trailing text ("12abc") or overflow ("99999999999") fails; the message quotes at most 40
    // characters.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        fail(v.Name + ": '" + s.substr(0, 40) + "' is not a valid Integer");
    out = n;
}

void readBoolean(const XmlElement& v, bool& out)
{
    const std::string* t = typed(v, "Boolean");
    if (!t) return;
    std::string s = trimmed(*t);
    if (s.empty()) return;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "-1" is accepted as true, along with "1", in any letter case.
    if (s == "true" || s == "-1" || s == "1") out = true;
    else if (s == "false" || s == "0") out = false;
    else fail(v.Name + ": '" + trimmed(*t).substr(0, 40) + "' is not a valid Boolean");
}

std::int32_t ordinal(const XmlElement& v, int last)
{
    std::int32_t n = 0;
    readInteger(v, n);
    // An empty Integer leaves n at 0, which is always in range. last is the last member of the
    // enum read.
    if (n < 0 || n > last) fail(v.Name + ": " + std::to_string(n) + " is out of range (0.." + std::to_string(last) + ")");
    return n;
}

void readFormat(const XmlElement& e, TVarFormat& f)
{
    for (const XmlElement& c : e.Children) {
        if (c.Name == "DisplayType") {
            f.DisplayType = static_cast<TDisplayType>(ordinal(c, dsByte));
        } else if (c.Name == "Digits") {
            readInteger(c, f.Digits);
            if (f.Digits < 0) fail("Digits: " + std::to_string(f.Digits) + " is negative");
        } else if (c.Name == "Radix") {
            f.Radix = static_cast<TIntegerFormat>(ordinal(c, nrBinary));
        } else if (c.Name == "RealFormat") {
            f.RealFormat = static_cast<TRealFormat>(ordinal(c, rfEngineering));
        } else if (c.Name == "ForcedArray") {
            readBoolean(c, f.ForcedArray);
        } else if (c.Name == "Dimensions") {
            // The list is cleared first, so a repeated Dimensions element replaces the earlier
            // one; children not named Dim are skipped.
            f.DisplayDims.clear();
            for (const XmlElement& d : c.Children) {
                if (d.Name != "Dim") continue;
                // The cap is checked before each push, so the MaxDisplayDims-th Dim is the last
                // accepted.
                if (static_cast<int>(f.DisplayDims.size()) >= MaxDisplayDims)
                    fail("Dimensions: more than " + std::to_string(MaxDisplayDims) + " Dim");
                std::int32_t n = 0;
                readInteger(d, n);
                if (n < 0 || n > 1000000) fail("Dim: " + std::to_string(n) + " is out of range (0..1000000)");
                f.DisplayDims.push_back(n);
            }
        }
    }
}

TWatchInfo readWatch(const XmlElement& e)
{
    TWatchInfo w;
    w.Line = 0;
    w.UserFormat = TVarFormat{};
    // What a missing element leaves: zero, empty or false.
    w.UserFormat.DisplayType = static_cast<TDisplayType>(0);
    w.UserFormat.Digits = 0;
    for (const XmlElement& c : e.Children) {
        if (c.Name == "VarText") readString(c, w.VarText);
        else if (c.Name == "Filename") readString(c, w.Filename);
        else if (c.Name == "Line") readInteger(c, w.Line);
        else if (c.Name == "CustomFormat") readBoolean(c, w.CustomFormat);
        else if (c.Name == "UserFormat") readFormat(c, w.UserFormat);
        else if (c.Name == "BreakOnChange") readBoolean(c, w.BreakOnChange);
    }
    return w;
}

TBreakInfo readBreak(const XmlElement& e)
{
    TBreakInfo b;
    // A placeholder: ParseDebugInfo overwrites every breakpoint's PC after reading.
    b.PC = 0;
    for (const XmlElement& c : e.Children) {
        if (c.Name == "Filename") readString(c, b.Filename);
        else if (c.Name == "Line") readInteger(c, b.Line);
        else if (c.Name == "PC") readInteger(c, b.PC); // recomputed below when the code map is known
        else if (c.Name == "Condition") readString(c, b.Condition);
        else if (c.Name == "HitLimit") {
            readInteger(c, b.HitLimit);
            // A negative limit is an error here; TBreakList::Add would only clamp it.
            if (b.HitLimit < 0) fail("HitLimit: " + std::to_string(b.HitLimit) + " is negative");
        }
    }
    return b;
}

THeapInfo readHeap(const XmlElement& e)
{
    THeapInfo h;
    for (const XmlElement& c : e.Children) {
        // Here, as in the other readers, children of unknown names are ignored.
        if (c.Name == "Name") readString(c, h.Name);
        else if (c.Name == "Address") readInteger(c, h.Address);
        else if (c.Name == "DataType") h.DataType = static_cast<TDataType>(ordinal(c, dtStruct));
        else if (c.Name == "Indirect") readBoolean(c, h.Indirect);
    }
    return h;
}

// A list's items, up to the first element of another name; what the list
// held before is replaced.
template <class Item, class Read>
void readItems(const XmlElement& list, const std::string& name, Read read, std::vector<Item>& out)
{
    // Because the vector is cleared, a second list of the same name replaces the first list's
    // items.
    out.clear();
    for (const XmlElement& c : list.Children) {
        if (c.Name != name) break;
        out.push_back(read(c));
    }
}

} // namespace

std::string DebugInfoText(const WatchArray& Watches, const std::vector<TBreakInfo>& Breaks, const HeapInfoArray& Heap)
{
    XmlElement root("TOVDebug");
    root.Attr("Version", "1.0");
    XmlElement& ws = root.Add(XmlElement("Watches"));
    // The Count attributes are written for readers of the format; readItems counts elements itself
    // and ignores them.
    ws.Attr("Count", std::to_string(Watches.size()));
    for (const TWatchInfo& w : Watches) {
        XmlElement& e = ws.Add(XmlElement("Watch"));
        e.Add(str("VarText", w.VarText));
        e.Add(str("Filename", w.Filename));
        e.Add(integer("Line", w.Line));
        e.Add(boolean("CustomFormat", w.CustomFormat));
        XmlElement& f = e.Add(XmlElement("UserFormat"));
        // Enumerations are written as integers and read back through ordinal, with a range check.
        f.Add(integer("DisplayType", w.UserFormat.DisplayType));
        f.Add(integer("Digits", w.UserFormat.Digits));
        f.Add(integer("Radix", w.UserFormat.Radix));
        f.Add(integer("RealFormat", w.UserFormat.RealFormat));
        f.Add(boolean("ForcedArray", w.UserFormat.ForcedArray));
        XmlElement& d = f.Add(XmlElement("Dimensions"));
        d.Attr("Count", std::to_string(w.UserFormat.DisplayDims.size()));
        for (std::int32_t n : w.UserFormat.DisplayDims) d.Add(integer("Dim", n));
        // A data breakpoint; readers that do not know it skip it.
        if (w.BreakOnChange) e.Add(boolean("BreakOnChange", true));
    }
    XmlElement& bs = root.Add(XmlElement("BreakPoints"));
    bs.Attr("Count", std::to_string(Breaks.size()));
    for (const TBreakInfo& b : Breaks) {
        XmlElement& e = bs.Add(XmlElement("BreakPoint"));
        e.Add(str("Filename", b.Filename));
        e.Add(integer("Line", b.Line));
        // Written for other readers; ParseDebugInfo ignores it and recomputes the address.
        e.Add(integer("PC", b.PC));
        // Readers that know only the three elements above skip these.
        if (!b.Condition.empty()) e.Add(str("Condition", b.Condition));
        // 0, the default, is left out; a reader that finds no element keeps 0.
        if (b.HitLimit > 0) e.Add(integer("HitLimit", b.HitLimit));
    }
    XmlElement& hs = root.Add(XmlElement("HeapArray"));
    hs.Attr("Count", std::to_string(Heap.size()));
    for (const THeapInfo& h : Heap) {
        XmlElement& e = hs.Add(XmlElement("HeapInfo"));
        e.Add(str("Name", h.Name));
        e.Add(integer("Address", h.Address));
        e.Add(integer("DataType", h.DataType));
        e.Add(boolean("Indirect", h.Indirect));
    }
    return WriteXml(root);
}

bool ParseDebugInfo(std::string_view Text, TDebugInfo& Out, std::string& Error,
                    const std::function<std::int32_t(const std::string&, std::int32_t)>& LineToPC)
{
    // Checked before any parsing; LoadXMLDebugInfo checks the file's size before reading it too.
    if (Text.size() > MaxDebugInfoSize) {
        Error = "File too large (over 16 MB)";
        return false;
    }
    // A whitespace-only text and a root with no name both give "Empty File".
    if (Text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        Error = "Empty File";
        return false;
    }
    XmlElement root;
    std::string parseError;
    if (!ParseXml(Text, root, parseError)) {
        Error = parseError;
        return false;
    }
    if (root.Name.empty()) {
        Error = "Empty File";
        return false;
    }
    // Everything is built into a local object, so a failed load leaves Out as it was.
    TDebugInfo info;
    try {
        // Lists of other names are skipped. The Has flags tell which lists were present, even
        // empty ones, so a caller can tell an absent list from an empty one.
        for (const XmlElement& list : root.Children) {
            if (list.Name == "Watches") {
                info.HasWatches = true;
                readItems(list, "Watch", readWatch, info.Watches);
            } else if (list.Name == "BreakPoints") {
                info.HasBreaks = true;
                readItems(list, "BreakPoint", readBreak, info.Breaks);
            } else if (list.Name == "HeapArray") {
                info.HasHeap = true;
                readItems(list, "HeapInfo", readHeap, info.Heap);
            }
        }
    } catch (const LoadError& e) {
        Error = e.text;
        return false;
    }
    // Addresses in the file may be stale: each breakpoint binds to its row's
    // code as compiled now.
    for (TBreakInfo& b : info.Breaks) b.PC = LineToPC ? LineToPC(b.Filename, b.Line) : -1;
    Out = std::move(info);
    return true;
}

bool SaveXMLDebugInfo(const std::string& FileName, const WatchArray& Watches, const std::vector<TBreakInfo>& Breaks,
                      const HeapInfoArray& Heap, std::string& Error)
{
    return writeFileAtomic(FileName, DebugInfoText(Watches, Breaks, Heap), &Error);
}

bool LoadXMLDebugInfo(const std::string& FileName, TDebugInfo& Out, std::string& Error,
                      const std::function<std::int32_t(const std::string&, std::int32_t)>& LineToPC)
{
    struct stat st {};
    // The system's message for the failed stat, such as a missing file.
    if (::stat(FileName.c_str(), &st) != 0) {
        Error = std::strerror(errno);
        return false;
    }
    // A directory is refused before any read is tried.
    if (S_ISDIR(st.st_mode)) {
        Error = std::strerror(EISDIR);
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > MaxDebugInfoSize) {
        Error = "File too large (over 16 MB)";
        return false;
    }
    std::string text;
    if (!readWholeFile(FileName, text, &Error)) return false;
    return ParseDebugInfo(text, Out, Error, LineToPC);
}

std::string DefaultDebugInfoName(const std::string& MainFile)
{
    // A fixed name with no directory when there is no main file.
    if (MainFile.empty()) return "DebugInfo.dbg";
    // Keeps the directory and swaps the extension: "dir/game.bas" gives "dir/game.dbg", and
    // "dir/game" gives "dir/game.dbg".
    return std::filesystem::path(MainFile).replace_extension(".dbg").string();
}

} // namespace atov
