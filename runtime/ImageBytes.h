#pragma once
// The program image's bytes (TCodeArray): a vector whose storage is placed
// so that the level-0 variables start a cache line (see ImageAllocator).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace atov {

// Storage for the image in which byte `phase` (the start of level 0's
// variables, set when the heap is laid out) starts a cache line: no word laid
// out a multiple of 4 bytes from there straddles two lines (a straddling store
// cannot hand its value on to a read right after it, which then waits).
template <class T>
struct ImageAllocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    static constexpr std::size_t Line = 64;
    std::size_t phase = 0;
    ImageAllocator() = default;
    explicit ImageAllocator(std::size_t p) : phase(p % Line) {}
    template <class U>
    ImageAllocator(const ImageAllocator<U>& o) : phase(o.phase) {}
    std::size_t shift() const { return (Line - phase) % Line; }
    // (room for the shift: a vector never asks for more)
    std::size_t max_size() const noexcept { return (std::numeric_limits<std::size_t>::max() - Line) / sizeof(T); }
    T* allocate(std::size_t n)
    {
        char* raw = static_cast<char*>(::operator new(n * sizeof(T) + Line, std::align_val_t{Line}));
        return reinterpret_cast<T*>(raw + shift());
    }
    void deallocate(T* p, std::size_t) { ::operator delete(reinterpret_cast<char*>(p) - shift(), std::align_val_t{Line}); }
    template <class U>
    bool operator==(const ImageAllocator<U>& o) const { return phase == o.phase; }
};
using TCodeArray = std::vector<std::uint8_t, ImageAllocator<std::uint8_t>>;

} // namespace atov
