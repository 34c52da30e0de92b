#include "ide/main/model/IdeSettings.h"

#include "ide/main/model/IdeMessages.h"

#include <algorithm>
#include <filesystem>

namespace atov::ide {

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
    w[0] = false;
    return w;
}

bool IdeSettings::IsWarningEnabled(int n) const
{
    if (n < 1 || n > WarningCount)
        return true;
    return Warnings[static_cast<std::size_t>(n - 1)];
}

static std::uint32_t readColor(const IniStore& ini, const char* key, std::uint32_t def)
{
    return static_cast<std::uint32_t>(ini.readInt("Screen", key, static_cast<int>(def)));
}

void IdeSettings::LoadEditorDefaults(const IniStore& ini, TEditorDefaults& e, int& hintSize)
{
    TEditorDefaults d;
    e.FontColor = readColor(ini, "FontColor", d.FontColor);
    e.ScreenColor = readColor(ini, "ScreenColor", d.ScreenColor);
    e.HiLiteColor = readColor(ini, "HiLiteColor", d.HiLiteColor);
    e.ControlColor = readColor(ini, "ControlColor", d.ControlColor);
    e.ShadowColor = readColor(ini, "ShadowColor", d.ShadowColor);
    e.NonDeleteColor = readColor(ini, "NonDeleteColor", d.NonDeleteColor);
    e.FontSize = ini.readInt("Screen", "FontSize", d.FontSize);
    e.FontName = ini.readString("Screen", "FontName", d.FontName);
    e.FontStyle = ini.readInt("Screen", "FontStyle", d.FontStyle);
    e.CursorWidth = ini.readInt("Screen", "CursorWidth", d.CursorWidth);
    e.ShadowLine = ini.readBool("Screen", "ShadowLine", d.ShadowLine);
    e.SpacesPerTab = ini.readInt("Screen", "SpacesPerTab", d.SpacesPerTab);
    hintSize = ini.readInt("Hinter", "FontSize", 9);
}

void IdeSettings::load(const IniStore& ini)
{
    EditorPath = ini.readString("Path", "EditorPath", "");
    MaxErrors = ClampMaxErrors(ini.readInt("General", "MaxErrors", 4));
    AutoIntrinsics = ini.readBool("General", "AutoIntrinsics", true);
    PrototypeIntrinsics = ini.readBool("General", "PrototypeIntrinsics", true);
    Warnings = DefaultWarnings();
    for (int i = 0; i < WarningCount; ++i) {
        auto& w = Warnings[static_cast<std::size_t>(i)];
        w = ini.readBool("WarnMessage", "Message" + std::to_string(i), w);
    }
    FormWidth = ini.readInt("Form", "FormWidth", 636);
    FormHeight = ini.readInt("Form", "FormHeight", 526);
    LoadEditorDefaults(ini, Editor, HintFontSize);
    LoadLibraryFiles(ini);
}

void IdeSettings::save(IniStore& ini) const
{
    ini.writeString("Path", "EditorPath", EditorPath);
    ini.writeInt("General", "MaxErrors", ClampMaxErrors(MaxErrors));
    ini.writeBool("General", "AutoIntrinsics", AutoIntrinsics);
    ini.writeBool("General", "PrototypeIntrinsics", PrototypeIntrinsics);
    ini.writeInt("WarnMessage", "Count", WarningCount);
    for (int i = 0; i < WarningCount; ++i)
        ini.writeBool("WarnMessage", "Message" + std::to_string(i), Warnings[static_cast<std::size_t>(i)]);
    ini.writeInt("Screen", "FontColor", static_cast<int>(Editor.FontColor));
    ini.writeInt("Screen", "ScreenColor", static_cast<int>(Editor.ScreenColor));
    ini.writeInt("Screen", "HiLiteColor", static_cast<int>(Editor.HiLiteColor));
    ini.writeInt("Screen", "ControlColor", static_cast<int>(Editor.ControlColor));
    ini.writeInt("Screen", "ShadowColor", static_cast<int>(Editor.ShadowColor));
    ini.writeInt("Screen", "NonDeleteColor", static_cast<int>(Editor.NonDeleteColor));
    ini.writeInt("Screen", "FontSize", Editor.FontSize);
    ini.writeString("Screen", "FontName", Editor.FontName);
    ini.writeInt("Screen", "FontStyle", Editor.FontStyle);
    ini.writeInt("Hinter", "FontSize", HintFontSize);
    SaveLibraryFiles(ini);
}

void IdeSettings::saveFormSize(IniStore& ini) const
{
    ini.writeInt("Form", "FormWidth", FormWidth);
    ini.writeInt("Form", "FormHeight", FormHeight);
}

void IdeSettings::LoadLibraryFiles(const IniStore& ini)
{
    Library.clear();
    int n = ini.readInt("Library", "Count", 0);
    for (int i = 0; i < n; ++i) {
        std::string idx = std::to_string(i);
        TLibEntry e;
        e.Path = ini.readString("Library", "File" + idx, "");
        e.Enabled = ini.readBool("Library", "Enabled" + idx, true);
        e.LibType = ini.readInt("Library", "LibType" + idx, 0) == 1 ? ltPath : ltFile;
        Library.push_back(e);
    }
}

void IdeSettings::SaveLibraryFiles(IniStore& ini) const
{
    ini.eraseSection("Library");
    ini.writeInt("Library", "Count", static_cast<int>(Library.size()));
    for (std::size_t i = 0; i < Library.size(); ++i) {
        std::string idx = std::to_string(i);
        ini.writeString("Library", "File" + idx, Library[i].Path);
        ini.writeBool("Library", "Enabled" + idx, Library[i].Enabled);
        ini.writeInt("Library", "LibType" + idx, Library[i].LibType);
    }
}

std::vector<std::string> LoadStringList(const IniStore& ini, const std::string& section, const std::string& key)
{
    std::vector<std::string> out;
    int n = ini.readInt(section, "Count", 0);
    for (int i = 0; i < n; ++i) {
        std::string k = key + std::to_string(i);
        if (ini.has(section, k))
            out.push_back(ini.readString(section, k, ""));
    }
    return out;
}

void SaveStringList(IniStore& ini, const std::string& section, const std::string& key,
                    const std::vector<std::string>& list)
{
    ini.eraseSection(section);
    ini.writeInt(section, "Count", static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i)
        ini.writeString(section, key + std::to_string(i), list[i]);
}

void AddToHistory(std::vector<std::string>& list, const std::string& text, std::size_t limit)
{
    if (text.empty())
        return;
    auto it = std::find(list.begin(), list.end(), text);
    if (it != list.end()) {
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
    if (path.empty() || (MustExist && !std::filesystem::exists(path, ec)))
        return false;
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
    paths_.insert(paths_.begin(), path);
    if (paths_.size() > Limit)
        paths_.resize(Limit);
    return true;
}

void TReopenList::LoadSubMenu(const IniStore& ini)
{
    paths_ = LoadStringList(ini, INISection, "Path");
    if (paths_.size() > Limit)
        paths_.resize(Limit);
}

void TReopenList::SaveSubMenu(IniStore& ini) const { SaveStringList(ini, INISection, "Path", paths_); }

std::string TReopenList::caption(std::size_t index) const
{
    std::string name;
    for (char c : FileNameOnly(paths_.at(index))) {
        if (c == '&')
            name += '&';
        name += c;
    }
    return "&" + std::to_string(index + 1) + " " + name;
}

} // namespace atov::ide
