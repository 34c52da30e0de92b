/*
 * Implements "Find All" over open editors and folder trees, turning each hit into a search row of
 * a TMessageList. FindInLine and IsWholeWordAt find one occurrence and test its word bounds.
 * SearchOpenEditors records every non-overlapping hit per line, while FolderSearch::run resolves
 * the path and mask, then recurses through searchFolder into searchFile, which records at most one
 * hit per line. During a run the options, list and callbacks are held as pointers so the recursive
 * helpers can reach them, and every tenth directory entry reports progress and pumps UI events so
 * the search can be stopped.
 */
#include "ide/main/model/GlobalSearch.h"

#include "platform/EventPump.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace atov::ide {

bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

bool IsWholeWordAt(const std::string& line, std::size_t pos, std::size_t len)
{
    // A word character just before the match means it is part of a longer word.
    if (pos > 0 && IsWordChar(static_cast<unsigned char>(line[pos - 1])))
        return false;
    std::size_t end = pos + len;
    // The match reaching the end of the line counts as a word break on the right.
    return end >= line.size() || !IsWordChar(static_cast<unsigned char>(line[end]));
}

static unsigned char lower(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

std::size_t FindInLine(const std::string& line, const std::string& what, std::size_t from, bool caseSensitive)
{
    // from equal to the line length is allowed and simply finds nothing.
    if (what.empty() || from > line.size())
        return std::string::npos;
    if (caseSensitive)
        return line.find(what, from);
    // Case-insensitive search compares both sides through lower, one byte at a time.
    auto it = std::search(line.begin() + static_cast<std::ptrdiff_t>(from), line.end(), what.begin(), what.end(),
                          [](char a, char b) { return lower(a) == lower(b); });
    return it == line.end() ? std::string::npos : static_cast<std::size_t>(it - line.begin());
}

int SearchOpenEditors(const SearchOptions& opt, const std::vector<const SearchLineSource*>& sources,
                      TMessageList& list)
{
    int hits = 0;
    // An empty search text gives no hits before any source is read.
    if (opt.text.empty())
        return 0;
    for (const SearchLineSource* src : sources) {
        const int n = src->lineCount();
        for (int ln = 0; ln < n; ++ln) {
            const std::string text = src->line(ln);
            std::size_t from = 0;
            while (true) {
                std::size_t pos = FindInLine(text, opt.text, from, opt.caseSensitive);
                if (pos == std::string::npos)
                    break;
                if (!opt.wholeWords || IsWholeWordAt(text, pos, opt.text.size())) {
                    TMessageInfo info;
                    info.MessageType = xmSearch;
                    info.Description = text;
                    info.Info.Filename = src->fileName();
                    info.Info.SourceType = src->isMain() ? stMain : stInclude;
                    info.Info.Line = ln;
                    info.Info.Column = static_cast<int>(pos);
                    list.InsertSearchMsg(info, static_cast<int>(opt.text.size()), src->editorId());
                    ++hits;
                    // A whole-word hit is skipped past so hits never overlap: "aa" in "aaaa" hits
                    // columns 0 and 2.
                    from = pos + opt.text.size();
                } else {
                    // A rejected candidate advances only one character, so a whole word starting
                    // inside it is still found: whole-word "ab" in "xab ab" rejects column 1 and
                    // hits column 4.
                    from = pos + 1;
                }
            }
        }
    }
    return hits;
}

// i walks the name, j the mask; star is the last "*" seen and mark the name position it was tried
// against.
static bool matchFrom(const std::string& n, std::size_t i, const std::string& m, std::size_t j)
{
    // Iterative wildcard match with back-tracking to the last "*".
    std::size_t star = std::string::npos, mark = 0;
    while (i < n.size()) {
        // "?" takes any one character; other mask characters match regardless of case.
        if (j < m.size() && (m[j] == '?' || lower(m[j]) == lower(n[i]))) {
            ++i;
            ++j;
        } else if (j < m.size() && m[j] == '*') {
            star = j++;
            mark = i;
        } else if (star != std::string::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    // Trailing "*"s match the empty rest, so "abc" matches "abc*".
    while (j < m.size() && m[j] == '*')
        ++j;
    return j == m.size();
}

bool MatchesMask(const std::string& name, const std::string& mask)
{
    // "*.*" matches every name, including names without a dot that the matcher would reject for
    // lacking a literal ".".
    if (mask == "*.*")
        return true;
    return matchFrom(name, 0, mask, 0);
}

void SplitSearchPath(const std::string& path, std::string& folder, std::string& mask)
{
    std::error_code ec;
    // An existing folder is searched as a whole, with an empty mask that becomes the default
    // below.
    if (!path.empty() && fs::is_directory(path, ec)) {
        folder = path;
        mask.clear();
    } else {
        auto pos = path.find_last_of('/');
        // With no "/", the path is a mask in the current folder; "/x" keeps "/" as its folder.
        if (pos == std::string::npos) {
            folder = ".";
            mask = path;
        } else {
            folder = pos == 0 ? "/" : path.substr(0, pos);
            mask = path.substr(pos + 1);
        }
    }
    // A mask without a dot gets ".tov": "demo" becomes "demo.tov", "*" becomes "*.tov", and an
    // empty mask becomes "*.tov".
    if (mask.empty())
        mask = "*.tov";
    else if (mask.find('.') == std::string::npos)
        mask += ".tov";
    // Trailing separators are stripped, but a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
}

void FolderSearch::run(const SearchOptions& opt, const std::string& path, bool subdirs,
                       const std::string& mainFileName, TMessageList& list, const Callbacks& cb)
{
    std::string folder, mask;
    SplitSearchPath(path, folder, mask);
    // Counters and stop flags are reset so each run starts fresh.
    FileCount = 0;
    FoundCount = 0;
    AbortFlag = false;
    closing_ = false;
    opt_ = &opt;
    subdirs_ = subdirs;
    main_ = mainFileName;
    list_ = &list;
    cb_ = &cb;
    // With empty search text no folder is read and both counts stay zero.
    if (!opt.text.empty())
        searchFolder(folder, mask);
    // The held pointers are cleared because the objects belong to the caller and are valid only
    // during run.
    list_ = nullptr;
    cb_ = nullptr;
    opt_ = nullptr;
}

void FolderSearch::searchFolder(const std::string& folder, const std::string& mask)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // A folder that cannot be opened is skipped silently.
    if (ec)
        return;
    std::vector<fs::directory_entry> entries;
    for (; it != end && !ec; it.increment(ec))
        entries.push_back(*it);
    // Entries are sorted by path so files are visited in a fixed order, whatever order the
    // directory gives them.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& e : entries) {
        // The public AbortFlag, which a callback or an event handled during processEvents can set,
        // and closing_ are checked before each entry, so a stop unwinds every level of the
        // recursion.
        if (AbortFlag || closing_)
            return;
        // FileCount counts every entry seen, folders and unmatched files included.
        ++FileCount;
        std::string name = e.path().filename().string();
        if (FileCount % 10 == 0) {
            if (cb_->progress)
                cb_->progress(folder, name, FileCount, FoundCount);
            currentPump().processEvents();
            // When the application is closing, closing_ stops the outer levels too.
            if (currentPump().applicationClosing()) {
                closing_ = true;
                return;
            }
        }
        std::error_code sec;
        // symlink_status looks at the link itself; not following links to folders keeps the
        // recursion out of link cycles.
        auto lst = e.symlink_status(sec);
        if (fs::is_symlink(lst)) {
            // Links to folders are never followed; links to files are searched.
            if (fs::is_directory(e.status(sec)))
                continue;
        } else if (fs::is_directory(lst)) {
            if (subdirs_)
                searchFolder(e.path().string(), mask);
            continue;
        }
        // The mask is tested on the entry name only, not its folder.
        if (MatchesMask(name, mask))
            searchFile(e.path().string());
    }
}

void FolderSearch::searchFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A file that cannot be opened gives a warning with just its name, and the search goes on.
        if (cb_->warning)
            cb_->warning("Cannot open: " + FileNameOnly(file));
        return;
    }
    std::string text;
    int ln = 0;
    while (std::getline(in, text)) {
        // getline splits at LF, so a trailing CR from CRLF files is dropped before matching.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // Only the first occurrence of a line counts.
        std::size_t pos = FindInLine(text, opt_->text, 0, opt_->caseSensitive);
        // Only the first occurrence is tested for whole word; FoundCount counts lines with a hit,
        // not occurrences.
        if (pos != std::string::npos && (!opt_->wholeWords || IsWholeWordAt(text, pos, opt_->text.size()))) {
            ++FoundCount;
            TMessageInfo info;
            info.MessageType = xmSearch;
            info.Description = text;
            info.Info.Filename = file;
            // The file is stMain only when its path string equals the main file name exactly.
            info.Info.SourceType = file == main_ ? stMain : stInclude;
            info.Info.Line = ln;
            info.Info.Column = static_cast<int>(pos);
            list_->InsertSearchMsg(info, static_cast<int>(opt_->text.size()));
        }
        ++ln;
    }
}

} // namespace atov::ide
