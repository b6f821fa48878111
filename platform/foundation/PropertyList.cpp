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
#include <system_error>

#include <plist/plist.h>

#include "base/FileRead.h"
#include "base/Result.h"
#include "platform/foundation/Diagnostics.h"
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

// Converts a libplist tree into foundation objects. The checks made before libplist parsed the
// bytes bound its depth; the conversion still refuses a deeper tree rather than trust them, and
// refuses a dictionary of more than kPropertyListMaxDictionaryCount entries (NSDictionary finds a
// key by looking at each one, so entering n keys takes n * n steps).
class Converter {
public:
    // The dictionary of `node` at nesting level `depth`, or why the list is refused.
    Result<Ref<NSDictionary>> dictionaryOf(plist_t node, int depth) {
        if (depth > kPropertyListMaxDepth) return Failure{"nested too deep"};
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
                return Failure{"a dictionary holds too many entries"};
            Result<Ref<Object>> element = convert(value, depth + 1);
            if (!element) return element.failure();
            if (key && *element)
                dictionary->setObject(element->get(), NSString::fromUTF8(key.get()).get());
        }
        return dictionary;
    }

private:
    Result<Ref<NSArray>> arrayOf(plist_t node, int depth) {
        if (depth > kPropertyListMaxDepth) return Failure{"nested too deep"};
        Ref<NSArray> array = NSArray::array();
        // By the iterator: libplist finds the element at an index by walking the array.
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        std::unique_ptr<void, MallocFree> ownedIterator(iterator);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item) break;
            Result<Ref<Object>> element = convert(item, depth + 1);
            if (!element) return element.failure();
            array->addObject(element->get());
        }
        return array;
    }

    // The object of `node` at nesting level `depth`, none for the kinds that have none; or why
    // the list is refused.
    Result<Ref<Object>> convert(plist_t node, int depth) {
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (!text) return Ref<Object>();
            return Ref<Object>(NSString::fromUTF8(std::string_view(text, length)));
        }
        case PLIST_UINT: {
            // libplist keeps a negative integer as its two's complement.
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return Ref<Object>(NSNumber::numberWithLongLong(static_cast<long long>(value)));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            constexpr double kLimit = 9223372036854775808.0;  // 2^63
            if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return Ref<Object>();
            return Ref<Object>(NSNumber::numberWithLongLong(static_cast<long long>(value)));
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return Ref<Object>(NSNumber::numberWithBool(value != 0));
        }
        case PLIST_ARRAY: {
            Result<Ref<NSArray>> array = arrayOf(node, depth);
            if (!array) return array.failure();
            return Ref<Object>(std::move(*array));
        }
        case PLIST_DICT: {
            Result<Ref<NSDictionary>> dictionary = dictionaryOf(node, depth);
            if (!dictionary) return dictionary.failure();
            return Ref<Object>(std::move(*dictionary));
        }
        default:
            return Ref<Object>();
        }
    }
};

// The dictionary of `bytes`, or why the list is refused. `terminated`, when given, is the same
// bytes followed by a NUL, which spares the XML reader a copy.
Result<Ref<NSDictionary>> readPropertyList(std::string_view bytes,
                                           const char* terminated = nullptr) {
    if (bytes.empty()) return Failure{"empty"};
    if (bytes.size() > kPropertyListMaxFileSize) return Failure{"larger than the limit"};
    plist_t root = nullptr;
    std::string why;
    if (bytes.starts_with(kBinaryPropertyListMagic)) {
        if (!checkBinaryPropertyList(bytes, kPropertyListMaxDepth, kPropertyListMaxFileSize, &why))
            return Failure{why};
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    } else {
        if (!checkXmlPropertyList(bytes, kPropertyListMaxDepth, kMaxEntityWork, &why))
            return Failure{why};
        // libplist's XML reader looks for text with the C string functions: it gets text that
        // ends in a NUL (the check has refused any NUL inside), a copy unless the caller has one.
        std::string copy;
        if (!terminated) {
            copy.assign(bytes);
            terminated = copy.c_str();
        }
        plist_from_xml(terminated, static_cast<std::uint32_t>(bytes.size()), &root);
    }
    PlistTree tree(root);
    if (!root) return Failure{"malformed"};
    if (plist_get_node_type(root) != PLIST_DICT) return Failure{"the root is not a dictionary"};
    return Converter().dictionaryOf(root, 0);
}

}  // namespace

Ref<NSDictionary> dictionaryWithPropertyListData(std::string_view bytes, std::string* error) {
    try {
        Result<Ref<NSDictionary>> dictionary = readPropertyList(bytes);
        if (dictionary) return std::move(*dictionary);
        if (error) *error = dictionary.reason();
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
    }
    return nullptr;
}

Ref<NSDictionary> dictionaryWithContentsOfFile(const std::string& path) {
    if (path.empty()) return nullptr;
    try {
        Result<std::string> contents = readSmallFile(path, kPropertyListMaxFileSize);
        if (!contents) {
            // An absent file is an ordinary answer (the system version file, say); any other
            // failure is worth telling.
            struct stat status {};
            if (::stat(path.c_str(), &status) == 0)
                reportDiagnosticOnce("property list " + path + ": " + contents.reason());
            return nullptr;
        }
        Result<Ref<NSDictionary>> dictionary = readPropertyList(*contents, contents->c_str());
        if (!dictionary) {
            reportDiagnosticOnce("property list " + path + " refused: " + dictionary.reason());
            return nullptr;
        }
        return std::move(*dictionary);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
