#pragma once
// Settings files in the classic INI layout, read and written by our own code
// so that the files keep their documented form.
//
//  - Section and key names are found regardless of case; the spelling first
//    written is kept.
//  - Values are read whole: everything after the first '=' up to the line end.
//  - Lists are a section with "Count" and one key per entry ("Path0", ...).
//  - Booleans are written as 1 and 0.
//  - Some strings are stored hex-encoded (two upper-case digits per byte).
//
// An unreadable or corrupt file reads as empty (every read gives its default)
// and is left alone on disk until the next save() replaces it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

class IniFile {
public:
    IniFile() = default;
    // Binds the object to `path` and loads it (see load()).
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }

    // Reads the bound file. Returns false when it is missing, unreadable or
    // corrupt; the contents are then empty.
    bool load();
    // Parses text in INI form. Returns false (and leaves the contents empty)
    // for text that is not an INI file (it holds NUL bytes).
    bool parse(std::string_view text);
    // The file's text (LF line ends).
    std::string toString() const;
    // Writes the file atomically (temporary file + rename, keeping the old
    // file's permissions). Returns false with a reason in `error`.
    bool save(std::string* error = nullptr) const;

    // True when the last load() found a file that could not be used.
    bool loadFailed() const { return loadFailed_; }

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    std::string readString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives `def`.
    long long readInteger(std::string_view section, std::string_view key, long long def) const;
    // "0" is false, any other integer true; anything else gives `def`.
    bool readBool(std::string_view section, std::string_view key, bool def) const;
    // A hex-encoded string; an invalid encoding gives `def`.
    std::string readEncoded(std::string_view section, std::string_view key, std::string_view def = {}) const;

    // Line breaks and NUL bytes in `value` are stored as blanks.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, long long value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    void writeEncoded(std::string_view section, std::string_view key, std::string_view value);

    void deleteKey(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

    // A list: "Count" and the keys prefix+0 .. prefix+(Count-1). Missing
    // entries read as empty strings; a negative or absurd Count reads as 0.
    std::vector<std::string> readList(std::string_view section, std::string_view prefix) const;
    // Replaces the whole section by the list.
    void writeList(std::string_view section, std::string_view prefix, const std::vector<std::string>& items);

private:
    struct Entry {
        std::string key;   // empty for a comment or unparsable line kept as is
        std::string value; // the raw line when key is empty
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    const Entry* findEntry(std::string_view section, std::string_view key) const;

    std::string path_;
    std::vector<Section> sections_;
    bool loadFailed_ = false;
};

// Every byte as two upper-case hexadecimal digits.
std::string EncodeINIString(std::string_view bytes);
// The bytes of a hex-encoded string, or nothing when it is not valid
// (odd length or a character that is not a hexadecimal digit).
std::optional<std::string> DecodeINIString(std::string_view hex);

} // namespace atov
