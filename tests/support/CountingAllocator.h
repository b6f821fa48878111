// Test and benchmark helper: counts every allocation of the process (malloc, calloc and realloc,
// and so operator new) while a count is running. The allocation functions are defined here, so
// include this header in exactly one source file of a program, and not in sanitizer builds,
// whose runtimes own these functions.
#pragma once

#include <cstddef>

namespace counting_allocator {
inline bool counting = false;
inline long allocations = 0;
}  // namespace counting_allocator

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

extern "C" void* malloc(std::size_t size) {
    if (counting_allocator::counting) ++counting_allocator::allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (counting_allocator::counting) ++counting_allocator::allocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* old, std::size_t size) {
    if (counting_allocator::counting) ++counting_allocator::allocations;
    return __libc_realloc(old, size);
}

// The number of allocations `work` makes.
template <class F>
long allocationsOf(F&& work) {
    counting_allocator::allocations = 0;
    counting_allocator::counting = true;
    work();
    counting_allocator::counting = false;
    return counting_allocator::allocations;
}
