/*
 * Loads a program into a TI2LProgram, either from a ready image or from I2L text parsed into one.
 * startLoad first clears the old code, LastPC and the run flags. finishLoad then turns the image
 * into code bytes, sets base address 1 and marks the program loaded.
 */
#include "runtime/I2LLoader.h"

namespace atov {

namespace {

// Empties Prog and the run state a load resets; false when there is nothing
// to load.
bool startLoad(Machine& M, bool Empty, TI2LProgram& Prog)
{
    Prog.Loaded = false;
    // Swapping with a fresh array releases the old storage, which clear() would keep.
    TCodeArray().swap(Prog.Code);
    M.LastPC = 0;
    if (Empty)
        return false;
    M.ReRunFlag = false;
    M.CloseOnTerminate = false;
    return true;
}

void finishLoad(const ProgramImage& Image, std::size_t MaxLoadSize, TI2LProgram& Prog)
{
    std::vector<std::uint8_t> code;
    ImageToCode(Image, MaxLoadSize, code);
    Prog.Code.assign(code.begin(), code.end());
    Prog.BaseAddress = 1;
    Prog.Loaded = true;
}

} // namespace

bool LoadImage(Machine& M, const ProgramImage& Image, TI2LProgram& Prog)
{
    if (!startLoad(M, Image.Empty(), Prog))
        return false;
    finishLoad(Image, M.MaxLoadSize, Prog);
    return true;
}

bool LoadI2LCode(Machine& M, std::string_view Source, TI2LProgram& Prog)
{
    if (!startLoad(M, Source.empty(), Prog))
        return false;
    finishLoad(ParseI2LText(Source, M.MaxLoadSize), M.MaxLoadSize, Prog);
    return true;
}

} // namespace atov
