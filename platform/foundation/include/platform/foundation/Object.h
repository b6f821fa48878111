// Reference-counted objects: the root class, the owning smart pointer, the autorelease pool and
// the rule that an operation sent to an absent object does nothing.
//
// Every platform and plug-in object derives from Object. A new object starts with one reference,
// owned by whoever created it. `Ref<T>` holds a reference of its own and gives it up when it is
// reset or destroyed; a plain `T*` never owns. An object that a call hands back without
// ownership is put in the current autorelease pool: the host makes one on the stack for each call
// into the plug-in, each user action and each event from a desktop toolkit.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class NSString;

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Takes one more reference; gives back the object itself, for chaining.
    Object* retain() noexcept {
        ++retainCount_;
        return this;
    }
    // Gives up one reference; the last one destroys the object. In builds with assertions,
    // giving up a reference of an object already destroyed stops the program.
    void release() noexcept;
    // Hands one reference to the current autorelease pool; gives back the object.
    Object* autorelease();
    [[nodiscard]] long retainCount() const noexcept { return retainCount_; }

    // A text describing the object: the text itself for a string, the class name otherwise.
    [[nodiscard]] virtual std::u16string description() const;

protected:
    virtual ~Object();

private:
    long retainCount_ = 1;
};

// Whether an object is of class T or of a class derived from T (`isKindOfClass:`).
template <class T>
[[nodiscard]] bool isKindOf(const Object* object) noexcept {
    return dynamic_cast<const T*>(object) != nullptr;
}

// The object as T when it is of that kind, none otherwise.
template <class T, class U>
[[nodiscard]] T* kindCast(U* object) noexcept {
    return dynamic_cast<T*>(object);
}

// An owning pointer: holds one reference of its own to the object, or none.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes a reference of its own to `object` (retains it).
    explicit Ref(T* object) noexcept : object_(object) {
        if (object_) object_->retain();
    }
    Ref(const Ref& other) noexcept : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : object_(other.leak()) {}
    ~Ref() { reset(); }

    Ref& operator=(const Ref& other) noexcept {
        Ref(other).swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref(std::move(other)).swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // Takes over the reference that the caller owns (for example a new object's first one).
    [[nodiscard]] static Ref adopt(T* object) noexcept {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Gives up the held reference, if any.
    void reset() noexcept {
        if (T* old = std::exchange(object_, nullptr)) old->release();
    }
    // Hands the held reference to the caller, who must give it up later.
    [[nodiscard]] T* leak() noexcept { return std::exchange(object_, nullptr); }
    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

    [[nodiscard]] T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Comparisons by identity. There is no conversion to a plain pointer: a `Ref` that is a temporary
// would leave that pointer dangling, so `.get()` says where a plain pointer is meant.
template <class T, class U>
[[nodiscard]] bool operator==(const Ref<T>& a, const Ref<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T, class U>
[[nodiscard]] bool operator==(const Ref<T>& a, U* b) noexcept {
    return a.get() == b;
}
template <class T>
[[nodiscard]] bool operator==(const Ref<T>& a, std::nullptr_t) noexcept {
    return !a;
}

// Creates a new object and hands its first reference to the caller.
template <class T, class... Args>
[[nodiscard]] Ref<T> makeRef(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// Puts `object`'s first reference into the current pool and gives the object back unowned.
template <class T>
T* autoreleased(Ref<T> object) {
    T* raw = object.leak();
    if (raw) raw->autorelease();
    return raw;
}

// A pool of references given up together. Pools nest; `Object::autorelease` puts into the
// innermost pool of the calling thread. Without any pool, references go into an outermost pool
// that is drained when the thread ends. A pool lives on the stack and is given up in the reverse
// order of its making; one given up while a later pool stands stops the program in builds with
// assertions, and is taken out of the chain without them.
class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    // Gives up every reference the pool holds; the pool stays usable.
    void drain();
    [[nodiscard]] std::size_t count() const noexcept { return objects_.size(); }

    // The innermost pool of the calling thread (never none).
    static AutoreleasePool& current();
    void add(Object* object);

private:
    struct Outermost {};
    explicit AutoreleasePool(Outermost);
    std::vector<Object*> objects_;
    AutoreleasePool* outer_ = nullptr;
    bool registered_ = true;
};

// Sends an operation to an object that may be absent: an absent object does nothing and reads as
// the result type's empty value (0, false, none). Every call on a control that may not have been
// loaded goes through this, so the rule lives in one place.
//     send(mainCodeCB, &NSButton::setState, 0);
//     long state = send(mainCodeCB, &NSButton::state);
template <class T, class C, class R, class... P, class... A>
R send(T* object, R (C::*operation)(P...), A&&... args) {
    if (!object) return R();
    return (static_cast<C*>(object)->*operation)(std::forward<A>(args)...);
}
template <class T, class C, class R, class... P, class... A>
R send(T* object, R (C::*operation)(P...) const, A&&... args) {
    if (!object) return R();
    return (static_cast<const C*>(object)->*operation)(std::forward<A>(args)...);
}
template <class T, class M, class... A>
auto send(const Ref<T>& object, M operation, A&&... args) {
    return send(object.get(), operation, std::forward<A>(args)...);
}
