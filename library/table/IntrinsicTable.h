#pragma once
// The intrinsic table: 256 numbered slots with the name programs call each
// intrinsic by, its signature and a readable argument list, plus the queries
// and the generator of the declaration text ("ATOVCodes.tov").
//
// Pure data: nothing here depends on the interpreter or the console, so the
// compiler can link it to check calls. The routines that run the intrinsics
// are bound by number in atov_intrinsics (IntrinsicDispatch.h).
//
// Signature letters (ArgTypes = result letter, ':', one letter per argument):
//   I integer, R real, A address, V no result (result only);
//   i, r, a: the address of a variable of that type that the intrinsic writes.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

constexpr int IntCnt = 256;

struct TIntrinInfo {
    int Inx;              // the intrinsic number (= slot index)
    bool Real;            // declared in the "code real" section
    bool Used;            // false for an empty slot (runs UnusedIntrinsic)
    const char* Name;     // name programs use (searched ignoring case)
    const char* RetType;  // readable result ("int", "real", ...); "" = none
    const char* ArgStr;   // readable argument list; "" = no arguments
    const char* ArgTypes; // signature, e.g. "V:IA"; "" for an empty slot
};

struct TIntrinAlias {
    int Inx;
    const char* Name;
};

extern const std::array<TIntrinInfo, IntCnt> IntrinArray;
extern const std::array<TIntrinAlias, 1> IntrinAlias;

// True for a slot that holds an intrinsic (0 <= Index < IntCnt and not empty).
bool IntrinsicInUse(int Index);

// Result letter of a used slot ('I', 'R', 'A' or 'V'); 0 for an empty slot.
char IntrinsicResultLetter(int Index);
// The argument letters of a used slot, in call order ("" for none or empty slot).
std::string_view IntrinsicArgLetters(int Index);

// "?" for an empty slot; else [RetType ":="] Name ["(" ArgStr ")"] ";".
std::string GetProtoType(int Index, bool DoResult);

// One line of the prototype list: the prototype (without result) and its slot.
struct TPrototypeLine {
    std::string Text;
    int Inx;
};
// Clears SL and adds the prototype of every used slot, in slot order.
void GetPrototypeList(std::vector<TPrototypeLine>& SL);

// The prototype with result of the first slot named Name (any case); "" if none.
std::string NameToProtoType(std::string_view Name);
// The number of the first slot named Name (any case); -1 if none. Aliases
// are not searched.
int NameToIntrinNumber(std::string_view Name);

// The rendered signature used in prototype declarations: "(int:int)".
std::string RenderSignature(std::string_view ArgTypes);

// The declaration text: a "code" section, CR LF, and a "code real" section,
// entries laid out three to a line in tab columns.
std::string GetCodeDeclaration(bool Proto);
void GetCodeDeclaration(std::string& S, bool Proto);

// The title under which the declaration text is offered as an include.
inline constexpr const char* CodeDeclarationTitle = "ATOVCodes.tov";

} // namespace atov
