#include "platform/foundation/Object.h"

#include <typeinfo>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

void Object::release() noexcept {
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
    if (registered_) innermost = outer_;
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
