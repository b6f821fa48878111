// A replacement for operator new, preloaded into billingcode-check by its test: it refuses every
// block of 64 KiB or more with std::bad_alloc, as an exhausted heap would, and serves smaller ones
// from malloc (the default operator delete frees them).
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    if (size >= (std::size_t{64} << 10)) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
