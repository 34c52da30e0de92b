#pragma once
// One ring of elementary edit records; an editor has two (undo and redo).
#include "ide/editor/EditTypes.h"

#include <cstddef>
#include <deque>

namespace atov {

enum TUndoCommand {
    ucMove = 0,          // the caret was at Pos
    ucBackDelete = 1,    // Text was deleted before the caret (now at Pos)
    ucForwardDelete = 2, // Text was deleted after the caret (at Pos)
    ucBackInsert = 3,    // Text was inserted at Pos, caret after it
    ucForwardInsert = 4, // Text was inserted at Pos, caret before it
    ucNull = 6,          // group marker
};

// Group flags: 0 opens a command, 1 continues it, 2 closes it, 3 a single step.
enum TUndoGroup { ugOpen = 0, ugContinue = 1, ugClose = 2, ugSingle = 3 };

struct TUndoRecord {
    TUndoCommand Command = ucNull;
    TLines Text;
    TPoint Pos;
    TUndoGroup Group = ugSingle;
};

class TUndoControl {
public:
    static constexpr std::size_t kCapacity = 256000;
    explicit TUndoControl(std::size_t capacity = kCapacity) : capacity_(capacity) {}

    // Stores a record; the oldest falls out when the ring is full.
    void Push(TUndoRecord r);
    bool Empty() const { return ring_.empty(); }
    std::size_t Size() const { return ring_.size(); }
    TUndoRecord Pop();
    const TUndoRecord& Top() const { return ring_.back(); }
    TUndoRecord& Top() { return ring_.back(); }
    void Clear() { ring_.clear(); }

private:
    std::size_t capacity_;
    std::deque<TUndoRecord> ring_;
};

} // namespace atov
