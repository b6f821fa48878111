#include "platform/foundation/Object.h"

#include <typeinfo>

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// The count a destroyed object is left with: far below any count a live object can have, so that
// a late release of it is seen for what it is as long as its memory has not been reused.
constexpr long kDestroyedCount = -0x5EAD0000L;
}  // namespace

Object::~Object() {
#ifndef NDEBUG
    retainCount_ = kDestroyedCount;
#endif
}

void Object::release() noexcept {
#ifndef NDEBUG
    if (retainCount_ <= 0) {
        // As a failed assertion does: the program cannot go on safely.
        std::fprintf(stderr, "Object::release: object %p has no reference left to give up%s\n",
                     static_cast<void*>(this),
                     retainCount_ == kDestroyedCount ? " (it was destroyed)" : "");
        std::abort();
    }
#endif
    if (--retainCount_ == 0) delete this;
}

Object* Object::autorelease() {
    AutoreleasePool::current().add(this);
    return this;
}

std::u16string Object::description() const {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), &std::free);
    const char* text = status == 0 && name ? name.get() : typeid(*this).name();
    std::u16string result;
    for (const char* p = text; *p; ++p) result.push_back(static_cast<unsigned char>(*p));
    return result;
}

namespace {
thread_local AutoreleasePool* innermost = nullptr;
}  // namespace

AutoreleasePool::AutoreleasePool() : outer_(innermost) { innermost = this; }

AutoreleasePool::AutoreleasePool(Outermost) : registered_(false) {}

AutoreleasePool::~AutoreleasePool() {
    drain();
    if (!registered_) return;
    if (innermost == this) {
        innermost = outer_;
        return;
    }
    // Given up while a pool made after it still stands: pools belong on the stack, one per host
    // call, user action or event, and go in the reverse order of their making.
#ifndef NDEBUG
    std::fprintf(stderr,
                 "AutoreleasePool: pool %p given up before the pools made after it; pools are "
                 "given up in the reverse order of their making\n",
                 static_cast<void*>(this));
    std::abort();
#else
    // Without assertions the chain is mended, so that no later autorelease reaches this pool's
    // memory: the pool made right after this one takes this one's outer pool.
    for (AutoreleasePool* pool = innermost; pool; pool = pool->outer_) {
        if (pool->outer_ != this) continue;
        pool->outer_ = outer_;
        break;
    }
#endif
}

void AutoreleasePool::drain() {
    // Releasing may autorelease further objects into this same pool; keep going until it is empty.
    while (!objects_.empty()) {
        std::vector<Object*> batch;
        batch.swap(objects_);
        for (Object* object : batch) object->release();
    }
}

AutoreleasePool& AutoreleasePool::current() {
    if (innermost) return *innermost;
    thread_local AutoreleasePool outermost{Outermost{}};
    return outermost;
}

void AutoreleasePool::add(Object* object) {
    if (object) objects_.push_back(object);
}
