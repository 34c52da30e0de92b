#pragma once
// What the IDE's settings model needs from an INI file: string values by
// section and key (case-insensitive), erasing a section, writing out.
// `MemoryIniStore` serves tests; the window adapts the platform INI file.
#include <map>
#include <string>

namespace atov::ide {

class IniStore {
public:
    virtual ~IniStore() = default;
    virtual bool has(const std::string& section, const std::string& key) const = 0;
    virtual std::string readString(const std::string& section, const std::string& key,
                                   const std::string& def) const = 0;
    virtual void writeString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual void eraseSection(const std::string& section) = 0;

    // Integers read whole: anything that is not a complete integer gives `def`.
    int readInt(const std::string& section, const std::string& key, int def) const;
    bool readBool(const std::string& section, const std::string& key, bool def) const;
    void writeInt(const std::string& section, const std::string& key, int value);
    void writeBool(const std::string& section, const std::string& key, bool value);
};

class MemoryIniStore : public IniStore {
public:
    bool has(const std::string& section, const std::string& key) const override;
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def) const override;
    void writeString(const std::string& section, const std::string& key, const std::string& value) override;
    void eraseSection(const std::string& section) override;

    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase> data;
};

// Every byte as two upper-case hex digits, and back. Decoding accepts only
// valid hex (at most 16,384 characters are read); anything else gives `def`.
std::string EncodeINIString(const std::string& s);
std::string DecodeINIString(const std::string& hex, const std::string& def);

} // namespace atov::ide
