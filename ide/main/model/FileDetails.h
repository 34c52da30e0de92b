#pragma once
// What "File Details" shows of a file: its full name, dates and size.
#include <cstdint>
#include <optional>
#include <string>

namespace atov::ide {

struct TFileDetails {
    std::string FullName;                 // absolute
    bool Exists = false;
    std::optional<std::int64_t> Created;  // seconds since 1970 (UTC); empty when not recorded
    std::optional<std::int64_t> Accessed;
    std::optional<std::int64_t> Written;
    std::uint64_t Size = 0;
};

TFileDetails ReadFileDetails(const std::string& name);
// "MM/DD/YYYY HH:MM:SS" in UTC.
std::string DetailsDate(std::int64_t secondsSince1970);
// The decimal digits with "," between groups of three, whatever the locale.
std::string ThousandsSeparated(std::uint64_t n);

} // namespace atov::ide
