/*
 * Builds the typed INI reads and writes on top of the four string virtuals, so every store gets
 * integers and booleans for free. It also provides a case-insensitive in-memory store and the hex
 * encoding that lets arbitrary bytes survive as an INI value.
 */
#include "ide/main/model/SettingsStore.h"

#include <cctype>
#include <charconv>

namespace atov::ide {

int IniStore::readInt(const std::string& section, const std::string& key, int def) const
{
    std::string s = readString(section, key, "");
    if (s.empty())
        return def;
    int v = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    // std::from_chars rejects a leading '+', so it is skipped here; a lone "+" leaves an empty
    // range, which from_chars fails, giving `def`.
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, e, v);
    // Out-of-range text such as "99999999999" and trailing text such as "12 " both land here and
    // give `def`.
    if (r.ec != std::errc() || r.ptr != e)
        return def;
    return v;
}

bool IniStore::readBool(const std::string& section, const std::string& key, bool def) const
{
    // Any whole integer other than 0 is true, so "2" reads as true; text like "yes" is not an
    // integer, so it gives `def`.
    return readInt(section, key, def ? 1 : 0) != 0;
}

void IniStore::writeInt(const std::string& section, const std::string& key, int value)
{
    writeString(section, key, std::to_string(value));
}

void IniStore::writeBool(const std::string& section, const std::string& key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

// Compares bytes as lower case, with a shorter common prefix first: "Key" and "KEY" are
// equivalent, so they share one map slot.
bool MemoryIniStore::NoCase::operator()(const std::string& a, const std::string& b) const
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

bool MemoryIniStore::has(const std::string& section, const std::string& key) const
{
    auto s = data.find(section);
    return s != data.end() && s->second.count(key) > 0;
}

std::string MemoryIniStore::readString(const std::string& section, const std::string& key,
                                       const std::string& def) const
{
    auto s = data.find(section);
    if (s == data.end())
        return def;
    auto k = s->second.find(key);
    return k == s->second.end() ? def : k->second;
}

void MemoryIniStore::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    data[section][key] = value;
}

void MemoryIniStore::eraseSection(const std::string& section) { data.erase(section); }

std::string EncodeINIString(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string DecodeINIString(const std::string& hexIn, const std::string& def)
{
    // Only the first 16,384 hex digits count, which is at most 8,192 bytes; the length check below
    // runs on that cut.
    std::string hex = hexIn.substr(0, 16384);
    if (hex.size() % 2 != 0)
        return def;
    std::string out;
    auto val = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = val(hex[i]), lo = val(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return def;
        // The digits pair high then low, so "4A" gives 4*16+10 = 74.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace atov::ide
