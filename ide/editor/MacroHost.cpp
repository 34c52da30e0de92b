/*
 * Keeps the macro command line's 32 text slots, moves between them, and saves them to or loads
 * them from an ini section. It also flips the search case and direction and builds the status bar
 * texts. The command line editor shows one slot at a time, so its text is copied back into
 * CmdArray before any slot change or save. OnChange lets the window refresh its panels after each
 * visible change.
 */
#include "ide/editor/MacroHost.h"

#include "platform/Ini.h"

#include <cstdio>

namespace atov {

void TMacroHost::StoreCommandLine()
{
    if (CmdEditor)
        CmdArray[static_cast<std::size_t>(CmdArrayInx)] = CmdEditor->GetText();
}

void TMacroHost::ShowSlot()
{
    if (CmdEditor) {
        CmdEditor->ClearBuffer();
        CmdEditor->InsertString(CmdArray[static_cast<std::size_t>(CmdArrayInx)]);
        CmdEditor->ClearUndo(); // Undo in the command line never brings back another slot
        CmdEditor->IsModified = false;
    }
    if (OnChange)
        OnChange();
}

void TMacroHost::NextSlot()
{
    // Copied back first, or edits made in the command line would be lost on leaving the slot.
    StoreCommandLine();
    CmdArrayInx = (CmdArrayInx + 1) % kSlots;
    ShowSlot();
}

void TMacroHost::PreviousSlot()
{
    StoreCommandLine();
    // Adding kSlots before the modulo keeps the result non-negative: from slot 0 this gives (0 +
    // 32 - 1) % 32 = 31.
    CmdArrayInx = (CmdArrayInx + kSlots - 1) % kSlots;
    ShowSlot();
}

void TMacroHost::LoadSlots(const IniFile& ini)
{
    for (int i = 0; i < kSlots; ++i)
        CmdArray[static_cast<std::size_t>(i)] = ini.readEncoded("CurrentMacros", "Macro" + std::to_string(i));
    long long inx = ini.readInteger("CurrentMacros", "CurrentInx", 0);
    // A missing or out-of-range index leaves CmdArrayInx as it was.
    if (inx >= 0 && inx < kSlots)
        CmdArrayInx = static_cast<int>(inx);
    ShowSlot();
}

void TMacroHost::SaveSlots(IniFile& ini)
{
    StoreCommandLine();
    for (int i = 0; i < kSlots; ++i)
        ini.writeEncoded("CurrentMacros", "Macro" + std::to_string(i), CmdArray[static_cast<std::size_t>(i)]);
    ini.writeInteger("CurrentMacros", "CurrentInx", CmdArrayInx);
}

void TMacroHost::ToggleCase()
{
    CaseSensitive = !CaseSensitive;
    // IgnoreCase is kept as the inverse of CaseSensitive.
    if (Editor)
        Editor->Searcher.IgnoreCase = !CaseSensitive;
    if (OnChange)
        OnChange();
}

void TMacroHost::ToggleDirection()
{
    FwdSearch = !FwdSearch;
    if (OnChange)
        OnChange();
}

std::string WithThousands(long long n)
{
    // Digits are taken from the right, with a comma before every third one: 1234567 gives
    // "1,234,567".
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (count && count % 3 == 0)
            out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++count;
    }
    return n < 0 ? "-" + out : out;
}

TStatusPanels MakeStatusPanels(const TEditEngine& editor, const TMacroHost& macros, const std::string& status,
                               const std::string& expression)
{
    TStatusPanels p;
    p.Status = status;
    p.Expression = expression;
    p.Cmd = "Cmd: " + std::to_string(macros.CmdArrayInx);
    p.Scoop = std::string("Scoop: ") + (macros.ScoopOn() ? "On" : "Off");
    // Shows the register's free room, 100000 minus the characters held.
    p.ScoopSize = WithThousands(TMacroHost::kRegisterSize - macros.RegisterLength());
    p.SearchCase = macros.CaseSensitive ? "S=s" : "S#s";
    p.SearchDirection = macros.FwdSearch ? "=>" : "<=";
    p.Overwrite = editor.Overwrite ? "Ovr" : "Ins";
    TPoint pos = editor.Position();
    p.Line = "Ln:" + std::to_string(pos.Y);
    p.Column = "Col:" + std::to_string(pos.X);
    p.Modified = editor.IsModified ? "Mod" : "";
    // Shows the character just before the caret, for example "$41" for 'A'; at column 0 there is
    // none, so "-".
    if (pos.X > 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "$%02X",
                      static_cast<unsigned char>(editor.Buffer().Line(pos.Y)[static_cast<std::size_t>(pos.X - 1)]));
        p.CharHex = hex;
    } else {
        p.CharHex = "-";
    }
    return p;
}

} // namespace atov
