#pragma once
// "Find All": searching the open editors and folder trees. Hits become
// search rows of the message list.
#include "ide/main/model/IdeMessages.h"

#include <functional>
#include <string>
#include <vector>

namespace atov::ide {

// Word characters: letters, digits and "_".
bool IsWordChar(unsigned char c);
// True when [pos, pos+len) of `line` has word breaks (or the line's ends) on both sides.
bool IsWholeWordAt(const std::string& line, std::size_t pos, std::size_t len);
// Position of the first occurrence of `what` at or after `from`, or npos.
std::size_t FindInLine(const std::string& line, const std::string& what, std::size_t from, bool caseSensitive);

// An open editor seen by the search: its lines and how hits name it.
class SearchLineSource {
public:
    virtual ~SearchLineSource() = default;
    virtual std::string fileName() const = 0;
    virtual bool isMain() const = 0;
    virtual int editorId() const = 0;
    virtual int lineCount() const = 0;
    virtual std::string line(int index) const = 0;
};

struct SearchOptions {
    std::string text;
    bool caseSensitive = false;
    bool wholeWords = false;
};

// Every non-overlapping occurrence in every source, in order. Returns the hit count.
int SearchOpenEditors(const SearchOptions& opt, const std::vector<const SearchLineSource*>& sources,
                      TMessageList& list);

// Case-insensitive match of a file name against a mask with "*" and "?".
bool MatchesMask(const std::string& name, const std::string& mask);

// Splits the "Path" field into folder and mask. An existing folder (with or
// without a trailing separator) is searched with the default mask.
void SplitSearchPath(const std::string& path, std::string& folder, std::string& mask);

class FolderSearch {
public:
    struct Callbacks {
        // Every tenth entry: folder, entry name, file count, hit count.
        std::function<void(const std::string&, const std::string&, int, int)> progress;
        // "Cannot open: NAME" (a warning; the search goes on).
        std::function<void(const std::string&)> warning;
    };

    bool AbortFlag = false;
    int FileCount = 0;
    int FoundCount = 0;

    // Searches the folder (and optionally its subfolders) named by `path`.
    // `mainFileName` is the main editor's file: hits there are stMain.
    void run(const SearchOptions& opt, const std::string& path, bool subdirs, const std::string& mainFileName,
             TMessageList& list, const Callbacks& cb);

private:
    void searchFolder(const std::string& folder, const std::string& mask);
    void searchFile(const std::string& file);

    const SearchOptions* opt_ = nullptr;
    bool subdirs_ = false;
    std::string main_;
    TMessageList* list_ = nullptr;
    const Callbacks* cb_ = nullptr;
    bool closing_ = false;
};

} // namespace atov::ide
