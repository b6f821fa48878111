#include "platform/foundation/Collections.h"

#include <algorithm>

std::u16string NSNumber::description() const {
    std::string digits = std::to_string(value_);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string NSArray::description() const {
    std::u16string text = u"(";
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (i) text += u", ";
        text += objects_[i]->description();
    }
    return text + u")";
}

Object* NSDictionary::objectForKey(const NSString* key) const noexcept {
    if (!key) return nullptr;
    for (const auto& [k, v] : entries_)
        if (k->isEqualToString(key)) return v.get();
    return nullptr;
}

void NSDictionary::setObject(Object* object, const NSString* key) {
    if (!object || !key) return;
    for (auto& [k, v] : entries_) {
        if (k->isEqualToString(key)) {
            v = Ref<Object>(object);
            return;
        }
    }
    entries_.emplace_back(NSString::fromUnits(key->units()), Ref<Object>(object));
}

void NSDictionary::removeObjectForKey(const NSString* key) {
    if (!key) return;
    std::erase_if(entries_, [key](const auto& entry) { return entry.first->isEqualToString(key); });
}

std::vector<const NSString*> NSDictionary::allKeys() const {
    std::vector<const NSString*> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first.get());
    return keys;
}

std::u16string NSDictionary::description() const {
    std::u16string text = u"{";
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i) text += u"; ";
        text += entries_[i].first->description() + u" = " + entries_[i].second->description();
    }
    return text + u"}";
}
