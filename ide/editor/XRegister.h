#pragma once
// The scoop register: a text register that collects the text the caret sweeps
// over backwards while scoop is on. Its characters are held in reverse, so
// text added in front (the usual case: moving or deleting backwards) costs
// only its own length.
#include "ide/editor/EditEngine.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

class TXRegister {
public:
    static constexpr int kSize = 100000;

    explicit TXRegister(TEditEngine* screen = nullptr);

    std::function<void()> OnChange; // scoop switched, register emptied
    TEditEngine* Screen = nullptr;

    bool ScoopOn() const { return FScoopOn; }
    int Length() const { return Inx; }

    // Empties the register and switches scoop off.
    void Initialize();
    // Adds `s` in front of the text held. When it does not all fit, the part
    // next to the text held is kept and false is returned.
    bool InsertString(std::string_view s);
    std::string GetString() const;
    // Adds the screen's text between two positions (line ends as CR LF) in front.
    bool ScreenToScoop(TPoint a, TPoint b);
    // Inserts the register's text at the screen's caret.
    void InsertScoop();
    // A caret sweep reported by the view (see TEditEngine::OnScoopEvent).
    void StoreChanges(TEditEngine& view, TScoopCommand command, TPoint from, TPoint to);
    // The text to the clipboard (LF line ends, as the editor copies).
    void CopyToClipBoard() const;
    // Adds the clipboard's text in front; the register is not emptied first.
    bool CopyFromClipBoard();
    void DoScoopOn();
    void DoScoopOff();

private:
    void changed();
    // Removes n characters from the front of the text.
    void dropFront(long long n);

    bool FScoopOn = false;
    int Inx = 0;
    std::vector<char> Buffer;
};

} // namespace atov
