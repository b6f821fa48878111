// Property-list files through libplist, converted to foundation objects.
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include <plist/plist.h>

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// Owns a libplist tree (plist_t is a pointer to void).
using PlistTree = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads file `path` into `contents`; false when it cannot be read or is larger than the limit.
bool readFile(const std::string& path, std::string* contents) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    // One byte more than the limit tells a file at the limit from a larger one.
    contents->resize(kPropertyListMaxFileSize + 1);
    std::size_t size = std::fread(contents->data(), 1, contents->size(), file.get());
    if (std::ferror(file.get()) || size > kPropertyListMaxFileSize) return false;
    contents->resize(size);
    return true;
}

// The conversion recurses once per level of nesting, hence the depth limit: a hostile file must
// not choose how deep the stack goes.
Ref<Object> objectFromNode(plist_t node, int depth);

Ref<NSDictionary> dictionaryFromNode(plist_t node, int depth) {
    Ref<NSDictionary> dictionary = NSDictionary::dictionary();
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    std::unique_ptr<void, MallocFree> ownedIterator(iterator);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &rawKey, &value);
        std::unique_ptr<char, MallocFree> key(rawKey);
        if (!value) break;
        if (!key) continue;
        if (Ref<Object> object = objectFromNode(value, depth + 1))
            dictionary->setObject(object.get(), NSString::fromUTF8(key.get()).get());
    }
    return dictionary;
}

Ref<NSArray> arrayFromNode(plist_t node, int depth) {
    Ref<NSArray> array = NSArray::array();
    const std::uint32_t count = plist_array_get_size(node);
    for (std::uint32_t i = 0; i < count; ++i)
        if (Ref<Object> object = objectFromNode(plist_array_get_item(node, i), depth + 1))
            array->addObject(object.get());
    return array;
}

// The foundation object of one node at nesting level `depth`; none for the kinds that have none
// and for containers nested too deep.
Ref<Object> objectFromNode(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return text ? NSString::fromUTF8(std::string_view(text, length)) : nullptr;
    }
    case PLIST_UINT: {
        // libplist keeps a negative integer as its two's complement.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return NSNumber::numberWithLongLong(static_cast<long long>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return nullptr;
        return NSNumber::numberWithLongLong(static_cast<long long>(value));
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return NSNumber::numberWithBool(value != 0);
    }
    case PLIST_ARRAY:
        return depth <= kPropertyListMaxDepth ? arrayFromNode(node, depth) : nullptr;
    case PLIST_DICT:
        return depth <= kPropertyListMaxDepth ? dictionaryFromNode(node, depth) : nullptr;
    default:
        return nullptr;
    }
}

}  // namespace

Ref<NSDictionary> dictionaryWithContentsOfFile(const std::string& path) {
    if (path.empty()) return nullptr;
    try {
        std::string contents;
        if (!readFile(path, &contents) || contents.empty()) return nullptr;
        plist_t root = nullptr;
        plist_from_memory(contents.data(), static_cast<std::uint32_t>(contents.size()), &root);
        PlistTree tree(root);
        if (!root || plist_get_node_type(root) != PLIST_DICT) return nullptr;
        return dictionaryFromNode(root, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
