// The interface files' JSON reader against a general JSON library, on any text: both take the
// same texts and refuse the same ones, and what both take reads as the same value (numbers by
// value, of an object's fields named twice the last one). The reader's bound on nesting is its
// own: a text it refuses for its depth is not compared. Nor is a text with a NUL byte: the library
// takes one between tokens for the end of the text (and so takes "[1] \0 anything"), where the
// reader refuses what follows the value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/bundle/BundleJson.h"

namespace {

constexpr int kMaxDepth = 128;
constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

nlohmann::json asLibraryValue(const bundlejson::Value& value) {
    using Type = bundlejson::Value::Type;
    switch (value.type()) {
    case Type::Null:
        return nullptr;
    case Type::Boolean:
        return value.boolean();
    case Type::Signed:
        return value.signedValue();
    case Type::Unsigned:
        return value.unsignedValue();
    case Type::Float:
        return value.number();
    case Type::String:
        return value.string();
    case Type::Array: {
        nlohmann::json array = nlohmann::json::array();
        for (const bundlejson::Value& element : value.elements())
            array.push_back(asLibraryValue(element));
        return array;
    }
    case Type::Object: {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, member] : value.members()) object[key] = asLibraryValue(member);
        return object;
    }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Result<bundlejson::Value> read = bundlejson::parse(text, kMaxDepth);
    if (!read && read.reason().starts_with("nested deeper")) return 0;
    check(read || read.reason().starts_with("parse error at line "));
    if (text.find('\0') != std::string_view::npos) return 0;
    nlohmann::json expected = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    check(bool(read) == !expected.is_discarded());
    if (read) check(asLibraryValue(*read) == expected);
    return 0;
}
