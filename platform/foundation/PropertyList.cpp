// Property lists through libplist, converted to foundation objects. libplist only sees bytes that
// PropertyListBounds has checked, so its work is bounded by their size.
#include "platform/foundation/PropertyList.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include <plist/plist.h>

#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/PropertyListBounds.h"

namespace {

// How many bytes libplist may move in all to replace entity references in an XML list (each one
// costs a move of the rest of its text): a few milliseconds of work.
constexpr std::size_t kMaxEntityWork = std::size_t{256} * 1024 * 1024;

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// Owns a libplist tree (plist_t is a pointer to void).
using PlistTree = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

// Sets `*error` to `why`, when given; reads as none.
std::nullptr_t refuse(std::string* error, const char* why) {
    if (error) *error = why;
    return nullptr;
}

// Converts a libplist tree into foundation objects. The checks made before libplist parsed the
// bytes bound its depth; the conversion still refuses a deeper tree rather than trust them, and
// refuses a dictionary of more than kPropertyListMaxDictionaryCount entries (NSDictionary finds a
// key by looking at each one, so entering n keys takes n * n steps).
class Converter {
public:
    explicit Converter(std::string* error) : error_(error) {}

    // The dictionary of `node` at nesting level `depth`; none when the list is refused.
    Ref<NSDictionary> dictionaryOf(plist_t node, int depth) {
        if (depth > kPropertyListMaxDepth) return refused("nested too deep");
        Ref<NSDictionary> dictionary = NSDictionary::dictionary();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, MallocFree> ownedIterator(iterator);
        for (std::size_t entries = 0;; ++entries) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &value);
            std::unique_ptr<char, MallocFree> key(rawKey);
            if (!value) break;
            if (entries == kPropertyListMaxDictionaryCount)
                return refused("a dictionary holds too many entries");
            Ref<Object> element;
            if (!convert(value, depth + 1, &element)) return nullptr;
            if (key && element)
                dictionary->setObject(element.get(), NSString::fromUTF8(key.get()).get());
        }
        return dictionary;
    }

private:
    Ref<NSArray> arrayOf(plist_t node, int depth) {
        if (depth > kPropertyListMaxDepth) return refused("nested too deep");
        Ref<NSArray> array = NSArray::array();
        // By the iterator: libplist finds the element at an index by walking the array.
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        std::unique_ptr<void, MallocFree> ownedIterator(iterator);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item) break;
            Ref<Object> element;
            if (!convert(item, depth + 1, &element)) return nullptr;
            array->addObject(element.get());
        }
        return array;
    }

    // The object of `node` at nesting level `depth` into `*object`, left none for the kinds
    // that have none; false when the list is refused.
    bool convert(plist_t node, int depth, Ref<Object>* object) {
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (text) *object = NSString::fromUTF8(std::string_view(text, length));
            return true;
        }
        case PLIST_UINT: {
            // libplist keeps a negative integer as its two's complement.
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            *object = NSNumber::numberWithLongLong(static_cast<long long>(value));
            return true;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            constexpr double kLimit = 9223372036854775808.0;  // 2^63
            if (std::isfinite(value) && value < kLimit && value >= -kLimit)
                *object = NSNumber::numberWithLongLong(static_cast<long long>(value));
            return true;
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            *object = NSNumber::numberWithBool(value != 0);
            return true;
        }
        case PLIST_ARRAY:
            *object = arrayOf(node, depth);
            return bool(*object);
        case PLIST_DICT:
            *object = dictionaryOf(node, depth);
            return bool(*object);
        default:
            return true;
        }
    }

    std::nullptr_t refused(const char* why) { return refuse(error_, why); }

    std::string* error_;
};

// The dictionary of `bytes`, or none with the reason in `*error`.
Ref<NSDictionary> read(std::string_view bytes, std::string* error) {
    if (bytes.empty()) return refuse(error, "empty");
    if (bytes.size() > kPropertyListMaxFileSize) return refuse(error, "larger than the limit");
    plist_t root = nullptr;
    if (bytes.starts_with(kBinaryPropertyListMagic)) {
        if (!checkBinaryPropertyList(bytes, kPropertyListMaxDepth, kPropertyListMaxFileSize,
                                     error))
            return nullptr;
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    } else {
        if (!checkXmlPropertyList(bytes, kPropertyListMaxDepth, kMaxEntityWork, error))
            return nullptr;
        // libplist's XML reader looks for text with the C string functions: it gets a copy that
        // ends in a NUL (the check has refused any NUL inside).
        const std::string text(bytes);
        plist_from_xml(text.c_str(), static_cast<std::uint32_t>(text.size()), &root);
    }
    PlistTree tree(root);
    if (!root) return refuse(error, "malformed");
    if (plist_get_node_type(root) != PLIST_DICT)
        return refuse(error, "the root is not a dictionary");
    return Converter(error).dictionaryOf(root, 0);
}

}  // namespace

Ref<NSDictionary> dictionaryWithPropertyListData(std::string_view bytes, std::string* error) {
    try {
        return read(bytes, error);
    } catch (const std::bad_alloc&) {
        return refuse(error, "out of memory");
    }
}

Ref<NSDictionary> dictionaryWithContentsOfFile(const std::string& path) {
    if (path.empty()) return nullptr;
    try {
        std::string error;
        std::optional<std::string> contents =
            readSmallFile(path, kPropertyListMaxFileSize, &error);
        if (!contents) {
            // An absent file is an ordinary answer (the system version file, say); any other
            // failure is worth telling.
            struct stat status{};
            if (::stat(path.c_str(), &status) == 0)
                reportDiagnosticOnce("property list " + path + ": " + error);
            return nullptr;
        }
        Ref<NSDictionary> dictionary = read(*contents, &error);
        if (!dictionary) reportDiagnosticOnce("property list " + path + " refused: " + error);
        return dictionary;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
