#include "platform/DeferredLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace atov {

namespace {

// The libraries join the global scope, as linked libraries do: a library
// opened later may rely on their symbols.
constexpr int OpenFlags = RTLD_LAZY | RTLD_GLOBAL;

[[noreturn]] void Fail(const char* what, const char* detail)
{
    std::fflush(nullptr);
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, detail ? detail : "unknown error");
    ::_exit(127);
}

} // namespace

bool LoadSharedLibrary(const char* SoName, std::string& Error)
{
    if (!*SoName || ::dlopen(SoName, OpenFlags))
        return true;
    const char* e = ::dlerror();
    Error = e ? e : SoName;
    return false;
}

} // namespace atov

extern "C" void* atov_deferred_resolve(atov::DeferredFunction* fn)
{
    auto* lib = reinterpret_cast<atov::DeferredLibrary*>(reinterpret_cast<char*>(&fn->Library) + fn->Library);
    const char* name = reinterpret_cast<const char*>(&fn->Name) + fn->Name;
    void* h = lib->Handle.load(std::memory_order_acquire);
    if (!h) {
        // Two threads may get here at once; dlopen counts both and returns one handle.
        h = ::dlopen(lib->SoName, atov::OpenFlags);
        if (!h)
            atov::Fail("error while loading shared libraries", ::dlerror());
        lib->Handle.store(h, std::memory_order_release);
    }
    ::dlerror();
    void* f = ::dlsym(h, name);
    if (!f)
        atov::Fail("symbol lookup error", ::dlerror());
    __atomic_store_n(&fn->Slot, f, __ATOMIC_RELEASE);
    return f;
}

#if defined(__x86_64__)
// A stub whose slot is still empty jumps here with its DeferredFunction in
// r11 (free at a call: it carries no argument). The
// argument registers, including rax (the vector register count of a variadic
// call) and xmm0-7, are kept across the lookup; then the function is entered
// as if called directly, with the caller's return address on the stack.
asm(R"(
    .text
    .p2align 4
    .globl atov_deferred_bind
    .hidden atov_deferred_bind
    .type atov_deferred_bind, @function
atov_deferred_bind:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $192, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movdqa %xmm0, 64(%rsp)
    movdqa %xmm1, 80(%rsp)
    movdqa %xmm2, 96(%rsp)
    movdqa %xmm3, 112(%rsp)
    movdqa %xmm4, 128(%rsp)
    movdqa %xmm5, 144(%rsp)
    movdqa %xmm6, 160(%rsp)
    movdqa %xmm7, 176(%rsp)
    movq %r11, %rdi
    call atov_deferred_resolve
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movdqa 64(%rsp), %xmm0
    movdqa 80(%rsp), %xmm1
    movdqa 96(%rsp), %xmm2
    movdqa 112(%rsp), %xmm3
    movdqa 128(%rsp), %xmm4
    movdqa 144(%rsp), %xmm5
    movdqa 160(%rsp), %xmm6
    movdqa 176(%rsp), %xmm7
    leave
    .cfi_def_cfa %rsp, 8
    jmpq *%r11
    .cfi_endproc
    .size atov_deferred_bind, .-atov_deferred_bind
)");
#endif
