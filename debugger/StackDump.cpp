/*
 * Turns a compile's code map into the stack dump's entries and rows and into the PC/line number
 * list with its copy text. BuildStackDump finds each absolute address's line and column through
 * PCToSourceData and its procedure through InnermostProcedure, which works on program-relative
 * addresses, so Base is subtracted first. The row functions only format entries that are already
 * built.
 */
#include "debugger/StackDump.h"

#include "compiler/CodeMap.h"
#include "debugger/DebugTexts.h"

namespace atov {

std::string FileWithoutFolder(const std::string& Path)
{
    const std::size_t slash = Path.find_last_of("/\\");
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool InnermostProcedure(const CodeMap& Map, std::int32_t RelativeAddress, std::string& Filename, std::string& ProcName)
{
    const TSymbolDump& dump = Map.Dump;
    if (dump.empty()) return false;
    // The main program comes last and spans everything.
    const TProcItem* best = &dump.back();
    // Widths are computed in 64 bits, so EndPC - BeginPC cannot overflow 32 bits.
    std::int64_t width = static_cast<std::int64_t>(best->EndPC) - best->BeginPC;
    for (std::size_t k = 0; k + 1 < dump.size(); ++k) {
        const TProcItem& p = dump[k];
        const std::int64_t w = static_cast<std::int64_t>(p.EndPC) - p.BeginPC;
        if (p.BeginPC <= RelativeAddress && RelativeAddress <= p.EndPC && w < width) {
            best = &p;
            width = w;
        }
    }
    Filename = best->SourceInfo.Filename;
    ProcName = best->ProcName;
    return true;
}

std::vector<TStackEntry> BuildStackDump(const CodeMap& Map, const std::vector<std::int32_t>& Addresses, std::int32_t Base)
{
    std::vector<TStackEntry> out;
    out.reserve(Addresses.size());
    for (std::int32_t a : Addresses) {
        TStackEntry e;
        e.Address = a;
        TPCInfo info;
        // Without a map entry for the address, Line and Column stay 0.
        if (Map.PCToSourceData(a, Base, info)) {
            e.Line = info.Info.Line;
            e.Column = info.Info.Column;
        }
        // The result is ignored: with an empty dump, Filename and ProcName stay empty.
        InnermostProcedure(Map, a - Base, e.Filename, e.ProcName);
        out.push_back(std::move(e));
    }
    return out;
}

TGridRow StackDumpHeader() { return {"#", "File", "Procedure", "PC", "Line"}; }

TGridRow StackDumpRow(int Index, const TStackEntry& Entry)
{
    return {std::to_string(Index), FileWithoutFolder(Entry.Filename), Entry.ProcName,
            UpperHex(static_cast<std::uint32_t>(Entry.Address), 8), std::to_string(Entry.Line)};
}

std::string StackCountText(std::size_t Count) { return "Stack Entries Count: " + std::to_string(Count); }

TGridRow LineNumberHeader() { return {"#", "File", "Line Number", "PC - Hex", "PC - Decimal"}; }

std::vector<TLineNumberRow> LineNumberRows(const CodeMap& Map, std::int32_t Base)
{
    std::vector<TLineNumberRow> rows;
    for (const TSourceItem& s : Map.SourceArray) {
        // j restarts for each source, so the "#" column counts from 1 within each source.
        std::size_t j = 0;
        for (const TPCInfo& p : s.PCArray) {
            TLineNumberRow r;
            r.Where = p.Info;
            const std::int64_t pc = static_cast<std::int64_t>(Base) + p.PC;
            // An entry without its own filename takes the filename of its source.
            const std::string file = p.Info.Filename.empty() ? s.Info.Filename : p.Info.Filename;
            r.Where.Filename = file;
            r.Cells = {std::to_string(++j), FileWithoutFolder(file), std::to_string(p.Info.Line),
                       UpperHex(static_cast<std::uint32_t>(pc), 4), std::to_string(pc)};
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

std::string LineNumberCopyText(const std::vector<TLineNumberRow>& Rows)
{
    std::string out;
    for (const TLineNumberRow& r : Rows) {
        for (std::size_t i = 0; i < r.Cells.size(); ++i) {
            if (i) out += '\t';
            out += r.Cells[i];
        }
        out += "\r\n";
    }
    return out;
}

} // namespace atov
