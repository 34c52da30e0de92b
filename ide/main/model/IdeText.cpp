/*
 * Builds the main window's fixed texts and captions, and turns file names into stable, comparable
 * paths. It pulls the word, file block or comment state at an editor column for hints and Open
 * File At Cursor. It splits a configured external-editor template into an argument list with
 * shell-like quoting and substitutes the file and row. File stamps from stat let callers notice
 * that a file changed on disk by comparing two stamps with ==.
 */
#include "ide/main/model/IdeText.h"

#include "ide/main/model/GlobalSearch.h"
#include "ide/main/model/IdeMessages.h"
#include "library/table/IntrinsicTable.h"
#include "platform/DosPath.h"

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace atov::ide {

std::string SaveByEditorPrompt(const std::string& fileName)
{
    return FileNameOnly(fileName) + " has Changed\r\nSave changes?";
}

std::string MainCaption(const std::string& mainFile, bool running)
{
    std::string s = std::string(ProgramTitle) + " - " + FileNameOnly(mainFile);
    if (running)
        s += " [Running]";
    return s;
}

std::string MainTabCaption(const std::string& mainFile) { return "Main - " + FileNameOnly(mainFile); }

std::string GetIntrinsicsDeclaration() { return "inc\tC:\\CTOV\\ATOVCodes.tov;\t\\intrinsic declarations\n\n"; }

std::string GetTOVPrototype() { return GetIntrinsicsDeclaration() + "begin\nend;\n"; }

std::string NormalizeFilename(const std::string& name, const std::string& folder)
{
    if (name.empty())
        return name;
    fs::path p(name);
    // Only a name without an extension gets ".tov"; "prog" becomes "prog.tov", while "prog.txt" is
    // kept as is.
    if (!p.has_extension())
        p += ".tov";
    // Only a bare name is anchored: "prog" with folder "/src" gives "/src/prog.tov", while
    // "a/prog" stays relative.
    if (!p.has_parent_path())
        p = fs::path(folder.empty() ? processFolder() : folder) / p;
    return p.string();
}

std::string CanonicalPath(const std::string& name)
{
    if (name.empty())
        return name;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::path(name), ec), ec);
    // If making the path absolute or canonical fails, the lexically normalized form of the name as
    // given is returned; "a/./b/../c" gives "a/c".
    if (ec)
        return fs::path(name).lexically_normal().string();
    return p.string();
}

std::string FolderOf(const std::string& path)
{
    // Only '/' is treated as a separator. "/a/b" gives "/a", "/x" gives "/" and "x" gives "".
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos)
        return "";
    return pos == 0 ? "/" : path.substr(0, pos);
}

} // namespace atov::ide

namespace atov::ide {

std::pair<int, int> FileBlockAt(const std::string& line, int column)
{
    auto delim = [](unsigned char c) { return c <= ' ' || c == ';'; };
    int n = static_cast<int>(line.size());
    // The column is clamped into 0..size. The scan then widens left while the preceding character
    // is not a delimiter and right while the current one is not. In "inc foo.tov;" at column 6
    // this gives {4, 11}, "foo.tov".
    int l = column < 0 ? 0 : (column > n ? n : column), r = l;
    while (l > 0 && !delim(static_cast<unsigned char>(line[static_cast<std::size_t>(l - 1)])))
        --l;
    while (r < n && !delim(static_cast<unsigned char>(line[static_cast<std::size_t>(r)])))
        ++r;
    return {l, r};
}

} // namespace atov::ide

namespace atov::ide {

std::string WordAt(const std::string& line, int column)
{
    int n = static_cast<int>(line.size());
    if (column < 0 || column > n)
        return {};
    auto word = [&](int i) { return i >= 0 && i < n && IsWordChar(static_cast<unsigned char>(line[static_cast<std::size_t>(i)])); };
    int l = column, r = column;
    // A column just past a word still finds it. In "ab cd" at column 2 (the blank) the character
    // before is a word character, so the search restarts at 1 and yields "ab".
    if (!word(l)) {
        if (!word(l - 1))
            return {};
        l = r = column - 1;
    }
    while (word(l - 1))
        --l;
    while (word(r))
        ++r;
    return line.substr(static_cast<std::size_t>(l), static_cast<std::size_t>(r - l));
}

bool InsideComment(const std::string& line, int column)
{
    if (column < 0 || static_cast<int>(line.size()) < column)
        return false;
    std::size_t dbl = line.find("\\\\");
    // Text starting two characters after the first double backslash counts as comment; before
    // that, an odd number of backslashes before the column means an open comment.
    if (dbl != std::string::npos && static_cast<int>(dbl) + 2 <= column)
        return true;
    int count = 0;
    for (int i = 0; i < column; ++i)
        if (line[static_cast<std::size_t>(i)] == '\\')
            ++count;
    return count % 2 == 1;
}

std::string IntrinsicHint(const std::string& word)
{
    if (word.empty())
        return {};
    std::string proto = NameToProtoType(word);
    int n = NameToIntrinNumber(word);
    // Both lookups must succeed; a name with no prototype or a negative number gets no hint.
    if (proto.empty() || n < 0)
        return {};
    return "Intrinsic: #" + std::to_string(n) + " " + proto;
}

} // namespace atov::ide

namespace atov::ide {

bool SplitCommandLine(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    std::string cur;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(cur);
            cur.clear();
            inWord = false;
        } else if (c == '\'') {
            // Quoted and plain parts join into one word, so a'b c'd yields "ab cd", and '' alone
            // still yields an empty word.
            inWord = true;
            std::size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            cur += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            inWord = true;
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size() &&
                    std::string("\"\\$`").find(line[j + 1]) != std::string::npos)
                    ++j;
                cur += line[j];
            }
            if (j >= line.size())
                return false;
            i = j;
        } else if (c == '\\') {
            inWord = true;
            // A trailing backslash adds nothing but still marks a word as started.
            if (i + 1 < line.size())
                cur += line[++i];
        } else {
            inWord = true;
            cur += c;
        }
    }
    if (inWord)
        words.push_back(cur);
    return true;
}

std::vector<std::string> ExternalEditorCommand(const std::string& pattern, const std::string& file, int row1)
{
    std::vector<std::string> words;
    if (!SplitCommandLine(pattern, words) || words.empty())
        return {};
    bool hasFile = false;
    const std::string row = std::to_string(row1);
    // Substitution runs after splitting, so a file name with blanks stays one argument. The
    // template "ed +%l %f" with row 12 gives ["ed", "+12", FILE]. Other % sequences are copied
    // unchanged.
    for (auto& w : words) {
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%' && i + 1 < w.size() && (w[i + 1] == 'f' || w[i + 1] == 'l')) {
                if (w[i + 1] == 'f') {
                    out += file;
                    hasFile = true;
                } else {
                    out += row;
                }
                ++i;
            } else {
                out += w[i];
            }
        }
        w = out;
    }
    if (!hasFile)
        words.push_back(file);
    return words;
}

FileStamp StampOf(const std::string& path)
{
    FileStamp s;
    struct stat st {};
    // When stat fails, the stamp stays all zero with exists false, so a file that disappears
    // compares unequal to its earlier stamp.
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    // The modification time is combined into nanoseconds from POSIX st_mtim seconds and
    // nanoseconds.
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.size = static_cast<long long>(st.st_size);
    s.inode = static_cast<unsigned long long>(st.st_ino);
    return s;
}

} // namespace atov::ide
