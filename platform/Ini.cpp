/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of entries, so that
 * toString writes back the layout parse read, comments and unparsable lines included. load reads
 * the bound file through readWholeFile and parse; reads find sections and keys case-insensitively;
 * writes create sections and keys on demand; save hands toString to writeFileAtomic. Integers,
 * booleans, lists and hex strings are all built on the string read and write.
 */
#include "platform/Ini.h"
#include "platform/NoCase.h"

#include "platform/Settings.h"

#include <cctype>
#include <charconv>

namespace atov {

namespace {

// Strips blanks and tabs at both ends, and a CR at the end only.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Either case is accepted when decoding, though EncodeINIString writes upper case only.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path))
{
    load();
}

bool IniFile::load()
{
    // Clearing first means a failed load leaves no earlier contents behind.
    sections_.clear();
    loadFailed_ = false;
    std::string data;
    if (path_.empty() || !readWholeFile(path_, data)) {
        loadFailed_ = true;
        return false;
    }
    if (!parse(data)) {
        loadFailed_ = true;
        return false;
    }
    return true;
}

bool IniFile::parse(std::string_view text)
{
    sections_.clear();
    // A NUL byte marks the text as not an INI file; the sections were already cleared, so the
    // result is empty.
    if (text.find('\0') != std::string_view::npos)
        return false;
    Section* current = nullptr;
    std::size_t pos = 0;
    // A file saved by an editor that marks UTF-8 keeps its first section.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    while (pos < text.size()) {
        // A line ends at CR, LF or CRLF; the two checks below consume at most one CR and then one
        // LF, so "a\r\n\nb" gives the lines "a", an empty one, and "b".
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;

        std::string_view line = trim(raw);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // A missing ']' takes the rest of the line as the name, so "[Paths" names section
            // "Paths"; text after ']' is ignored.
            std::string_view name = trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            // A repeated header reopens the earlier section, matched without regard to case, so
            // its later entries join that first section.
            current = findSection(name);
            if (!current) {
                sections_.push_back({std::string(name), {}});
                current = &sections_.back();
            }
            continue;
        }
        if (!current)
            continue; // text before the first section has no place to go
        // The '=' is searched in the untrimmed line: blanks around the key are trimmed below,
        // while blanks after '=' stay part of the value.
        std::size_t eq = raw.find('=');
        // Comments and lines without '=' are kept with an empty key, so toString writes them back
        // as trimmed lines and key lookups skip them.
        if (line.front() == ';' || eq == std::string_view::npos) {
            current->entries.push_back({std::string(), std::string(line)});
            continue;
        }
        std::string_view key = trim(raw.substr(0, eq));
        std::string_view value = raw.substr(eq + 1);
        if (!value.empty() && value.back() == '\r')
            value.remove_suffix(1);
        // A duplicate key overwrites the first entry's value in place, so the last value wins and
        // the section keeps one entry; a line with an empty key, as "=x", is dropped.
        bool replaced = false;
        for (auto& e : current->entries)
            if (!e.key.empty() && EqualNoCase(e.key, key)) {
                e.value = std::string(value);
                replaced = true;
                break;
            }
        if (!replaced && !key.empty())
            current->entries.push_back({std::string(key), std::string(value)});
    }
    return true;
}

std::string IniFile::toString() const
{
    std::string out;
    bool first = true;
    // Sections are separated by one blank line; blank lines inside a section were dropped by parse
    // and are not written back.
    for (const auto& s : sections_) {
        if (!first)
            out += '\n';
        first = false;
        out += '[' + s.name + "]\n";
        for (const auto& e : s.entries) {
            if (e.key.empty())
                out += e.value;
            else
                out += e.key + '=' + e.value;
            out += '\n';
        }
    }
    return out;
}

bool IniFile::save(std::string* error) const
{
    if (path_.empty()) {
        if (error)
            *error = "no settings file";
        return false;
    }
    return writeFileAtomic(path_, toString(), error);
}

IniFile::Section* IniFile::findSection(std::string_view name)
{
    for (auto& s : sections_)
        if (EqualNoCase(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const
{
    for (const auto& s : sections_)
        if (EqualNoCase(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Entry* IniFile::findEntry(std::string_view section, std::string_view key) const
{
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    for (const auto& e : s->entries)
        if (!e.key.empty() && EqualNoCase(e.key, key))
            return &e;
    return nullptr;
}

bool IniFile::sectionExists(std::string_view section) const { return findSection(section) != nullptr; }

bool IniFile::valueExists(std::string_view section, std::string_view key) const
{
    return findEntry(section, key) != nullptr;
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> out;
    for (const auto& s : sections_)
        out.push_back(s.name);
    return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> out;
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty())
                out.push_back(e.key);
    return out;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const
{
    const Entry* e = findEntry(section, key);
    return e ? e->value : std::string(def);
}

long long IniFile::readInteger(std::string_view section, std::string_view key, long long def) const
{
    const Entry* e = findEntry(section, key);
    if (!e)
        return def;
    std::string_view v = trim(e->value);
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // "-$1F" reads as -31; "0x" alone is not taken as hex (the size must exceed 2), so it is
    // parsed as decimal, stops at 'x' and gives def.
    if (!v.empty() && v.front() == '$') {
        base = 16;
        v.remove_prefix(1);
    } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty())
        return def;
    unsigned long long value = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
    if (ec != std::errc() || ptr != v.data() + v.size())
        return def;
    long long result = static_cast<long long>(value);
    return negative ? -result : result;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const
{
    if (!valueExists(section, key))
        return def;
    // readInteger cannot report failure itself, so an unlikely value serves as the marker; a
    // stored value equal to it also reads as def.
    const long long missing = -0x7fffffffffffffffLL;
    long long v = readInteger(section, key, missing);
    if (v == missing)
        return def;
    return v != 0;
}

std::string IniFile::readEncoded(std::string_view section, std::string_view key, std::string_view def) const
{
    const Entry* e = findEntry(section, key);
    if (!e)
        return std::string(def);
    // An odd length or a character that is not a hex digit gives def, as does a missing key.
    auto decoded = DecodeINIString(e->value);
    return decoded ? *decoded : std::string(def);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    std::string v(value);
    // A value is one line: line breaks cannot be stored, and a NUL byte would
    // make the whole file unreadable.
    for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    // A section and a key keep the spelling of their first write; a later write in other case only
    // replaces the value.
    Section* s = findSection(section);
    if (!s) {
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries)
        if (!e.key.empty() && EqualNoCase(e.key, key)) {
            e.value = std::move(v);
            return;
        }
    s->entries.push_back({std::string(key), std::move(v)});
}

void IniFile::writeInteger(std::string_view section, std::string_view key, long long value)
{
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

void IniFile::writeEncoded(std::string_view section, std::string_view key, std::string_view value)
{
    writeString(section, key, EncodeINIString(value));
}

void IniFile::deleteKey(std::string_view section, std::string_view key)
{
    Section* s = findSection(section);
    if (!s)
        return;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
        if (!it->key.empty() && EqualNoCase(it->key, key)) {
            // Only the first match is erased; parse and writeString keep keys unique within a
            // section, so there is no second.
            s->entries.erase(it);
            return;
        }
}

void IniFile::eraseSection(std::string_view section)
{
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (EqualNoCase(it->name, section)) {
            sections_.erase(it);
            return;
        }
}

std::vector<std::string> IniFile::readList(std::string_view section, std::string_view prefix) const
{
    std::vector<std::string> out;
    // Count is read as an integer, so "$10" gives 16 items; a Count of at most 0 or above 100000
    // gives an empty list.
    long long count = readInteger(section, "Count", 0);
    if (count <= 0 || count > 100000)
        return out;
    for (long long i = 0; i < count; ++i)
        out.push_back(readString(section, std::string(prefix) + std::to_string(i)));
    return out;
}

void IniFile::writeList(std::string_view section, std::string_view prefix, const std::vector<std::string>& items)
{
    // Erasing first drops items beyond the new Count, which would otherwise linger from a longer
    // earlier list.
    eraseSection(section);
    writeInteger(section, "Count", static_cast<long long>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
        writeString(section, std::string(prefix) + std::to_string(i), items[i]);
}

std::string EncodeINIString(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High nibble first: the byte 0x3A becomes "3A".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::string> DecodeINIString(std::string_view hex)
{
    // Empty input decodes to an empty string, not to nothing.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexDigit(hex[i]);
        int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace atov
