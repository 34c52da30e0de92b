// The Debug Console's run-time inspection: System Resources and the debug
// info files with the watches, breakpoints and heap-analysis entries.
#include "debugger/DebugInfoFile.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/DebugGrids.h"
#include "debugger/VariableLookup.h"
#include "debugger/qt/HeapPanel.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/SystemDialog.h"
#include "debugger/qt/WatchViews.h"
#include "console/ConsoleWindow.h"
#include "platform/UiServices.h"

#include <filesystem>

namespace atov {

// Created on first use, with this window as its Qt parent. Its Palette button does nothing unless
// OnShowPalette is set.
TSystemDlg* TDebugDlg::SystemDlg()
{
    if (!system_) {
        system_ = new TSystemDlg(run_, console_, this);
        system_->OnPalette = [this] {
            if (OnShowPalette) OnShowPalette();
        };
    }
    return system_;
}

void TDebugDlg::ShowSystemDlg() { SystemDlg()->ShowSystemDlg(); }

// Created on first use. Without a console it gets no bitmap manager. Image asks machine_ for its
// image each time it is called, so it follows later loads.
TBitmapDlg* TDebugDlg::BitmapDlg()
{
    if (!bitmap_) {
        bitmap_ = new TBitmapDlg(console_ ? &console_->VGABox().BitmapManager : nullptr, this);
        bitmap_->Image = [this] { return static_cast<const TCodeArray*>(machine_->Image()); };
    }
    return bitmap_;
}

// The variable is looked up at the watch's file and line; any result other than lrFound returns
// without opening the viewer.
void TDebugDlg::ShowBitmap(const TWatchInfo& Watch)
{
    TVariableInfo info;
    if (LookupVariable(*watchCtx_, Watch.VarText, Watch.Filename, Watch.Line, info) != lrFound) return;
    BitmapDlg()->ShowBitmap(info);
}

namespace {

// The chooser starts in the folder of the default debug info name and offers that name, with "dbg"
// as the extension.
FileDialogOptions debugInfoDialog(const std::string& title, const std::string& mainFile)
{
    FileDialogOptions o;
    o.title = title;
    const std::string name = DefaultDebugInfoName(mainFile);
    o.folder = std::filesystem::path(name).parent_path().string();
    o.fileName = name;
    o.filter = DebugInfoFilter;
    o.defaultExt = "dbg";
    return o;
}

} // namespace

void TDebugDlg::SaveDebugInfoClick()
{
    if (const auto f = uiServices().chooseSaveFile(debugInfoDialog("Save Debug Info", MainFile))) SaveDebugInfo(*f);
}

void TDebugDlg::LoadDebugInfoClick()
{
    if (const auto f = uiServices().chooseOpenFile(debugInfoDialog("Load Debug Info", MainFile))) LoadDebugInfo(*f);
}

// Writes the watches, the session's breakpoints and the heap-analysis entries to File. On failure,
// a message box shows the error and the result is false.
bool TDebugDlg::SaveDebugInfo(const std::string& File)
{
    std::string error;
    if (SaveXMLDebugInfo(File, watchCtx_->Watches, session_->Breaks().Items(), heap_.Items, error)) return true;
    uiServices().messageBox("Cannot write " + File + ": " + error, "Debug Console", MsgKind::Error, MsgButtons::Ok);
    return false;
}

bool TDebugDlg::LoadDebugInfo(const std::string& File)
{
    // The whole file is read first: a bad one changes nothing.
    TDebugInfo info;
    std::string error;
    // The session's RowToPC is handed to the loader along with the file.
    if (!LoadXMLDebugInfo(File, info, error, session_->RowToPC)) {
        uiServices().messageBox(File + ": " + error, "Debug Console", MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    // Only the sections present in the file replace the current ones; absent sections keep what is
    // shown.
    if (info.HasWatches) watchCtx_->Watches = std::move(info.Watches);
    if (info.HasBreaks) {
        // Loaded breakpoints replace the old list as a whole.
        session_->Breaks().ClearBreaks();
        for (const TBreakInfo& b : info.Breaks) {
            // A breakpoint's file is shown so that its row can be marked.
            if (b.PC >= 0) GetDebugEditor(b.Filename);
            session_->Breaks().Add(b);
        }
        breakModel_->Refresh();
    }
    if (info.HasHeap) heap_.Replace(std::move(info.Heap));
    // The heap panel is redrawn even when the file has no heap section.
    heapPanel_->ShowHeapData();
    if (info.HasWatches) watchPanel_->RefreshVariables();
    return true;
}

} // namespace atov
