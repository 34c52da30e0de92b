#pragma once
// The place of the editor's macro language in a source editor. The command
// line's 32 slots and their persistence live here; running macros, the scoop
// register and the expression evaluator are filled in by a TMacroHost
// subclass (the macro decoder). The default host keeps the slots and does
// nothing else, so every entry point already has its place.
#include "ide/editor/EditEngine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace atov {

class IniFile;

class TMacroHost {
public:
    static constexpr int kSlots = 32;
    static constexpr int kRegisterSize = 100000;

    TMacroHost() = default;
    virtual ~TMacroHost() = default;

    // The views the macros edit: the text view and the command line's view.
    void Attach(TEditEngine* editor, TEditEngine* cmdEditor)
    {
        Editor = editor;
        CmdEditor = cmdEditor;
        Attached();
    }

    std::function<void(const std::string&)> OnStatusUpdate;     // status text panel
    std::function<void(const std::string&)> OnExpressionOutput; // expression panel
    std::function<void()> OnChange;                             // search case/direction, scoop
    std::function<void()> OnSave;                               // a macro asked to save the file

    // ---- command line slots
    std::array<std::string, kSlots> CmdArray{};
    int CmdArrayInx = 0;
    // Stores the command line's text in the current slot.
    void StoreCommandLine();
    // Moves to another slot (wrapping) and shows it in the command line.
    void NextSlot();
    void PreviousSlot();
    void ShowSlot();

    // Section "CurrentMacros": "Macro0".."Macro31" (hex-encoded) and "CurrentInx".
    void LoadSlots(const IniFile& ini);
    void SaveSlots(IniFile& ini);

    // ---- entry points (defaults do nothing)
    virtual void Run(const std::string& commandLine) { (void)commandLine; }
    // Key-press codes the decoder takes as immediate commands; true when taken.
    virtual bool ImmediateKey(std::uint8_t code, bool shift)
    {
        (void)code;
        (void)shift;
        return false;
    }
    // A character typed into the text view; true when a waiting macro took it.
    virtual bool KeyTyped(std::uint8_t code)
    {
        (void)code;
        return false;
    }
    virtual void Break() { BreakFlag = true; }
    virtual void KeyNotice() { BreakFlag = false; }
    virtual void InsertRegister() {}            // F5
    virtual void ClearRegister() {}             // F8
    virtual void DropMarker() {}                // F9
    virtual void ReturnToMarker() {}            // F10
    virtual void RegisterFromClipboard() {}     // Ctrl+F1 ("Pasted")
    virtual void RegisterToClipboard() {}       // Ctrl+F2 ("Copied")
    // A caret sweep of the text view (see TEditEngine::OnScoopEvent).
    virtual void ScoopNotice(TScoopCommand command, TPoint from, TPoint to)
    {
        (void)command;
        (void)from;
        (void)to;
    }

    // ---- what the status bar shows
    virtual bool ScoopOn() const { return false; }
    virtual int RegisterLength() const { return 0; }
    bool FwdSearch = true;
    bool CaseSensitive = false;
    bool BreakFlag = false;
    void ToggleCase();
    void ToggleDirection();
    // A macro is on the call stack (its editor must not go away).
    virtual bool Running() const { return false; }
    virtual bool WaitingForKey() const { return false; }

protected:
    virtual void Attached() {}
    TEditEngine* Editor = nullptr;
    TEditEngine* CmdEditor = nullptr;
};

// The twelve status panel texts of a source editor.
struct TStatusPanels {
    std::string Status, Expression, Cmd, Scoop, ScoopSize, SearchCase, SearchDirection, Overwrite, Line, Column,
        Modified, CharHex;
};
TStatusPanels MakeStatusPanels(const TEditEngine& editor, const TMacroHost& macros, const std::string& status,
                               const std::string& expression);

// 100000 -> "100,000".
std::string WithThousands(long long n);

} // namespace atov
