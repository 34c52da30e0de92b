#pragma once
// The "Errors" list: shows the message list model, one owner-drawn row per
// entry with the found text of a search hit in bold.
#include "ide/main/model/IdeMessages.h"

#include <QListWidget>

namespace atov::ide {

class MessageView : public QListWidget {
public:
    explicit MessageView(TMessageList& model, QWidget* parent = nullptr);
    // Re-reads the model (rows and selection).
    void refresh();
    TMessageList& model() { return model_; }

private:
    TMessageList& model_;
};

} // namespace atov::ide
