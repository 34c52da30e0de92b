/*
 * A bounded stack of edit records: pushing onto a full one drops the oldest, and a capacity of 0
 * stores nothing.
 */
#include "ide/editor/UndoControl.h"

namespace atov {

void TUndoControl::Push(TUndoRecord r)
{
    if (capacity_ == 0)
        return;
    while (ring_.size() >= capacity_)
        ring_.pop_front();
    ring_.push_back(std::move(r));
}

TUndoRecord TUndoControl::Pop()
{
    TUndoRecord r = std::move(ring_.back());
    ring_.pop_back();
    return r;
}

} // namespace atov
