#pragma once
// The IDE's message list model: compiler messages, run-time errors and search
// hits share one list. The window only draws what this model holds.
#include <functional>
#include <string>
#include <vector>

namespace atov::ide {

enum TTOVMessageType { xmError = 0, xmWarning, xmInfo, xmRuntime, xmSearch };
enum TSourceType { stMain = 0, stInclude, stInternalInclude };

// A position in a source: file name ("Main" for the main source), its kind,
// 0-based line and column.
struct TSourceInfo {
    std::string Filename;
    TSourceType SourceType = stMain;
    int Line = 0;
    int Column = 0;
};

// One message as the compiler, the run-time error path and the searches
// hand it to the list.
struct TMessageInfo {
    TTOVMessageType MessageType = xmInfo;
    int ErrorNumber = 0;
    std::string Description;
    int SearchCol1 = 0; // 1-based, bold from here ...
    int SearchCol2 = 0; // ... up to (not including) here
    TSourceInfo Info;
};

// One row of the list: the text shown and a copy of the record. `EditorId`
// names the editor a search hit came from (0: none), so hits in editors
// without a file name still jump to the right editor.
struct TMessageItem {
    std::string Text;
    TMessageInfo Info;
    int EditorId = 0;
};

std::string GetMessageTypeStr(int type);

// The file-name part of a path (either separator).
std::string FileNameOnly(const std::string& path);

class TMessageList {
public:
    // Counters of the current compilation.
    int ErrorCount = 0;
    int WarningCount = 0;
    int MaxErrors = 4;
    // Whether warning n (1..15) is shown; all are shown when unset.
    std::function<bool(int)> IsWarningEnabled;
    // Called after every change of the rows (the view repaints).
    std::function<void()> OnChanged;

    const std::vector<TMessageItem>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    const TMessageItem& at(int i) const { return items_.at(static_cast<std::size_t>(i)); }
    int selected() const { return selected_; }
    void select(int index);

    // Zero the counters; delete compiler and run-time rows (search rows stay).
    void InitializeMessages();
    // The compiler's message callback. Returns "continue".
    bool IDEMessageHandler(const TMessageInfo& info);
    // True unless `info` is a warning whose number is switched off.
    bool LogError(TTOVMessageType type, int number) const;
    // Orders the rows after a compilation or a run and selects the first
    // error or run-time error; returns its index or -1.
    int MessagePostCompile();
    // Deletes the search rows and/or all the others.
    void ClearMessages(bool search, bool compiler);
    void InsertMessage(const TMessageInfo& info, const std::string& text, int editorId = 0);
    // A search hit: "Search: NAME(LINE) TEXT", the found text in bold.
    void InsertSearchMsg(TMessageInfo info, int searchLength, int editorId = 0);
    // Every row's text followed by CR LF (the "Copy All" command).
    std::string CopyAll() const;

private:
    void changed();
    std::vector<TMessageItem> items_;
    int selected_ = -1;
};

} // namespace atov::ide
