// Arrays and dictionaries of objects, and the number object.
//
// A collection holds a reference of its own to each object it contains and gives it up when the
// object is removed or the collection is destroyed. Dictionary keys are strings compared by
// content; a dictionary keeps its keys in the order they were first entered.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/NSString.h"

class NSNumber : public Object {
public:
    explicit NSNumber(long long value, bool isBoolean = false)
        : value_(value), isBoolean_(isBoolean) {}
    [[nodiscard]] static Ref<NSNumber> numberWithBool(bool value) {
        return makeRef<NSNumber>(value ? 1 : 0, true);
    }
    [[nodiscard]] static Ref<NSNumber> numberWithLongLong(long long value) {
        return makeRef<NSNumber>(value);
    }
    [[nodiscard]] long long longLongValue() const noexcept { return value_; }
    [[nodiscard]] bool boolValue() const noexcept { return value_ != 0; }
    [[nodiscard]] bool isBoolean() const noexcept { return isBoolean_; }
    [[nodiscard]] std::u16string description() const override;

private:
    long long value_;
    bool isBoolean_;
};

class NSArray : public Object {
public:
    NSArray() = default;
    [[nodiscard]] static Ref<NSArray> array() { return makeRef<NSArray>(); }
    // An empty array with room for `capacity` objects (`arrayWithCapacity:`).
    [[nodiscard]] static Ref<NSArray> arrayWithCapacity(std::size_t capacity) {
        Ref<NSArray> made = array();
        made->objects_.reserve(capacity);
        return made;
    }

    [[nodiscard]] std::size_t count() const noexcept { return objects_.size(); }
    // The object at `index`, none when the index is past the end.
    [[nodiscard]] Object* objectAtIndex(std::size_t index) const noexcept {
        return index < objects_.size() ? objects_[index].get() : nullptr;
    }
    // Adds an object at the end; an absent object is not added.
    void addObject(Object* object) {
        if (object) objects_.emplace_back(object);
    }
    void removeAllObjects() { objects_.clear(); }
    [[nodiscard]] const std::vector<Ref<Object>>& objects() const noexcept { return objects_; }
    [[nodiscard]] std::u16string description() const override;

private:
    std::vector<Ref<Object>> objects_;
};

class NSDictionary : public Object {
public:
    NSDictionary() = default;
    [[nodiscard]] static Ref<NSDictionary> dictionary() { return makeRef<NSDictionary>(); }

    [[nodiscard]] std::size_t count() const noexcept { return entries_.size(); }
    // The object under `key`, none when absent.
    [[nodiscard]] Object* objectForKey(const NSString* key) const noexcept;
    // Enters `object` under `key`, replacing what was there; the key is copied. An absent key or
    // object changes nothing.
    void setObject(Object* object, const NSString* key);
    void removeObjectForKey(const NSString* key);
    // The keys in the order they were first entered.
    [[nodiscard]] std::vector<const NSString*> allKeys() const;
    [[nodiscard]] std::u16string description() const override;

private:
    std::vector<std::pair<Ref<NSString>, Ref<Object>>> entries_;  // in the order first entered
    std::unordered_map<std::u16string, std::size_t> positions_;   // a key's place in entries_
};
