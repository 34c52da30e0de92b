// Fuzz target: the settings-file reader on arbitrary bytes.
//
// Whatever a file holds, reading it must not crash, and what the reader keeps
// must be stable: writing it out and reading that again gives the same text,
// every key found by listing is found by name, and a value written back (one
// line, any bytes) reads back as written.
#include "platform/Ini.h"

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
