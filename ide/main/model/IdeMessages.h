#pragma once
// The IDE's message list model: compiler messages, run-time errors and search
// hits share one list. The window only draws what this model holds. The
// records are the compiler's own message types.
#include "compiler/Compiler.h"

#include <functional>
#include <string>
#include <vector>

namespace atov::ide {

// One message as the compiler, the run-time error path and the searches
// hand it to the list (SearchCol1/SearchCol2: the 1-based columns of a search
// hit's bold text, up to but not including the second).
using atov::TMessageInfo;
using atov::TSourceInfo;
using atov::TSourceType;
using atov::TTOVMessageType;
using atov::xmError;
using atov::xmInfo;
using atov::xmRuntime;
using atov::xmSearch;
using atov::xmWarning;
using atov::stInclude;
using atov::stInternalInclude;
using atov::stMain;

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
