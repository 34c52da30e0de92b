/*
 * Gathers what is shown of a file (normalized absolute name, existence, size, and creation, access
 * and write times) through the Linux statx call, and formats those values for display. Dates are
 * written in UTC as month/day/year, and sizes get a comma between each group of three digits.
 */
#include "ide/main/model/FileDetails.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace atov::ide {

TFileDetails ReadFileDetails(const std::string& name)
{
    TFileDetails d;
    std::error_code ec;
    // An empty name gives an empty path; if making it absolute fails, the name is kept as given.
    std::filesystem::path p = name.empty() ? std::filesystem::path() : std::filesystem::absolute(name, ec);
    d.FullName = ec ? name : p.lexically_normal().string();
    if (name.empty())
        return d;
    struct statx st {};
    // A failing statx, for a missing or unreadable file, leaves Exists false, Size zero and no
    // dates.
    if (::statx(AT_FDCWD, d.FullName.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return d;
    d.Exists = true;
    d.Size = st.stx_size;
    // Each time is set only when statx reports it in stx_mask, so a file system without birth
    // times leaves Created empty.
    if (st.stx_mask & STATX_BTIME)
        d.Created = st.stx_btime.tv_sec;
    if (st.stx_mask & STATX_ATIME)
        d.Accessed = st.stx_atime.tv_sec;
    if (st.stx_mask & STATX_MTIME)
        d.Written = st.stx_mtime.tv_sec;
    return d;
}

std::string DetailsDate(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // A time gmtime_r cannot convert gives an empty string.
    if (!::gmtime_r(&tt, &tm))
        return {};
    char buf[96]; // room for any int in every field
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string ThousandsSeparated(std::uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits left are a multiple of three: 1234567
        // becomes "1,234,567"; 0 stays "0".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace atov::ide
