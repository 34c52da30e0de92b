#include "debugger/BreakConditions.h"

#include "debugger/Expressions.h"
#include "debugger/VariableLookup.h"

namespace atov {

bool EvaluateBreakCondition(const TWatchTarget& Target, const std::string& Condition, const std::string& File, std::int32_t Row,
                            std::string& Error)
{
    Error.clear();
    // Watches set at the cursor bind to the row + 1; the condition reads
    // names as they do.
    const std::int32_t line = Row + 1;
    std::string nameError;
    const std::int32_t v = EvaluateIntExpression(
        Condition,
        [&](const std::string& name) -> std::int32_t {
            TVariableInfo info;
            if (LookupVariable(Target, name, File, line, info) != lrFound) {
                if (nameError.empty()) nameError = "\"" + SplitWatchText(name).Root + "\" is not a variable here";
                return 0;
            }
            std::int64_t address = 0;
            std::int32_t segment = -1;
            const int status = GetVariableAddress(info, address, &segment);
            if (status != vsValidAddress) {
                if (nameError.empty())
                    nameError = "\"" + name + "\" " + (status == vsOutOfScope ? "is out of scope" : "cannot be read");
                return 0;
            }
            return EvaluateExpression(Target, name, File, line);
        },
        Error);
    if (Error.empty()) Error = nameError;
    return Error.empty() && v != 0;
}

} // namespace atov

namespace atov {

namespace {

// Nesting that a condition with its subscripts may reach and still be read
// once: deeper texts (far past anything written by hand) are read from
// their text, which keeps its limit across the nested subscripts.
constexpr int kParsedDepth = 100;

// A name of a parsed expression: its look-up in the condition's scope (made
// once; the subscripts are filled in on each evaluation) and its
// subscripts, parsed themselves where they can be.
struct BoundName;

struct BoundExpression {
    bool IsParsed = false; // else evaluated from the text
    TCompiledExpression Code;
    std::vector<BoundName> Names;
};

struct BoundName {
    std::string Text;
    bool Found = false;
    TVariableInfo Info;
    std::vector<BoundExpression> Subscripts;
};

// Reads Text's names in the scope; false where a part of it (a subscript
// too) cannot be parsed within the nesting left.
bool bind(BoundExpression& e, const TWatchTarget& t, const std::string& text, bool whole, const std::string& file,
          std::int32_t line, int depthLeft)
{
    e.IsParsed = e.Code.Compile(text, whole) && e.Code.Depth() <= depthLeft;
    if (!e.IsParsed) return false;
    for (const std::string& name : e.Code.Names()) {
        BoundName& n = e.Names.emplace_back();
        n.Text = name;
        n.Found = LookupVariable(t, name, file, line, n.Info) == lrFound;
        if (!n.Found) continue;
        const TParsedWatch w = SplitWatchText(name);
        for (const std::string& s : w.Subscripts) {
            // A subscript read from its text would nest differently: the
            // whole condition is then read from its text.
            if (!bind(n.Subscripts.emplace_back(), t, s, false, file, line, depthLeft - e.Code.Depth() - 1))
                return false;
        }
    }
    return true;
}

// The item a found name denotes now: its subscripts evaluated as the watch
// engine evaluates them (what cannot be read counts as 0).
std::int32_t subscriptValue(BoundExpression& e, const TWatchTarget& t, const std::string& file, std::int32_t line);

void fillIndices(BoundName& n, const TWatchTarget& t, const std::string& file, std::int32_t line)
{
    for (std::size_t k = 0; k < n.Subscripts.size() && k < n.Info.Indices.size(); ++k)
        n.Info.Indices[k] = subscriptValue(n.Subscripts[k], t, file, line);
}

std::int32_t subscriptValue(BoundExpression& e, const TWatchTarget& t, const std::string& file, std::int32_t line)
{
    std::int32_t v = 0;
    const bool sound = e.Code.Evaluate(
        [&](std::size_t i) -> std::int32_t {
            BoundName& n = e.Names[i];
            if (!n.Found) return 0;
            if (n.Info.VarType == vtIntConst) return n.Info.Offset;
            fillIndices(n, t, file, line);
            std::int32_t value = 0;
            ReadIntegerValue(n.Info, value);
            return value;
        },
        v);
    return sound ? v : 0;
}

} // namespace

struct TBreakConditions::Parsed {
    std::string Text, File;
    std::int32_t Row = 0;
    TRuntimeMachine* Machine = nullptr;
    const CodeMap* Map = nullptr;
    std::int32_t Base = 0;
    bool Bound = false; // Condition read for Machine, Map and Base
    BoundExpression Condition;
};

TBreakConditions::TBreakConditions() = default;
TBreakConditions::~TBreakConditions() = default;

void TBreakConditions::Clear()
{
    parsed_.clear();
    last_ = nullptr;
}

bool TBreakConditions::Evaluate(const TWatchTarget& Target, const std::string& Condition, const std::string& File,
                                std::int32_t Row, std::string& Error)
{
    const std::int32_t line = Row + 1; // as EvaluateBreakCondition reads names
    // A loop's breakpoint asks for the same condition pass after pass.
    if (!last_ || last_->Row != Row || last_->Text != Condition || last_->File != File) {
        std::unique_ptr<Parsed>& entry = parsed_[{Condition, File, Row}];
        if (!entry) {
            entry = std::make_unique<Parsed>();
            entry->Text = Condition;
            entry->File = File;
            entry->Row = Row;
        }
        last_ = entry.get();
    }
    Parsed* const p = last_;
    if (!p->Bound || p->Machine != Target.Machine || p->Map != Target.Map || p->Base != Target.Base()) {
        p->Bound = true;
        p->Machine = Target.Machine;
        p->Map = Target.Map;
        p->Base = Target.Base();
        p->Condition = BoundExpression{};
        if (!bind(p->Condition, Target, Condition, true, File, line, kParsedDepth)) p->Condition = BoundExpression{};
    }
    BoundExpression& e = p->Condition;
    if (!e.IsParsed) return EvaluateBreakCondition(Target, Condition, File, Row, Error);
    Error.clear();
    std::string nameError;
    std::int32_t v = 0;
    const bool sound = e.Code.Evaluate(
        [&](std::size_t i) -> std::int32_t {
            BoundName& n = e.Names[i];
            if (!n.Found) {
                if (nameError.empty()) nameError = "\"" + SplitWatchText(n.Text).Root + "\" is not a variable here";
                return 0;
            }
            fillIndices(n, Target, File, line);
            std::int32_t value = 0;
            const int status = ReadIntegerValue(n.Info, value);
            if (status != vsValidAddress) {
                if (nameError.empty())
                    nameError = "\"" + n.Text + "\" " + (status == vsOutOfScope ? "is out of scope" : "cannot be read");
                return 0;
            }
            return value;
        },
        v);
    if (!sound) Error = "division by zero";
    else Error = nameError;
    return Error.empty() && v != 0;
}

} // namespace atov
