/*
 * Turns the text of a debug script into commands and carries them out on a debug session, writing
 * a report to a stream. ParseDebugScript reads the script line by line, trims it, skips blank and
 * "#" lines, splits off the first word and checks that word's argument. The first bad line clears
 * the whole command list, so a failed parse leaves nothing. RunDebugScript walks the commands in
 * order, acting on the session's breakpoints, the context's watch engine and its heap entries, and
 * returns at the first command it cannot carry out. After each command that moves the program it
 * reports what happened and where the program stands.
 */
#include "debugger/DebugScript.h"

#include "debugger/DebugInfoFile.h"
#include "debugger/DebugSession.h"
#include "debugger/DebugTexts.h"

#include <charconv>
#include <ostream>
#include <regex>
#include <sstream>

namespace atov {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so a CRLF line such as " run\r" becomes
// "run"; a line holding only these characters becomes empty.
std::string trim(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A positive decimal number, nothing else.
bool positive(const std::string& s, std::int32_t& out)
{
    // Nine digits at most keeps the value below 10^9, so from_chars into an int32 cannot overflow;
    // signs and spaces fail the digit loop, and "0" or "000" parse but fail the test against 1.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out >= 1;
}

// An image address: decimal, or "$" and hexadecimal digits; 0..2^31-1.
bool heapAddress(const std::string& s, std::int32_t& out)
{
    // "$1F" reads "1F" in base 16 as 31, and "$" alone leaves no digits and fails; the ptr test
    // rejects trailing text such as "12x", and the range test rejects a leading "-" or
    // "2147483648".
    const bool hex = !s.empty() && s[0] == '$';
    const std::string digits = hex ? s.substr(1) : s;
    if (digits.empty() || digits.size() > 10) return false;
    std::int64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v < 0 || v > 0x7FFFFFFF) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

// Covers run, the four steps and reset; RunDebugScript prints its after-move report only for
// these.
bool MovesProgram(TDebugCommandKind Kind)
{
    switch (Kind) {
    case TDebugCommandKind::Run:
    case TDebugCommandKind::Step:
    case TDebugCommandKind::Next:
    case TDebugCommandKind::StepI:
    case TDebugCommandKind::NextI:
    case TDebugCommandKind::Reset: return true;
    default: return false;
    }
}

bool ParseDebugScript(const std::string& Script, const std::string& ScriptName, std::vector<TDebugCommand>& Commands,
                      std::string& Error)
{
    // n counts every physical line, including skipped ones, so each message names the line the
    // user sees in the script.
    Commands.clear();
    std::istringstream in(Script);
    std::string raw;
    int n = 0;
    // Builds "NAME:N: what" from the current n and empties Commands, so a failed parse never
    // returns part of a list.
    auto fail = [&](const std::string& what) {
        Error = ScriptName + ":" + std::to_string(n) + ": " + what;
        Commands.clear();
        return false;
    };
    while (std::getline(in, raw)) {
        ++n;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // With no space or tab, the whole line is the word and arg stays empty.
        const std::size_t sp = line.find_first_of(" \t");
        const std::string word = line.substr(0, sp);
        const std::string arg = sp == std::string::npos ? std::string() : trim(line.substr(sp));
        TDebugCommand c;
        c.ScriptLine = n;
        static const struct {
            const char* name;
            TDebugCommandKind kind;
        } plain[] = {
            {"clear", TDebugCommandKind::Clear}, {"breaks", TDebugCommandKind::Breaks},
            {"run", TDebugCommandKind::Run},     {"step", TDebugCommandKind::Step},
            {"next", TDebugCommandKind::Next},   {"stepi", TDebugCommandKind::StepI},
            {"nexti", TDebugCommandKind::NextI}, {"reset", TDebugCommandKind::Reset},
        };
        // The eight commands that take no argument; any text after them, as in "run 5", is an
        // error.
        bool known = false;
        for (const auto& p : plain)
            if (word == p.name) {
                if (!arg.empty()) return fail("\"" + word + "\" takes no argument");
                c.Kind = p.kind;
                known = true;
            }
        if (!known) {
            if (word == "break") {
                c.Kind = TDebugCommandKind::Break;
                // [FILE:]LINE, then "after N" and "if EXPR", each optional.
                static const std::regex form(R"(^(.*?)(?:[ \t]+after[ \t]+([^ \t]+))?([ \t]+if(?:[ \t]+(.*))?)?$)");
                std::smatch m;
                // Everything after the lazy first group is optional, so the match succeeds on any
                // argument. For "a.x:12 after 3 if i > 2", where is "a.x:12", group 2 is "3" and
                // group 4 is "i > 2".
                std::regex_match(arg, m, form);
                const std::string where = m[1].str();
                if (m[2].matched && !positive(m[2].str(), c.HitLimit))
                    return fail("break needs a hit count from 1 after \"after\"");
                // "if" with nothing after it matches group 3 without group 4, so Text is empty and
                // the line is refused.
                if (m[3].matched) {
                    c.Text = trim(m[4].str());
                    if (c.Text.empty()) return fail("break needs an expression after \"if\"");
                }
                std::string number = where;
                const std::size_t colon = where.rfind(':');
                if (colon != std::string::npos) {
                    c.File = where.substr(0, colon);
                    number = where.substr(colon + 1);
                    if (c.File.empty()) return fail("break needs a file name before \":\"");
                }
                // Number stays 1-based here; RunDebugScript subtracts one when it adds the
                // breakpoint.
                if (!positive(number, c.Number)) return fail("break needs [FILE:]LINE with a line from 1");
            } else if (word == "delete") {
                c.Kind = TDebugCommandKind::Delete;
                if (!positive(arg, c.Number)) return fail("delete needs a breakpoint number from 1");
            } else if (word == "watch" || word == "watchpoint" || word == "eval") {
                c.Kind = word == "watch"        ? TDebugCommandKind::Watch
                         : word == "watchpoint" ? TDebugCommandKind::Watchpoint
                                                 : TDebugCommandKind::Eval;
                c.Text = arg;
                if (arg.empty()) return fail(word + (word == "eval" ? " needs an expression" : " needs a text"));
            } else if (word == "delwatch") {
                c.Kind = TDebugCommandKind::DelWatch;
                if (!positive(arg, c.Number)) return fail("delwatch needs a watch number from 1");
            } else if (word == "format") {
                c.Kind = TDebugCommandKind::Format;
                // The first word must be the watch number, and the remaining words are kept in
                // order; at least one of them is needed.
                std::istringstream words(arg);
                std::string number, w;
                words >> number;
                if (!positive(number, c.Number)) return fail("format needs a watch number from 1");
                while (words >> w) c.Words.push_back(w);
                if (c.Words.empty()) return fail("format needs the format's words after the number");
            } else if (word == "save") {
                c.Kind = TDebugCommandKind::Save;
                if (arg.empty()) return fail("save needs a file name");
                c.File = arg;
            } else if (word == "heap") {
                c.Kind = TDebugCommandKind::Heap;
                std::istringstream words(arg);
                // A fourth word, or a third word other than "indirect", is a usage error; the type
                // word is case-sensitive, and "String" is stored as dtChar.
                std::string address, type, indirect, extra;
                words >> address >> type >> indirect >> extra;
                const char* usage = "heap needs ADDRESS String|Integer|Real [indirect]";
                if (!heapAddress(address, c.Number) || !extra.empty() || (!indirect.empty() && indirect != "indirect"))
                    return fail(usage);
                if (type == "String") c.HeapType = dtChar;
                else if (type == "Integer") c.HeapType = dtInteger;
                else if (type == "Real") c.HeapType = dtReal;
                else return fail(usage);
                c.Indirect = !indirect.empty();
            } else {
                return fail("unknown command \"" + word + "\"");
            }
        }
        Commands.push_back(c);
    }
    return true;
}

namespace {

// The main source appears as "Main" or as an empty name; reports show the name the user gave it
// instead.
std::string shownFile(const std::string& mapName, const std::string& mainName)
{
    return mapName == "Main" || mapName.empty() ? mainName : mapName;
}

} // namespace

std::string DebugPositionReport(const TDebugSession& Session, const std::string& MainName)
{
    // SourceInfo.Line is 0-based, so the report adds one.
    const std::string where =
        shownFile(Session.SourceInfo.Filename, MainName) + ":" + std::to_string(Session.SourceInfo.Line + 1);
    if (Session.Finished()) return "finished at " + where;
    return "stopped at " + where + " PC " + PCText(Session.CurrentPC());
}

int RunDebugScript(const std::vector<TDebugCommand>& Commands, TDebugSession& Session, std::ostream& Report,
                   const TDebugScriptContext& Context)
{
    for (const TDebugCommand& c : Commands) {
        // Writes "SCRIPT:N: what" using this command's own script line and returns 64, which ends
        // the whole run, so no later command is carried out.
        auto fail = [&](const std::string& what) {
            Report << Context.ScriptName << ":" << c.ScriptLine << ": " << what << "\n";
            return 64;
        };
        switch (c.Kind) {
        case TDebugCommandKind::Break: {
            // A breakpoint with no file goes to "Main". A written file needs ResolveFile, and the
            // command fails when ResolveFile is absent or returns empty.
            const std::string file = c.File.empty() ? "Main" : (Context.ResolveFile ? Context.ResolveFile(c.File) : "");
            if (file.empty()) return fail(c.File + " is not a source of the program");
            // The row passed is 0-based. The breakpoint just added is taken to be the last item,
            // and the condition and hit limit are always set on it, even when they are empty or 0.
            Session.Breaks().AddAtRow(file, c.Number - 1);
            const int added = static_cast<int>(Session.Breaks().Count()) - 1;
            Session.Breaks().SetCondition(added, c.Text);
            Session.Breaks().SetHitLimit(added, c.HitLimit);
            break;
        }
        case TDebugCommandKind::Delete:
            // Numbers run from 1, so with three breakpoints "delete 4" fails and "delete 3"
            // removes index 2.
            if (static_cast<std::size_t>(c.Number) > Session.Breaks().Count())
                return fail("there is no breakpoint " + std::to_string(c.Number));
            Session.Breaks().DeleteBreakItem(c.Number - 1);
            break;
        case TDebugCommandKind::Clear: Session.Breaks().ClearBreaks(); break;
        case TDebugCommandKind::Breaks: {
            const auto& items = Session.Breaks().Items();
            for (std::size_t i = 0; i < items.size(); ++i) {
                // The grid's columns, with the line as typed (from 1).
                TBreakInfo shown = items[i];
                ++shown.Line;
                const TGridRow row = BreakGridRow(static_cast<int>(i), shown);
                for (std::size_t k = 0; k < row.size(); ++k) Report << (k ? "\t" : "") << row[k];
                Report << "\n";
            }
            break;
        }
        case TDebugCommandKind::Reset: {
            std::string error;
            if (!Session.Reset(error)) return fail(error.empty() ? "cannot reset" : error);
            break;
        }
        case TDebugCommandKind::Save: {
            // When the context has no watch list or no heap, empty arrays are written instead, so
            // the file still holds the breakpoints.
            static const WatchArray noWatches;
            static const HeapInfoArray noHeap;
            std::string error;
            if (!SaveXMLDebugInfo(c.File, Context.WatchList ? *Context.WatchList : noWatches, Session.Breaks().Items(),
                                  Context.Heap ? *Context.Heap : noHeap, error)) {
                // The message goes out through fail, but the command returns 73 rather than 64.
                fail("cannot write " + c.File + ": " + error);
                return 73;
            }
            break;
        }
        case TDebugCommandKind::Heap: {
            if (!Context.Heap) return fail("heap entries are not available");
            THeapInfo h;
            h.Address = c.Number;
            h.DataType = c.HeapType;
            h.Indirect = c.Indirect;
            Context.Heap->push_back(h);
            const int i = static_cast<int>(Context.Heap->size()) - 1;
            // The row is numbered from 1 (i + 1), and its column 5, the value, is filled from
            // HeapValue when the context has one.
            TGridRow row = HeapGridRow(*Context.Heap, i + 1, nullptr, false);
            row[5] = Context.HeapValue ? Context.HeapValue(*Context.Heap, i) : "Inaccessible";
            for (std::size_t k = 0; k < row.size(); ++k) Report << (k ? "\t" : "") << row[k];
            Report << "\n";
            break;
        }
        case TDebugCommandKind::Run: Session.Run(); break;
        case TDebugCommandKind::Step: Session.StepInto(); break;
        case TDebugCommandKind::Next: Session.StepOver(); break;
        case TDebugCommandKind::StepI: Session.I2LStepInto(); break;
        case TDebugCommandKind::NextI: Session.I2LStepOver(); break;
        case TDebugCommandKind::Watch:
        case TDebugCommandKind::Watchpoint:
        case TDebugCommandKind::Format:
        case TDebugCommandKind::DelWatch:
        case TDebugCommandKind::Eval: {
            TScriptWatches* w = Context.Watches;
            if (!w) return fail("watches are not available");
            // Watches bind to the execution point's 0-based row plus one, the way "Set Watch At
            // Cursor" binds them.
            const std::int32_t line = Session.SourceInfo.Line + 1;
            const std::string& file = Session.SourceInfo.Filename.empty() ? std::string("Main") : Session.SourceInfo.Filename;
            if (c.Kind == TDebugCommandKind::Watch) {
                Report << w->Line(w->Add(c.Text, file, line)) << "\n";
            } else if (c.Kind == TDebugCommandKind::Watchpoint) {
                std::string error;
                const int n = w->Watchpoint(c.Text, file, line, error);
                if (n == 0) return fail("watchpoint: " + error);
                Report << w->Line(n) << "\n";
            } else if (c.Kind == TDebugCommandKind::Eval) {
                Report << w->Evaluate(c.Text, file, line) << "\n";
            } else {
                // Format and DelWatch share this bound; parsing has already refused numbers below
                // 1.
                if (static_cast<std::size_t>(c.Number) > w->Count())
                    return fail("there is no watch " + std::to_string(c.Number));
                if (c.Kind == TDebugCommandKind::DelWatch) {
                    w->Delete(c.Number);
                } else {
                    std::string error;
                    if (!w->Format(c.Number, c.Words, error)) return fail(error);
                    Report << w->Line(c.Number) << "\n";
                }
            }
            break;
        }
        }
        // The report order is: condition errors, data-break hits, the ended-program notice, the
        // runtime error, the position, then every watch's line.
        if (MovesProgram(c.Kind)) {
            for (const TConditionError& e : Session.ConditionErrors())
                Report << Context.ScriptName << ":" << c.ScriptLine << ": breakpoint condition at "
                       << shownFile(e.Break.Filename, Context.MainName) << ":" << e.Break.Line + 1 << ": " << e.Error
                       << "\n";
            // Watch is 0-based and printed from 1, so it matches the numbers that watch commands
            // take.
            for (const TDataBreakHit& h : Session.DataBreakHits())
                Report << "watchpoint " << h.Watch + 1 << " " << h.Text << " changed at "
                       << shownFile(h.At.Filename, Context.MainName) << ":" << h.At.Line + 1 << ": " << h.OldValue
                       << " -> " << h.NewValue << "\n";
            // A non-empty notice means the command found the program already ended and did not run
            // it.
            if (!Session.Notice().empty())
                Report << Context.ScriptName << ":" << c.ScriptLine << ": the program has ended (reset starts it again)\n";
            if (!Session.LastError().empty()) {
                const TSourceInfo& at = Session.LastErrorPosition();
                Report << shownFile(at.Filename, Context.MainName) << ":" << at.Line + 1 << ":" << at.Column + 1
                       << ": runtime error";
                // The error number is printed only when it is positive; line and column are both
                // shown from 1.
                if (Session.LastErrorNumber() > 0) Report << " " << Session.LastErrorNumber();
                Report << ": " << Session.LastError() << "\n";
            }
            Report << DebugPositionReport(Session, Context.MainName) << "\n";
            if (Context.Watches)
                for (std::size_t k = 1; k <= Context.Watches->Count(); ++k)
                    Report << Context.Watches->Line(static_cast<int>(k)) << "\n";
        }
    }
    // Flushing makes the whole report reach the stream before 0 is returned.
    Report.flush();
    return 0;
}

} // namespace atov
