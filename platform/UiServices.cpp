#include "platform/UiServices.h"

#include "platform/DosPath.h"

#include <filesystem>

namespace atov {

// The base is currentFolder_, or the process folder when that is empty. Example: base
// "/home/u/proj" and start "../lib" give "/home/u/lib". An absolute start is returned unchanged,
// and so is a relative start when there is no base.
std::string UiServices::startingPoint(const std::string& start) const
{
    const std::string base = currentFolder_.empty() ? processFolder() : currentFolder_;
    if (start.empty() || start == ".")
        return base;
    const std::filesystem::path p(start);
    if (p.is_absolute() || base.empty())
        return start;
    return (std::filesystem::path(base) / p).lexically_normal().string();
}

// Ok maps to Ok, OkCancel and YesNoCancel map to Cancel, and YesNo maps to No. The final return
// covers values outside the enum.
MsgAnswer defaultAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel:
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    case MsgButtons::YesNo:
        return MsgAnswer::No;
    case MsgButtons::YesNoCancel:
        return MsgAnswer::Cancel;
    }
    return MsgAnswer::Cancel;
}

MsgAnswer FakeUiServices::messageBox(const std::string& text, const std::string& caption, MsgKind kind,
                                     MsgButtons buttons)
{
    // Each box is recorded before it is answered, including those given the default answer.
    shown.push_back({text, caption, kind, buttons});
    if (answers.empty())
        return defaultAnswer(buttons);
    MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<std::string> FakeUiServices::nextName(const FileDialogOptions& options)
{
    // The options are recorded even when no name is queued. A queued nullopt uses up one entry and
    // cancels that chooser.
    dialogs.push_back(options);
    if (fileNames.empty())
        return std::nullopt;
    auto name = fileNames.front();
    fileNames.pop_front();
    return name;
}

std::optional<std::string> FakeUiServices::chooseOpenFile(const FileDialogOptions& options)
{
    return nextName(options);
}

std::vector<std::string> FakeUiServices::chooseOpenFiles(const FileDialogOptions& options)
{
    // A queued list is taken before a single name. Either way the options are recorded once.
    if (!fileLists.empty()) {
        dialogs.push_back(options);
        std::vector<std::string> names = std::move(fileLists.front());
        fileLists.pop_front();
        return names;
    }
    auto name = nextName(options);
    // A cancelled single name gives an empty list.
    if (!name)
        return {};
    return {*name};
}

std::optional<std::string> FakeUiServices::chooseSaveFile(const FileDialogOptions& options)
{
    return nextName(options);
}

std::optional<std::string> FakeUiServices::chooseFolder(const std::string& title, const std::string& folder)
{
    // Folder choosers draw from the same fileNames queue as file choosers, so a test must queue
    // their answers in call order.
    FileDialogOptions o;
    o.title = title;
    o.folder = folder;
    return nextName(o);
}

std::optional<std::uint32_t> FakeUiServices::chooseColor(std::uint32_t, const std::string&)
{
    // Colour and font choosers record nothing in dialogs. They only use up their own queues.
    if (colors.empty())
        return std::nullopt;
    auto c = colors.front();
    colors.pop_front();
    return c;
}

std::optional<FontChoice> FakeUiServices::chooseFixedFont(const FontChoice&, const std::string&)
{
    if (fonts.empty())
        return std::nullopt;
    auto f = fonts.front();
    fonts.pop_front();
    return f;
}

namespace {
// The defaults are file-scope objects that live as long as the process. The setters only swap
// pointers and never delete anything.
NullUiServices gNullUi;
MemoryClipboard gMemoryClipboard;
UiServices* gUi = &gNullUi;
Clipboard* gClipboard = &gMemoryClipboard;
} // namespace

UiServices& uiServices() { return *gUi; }
void setUiServices(UiServices* services) { gUi = services ? services : &gNullUi; }
Clipboard& clipboard() { return *gClipboard; }
void setClipboard(Clipboard* board) { gClipboard = board ? board : &gMemoryClipboard; }

} // namespace atov
