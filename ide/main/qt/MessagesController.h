#pragma once
// Messages and search: the "Errors" list under both pages (compiler
// messages, run-time errors, search hits), its pop-up menu, jumping to an
// entry's source line, and the global search with its two histories.
#include "ide/main/model/IdeMessages.h"

#include <QObject>

#include <string>
#include <vector>

class QWidget;

namespace atov::ide {

struct IdeContext;
class MessageView;

class MessagesController : public QObject {
public:
    explicit MessagesController(IdeContext& context);

    TMessageList Messages;
    MessageView* MessageViewList = nullptr;
    std::vector<std::string> FindTargets, FindMasks;

    // The panel with the caption "Errors" and the list.
    QWidget* panel() const { return panel_; }
    // Shows the selected entry's source position (double click).
    void HandleMessageSelect();
    // After a compile or run: the list reordered and refreshed, the first
    // error or run-time error selected and its line shown.
    void showMessagesAfterCompile();
    // A message of the run or the loader in the list (shown, no jump).
    void addRuntimeMessage(const std::string& text);
    // Search > "Global Search...".
    void DoFindAll();

private:
    void showMenu(const QPoint& pos);
    IdeContext& ctx_;
    QWidget* panel_ = nullptr;
};

} // namespace atov::ide
