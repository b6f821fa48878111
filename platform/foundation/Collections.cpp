/*
 * Gives numbers, arrays and dictionaries their text form and keeps a dictionary in insertion
 * order. The pairs lie in entries_, and positions_ maps a key's units to an index there, so
 * look-ups use the map while listing and description walk the vector. Each change must leave the
 * two in step.
 */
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
    auto found = positions_.find(key->units());
    return found == positions_.end() ? nullptr : entries_[found->second].second.get();
}

void NSDictionary::setObject(Object* object, const NSString* key) {
    if (!object || !key) return;
    // An existing key is left as it is, so a replaced object keeps its place in the order.
    auto [place, added] = positions_.try_emplace(key->units(), entries_.size());
    if (!added) {
        entries_[place->second].second = Ref<Object>(object);
        return;
    }
    try {
        entries_.emplace_back(NSString::fromUnits(key->units()), Ref<Object>(object));
    } catch (...) {
        positions_.erase(place);  // the two stay in step whatever fails
        throw;
    }
}

void NSDictionary::removeObjectForKey(const NSString* key) {
    if (!key) return;
    auto found = positions_.find(key->units());
    if (found == positions_.end()) return;
    // Read before the erase, which invalidates `found`.
    const std::size_t removed = found->second;
    positions_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(removed));
    // Later entries have moved down by one: with index 1 removed, positions 2 and 3 become 1 and
    // 2.
    for (auto& [units, position] : positions_)
        if (position > removed) --position;
}

// The keys come in insertion order and are still held by the entries, not by the result.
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
