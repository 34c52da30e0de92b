#pragma once
// The debugger's machine: a run-time machine and its engines: single
// instructions (InterpretLoop(true)), runs of the reference engine with a
// check before each instruction (ExecutionObserver), and runs of the fast
// engine that stop at code and write traps (Probes.h). Tools read the
// machine through this interface, not through its fields.
#include "debugger/DebugSession.h"

#include <array>
#include <vector>

namespace atov {

class Machine;
class TConsoleWindow;
class TI2LDataBlock;
class TMemoryManager;

class TRuntimeMachine : public TDebugMachine {
public:
    TRuntimeMachine(Machine& M, TConsoleWindow* Console);
    ~TRuntimeMachine() override;

    bool Load(const ProgramImage& Image, std::string& Error) override;
    void Initialize() override;
    void Finalize() override;
    void ExecuteOne() override;
    // One call of the reference engine with the check attached before every
    // instruction after the first (the run-time's ExecutionObserver).
    bool RunUntil(const std::function<bool()>& Stop) override;
    std::int32_t PC() const override;
    std::int32_t LastPC() const override;
    std::uint8_t LastOpcode() const override;
    std::uint8_t NextOpcode() const override;
    bool Pump() override;
    // Line counting on the fast engine, unless the machine's engine choice
    // is the reference engine or an observer is attached.
    bool CountsLines() const override;
    bool RunCountingLines(LineCounts& Lines) override;
    void RequestStop() override;
    // The fast engine (unless the machine's engine choice is the reference
    // or an observer is attached) with the traps as probes that stop it.
    bool SetTraps(const std::vector<std::int32_t>& Code,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Writes) override;
    TFastStop RunFast(const std::function<bool()>& AtPump) override;

    // What the views show: the evaluation stack (bottom first), the display
    // vector and the image (nullptr once the program finished and its image
    // was released).
    std::vector<std::int32_t> Stack() const;
    std::array<std::int32_t, 8> Display() const;
    TCodeArray* Image();
    std::int32_t HeapPtr() const;
    std::int32_t HeapLow() const;
    std::int32_t LocalLow() const;
    // The floating-point flags the last executed instruction raised.
    TFpuFlags FloatFlags() const;
    // Instructions the machine has executed (never reset, wraps).
    std::uint32_t InstructionCount() const;
    // Whether the program's strings end with bit 7 set (else with a 0 byte).
    bool MSBStrings() const;
    // Whether an image is loaded (a finished run releases it).
    bool Loaded() const;
    // The image block and the segment store, for the watches' checked reads
    // and writes of variables (their accessors check every index).
    TI2LDataBlock& Store();
    TMemoryManager& Segments();

private:
    // Removes the traps this machine set (a new program, the end).
    void clearTraps();

    Machine& m_;
    TConsoleWindow* console_;
    bool live_ = false;     // initialised and not finalised
    bool executed_ = false; // an instruction ran since Initialize
};

} // namespace atov
