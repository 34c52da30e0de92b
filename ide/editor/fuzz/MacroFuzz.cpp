// Fuzz target: the macro interpreter and the expression evaluator.
//
// Input: a flag byte, the document (two length bytes, at most 2048 bytes),
// up to three command line slots (a slot byte and a length byte each), and
// the rest is the macro. The run is bounded by a step budget and by a pump
// that presses Pause after a number of calls or when the text grows large.
// Checks: the run ends; the caret, the selection and the register stay in
// range; nesting is unwound.
#include "ide/editor/MacroDecoder.h"
#include "platform/EventPump.h"
#include "platform/UiServices.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace atov;

#define check(ok) ((ok) ? void(0) : fail(__LINE__))
[[noreturn]] void fail(int line)
{
    std::fprintf(stderr, "macro_fuzz: check at line %d failed\n", line);
    std::abort();
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::string take(std::size_t n)
    {
        n = std::min(n, size - pos);
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
};

// Presses Pause after a number of calls, or once the text has grown large.
class BudgetPump : public EventPump {
public:
    TMacroDecoder* decoder = nullptr;
    const TEditEngine* view = nullptr;
    int calls = 0;
    void processEvents() override { poll(); }
    void sleepMs(int) override { poll(); }

private:
    void poll()
    {
        ++calls;
        bool big = view->Buffer().Count() > 20000 ||
                   (calls % 16 == 0 && view->Buffer().LinearOf(view->Buffer().EndPoint()) > 400000);
        if (calls > 3000 || big)
            decoder->Break();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    const std::uint8_t flags = in.byte();
    const std::size_t docLen = (in.byte() | (in.byte() << 8)) % 2049;
    const std::string doc = in.take(docLen);

    TEditEngine view, cmd;
    view.KeyMapping = kmRUK;
    view.Overwrite = flags & 8;
    view.SetText(doc);
    view.SetViewSize(25, 80);
    cmd.EditorStyle = esSingleLine;
    TMacroDecoder d;
    d.Attach(&view, &cmd);
    view.OnScoopEvent = [&d](TScoopCommand c, TPoint a, TPoint b) { d.ScoopNotice(c, a, b); };
    d.PumpIntervalUs = 0;
    d.StepBudget = 20000;
    d.ShiftState = [flags] { return (flags & 1) != 0; };
    d.CmdArrayInx = (flags >> 4) % TMacroHost::kSlots;
    if (flags & 2)
        d.ExtendedImmediate(18); // scoop on
    if (flags & 4)
        d.ExtendedImmediate(29);

    const int slots = in.byte() % 4;
    for (int i = 0; i < slots; ++i) {
        const int slot = in.byte() % TMacroHost::kSlots;
        d.CmdArray[static_cast<std::size_t>(slot)] = in.take(in.byte() % 128);
    }
    const std::string macro = in.take(size);

    MemoryClipboard board;
    board.setText("clip\n42");
    setClipboard(&board);
    BudgetPump pump;
    pump.decoder = &d;
    pump.view = &view;
    ScopedPump scoped(pump);

    d.DecodeMacro(macro);

    check(!d.Running());
    check(d.LoopNesting == 0);
    check(d.RegisterLength() >= 0 && d.RegisterLength() <= TXRegister::kSize);
    check(d.CmdArrayInx >= 0 && d.CmdArrayInx < TMacroHost::kSlots);
    const TEditBuffer& b = view.Buffer();
    const TPoint p = view.Position();
    check(p.Y >= 0 && p.Y < b.Count() && p.X >= 0 && p.X <= b.LineLength(p.Y));
    if (view.Marker().Active) {
        const TPoint s = view.Marker().Start(), e = view.Marker().Finish();
        check(b.Clamp(s) == s && b.Clamp(e) == e);
    }
    // The register's text reads back as it was built.
    check(static_cast<int>(d.XRegister.GetString().size()) == d.RegisterLength());
    setClipboard(nullptr);
    return 0;
}
