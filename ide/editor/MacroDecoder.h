#pragma once
// The macro interpreter of a source editor: a command language of single
// characters (counts, the view's control keys, insertion, search and replace,
// deletion, blocks, conditionals, calls of other command lines and integer
// expressions), the scoop register and location markers.
#include "ide/editor/MacroHost.h"
#include "ide/editor/RUKExpression.h"
#include "ide/editor/XRegister.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace atov {

struct TBookMark {
    TPoint Loc;    // caret position
    TPoint Offset; // scroll offset: X = first visual column, Y = first row
};

class TMacroDecoder : public TMacroHost {
public:
    // Blocks and calls of other slots nest at most this deep.
    static constexpr int kMaxNesting = 64;

    TMacroDecoder();

    int LoopNesting = 0;
    bool Negative = false;
    TXRegister XRegister;
    TRUKExpression ExpressEval;
    std::array<TBookMark, 2> BookMarks{};
    int BookMarkInx = 0;

    // The live state of the Shift key (immediate commands read it).
    std::function<bool()> ShiftState;
    // Pending messages are processed at most this often while a macro repeats
    // (BreakFlag is checked every time); 0 pumps before every repetition.
    int PumpIntervalUs = 2000;
    // Commands and repetitions a run may still perform; negative: no limit.
    // Used to bound runs over arbitrary input.
    long long StepBudget = -1;

    // Runs a macro text; true when it ran to its end.
    bool DecodeMacro(std::string_view text);
    void IncCmdArrayInx();
    void DecCmdArrayInx();
    void DropLocMarker();
    void GoToLocMarker();
    bool ExtendedImmediate(std::uint8_t code);

    // ---- TMacroHost
    void Run(const std::string& commandLine) override;
    bool ImmediateKey(std::uint8_t code, bool shift) override;
    bool KeyTyped(std::uint8_t code) override;
    void Break() override;
    void InsertRegister() override;
    void ClearRegister() override;
    void DropMarker() override { DropLocMarker(); }
    void ReturnToMarker() override { GoToLocMarker(); }
    void RegisterFromClipboard() override;
    void RegisterToClipboard() override;
    void ScoopNotice(TScoopCommand command, TPoint from, TPoint to) override;
    bool ScoopOn() const override { return XRegister.ScoopOn(); }
    int RegisterLength() const override { return XRegister.Length(); }
    bool Running() const override { return running_ > 0; }
    bool WaitingForKey() const override { return waitingKey_; }

protected:
    void Attached() override;

private:
    bool DoDecode(std::string_view text);
    bool nested(std::string_view text, bool block);
    void status(const std::string& text);
    // Before each repetition: pump (rate-limited) and look at BreakFlag and
    // the step budget; false when the run must end.
    bool pump();
    bool stopped() const;
    // Runs `action` count times or until it leaves an error code that stops
    // a macro; the count ends below 1.
    template <class F> void repeat(long long& count, F action);
    int waitKey();
    bool search(const std::string& text);

    int running_ = 0;
    int depth_ = 0;
    bool abort_ = false;      // the whole macro ends (nesting too deep, budget spent)
    bool statusSet_ = false;  // the current command showed a status of its own
    bool waitingKey_ = false;
    int typedKey_ = -1;
    std::int64_t lastPump_ = 0;
};

} // namespace atov
