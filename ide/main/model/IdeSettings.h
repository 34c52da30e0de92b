#pragma once
// The IDE's settings ("TOVIDE32.ini"): defaults, limits, the library list
// and the small history lists kept in the same file.
#include "compiler/Compiler.h"
#include "language/SyntaxColors.h"
#include "platform/Ini.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace atov::ide {

using atov::IniFile;

// the compiler's library entry kinds
using atov::TLibType;
using atov::ltFile;
using atov::ltPath;

struct TLibEntry {
    std::string Path;
    bool Enabled = true;
    TLibType LibType = ltFile;
};

constexpr int WarningCount = 15;
// The compiler's warning texts, for the configuration and for tests.
extern const std::array<const char*, WarningCount> WarningTexts;

// Editor appearance ("Screen" keys). Colours are 0x00BBGGRR.
struct TEditorDefaults {
    std::uint32_t FontColor = 0;
    std::uint32_t ScreenColor = 0xFFFFFF;
    std::uint32_t HiLiteColor = 0x800000;
    std::uint32_t ControlColor = 255;
    std::uint32_t ShadowColor = 230u | (240u << 8) | (250u << 16);
    std::uint32_t NonDeleteColor = 0;
    int FontSize = 9;
    std::string FontName = "FixedSys";
    int FontStyle = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
    int CursorWidth = 3;
    bool ShadowLine = true;
    int SpacesPerTab = 8;
    // Colours by token, and compiling the main text while it is edited.
    bool SyntaxColouring = true;
    bool CheckWhileTyping = true;
    // With the standard keys, typing undoes by word (the classic keys: by key).
    bool UndoByWord = true;
    language::SyntaxColors SyntaxColors = language::DefaultSyntaxColors();
};

struct IdeSettings {
    std::string EditorPath;
    int MaxErrors = 4;
    bool AutoIntrinsics = true;
    bool PrototypeIntrinsics = true;
    std::array<bool, WarningCount> Warnings = DefaultWarnings();
    // The main window's size and place; 0 (and -1) when not stored yet: the
    // window then takes a size that shows the console at scale 1.
    int FormWidth = 0;
    int FormHeight = 0;
    int FormLeft = -1;
    int FormTop = -1;
    // Editor keys: false "Classic" (the control-key set), true "Standard".
    bool StandardKeys = false;
    TEditorDefaults Editor;
    int HintFontSize = 9;
    std::vector<TLibEntry> Library;

    // Limits of what is read back from the file.
    static constexpr int MinFontSize = 1, MaxFontSize = 200;
    static constexpr int MinHintSize = 7, MaxHintSize = 100;
    // The rows of "Runtime Parameters" (section "CommandLine", hex-encoded).
    static constexpr int RunArgCount = 10;

    static std::array<bool, WarningCount> DefaultWarnings();
    static int ClampMaxErrors(long long n) { return n < 1 ? 1 : (n > 1000 ? 1000 : static_cast<int>(n)); }
    bool IsWarningEnabled(int n) const;

    // GetUserDefaults: everything, the window size included.
    void load(const IniFile& ini);
    // SaveUserDefaults: everything the configuration edits (not the window size).
    void save(IniFile& ini) const;
    void saveFormSize(IniFile& ini) const;
    void saveKeyMapping(IniFile& ini) const;
    static void LoadEditorDefaults(const IniFile& ini, TEditorDefaults& e, int& hintSize);
    void LoadLibraryFiles(const IniFile& ini);
    void SaveLibraryFiles(IniFile& ini) const;
    // Always RunArgCount rows; a row that does not decode is empty.
    static std::vector<std::string> LoadRunArgs(const IniFile& ini);
    static void SaveRunArgs(IniFile& ini, const std::vector<std::string>& rows);
};

// Text histories (search texts, search paths, expressions): a new text goes
// on top and the list is cut to `limit`; a text already listed is exchanged
// with the first entry.
void AddToHistory(std::vector<std::string>& list, const std::string& text, std::size_t limit = 30);

// The file histories under "Reopen" menus (sections "FileHistory" and
// "IncludeHistory", keys "Path"+i, most recent first).
class TReopenList {
public:
    std::string INISection;
    std::size_t Limit = 5;
    bool MustExist = true;

    const std::vector<std::string>& paths() const { return paths_; }
    // Returns false when nothing changed (a path that does not exist).
    bool AddMenuItem(const std::string& path);
    void LoadSubMenu(const IniFile& ini);
    void SaveSubMenu(IniFile& ini) const;
    // "&1 name" with "&" in the name doubled.
    std::string caption(std::size_t index) const;

private:
    std::vector<std::string> paths_;
};

} // namespace atov::ide
