/*
 * Holds the IDE's settings and moves them to and from an IniFile, checking each value read back so
 * that a bad or hand-edited entry falls back to its default or is clamped into range. load reads
 * everything, including the window's size and place. save writes what the configuration edits,
 * while saveFormSize and saveKeyMapping write their own keys. The library list and the run
 * arguments have their own load/save pairs, and AddToHistory and TReopenList keep the short
 * most-recent-first lists stored in the same file.
 */
#include "ide/main/model/IdeSettings.h"

#include "ide/main/model/IdeMessages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace atov::ide {

// Index i holds the text of warning i+1, the same numbering that IsWarningEnabled and the
// "Message"+i keys use.
const std::array<const char*, WarningCount> WarningTexts = {
    "Local Name Same As More-Global Name ",
    "Rounding Errors Make Equality Unlikely ",
    "Control Character ",
    "Use \"other\" Instead Of \"else\" ",
    "Commas Missing In \"define\" ",
    "Unknown Warning",
    "Doubled Unary Operator: ++, --, Or ~~ ",
    "Declared But Not Used ",
    "\"addr\" Of \"for\" Loop Control Variable ",
    "Value Assigned But Never Used ",
    "\"eproc\" & \"ext\" Not Supported In This Version.",
    "Possible Type Mismatch",
    "Unused Symbol in include File/library",
    "Constant Defined But Never Used ",
    "Unused Public Procedure/Function",
};

std::array<bool, WarningCount> IdeSettings::DefaultWarnings()
{
    std::array<bool, WarningCount> w{};
    w.fill(true);
    // Every warning starts enabled except warning 1 (index 0).
    w[0] = false;
    return w;
}

bool IdeSettings::IsWarningEnabled(int n) const
{
    // Numbers outside 1..WarningCount have no switch and are always shown; warning 3, for example,
    // reads Warnings[2].
    if (n < 1 || n > WarningCount)
        return true;
    return Warnings[static_cast<std::size_t>(n - 1)];
}

// A colour outside 0..0xFFFFFF gives its default.
static std::uint32_t readColor(const IniFile& ini, const char* key, std::uint32_t def)
{
    const long long v = ini.readInteger("Screen", key, static_cast<long long>(def));
    // A negative value or one above 0xFFFFFF (more than 24 bits) gives the default rather than
    // being masked, so a stray high byte cannot turn into another colour.
    return v < 0 || v > 0xFFFFFF ? def : static_cast<std::uint32_t>(v);
}

static int readClamped(const IniFile& ini, const char* section, const char* key, int def, int lo, int hi)
{
    // The clamp is done on the 64-bit value before narrowing, so a huge stored number becomes `hi`
    // rather than wrapping.
    return static_cast<int>(std::clamp<long long>(ini.readInteger(section, key, def), lo, hi));
}

void IdeSettings::LoadEditorDefaults(const IniFile& ini, TEditorDefaults& e, int& hintSize)
{
    TEditorDefaults d;
    e.FontColor = readColor(ini, "FontColor", d.FontColor);
    e.ScreenColor = readColor(ini, "ScreenColor", d.ScreenColor);
    e.HiLiteColor = readColor(ini, "HiLiteColor", d.HiLiteColor);
    e.ControlColor = readColor(ini, "ControlColor", d.ControlColor);
    e.ShadowColor = readColor(ini, "ShadowColor", d.ShadowColor);
    e.NonDeleteColor = readColor(ini, "NonDeleteColor", d.NonDeleteColor);
    e.FontSize = readClamped(ini, "Screen", "FontSize", d.FontSize, MinFontSize, MaxFontSize);
    e.FontName = ini.readString("Screen", "FontName", d.FontName);
    // Only the four style bits (bold, italic, underline, strike-out) are kept.
    e.FontStyle = static_cast<int>(ini.readInteger("Screen", "FontStyle", d.FontStyle) & 15);
    e.CursorWidth = readClamped(ini, "Screen", "CursorWidth", d.CursorWidth, 1, 100);
    e.ShadowLine = ini.readBool("Screen", "ShadowLine", d.ShadowLine);
    e.SpacesPerTab = readClamped(ini, "Screen", "SpacesPerTab", d.SpacesPerTab, 1, 100);
    e.SyntaxColouring = ini.readBool("Screen", "SyntaxColouring", d.SyntaxColouring);
    e.CheckWhileTyping = ini.readBool("Screen", "CheckWhileTyping", d.CheckWhileTyping);
    e.UndoByWord = ini.readBool("Screen", "UndoByWord", d.UndoByWord);
    // One colour key per token class, named by SyntaxColorKey, each with its own default from
    // TEditorDefaults.
    for (int k = 0; k < language::TokenClassCount; ++k)
        e.SyntaxColors[static_cast<std::size_t>(k)] = readColor(
            ini, language::SyntaxColorKey(static_cast<language::TokenClass>(k)).c_str(), d.SyntaxColors[static_cast<std::size_t>(k)]);
    hintSize = readClamped(ini, "Hinter", "FontSize", 9, MinHintSize, MaxHintSize);
}

void IdeSettings::load(const IniFile& ini)
{
    EditorPath = ini.readString("Path", "EditorPath", "");
    MaxErrors = ClampMaxErrors(ini.readInteger("General", "MaxErrors", 4));
    AutoIntrinsics = ini.readBool("General", "AutoIntrinsics", true);
    PrototypeIntrinsics = ini.readBool("General", "PrototypeIntrinsics", true);
    // Starting from the defaults means a missing "MessageN" key keeps that warning's default
    // instead of turning it off.
    Warnings = DefaultWarnings();
    for (int i = 0; i < WarningCount; ++i) {
        auto& w = Warnings[static_cast<std::size_t>(i)];
        w = ini.readBool("WarnMessage", "Message" + std::to_string(i), w);
    }
    auto sizeKey = [&](const char* key, int def) {
        long long v = ini.readInteger("Form", key, def);
        // Values beyond ±100000 are taken as garbage and give the default. Width and height are
        // then floored at 0, while left and top may stay negative.
        return v < -100000 || v > 100000 ? def : static_cast<int>(v);
    };
    FormWidth = std::max(0, sizeKey("FormWidth", 0));
    FormHeight = std::max(0, sizeKey("FormHeight", 0));
    FormLeft = sizeKey("FormLeft", -1);
    FormTop = sizeKey("FormTop", -1);
    // "Classic" or "Standard" in any case; anything else is the classic set.
    std::string keys = ini.readString("General", "KeyMapping", "Classic");
    std::transform(keys.begin(), keys.end(), keys.begin(), [](unsigned char c) { return std::tolower(c); });
    // The comparison is made on the lower-cased text, so "STANDARD" also selects the standard
    // keys.
    StandardKeys = keys == "standard";
    LoadEditorDefaults(ini, Editor, HintFontSize);
    LoadLibraryFiles(ini);
}

void IdeSettings::save(IniFile& ini) const
{
    ini.writeString("Path", "EditorPath", EditorPath);
    // The count is clamped again on the way out, so an out-of-range value set in memory is never
    // stored.
    ini.writeInteger("General", "MaxErrors", ClampMaxErrors(MaxErrors));
    ini.writeBool("General", "AutoIntrinsics", AutoIntrinsics);
    ini.writeBool("General", "PrototypeIntrinsics", PrototypeIntrinsics);
    saveKeyMapping(ini);
    // "Count" is written for the file's readers; load itself loops over WarningCount and ignores
    // it.
    ini.writeInteger("WarnMessage", "Count", WarningCount);
    for (int i = 0; i < WarningCount; ++i)
        ini.writeBool("WarnMessage", "Message" + std::to_string(i), Warnings[static_cast<std::size_t>(i)]);
    ini.writeInteger("Screen", "FontColor", static_cast<int>(Editor.FontColor));
    ini.writeInteger("Screen", "ScreenColor", static_cast<int>(Editor.ScreenColor));
    ini.writeInteger("Screen", "HiLiteColor", static_cast<int>(Editor.HiLiteColor));
    ini.writeInteger("Screen", "ControlColor", static_cast<int>(Editor.ControlColor));
    ini.writeInteger("Screen", "ShadowColor", static_cast<int>(Editor.ShadowColor));
    ini.writeInteger("Screen", "NonDeleteColor", static_cast<int>(Editor.NonDeleteColor));
    ini.writeInteger("Screen", "FontSize", Editor.FontSize);
    ini.writeString("Screen", "FontName", Editor.FontName);
    ini.writeInteger("Screen", "FontStyle", Editor.FontStyle);
    ini.writeBool("Screen", "SyntaxColouring", Editor.SyntaxColouring);
    ini.writeBool("Screen", "CheckWhileTyping", Editor.CheckWhileTyping);
    ini.writeBool("Screen", "UndoByWord", Editor.UndoByWord);
    for (int k = 0; k < language::TokenClassCount; ++k)
        ini.writeInteger("Screen", language::SyntaxColorKey(static_cast<language::TokenClass>(k)),
                         static_cast<int>(Editor.SyntaxColors[static_cast<std::size_t>(k)]));
    ini.writeInteger("Hinter", "FontSize", HintFontSize);
    SaveLibraryFiles(ini);
}

void IdeSettings::saveFormSize(IniFile& ini) const
{
    ini.writeInteger("Form", "FormWidth", FormWidth);
    ini.writeInteger("Form", "FormHeight", FormHeight);
    ini.writeInteger("Form", "FormLeft", FormLeft);
    ini.writeInteger("Form", "FormTop", FormTop);
}

void IdeSettings::saveKeyMapping(IniFile& ini) const
{
    ini.writeString("General", "KeyMapping", StandardKeys ? "Standard" : "Classic");
}

void IdeSettings::LoadLibraryFiles(const IniFile& ini)
{
    Library.clear();
    long long n = ini.readInteger("Library", "Count", 0);
    // A negative or absurd Count is treated as no library at all.
    if (n < 0 || n > 100000)
        n = 0;
    // Only the entries the file holds: a hand-edited Count far beyond them
    // must not fill the list with empty rows.
    std::vector<long long> present;
    for (const std::string& key : ini.keys("Library")) {
        // Keys of 5..10 characters leave 1..6 digits after the four-letter head, so std::stoll
        // below cannot overflow.
        if (key.size() < 5 || key.size() > 10)
            continue;
        std::string head = key.substr(0, 4);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string digits = key.substr(4);
        if (head != "file" || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const long long i = std::stoll(digits);
        // The round-trip check drops zero-padded indices. With Count 3, "File2" is kept, while
        // "File02" ("02" != "2") and "File7" (7 >= 3) are skipped.
        if (i < n && std::to_string(i) == digits)
            present.push_back(i);
    }
    std::sort(present.begin(), present.end());
    // Sorting keeps the file's index order. unique drops an index seen twice, which can happen
    // because the "file" head is matched in any case.
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (long long i : present) {
        std::string idx = std::to_string(i);
        TLibEntry e;
        e.Path = ini.readString("Library", "File" + idx, "");
        e.Enabled = ini.readBool("Library", "Enabled" + idx, true);
        // LibType 1 means ltPath; any other stored value, or none, means ltFile.
        e.LibType = ini.readInteger("Library", "LibType" + idx, 0) == 1 ? ltPath : ltFile;
        Library.push_back(e);
    }
}

void IdeSettings::SaveLibraryFiles(IniFile& ini) const
{
    // The section is erased first so that keys from a longer list saved earlier do not linger.
    // Entries are renumbered 0..size-1, which closes any gaps left in the indices that were
    // loaded.
    ini.eraseSection("Library");
    ini.writeInteger("Library", "Count", static_cast<int>(Library.size()));
    for (std::size_t i = 0; i < Library.size(); ++i) {
        std::string idx = std::to_string(i);
        ini.writeString("Library", "File" + idx, Library[i].Path);
        ini.writeBool("Library", "Enabled" + idx, Library[i].Enabled);
        ini.writeInteger("Library", "LibType" + idx, Library[i].LibType);
    }
}

std::vector<std::string> IdeSettings::LoadRunArgs(const IniFile& ini)
{
    std::vector<std::string> rows;
    for (int i = 0; i < RunArgCount; ++i)
        rows.push_back(ini.readEncoded("CommandLine", "Arg" + std::to_string(i)));
    return rows;
}

void IdeSettings::SaveRunArgs(IniFile& ini, const std::vector<std::string>& rows)
{
    ini.eraseSection("CommandLine");
    ini.writeInteger("CommandLine", "Count", RunArgCount);
    for (int i = 0; i < RunArgCount; ++i)
        ini.writeEncoded("CommandLine", "Arg" + std::to_string(i),
                         i < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(i)] : std::string());
}

void AddToHistory(std::vector<std::string>& list, const std::string& text, std::size_t limit)
{
    // Empty text is never recorded.
    if (text.empty())
        return;
    auto it = std::find(list.begin(), list.end(), text);
    if (it != list.end()) {
        // A known text trades places with the first entry and the list is not cut. Adding "c" to
        // [a, b, c] gives [c, b, a].
        std::iter_swap(list.begin(), it);
        return;
    }
    list.insert(list.begin(), text);
    if (list.size() > limit)
        list.resize(limit);
}

bool TReopenList::AddMenuItem(const std::string& path)
{
    std::error_code ec;
    // The error_code overload makes a filesystem error count as "does not exist" instead of
    // throwing.
    if (path.empty() || (MustExist && !std::filesystem::exists(path, ec)))
        return false;
    // Every earlier copy of the path is removed before it goes on top, so the list never holds
    // duplicates. The return is true even when the path was already first.
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
    paths_.insert(paths_.begin(), path);
    if (paths_.size() > Limit)
        paths_.resize(Limit);
    return true;
}

void TReopenList::LoadSubMenu(const IniFile& ini)
{
    paths_ = ini.readList(INISection, "Path");
    // A file holding more paths than Limit is cut on load.
    if (paths_.size() > Limit)
        paths_.resize(Limit);
}

void TReopenList::SaveSubMenu(IniFile& ini) const { ini.writeList(INISection, "Path", paths_); }

std::string TReopenList::caption(std::size_t index) const
{
    std::string name;
    // at() throws for an index past the list. A single "&" would mark a menu accelerator, so each
    // one is doubled: "a&b.tov" at index 1 gives "&2 a&&b.tov".
    for (char c : FileNameOnly(paths_.at(index))) {
        if (c == '&')
            name += '&';
        name += c;
    }
    return "&" + std::to_string(index + 1) + " " + name;
}

} // namespace atov::ide
