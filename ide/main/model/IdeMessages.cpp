/*
 * Keeps the IDE's message rows (compiler errors, warnings, info, runtime messages and search
 * hits), each pairing a display text with its message info and an editor id. Every change goes
 * through changed(), which drops a selection past the end and calls OnChanged. Compiler messages
 * arrive through IDEMessageHandler, which counts them and can filter warnings, and
 * MessagePostCompile then orders the rows and selects the first error. Search rows and compiler
 * rows are cleared separately, so a compile can keep earlier search results.
 */
#include "ide/main/model/IdeMessages.h"

#include <algorithm>

namespace atov::ide {

std::string GetMessageTypeStr(int type)
{
    switch (type) {
    case xmError: return "Error";
    case xmWarning: return "Warning";
    case xmInfo: return "Info";
    case xmRuntime: return "Runtime";
    case xmSearch: return "Search";
    default: return "Unknown";
    }
}

std::string FileNameOnly(const std::string& path)
{
    auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

void TMessageList::changed()
{
    // A selection past the last row, e.g. after rows were removed, becomes -1 (none).
    if (selected_ >= count())
        selected_ = -1;
    if (OnChanged)
        OnChanged();
}

void TMessageList::select(int index)
{
    selected_ = (index >= 0 && index < count()) ? index : -1;
}

void TMessageList::InitializeMessages()
{
    ErrorCount = 0;
    WarningCount = 0;
    // Only compiler rows are cleared; search rows stay.
    ClearMessages(false, true);
}

bool TMessageList::LogError(TTOVMessageType type, int number) const
{
    // Non-warnings are always logged; warnings are logged unless an IsWarningEnabled filter
    // rejects their number.
    if (type != xmWarning || !IsWarningEnabled)
        return true;
    return IsWarningEnabled(number);
}

bool TMessageList::IDEMessageHandler(const TMessageInfo& in)
{
    TMessageInfo info = in;
    info.SearchCol1 = 0;
    info.SearchCol2 = 0;
    std::string text = GetMessageTypeStr(info.MessageType) + ": ";
    // Rows read e.g. "Error: main.tov(Ln:12) text"; info rows leave out the file and line.
    if (info.MessageType != xmInfo)
        text += FileNameOnly(info.Info.Filename) + "(Ln:" + std::to_string(info.Info.Line) + ") ";
    text += info.Description;
    if (LogError(info.MessageType, info.ErrorNumber))
        InsertMessage(info, text);
    // Counts include warnings the filter kept out of the list.
    if (info.MessageType == xmError)
        ++ErrorCount;
    else if (info.MessageType == xmWarning)
        ++WarningCount;
    // Returns false once ErrorCount reaches MaxErrors.
    return ErrorCount < MaxErrors;
}

int TMessageList::MessagePostCompile()
{
    // Search rows go to the end, each group keeping its order.
    std::stable_partition(items_.begin(), items_.end(),
                          [](const TMessageItem& m) { return m.Info.MessageType != xmSearch; });
    // Information rows go to the front in their order; a row that is already
    // first stays where the moves push it.
    std::size_t front = 0;
    // Erasing at i and inserting at front (at most i) shifts the rows between them right by one,
    // so the next unexamined row is still at i + 1.
    for (std::size_t i = 1; i < items_.size(); ++i) {
        if (items_[i].Info.MessageType != xmInfo)
            continue;
        TMessageItem moved = std::move(items_[i]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(front), std::move(moved));
        ++front;
    }
    selected_ = -1;
    // Selects the first error or runtime row, or none when there is neither.
    for (int i = 0; i < count(); ++i) {
        auto t = items_[static_cast<std::size_t>(i)].Info.MessageType;
        if (t == xmError || t == xmRuntime) {
            selected_ = i;
            break;
        }
    }
    changed();
    return selected_;
}

void TMessageList::ClearMessages(bool search, bool compiler)
{
    // Walking backwards keeps unvisited indices valid while rows are erased.
    for (std::size_t i = items_.size(); i-- > 0;) {
        bool isSearch = items_[i].Info.MessageType == xmSearch;
        if ((isSearch && search) || (!isSearch && compiler))
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    selected_ = -1;
    changed();
}

void TMessageList::InsertMessage(const TMessageInfo& info, const std::string& text, int editorId)
{
    items_.push_back(TMessageItem{text, info, editorId});
    changed();
}

void TMessageList::InsertSearchMsg(TMessageInfo info, int searchLength, int editorId)
{
    std::string prefix = "Search: " + FileNameOnly(info.Info.Filename) + "(" + std::to_string(info.Info.Line) + ") ";
    info.MessageType = xmSearch;
    info.ErrorNumber = 0;
    info.SearchCol1 = static_cast<int>(prefix.size()) + info.Info.Column + 1;
    info.SearchCol2 = info.SearchCol1 + searchLength;
    InsertMessage(info, prefix + info.Description, editorId);
}

std::string TMessageList::CopyAll() const
{
    std::string out;
    // Every row ends with CRLF; an empty list gives an empty string.
    for (const auto& m : items_)
        out += m.Text + "\r\n";
    return out;
}

} // namespace atov::ide
