// Fuzz target: the settings-file reader on arbitrary bytes.
//
// Whatever a file holds, reading it must not crash, and what the reader keeps
// must be stable: writing it out and reading that again gives the same text,
// every key found by listing is found by name, and a value written back (one
// line, any bytes) reads back as written. The IDE's settings and its
// run-parameter rows read from that file stay within their limits, survive a
// save and a read, and saving them leaves every other section as it was.
#include "ide/main/model/IdeSettings.h"
#include "platform/Ini.h"

#include <algorithm>
#include <cctype>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool sameEditor(const atov::ide::TEditorDefaults& a, const atov::ide::TEditorDefaults& b)
{
    return a.FontColor == b.FontColor && a.ScreenColor == b.ScreenColor && a.HiLiteColor == b.HiLiteColor &&
           a.ControlColor == b.ControlColor && a.ShadowColor == b.ShadowColor &&
           a.NonDeleteColor == b.NonDeleteColor && a.FontSize == b.FontSize && a.FontName == b.FontName &&
           a.FontStyle == b.FontStyle;
}

void checkIdeSettings(const atov::IniFile& ini)
{
    using namespace atov::ide;
    IdeSettings s;
    s.load(ini);
    check(s.MaxErrors >= 1 && s.MaxErrors <= 1000);
    check(s.HintFontSize >= IdeSettings::MinHintSize && s.HintFontSize <= IdeSettings::MaxHintSize);
    check(s.Editor.FontSize >= IdeSettings::MinFontSize && s.Editor.FontSize <= IdeSettings::MaxFontSize);
    for (std::uint32_t c : {s.Editor.FontColor, s.Editor.ScreenColor, s.Editor.HiLiteColor, s.Editor.ControlColor,
                            s.Editor.ShadowColor, s.Editor.NonDeleteColor})
        check(c <= 0xFFFFFF);
    check(s.FormWidth >= 0 && s.FormHeight >= 0);
    check(s.Library.size() <= 100000);

    const std::vector<std::string> rows = IdeSettings::LoadRunArgs(ini);
    check(rows.size() == IdeSettings::RunArgCount);

    // Saved into the same file: read back equal, other sections untouched.
    atov::IniFile out;
    check(out.parse(ini.toString()));
    s.save(out);
    s.saveFormSize(out);
    IdeSettings::SaveRunArgs(out, rows);
    IdeSettings t;
    t.load(out);
    check(t.EditorPath == s.EditorPath && t.MaxErrors == s.MaxErrors && t.AutoIntrinsics == s.AutoIntrinsics &&
          t.PrototypeIntrinsics == s.PrototypeIntrinsics && t.Warnings == s.Warnings &&
          t.FormWidth == s.FormWidth && t.FormHeight == s.FormHeight && t.FormLeft == s.FormLeft &&
          t.FormTop == s.FormTop && t.StandardKeys == s.StandardKeys && t.HintFontSize == s.HintFontSize &&
          sameEditor(t.Editor, s.Editor));
    check(t.Library.size() == s.Library.size());
    for (std::size_t i = 0; i < s.Library.size(); ++i)
        check(t.Library[i].Path == s.Library[i].Path && t.Library[i].Enabled == s.Library[i].Enabled &&
              t.Library[i].LibType == s.Library[i].LibType);
    check(IdeSettings::LoadRunArgs(out) == rows);

    static const std::string written[] = {"path", "general", "warnmessage", "screen",
                                          "hinter", "library", "form", "commandline"};
    for (const std::string& section : ini.sections()) {
        if (std::find(std::begin(written), std::end(written), lower(section)) != std::end(written))
            continue;
        check(out.keys(section) == ini.keys(section));
        for (const std::string& key : ini.keys(section))
            check(out.readString(section, key) == ini.readString(section, key));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    IniFile ini;
    const bool parsed = ini.parse(text);
    check(parsed == (text.find('\0') == std::string_view::npos));
    if (!parsed) {
        check(ini.sections().empty());
        return 0;
    }

    const std::string once = ini.toString();
    IniFile again;
    check(again.parse(once));
    check(again.toString() == once);

    for (const std::string& section : ini.sections()) {
        check(ini.sectionExists(section));
        for (const std::string& key : ini.keys(section)) {
            check(ini.valueExists(section, key) && again.valueExists(section, key));
            const std::string value = ini.readString(section, key);
            check(again.readString(section, key) == value);
            // The typed readers never throw and fall back to the default.
            (void)ini.readInteger(section, key, 0);
            (void)ini.readBool(section, key, false);
            if (auto d = DecodeINIString(value))
                check(ini.readEncoded(section, key, "x") == *d && EncodeINIString(*d).size() == value.size());
            else
                check(ini.readEncoded(section, key, "default") == "default" && ini.readEncoded(section, key).empty());
        }
        const auto list = ini.readList(section, "Item");
        check(list.size() <= 100000);
    }
    checkIdeSettings(ini);

    // Any bytes written as a value come back, line breaks (and NULs) turned into blanks;
    // hex-encoded they come back exactly.
    std::string value(text.substr(0, 512));
    ini.writeString("Fuzz Section", "Value", value);
    ini.writeEncoded("fuzz section", "Encoded", value);
    IniFile back;
    check(back.parse(ini.toString()));
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    check(back.readString("FUZZ SECTION", "value") == value);
    check(back.readEncoded("Fuzz Section", "ENCODED") == std::string(text.substr(0, 512)));
    return 0;
}
