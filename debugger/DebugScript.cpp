#include "debugger/DebugScript.h"

#include <charconv>
#include <sstream>

namespace atov {

namespace {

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
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out >= 1;
}

} // namespace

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
    Commands.clear();
    std::istringstream in(Script);
    std::string raw;
    int n = 0;
    auto fail = [&](const std::string& what) {
        Error = ScriptName + ":" + std::to_string(n) + ": " + what;
        Commands.clear();
        return false;
    };
    while (std::getline(in, raw)) {
        ++n;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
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
                std::string number = arg;
                const std::size_t colon = arg.rfind(':');
                if (colon != std::string::npos) {
                    c.File = arg.substr(0, colon);
                    number = arg.substr(colon + 1);
                    if (c.File.empty()) return fail("break needs a file name before \":\"");
                }
                if (!positive(number, c.Number)) return fail("break needs [FILE:]LINE with a line from 1");
            } else if (word == "delete") {
                c.Kind = TDebugCommandKind::Delete;
                if (!positive(arg, c.Number)) return fail("delete needs a breakpoint number from 1");
            } else {
                return fail("unknown command \"" + word + "\"");
            }
        }
        Commands.push_back(c);
    }
    return true;
}

} // namespace atov
