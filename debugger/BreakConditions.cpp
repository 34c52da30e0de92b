#include "debugger/BreakConditions.h"

#include "debugger/Expressions.h"
#include "debugger/VariableLookup.h"

namespace atov {

bool EvaluateBreakCondition(const TWatchTarget& Target, const std::string& Condition, const std::string& File, std::int32_t Row,
                            std::string& Error)
{
    Error.clear();
    // Watches set at the cursor bind to the row + 1; the condition reads
    // names as they do.
    const std::int32_t line = Row + 1;
    std::string nameError;
    const std::int32_t v = EvaluateIntExpression(
        Condition,
        [&](const std::string& name) -> std::int32_t {
            TVariableInfo info;
            if (LookupVariable(Target, name, File, line, info) != lrFound) {
                if (nameError.empty()) nameError = "\"" + SplitWatchText(name).Root + "\" is not a variable here";
                return 0;
            }
            std::int64_t address = 0;
            std::int32_t segment = -1;
            const int status = GetVariableAddress(info, address, &segment);
            if (status != vsValidAddress) {
                if (nameError.empty())
                    nameError = "\"" + name + "\" " + (status == vsOutOfScope ? "is out of scope" : "cannot be read");
                return 0;
            }
            return EvaluateExpression(Target, name, File, line);
        },
        Error);
    if (Error.empty()) Error = nameError;
    return Error.empty() && v != 0;
}

} // namespace atov
