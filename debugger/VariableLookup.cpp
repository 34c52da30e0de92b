/*
 * Turns a watch text such as "a(i,j).x" into an item in the running program's memory and renders
 * it as text. LookupVariable splits the text, finds the symbol visible at the given source line
 * through the code map and fills a TVariableInfo, evaluating each subscript as an expression,
 * which may look up further variables. placeOf resolves that info to a Place, either an image
 * index or an offset in a memory segment, by following block-address words for all subscripts but
 * the last. Every read goes through readBytes, which refuses anything outside the image or
 * segment. GetWatchString, RecordDisplay and ForcedArray build the display texts from these places
 * and cap them at MaxWatchItems items; the TWatchTarget methods fall back to empty static objects
 * when there is no machine.
 */
#include "debugger/VariableLookup.h"

#include "compiler/CodeMap.h"
#include "debugger/Expressions.h"
#include "debugger/RuntimeMachine.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "library/table/NumberIO.h"

#include <cmath>
#include <cstring>

namespace atov {

namespace {

// Symbol type codes of the compiler that the look-ups tell apart.
constexpr int kChar = 1, kInt = 3, kReal = 4, kIntConst = 5, kRealConst = 6, kIntSeg = 19, kRealSeg = 20,
              kByteSeg = 21, kShortSeg = 22, kUserType = 23;

// Symbol types 19 to 22 are the segment arrays, whose elements live in the memory manager's
// segments rather than in the image.
bool isSegment(int symType) { return symType >= kIntSeg && symType <= kShortSeg; }

// Strips spaces, tabs, CR and LF at both ends; an empty or all-blank text gives the empty string.
std::string trim(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// ---- reads that never leave the image or a segment

// Where an item lives: an image index, or an offset in a segment.
struct Place {
    // An image index when Seg is -1, else a byte offset inside segment Seg.
    std::int64_t Addr = 0;
    std::int32_t Seg = -1;
    bool ShortReal = false; // a 4-byte real of a short segment array
};

// Copies len bytes, or returns false without touching out. For a segment, the segment must be
// valid and Addr + len must not pass its size: with size 16, Addr 12 and len 8, the sum 20 is
// refused. For the image, RangeCheck decides.
bool readBytes(const TWatchTarget& t, const Place& p, void* out, std::int64_t len)
{
    if (p.Seg >= 0) {
        if (!t.Segments().ValidSegment(p.Seg)) return false;
        const TSegData& seg = t.Segments().SegArray[static_cast<std::size_t>(p.Seg)];
        // Addr is checked non-negative first, so the unsigned casts keep its value and the sum
        // cannot wrap for these sizes.
        if (p.Addr < 0 || static_cast<std::uint64_t>(p.Addr) + static_cast<std::uint64_t>(len) > seg.size())
            return false;
        std::memcpy(out, seg.data() + p.Addr, static_cast<std::size_t>(len));
        return true;
    }
    if (!t.Store().RangeCheck(p.Addr, len)) return false;
    std::memcpy(out, t.Store().ProgData.Code.data() + p.Addr, static_cast<std::size_t>(len));
    return true;
}

// Words are always read from the image (Seg -1), never from a segment.
bool readWord(const TWatchTarget& t, std::int64_t a, std::int32_t& v) { return readBytes(t, Place{a}, &v, 4); }

// Short segment arrays hold 4-byte floats, which are widened to double; every other real is 8
// bytes.
bool readReal(const TWatchTarget& t, const Place& p, double& v)
{
    if (p.ShortReal) {
        float f;
        if (!readBytes(t, p, &f, 4)) return false;
        v = f;
        return true;
    }
    return readBytes(t, p, &v, 8);
}

// ok only tells whether the start index is in range. The text ends at a zero byte, or in MSB mode
// at the first byte with its top bit set, which is kept with that bit cleared. It is also cut at
// the image end or at MaxWatchString characters.
std::string readString(const TWatchTarget& t, std::int64_t a, bool& ok)
{
    ok = t.Store().RangeCheck(a);
    std::string s;
    if (!ok) return s;
    const auto& code = t.Store().ProgData.Code;
    const bool msb = t.MSBStrings();
    // Without this check the lone byte would yield a one-character string, since 0xA0 & 0x7F is
    // 0x20.
    if (msb && code[static_cast<std::size_t>(a)] == 0xA0) return s; // the empty string
    for (std::size_t i = static_cast<std::size_t>(a); i < code.size() && s.size() < MaxWatchString; ++i) {
        const std::uint8_t b = code[i];
        if (msb) {
            s.push_back(static_cast<char>(b & 0x7F));
            if (b & 0x80) break;
        } else {
            if (b == 0) break;
            s.push_back(static_cast<char>(b));
        }
    }
    return s;
}

// The size of a record type of the code map a look-up read (0 without one).
std::int32_t recordSize(const CodeMap* types, int typeIndex)
{
    // A missing code map or a negative size gives 0, so callers never scale by a negative stride.
    const std::int32_t s = types ? types->GetVariableSize(typeIndex, "") : 0;
    return s > 0 ? s : 0;
}

// The size of one element of a (non-record) array of this type.
std::int64_t elementSize(const TVariableInfo& info)
{
    // A record element steps by its record size, a char by 1, a real by 8, and every other type by
    // 4.
    if (info.IsStruct) return recordSize(info.Types, info.StructIndex);
    switch (info.VarType) {
    case vtChar: return 1;
    case vtReal: return 8;
    default: return 4;
    }
}

// Without a program (it finished and its image was released) nothing is.
// The machine and code map a look-up read.
TWatchTarget targetOf(const TVariableInfo& info) { return TWatchTarget{info.Machine, info.Types}; }

// The image must still be loaded and the program counter must lie inside the declaring procedure,
// so locals of other procedures read as out of scope.
bool inScope(const TVariableInfo& info)
{
    const TWatchTarget t = targetOf(info);
    const TI2LDataBlock& store = t.Store();
    return store.ProgData.Loaded && t.CodeRangeHolds(info.BeginPC, info.EndPC, store.ProgCntr);
}

// Subscripts inside the declared bounds (where the declaration gives them:
// a variable holding an array's address has none).
bool withinBounds(const TVariableInfo& info)
{
    // Only as many subscripts as both lists hold are checked, so missing Dims pass. With Dims {3},
    // index 3 fails because 3 >= 3.
    for (std::size_t k = 0; k < info.Indices.size() && k < info.Dims.size(); ++k)
        if (info.Indices[k] < 0 || info.Indices[k] >= info.Dims[k]) return false;
    return true;
}

// The display gives the frame base of each static nesting level, and the item sits Offset bytes
// past it. A level outside 0 to StaticNest-1 is refused.
bool frameAddress(const TVariableInfo& info, std::int64_t& a)
{
    if (info.Level < 0 || info.Level >= StaticNest) return false;
    a = std::int64_t{targetOf(info).Display()[static_cast<std::size_t>(info.Level)]} + info.Offset;
    return true;
}

// The place of the item a look-up denotes (see GetVariableAddress). A
// forced array reads the memory in a shape of its own: Bounds false. Reads,
// when given, collects the image words read on the way (block addresses).
int placeOf(const TVariableInfo& info, Place& out, bool Bounds = true, std::vector<TByteRange>* Reads = nullptr)
{
    // The scope test comes first, so nothing is read from a program that is not running the
    // declaring procedure.
    if (!inScope(info)) return vsOutOfScope;
    const TWatchTarget t = targetOf(info);
    std::int64_t a = 0;
    if (!frameAddress(info, a)) return vsAccessError;
    // A constant keeps its value in the info (Offset or RealConst), so its address is returned
    // without a range check.
    const bool constant = info.VarType == vtIntConst || info.VarType == vtRealConst;
    if (constant) {
        out = Place{a};
        return vsValidAddress;
    }
    if (!t.Store().RangeCheck(a)) return vsAccessError;
    // The frame slot of an array holds the address of its block, and each leading subscript
    // selects a word holding the address of the next block.
    if (info.HasIndices && !info.Indices.empty()) {
        if (Bounds && !withinBounds(info)) return vsAccessError;
        std::int32_t w = 0;
        // Records each word read when Reads is given, so VariableBytes can report that the value
        // also depends on those words.
        auto word = [&](std::int64_t at) {
            if (Reads) Reads->push_back({at, at + 4});
            return readWord(t, at, w);
        };
        if (!word(a)) return vsAccessError;
        a = w;
        const auto& ix = info.Indices;
        // The first subscript picks a segment number from the block and the second picks the
        // element inside that segment; any further subscripts are ignored.
        if (isSegment(info.SymType) && ix.size() >= 2) {
            // A block of segment numbers; the elements live in the segments.
            if (!word(a + std::int64_t{ix[0]} * 4)) return vsAccessError;
            // Real segments use 8-byte elements and byte segments 1; integer and short segments
            // use 4, and short-segment elements are read as floats through ShortReal.
            const int size = info.SymType == kRealSeg ? 8 : info.SymType == kByteSeg ? 1 : 4;
            out = Place{std::int64_t{ix[1]} * size, w, info.SymType == kShortSeg};
            // out is already filled when the segment proves invalid; callers go by the returned
            // status.
            if (!t.Segments().ValidSegment(w)) return vsAccessError;
            return vsValidAddress;
        }
        // For a(2,3) of integers: a is the word in the frame slot, the word at a + 2*4 gives the
        // row block, and the last step adds 3*4 to it.
        const std::int64_t step = info.IsStruct ? recordSize(info.Types, info.StructIndex) : info.VarType == vtReal ? 8 : 4;
        for (std::size_t k = 0; k + 1 < ix.size(); ++k) {
            if (!word(a + std::int64_t{ix[k]} * step)) return vsAccessError;
            a = w;
        }
        // The last subscript is scaled by elementSize, which is 1 for chars, unlike the
        // intermediate steps.
        a += std::int64_t{ix.back()} * elementSize(info);
    }
    // A record component's offset is added last, to the element or variable address.
    if (info.IsStruct) a += info.StructOffset;
    out = Place{a};
    return vsValidAddress;
}

// Reads the item in the shape given by the display type. Any failed read yields "Access Error",
// which ForcedArray::item compares against literally.
std::string itemText(const TWatchTarget& t, const Place& p, const TVarFormat& f)
{
    static const std::string kError = "Access Error";
    switch (f.DisplayType) {
    case dsCharString: {
        std::uint8_t b = 0;
        if (!readBytes(t, p, &b, 1)) return kError;
        return std::string("\"") + static_cast<char>(b) + "\"";
    }
    // The item is a word holding the image index of the string, and the string is read from there.
    case dsString: {
        std::int32_t w = 0;
        if (!readBytes(t, p, &w, 4)) return kError;
        bool ok = false;
        const std::string s = readString(t, w, ok);
        return ok ? QuotedString(s) : kError;
    }
    case dsReal: {
        double d = 0;
        if (!readReal(t, p, d)) return kError;
        return FormatRealAs(d, f.RealFormat, f.Digits);
    }
    // The Byte flag keeps hex output from padding to 8 digits and keeps decimal output unsigned.
    case dsByte: {
        std::uint8_t b = 0;
        if (!readBytes(t, p, &b, 1)) return kError;
        return FormatIntegerAs(b, f.Radix, true);
    }
    default: {
        std::int32_t w = 0;
        if (!readBytes(t, p, &w, 4)) return kError;
        // The unsigned cast makes hex, octal and binary show the two's complement; decimal turns
        // it back into a signed value.
        return FormatIntegerAs(static_cast<std::uint32_t>(w), f.Radix);
    }
    }
}

// {2,3} gives "(2,3)"; an empty list gives "()".
std::string joinIndices(const std::vector<std::int32_t>& ix)
{
    std::string s = "(";
    for (std::size_t k = 0; k < ix.size(); ++k) s += (k ? "," : "") + std::to_string(ix[k]);
    return s + ")";
}

// Advances an index tuple over the dimensions, the last index fastest; false
// when it returned to all zeros.
bool nextTuple(std::vector<std::int32_t>& ix, const std::vector<std::int32_t>& dims)
{
    // With dims {2,3}, (0,2) becomes (1,0), and (1,2) wraps to (0,0) and returns false. Empty dims
    // return false at once.
    for (std::size_t k = dims.size(); k-- > 0;) {
        if (++ix[k] < dims[k]) return true;
        ix[k] = 0;
    }
    return false;
}

// The odometer loops run their body once before advancing, so a zero or negative dimension must be
// caught beforehand.
bool hasNoElements(const std::vector<std::int32_t>& dims)
{
    for (std::int32_t d : dims)
        if (d <= 0) return true;
    return false;
}

// A char array shows its elements as characters.
TVarFormat elementFormat(const TVariableInfo& info, const TVarFormat& f)
{
    // Only the string display changes; any other display type chosen for a char array stays as it
    // is.
    TVarFormat e = f;
    if (info.VarType == vtChar && e.DisplayType == dsString) e.DisplayType = dsCharString;
    return e;
}

// ---- the forced array display
class ForcedArray {
public:
    // Shows the variable's memory in the shape the user gave (at most MaxDisplayDims dimensions,
    // negatives clamped to 0), ignoring the declared bounds. Items up to start are counted but not
    // written, so a later stretch can be shown.
    ForcedArray(const TVariableInfo& info, const TVarFormat& f, std::int32_t start)
        : info_(info), fmt_(elementFormat(info, f)), start_(start)
    {
        for (std::size_t k = 0; k < f.DisplayDims.size() && k < static_cast<std::size_t>(MaxDisplayDims); ++k)
            dims_.push_back(std::max<std::int32_t>(f.DisplayDims[k], 0));
    }

    // Recurses from depth 0 and writes nested parentheses: dims {2,2} give "((a,b),(c,d))".
    std::string text()
    {
        std::vector<std::int32_t> tuple;
        level(tuple);
        return out_;
    }

private:
    // sinceBreak_ counts the characters written since the last line break.
    void put(const std::string& s)
    {
        out_ += s;
        sinceBreak_ += s.size();
    }

    void level(std::vector<std::int32_t>& tuple)
    {
        const std::size_t depth = tuple.size();
        put("(");
        bool written = false;
        // k runs over the current dimension; deeper levels recurse until the last dimension, whose
        // entries are the items.
        for (std::int32_t k = 0; k < dims_[depth] && !stopped_; ++k) {
            tuple.push_back(k);
            if (depth + 1 < dims_.size()) {
                if (written) put(",");
                level(tuple);
                written = true;
            } else {
                // Items are numbered from 1, skipped ones included. Once the count passes
                // MaxWatchItems the loops end after that item, and no closing parentheses are
                // written from then on.
                if (++count_ > MaxWatchItems) stopped_ = true;
                // With start 10, items 11 and later are written.
                if (count_ > start_) {
                    if (written) put(",");
                    put(item(tuple));
                    written = true;
                    // The line break goes straight into out_ and resets the counter, so it never
                    // counts toward the 80 characters.
                    if (sinceBreak_ > 80) {
                        out_ += "\r\n";
                        sinceBreak_ = 0;
                    }
                }
            }
            tuple.pop_back();
        }
        if (!stopped_) put(")");
    }

    std::string item(const std::vector<std::int32_t>& tuple)
    {
        TVariableInfo e = info_;
        e.HasIndices = true;
        e.Indices = tuple;
        Place p;
        // Bounds are off because the display shape need not match the declared dimensions.
        if (placeOf(e, p, false) != vsValidAddress) return "?";
        const std::string t = itemText(targetOf(info_), p, fmt_);
        // An item that cannot be placed or read shows as "?".
        return t == "Access Error" ? "?" : t;
    }

    // Held by reference: the info passed in must outlive this object.
    const TVariableInfo& info_;
    TVarFormat fmt_;
    std::int64_t start_;
    std::vector<std::int32_t> dims_;
    std::string out_;
    std::size_t sinceBreak_ = 0;
    std::int64_t count_ = 0;
    bool stopped_ = false;
};

// ---- records

// The components of a user type, in order.
struct Component {
    std::string Name;
    // Type is a symbol type code; UserIndex names the nested user type when Type is kUserType.
    int Type = 0, UserIndex = -1;
};

std::vector<Component> componentsOf(const CodeMap* types, int typeIndex);

// The record display of a looked-up record variable.
class RecordDisplay {
public:
    explicit RecordDisplay(const TVariableInfo& info) : info_(info) {}

    // Trailing dots are dropped from the component path, whose type and offset are then resolved.
    // One record or element, a scalar component of it, or every element of a record array is
    // shown.
    std::string text()
    {
        static const std::string kInvalid = "Invalid Variable";
        std::string comp = info_.StructComp;
        while (!comp.empty() && comp.back() == '.') comp.pop_back();
        int type = kUserType, userIndex = info_.StructIndex;
        std::int32_t compOffset = 0;
        if (!comp.empty()) {
            // An unknown component or a missing code map makes the whole text "Invalid Variable".
            if (!info_.Types || !info_.Types->GetVariableType(info_.StructIndex, comp, type, userIndex)) return kInvalid;
            compOffset = info_.Types->GetVariableOffset(info_.StructIndex, comp);
            if (compOffset < 0) return kInvalid;
        }
        const std::string root = SplitWatchText(info_.VarText).Root;
        if (!inScope(info_)) return root + "=Out of Scope";
        std::int64_t frame = 0;
        if (!frameAddress(info_, frame)) return root + "=Access Error";
        const std::string path = comp.empty() ? std::string() : "." + comp;
        recSize_ = recordSize(info_.Types, info_.StructIndex);
        // Subscripts given, or no dimensions: a single record is shown.
        if (info_.HasIndices || info_.Dims.empty()) {
            std::int64_t base = 0;
            const std::string at = info_.HasIndices ? joinIndices(info_.Indices) : std::string();
            if ((info_.HasIndices && !withinBounds(info_)) ||
                !baseOf(frame, info_.HasIndices ? info_.Indices : std::vector<std::int32_t>{}, base))
                return root + at + "=Access Error";
            // A scalar component of one record is shown under the watch text itself, joined with
            // ": " rather than "=".
            if (type != kUserType) return trim(info_.VarText) + ": " + scalar(base + compOffset, type);
            members(root + at + path, base + compOffset, userIndex);
            return out_;
        }
        // A whole array of records: every element in odometer order.
        if (hasNoElements(info_.Dims)) return out_;
        std::vector<std::int32_t> tuple(info_.Dims.size(), 0);
        do {
            std::int64_t base = 0;
            const std::string name = root + joinIndices(tuple) + path;
            if (!baseOf(frame, tuple, base)) add(name + "=Access Error");
            else if (type != kUserType) add(name + "=" + scalar(base + compOffset, type));
            else members(name, base + compOffset, userIndex);
        } while (!stopped_ && nextTuple(tuple, info_.Dims));
        return out_;
    }

private:
    // The address of the record: in the frame, or an element of the array.
    bool baseOf(std::int64_t frame, const std::vector<std::int32_t>& ix, std::int64_t& base)
    {
        // Without subscripts the frame slot holds the record itself. Otherwise block words are
        // followed as in placeOf, but every step scales by the record size: with size 12 and ix
        // {1,2}, a is the frame word, then the word at a + 12, and base is a + 24.
        if (ix.empty()) {
            base = frame;
            return true;
        }
        std::int32_t w = 0;
        if (!readWord(targetOf(info_), frame, w)) return false;
        std::int64_t a = w;
        for (std::size_t k = 0; k + 1 < ix.size(); ++k) {
            if (!readWord(targetOf(info_), a + std::int64_t{ix[k]} * recSize_, w)) return false;
            a = w;
        }
        base = a + std::int64_t{ix.back()} * recSize_;
        return true;
    }

    // Entries are joined by ", ". After MaxWatchItems entries every later add is ignored, and
    // stopped_ ends the loops.
    void add(const std::string& s)
    {
        if (stopped_) return;
        if (!out_.empty()) out_ += ", ";
        out_ += s;
        if (++count_ >= MaxWatchItems) stopped_ = true;
    }

    std::string scalar(std::int64_t a, int type)
    {
        // A char component is shown as dsString, so its word is read as the image index of a
        // string.
        TVarFormat f = DefaultFormat(type == kChar ? dsString : type == kReal ? dsReal : dsInteger);
        return itemText(targetOf(info_), Place{a}, f);
    }

    // Offsets accumulate in component order: nested records add their record size, reals 8, and
    // all else 4. Components int, real and int sit at 0, 4 and 12. Nesting deeper than 64 levels
    // stops the walk.
    void members(const std::string& prefix, std::int64_t base, int typeIndex, int depth = 0)
    {
        if (depth > 64) return;
        std::int64_t offset = 0;
        for (const Component& c : componentsOf(info_.Types, typeIndex)) {
            if (stopped_) return;
            const std::string name = prefix + "." + c.Name;
            if (c.Type == kUserType) {
                members(name, base + offset, c.UserIndex, depth + 1);
                offset += recordSize(info_.Types, c.UserIndex);
            } else {
                add(name + "=" + scalar(base + offset, c.Type));
                offset += c.Type == kReal ? 8 : 4;
            }
        }
    }

    const TVariableInfo& info_;
    std::int64_t recSize_ = 0;
    std::string out_;
    int count_ = 0;
    bool stopped_ = false;
};

// The sub-items of a user type are consecutive, starting at SubItemIndices[typeIndex] and
// SubitemCount long. A type index outside UserMax or UserTypeIndex gives an empty list, and the
// walk stops at SubitemMax.
std::vector<Component> componentsOf(const CodeMap* map, int typeIndex)
{
    std::vector<Component> out;
    if (!map) return out;
    const CodeMap& types = *map;
    if (typeIndex < 0 || typeIndex >= compiler::UserMax || typeIndex >= types.UserTypeIndex) return out;
    const int first = types.SubItemIndices[static_cast<std::size_t>(typeIndex)];
    for (int k = 0; k < types.SubitemCount[static_cast<std::size_t>(typeIndex)]; ++k) {
        const int s = first + k;
        if (s < 0 || s >= compiler::SubitemMax) break;
        out.push_back({types.SubItemName[static_cast<std::size_t>(s)], types.SubItemType[static_cast<std::size_t>(s)],
                       types.SubUserIndex[static_cast<std::size_t>(s)]});
    }
    return out;
}

} // namespace

TI2LDataBlock& TWatchTarget::Store() const
{
    // Without a machine: an empty image that holds nothing (every read and
    // write is refused by its range checks).
    static TI2LDataBlock none;
    return Machine ? Machine->Store() : none;
}
TMemoryManager& TWatchTarget::Segments() const
{
    // Without a machine: an empty memory manager, whose segments all fail ValidSegment.
    static TMemoryManager none;
    return Machine ? Machine->Segments() : none;
}
std::array<std::int32_t, StaticNest> TWatchTarget::Display() const
{
    // Without a machine every frame base is 0.
    return Machine ? Machine->Display() : std::array<std::int32_t, StaticNest>{};
}
// Without a machine, strings are read in the MSB encoding.
bool TWatchTarget::MSBStrings() const { return Machine ? Machine->MSBStrings() : true; }

std::int32_t TWatchTarget::ProgramCounter() const { return Store().ProgCntr; }

bool TWatchTarget::CodeRangeHolds(std::int32_t BeginPC, std::int32_t EndPC, std::int64_t PC) const
{
    // BeginPC < P <= EndPC with P the counter counted from 1 at the code's
    // first byte: the first instruction belongs to the procedure, the one
    // after its last does not.
    const std::int64_t p = PC - Base() + 1;
    // With Base 1000 and PC 1004, p is 5, which holds for BeginPC 4 and EndPC 5 but not for
    // BeginPC 5.
    return BeginPC < p && p <= EndPC;
}
std::int32_t TWatchTarget::Base() const
{
    // A zero or negative base address is taken as 1, so p then equals PC.
    const std::int32_t base = Store().ProgData.BaseAddress;
    return base > 0 ? base : 1;
}

// A record takes its type from the component, and any code not named here, segments included,
// counts as an integer.
TVariableType VariableTypeOf(int SymType, int ComponentType)
{
    switch (SymType) {
    case kChar: return vtChar;
    case kReal: return vtReal;
    case kIntConst: return vtIntConst;
    case kRealConst: return vtRealConst;
    case kUserType:
        switch (ComponentType) {
        case kChar: return vtChar;
        case kInt: return vtInteger;
        case kReal: return vtReal;
        case kUserType: return vtUserType;
        default: return vtInteger;
        }
    default: return vtInteger;
    }
}

TDisplayType GetDisplayType(TVariableType Type, bool HasIndices)
{
    // A subscripted char is one character; an unsubscripted char variable is shown as a string.
    if (Type == vtChar) return HasIndices ? dsCharString : dsString;
    if (Type == vtReal) return dsReal;
    return dsInteger;
}

TVarFormat DefaultFormat(TDisplayType Type)
{
    TVarFormat f;
    f.DisplayType = Type;
    return f;
}

// "rec(i, f(2)).x" gives Root "rec", Subscripts "i" and " f(2)" (not trimmed), and Component "x".
// Commas count only at depth 1.
TParsedWatch SplitWatchText(const std::string& Text)
{
    TParsedWatch w;
    const std::size_t open = Text.find('(');
    // Without "(", find returns npos and the whole text becomes the name.
    w.Name = trim(Text.substr(0, open));
    const std::size_t dot = w.Name.find('.');
    w.Root = trim(w.Name.substr(0, dot));
    if (dot != std::string::npos) w.Component = trim(w.Name.substr(dot + 1));
    if (open == std::string::npos) return w;
    w.HasIndices = true;
    // The subscripts end at the ")" matching the "(" (or the text's end).
    int depth = 0;
    // The scan starts on the "(" itself, which raises depth to 1.
    std::size_t from = open + 1, p = open;
    for (; p < Text.size(); ++p) {
        const char c = Text[p];
        if (c == '(') ++depth;
        else if (c == ')' && --depth == 0) break;
        else if (c == ',' && depth == 1) {
            w.Subscripts.push_back(Text.substr(from, p - from));
            from = p + 1;
        }
    }
    // With no matching ")", the last subscript runs to the end of the text.
    w.Subscripts.push_back(Text.substr(from, std::min(p, Text.size()) - from));
    if (p < Text.size()) {
        std::string rest = trim(Text.substr(p + 1));
        if (!rest.empty() && rest[0] == '.') {
            rest = trim(rest.substr(1));
            w.Component = w.Component.empty() ? rest : w.Component + "." + rest;
        }
    }
    while (!w.Component.empty() && w.Component.back() == '.') w.Component.pop_back();
    return w;
}

// Each subscript is evaluated at the watch's file and line, so names inside it are looked up where
// the watch is.
void ParseVariableString(const TWatchTarget& Target, const std::string& Text, const std::string& File, std::int32_t Line,
                         TVariableInfo& Info)
{
    const TParsedWatch w = SplitWatchText(Text);
    Info.VarText = Text;
    Info.BaseName = w.Name;
    Info.StructComp = w.Component;
    Info.HasIndices = w.HasIndices;
    Info.Indices.clear();
    for (const std::string& s : w.Subscripts) Info.Indices.push_back(EvaluateExpression(Target, s, File, Line));
}

TLookupResult LookupVariable(const TWatchTarget& Target, const std::string& Text, const std::string& File,
                             std::int32_t Line, TVariableInfo& Info)
{
    // Info is reset first, so every early return leaves no fields from an earlier look-up.
    Info = TVariableInfo{};
    Info.Types = Target.Map;
    Info.Machine = Target.Machine;
    Info.VarText = Text;
    Info.WatchFile = File;
    Info.WatchLine = Line;
    const TParsedWatch w = SplitWatchText(Text);
    Info.BaseName = w.Name;
    if (w.Root.empty()) return lrNoIdent;
    if (!Target.Map) return lrNotFound;
    const CodeMap& Map = *Target.Map;
    const std::int32_t base = Target.Base();
    // A negative counter means the line maps to no code.
    const std::int32_t pc = Map.LineNumberToPC(File, Line, base);
    if (pc < 0) return lrNotFound;
    TSymbolItem si;
    TProcItem pi;
    // A type definition names no memory: it is not a variable.
    if (!Map.GetSymbolByName(pc, base, w.Root, si, pi) || si.IsTypeDef) return lrNotFound;
    Info.ProcName = pi.ProcName;
    Info.Filename = si.SourceInfo.Filename;
    Info.BeginPC = pi.BeginPC;
    Info.EndPC = pi.EndPC;
    Info.Level = si.Level;
    Info.Offset = si.Offset;
    Info.RealConst = si.RealConst;
    Info.DeclareLine = si.SourceInfo.Line;
    Info.SymType = si.SymType;
    Info.Dims.assign(si.Dims.begin(), si.Dims.end());
    Info.IsStruct = si.SymType == kUserType;
    Info.StructIndex = si.StructIndex;
    int compType = kUserType;
    if (Info.IsStruct) {
        int userIndex = si.StructIndex;
        Info.StructComp = w.Component;
        if (!w.Component.empty()) {
            // An unknown component sets compType 0, which VariableTypeOf turns into vtInteger.
            // Negative offsets and sizes become 0.
            if (!Map.GetVariableType(si.StructIndex, w.Component, compType, userIndex)) compType = 0;
            Info.StructOffset = std::max<std::int32_t>(Map.GetVariableOffset(si.StructIndex, w.Component), 0);
            Info.StructSize = std::max<std::int32_t>(Map.GetVariableSize(si.StructIndex, w.Component), 0);
        } else {
            Info.StructSize = recordSize(&Map, si.StructIndex);
        }
    }
    Info.VarType = VariableTypeOf(si.SymType, compType);
    // ParseVariableString sets StructComp from the text; the next line clears it again for
    // anything that is not a record.
    ParseVariableString(Target, Text, File, Line, Info);
    Info.StructComp = Info.IsStruct ? w.Component : std::string();
    // A subscripted record component counts as unsubscripted here, so a char component of a record
    // element shows as a string.
    TDisplayType shown = GetDisplayType(Info.VarType, Info.HasIndices && !(Info.IsStruct && !w.Component.empty()));
    // Two or more subscripts on a segment array address a single element, whose display follows
    // the segment's kind.
    if (isSegment(si.SymType) && Info.Indices.size() >= 2)
        shown = si.SymType == kByteSeg ? dsByte : (si.SymType == kRealSeg || si.SymType == kShortSeg) ? dsReal : dsInteger;
    Info.DefFormat = DefaultFormat(shown);
    return lrFound;
}

// A segment place has no image address, so it is an access error unless the caller asks for the
// segment.
int GetVariableAddress(const TVariableInfo& Info, std::int64_t& Address, std::int32_t* Segment)
{
    Place p;
    const int status = placeOf(Info, p);
    if (status != vsValidAddress) return status;
    if (p.Seg >= 0 && !Segment) return vsAccessError;
    Address = p.Addr;
    if (Segment) *Segment = p.Seg;
    return vsValidAddress;
}

// Lists the image ranges the value depends on: each block word read plus Size bytes at the item.
// Constants and segment items give false, and any empty or out-of-range range rejects all, leaving
// Ranges unchanged.
bool VariableBytes(const TVariableInfo& Info, std::int64_t Size, std::vector<TByteRange>& Ranges)
{
    Place p;
    std::vector<TByteRange> reads;
    if (Info.VarType == vtIntConst || Info.VarType == vtRealConst) return false;
    if (placeOf(Info, p, true, &reads) != vsValidAddress || p.Seg >= 0) return false;
    const TWatchTarget t = targetOf(Info);
    reads.push_back({p.Addr, p.Addr + Size});
    for (const TByteRange& r : reads)
        if (r.second <= r.first || !t.Store().RangeCheck(r.first, r.second - r.first)) return false;
    Ranges.insert(Ranges.end(), reads.begin(), reads.end());
    return true;
}

namespace {

std::int32_t roundedValue(double d)
{
    // Values outside the int32 rounding range, and NaN, on which both comparisons fail, give 0.
    // lround rounds halves away from zero: 2.5 gives 3.
    if (!(d > -2147483648.5 && d < 2147483647.5)) return 0;
    return static_cast<std::int32_t>(std::lround(d));
}

} // namespace

// The read follows DefFormat. A failed read leaves Value 0 yet still returns vsValidAddress.
int ReadIntegerValue(const TVariableInfo& Info, std::int32_t& Value)
{
    Value = 0;
    Place p;
    const int status = placeOf(Info, p);
    if (status != vsValidAddress) return status;
    // An integer constant keeps its value in Offset.
    if (Info.VarType == vtIntConst) Value = Info.Offset;
    else if (Info.VarType == vtRealConst) Value = roundedValue(Info.RealConst);
    else if (Info.DefFormat.DisplayType == dsReal) {
        double d = 0;
        if (readReal(targetOf(Info), p, d)) Value = roundedValue(d);
    } else if (Info.DefFormat.DisplayType == dsCharString || Info.DefFormat.DisplayType == dsByte) {
        std::uint8_t b = 0;
        if (readBytes(targetOf(Info), p, &b, 1)) Value = b;
    } else {
        std::int32_t w = 0;
        if (readBytes(targetOf(Info), p, &w, 4)) Value = w;
    }
    return vsValidAddress;
}

std::int32_t EvaluateExpression(const TWatchTarget& Target, const std::string& Text, const std::string& File,
                                std::int32_t Line)
{
    // A name that is not found counts as 0.
    return EvaluateIntExpression(Text, [&](const std::string& name) -> std::int32_t {
        TVariableInfo info;
        if (LookupVariable(Target, name, File, Line, info) != lrFound) return 0;
        if (info.VarType == vtIntConst) return info.Offset;
        if (info.VarType == vtRealConst) return roundedValue(info.RealConst);
        std::int32_t v = 0;
        ReadIntegerValue(info, v);
        return v;
    });
}

// Hex pads to 8 digits unless Byte: 255 gives "$000000FF", or "$FF" as a byte. Octal 8 gives "10
// (Oct)", binary 5 gives "%101", and decimal 0xFFFFFFFF gives "-1".
std::string FormatIntegerAs(std::uint32_t Value, TIntegerFormat Radix, bool Byte)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string s;
    switch (Radix) {
    case nrHex:
        do {
            s.insert(s.begin(), hex[Value & 15]);
            Value >>= 4;
        } while (Value != 0 || (!Byte && s.size() < 8));
        return "$" + s;
    case nrOctal:
        do {
            s.insert(s.begin(), static_cast<char>('0' + (Value & 7)));
            Value >>= 3;
        } while (Value != 0);
        return s + " (Oct)";
    case nrBinary:
        do {
            s.insert(s.begin(), static_cast<char>('0' + (Value & 1)));
            Value >>= 1;
        } while (Value != 0);
        return "%" + s;
    default: return Byte ? std::to_string(Value) : std::to_string(static_cast<std::int32_t>(Value));
    }
}

std::string QuotedString(const std::string& S)
{
    // The text is cut to MaxWatchString characters before the quotes are added.
    return "\"" + (S.size() > static_cast<std::size_t>(MaxWatchString) ? S.substr(0, MaxWatchString) : S) + "\"";
}

std::string FormatItem(const TWatchTarget& Target, std::int64_t Address, const TVarFormat& Format)
{
    return itemText(Target, Place{Address}, Format);
}

std::string GetWatchString(const TVariableInfo& Info, const TVarFormat& Format, std::int32_t /*Line*/,
                           std::int32_t TravStart)
{
    // Records, then constants, then forced arrays, then single items and whole arrays.
    if (Info.IsStruct) return RecordDisplay(Info).text();
    const std::string& name = Info.BaseName;
    if (Info.VarType == vtIntConst) return name + "=" + FormatIntegerAs(static_cast<std::uint32_t>(Info.Offset), Format.Radix);
    if (Info.VarType == vtRealConst) return name + "=" + FormatRealAs(Info.RealConst, Format.RealFormat, Format.Digits);
    if (Format.ForcedArray && !Format.DisplayDims.empty()) {
        if (!inScope(Info)) return name + "=Out of Scope";
        TVariableInfo whole = Info;
        whole.HasIndices = false;
        whole.Indices.clear();
        return name + "=" + ForcedArray(whole, Format, TravStart).text();
    }
    Place p;
    TVariableInfo whole = Info;
    whole.HasIndices = false;
    // For a subscripted watch the variable is first placed without subscripts, so scope and frame
    // errors appear under the plain name.
    const int status = placeOf(Info.HasIndices ? whole : Info, p);
    if (status == vsOutOfScope) return name + "=Out of Scope";
    if (status == vsAccessError) return name + "=Access Error";
    if (Info.HasIndices) {
        const std::string at = name + joinIndices(Info.Indices) + "=";
        // Then the element itself, with bounds checked; failures there carry the subscripts in the
        // name.
        if (placeOf(Info, p) != vsValidAddress) return at + "Access Error";
        return at + itemText(targetOf(Info), p, Format);
    }
    if (Info.Dims.empty()) return name + "=" + itemText(targetOf(Info), p, Format);
    // A whole array: every element, the last index fastest.
    std::string out;
    // Each element appears as "name(i,j)=value, ", the last one included, with at most
    // MaxWatchItems elements.
    if (hasNoElements(Info.Dims)) return out;
    const TVarFormat f = elementFormat(Info, Format);
    std::vector<std::int32_t> tuple(Info.Dims.size(), 0);
    int count = 0;
    do {
        TVariableInfo e = Info;
        e.HasIndices = true;
        e.Indices = tuple;
        out += name + joinIndices(tuple) + "=" + (placeOf(e, p) == vsValidAddress ? itemText(targetOf(Info), p, f) : "Access Error") + ", ";
    } while (++count < MaxWatchItems && nextTuple(tuple, Info.Dims));
    return out;
}

std::string GetStructStr(const TWatchTarget& Target, const std::string& Text, const std::string& File, std::int32_t Line)
{
    TVariableInfo info;
    // Only a record variable is accepted here; anything else, or a failed look-up, gives "Invalid
    // Variable".
    if (LookupVariable(Target, Text, File, Line, info) != lrFound || !info.IsStruct) return "Invalid Variable";
    return RecordDisplay(info).text();
}

} // namespace atov
