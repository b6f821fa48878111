// The JSON reader of a bundle's resources (interface files and strings tables): a strict reader
// of RFC 8259 JSON into a small tree, or, for a strings table, straight into its members.
//
// These files are small (the panel's interface file is about a kilobyte) and read as a dialog
// opens; a general JSON library's parser and tree cost more there than the rest of the load. This
// reads what the loaders need and no more, with the rules of a strict general parser: UTF-8 only
// (no overlong forms, surrogates or code points past U+10FFFF, escaped or not), no comments, no
// trailing commas, no text after the value (a NUL byte included), numbers as JSON writes them. A
// byte-order mark before the text is skipped. Of an object's fields named twice, the last one
// counts (a strings table refuses a repeated key instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"

namespace bundlejson {

class Value {
public:
    enum class Type : std::uint8_t {
        Null,
        Boolean,
        Signed,
        Unsigned,
        Float,
        String,
        Array,
        Object
    };

    [[nodiscard]] Type type() const noexcept { return type_; }
    [[nodiscard]] bool isString() const noexcept { return type_ == Type::String; }
    [[nodiscard]] bool isArray() const noexcept { return type_ == Type::Array; }
    [[nodiscard]] bool isObject() const noexcept { return type_ == Type::Object; }
    [[nodiscard]] bool isBoolean() const noexcept { return type_ == Type::Boolean; }
    // Integers: a number without fraction or exponent that fits 64 bits (signed when negative).
    [[nodiscard]] bool isInteger() const noexcept {
        return type_ == Type::Signed || type_ == Type::Unsigned;
    }
    [[nodiscard]] bool isNumber() const noexcept { return isInteger() || type_ == Type::Float; }

    // Each of these asks for the value's own type.
    [[nodiscard]] bool boolean() const noexcept { return boolean_; }
    [[nodiscard]] const std::string& string() const noexcept { return string_; }
    [[nodiscard]] std::int64_t signedValue() const noexcept { return signed_; }
    [[nodiscard]] std::uint64_t unsignedValue() const noexcept { return unsigned_; }
    // Any number, as a double.
    [[nodiscard]] double number() const noexcept;
    [[nodiscard]] const std::vector<Value>& elements() const noexcept { return elements_; }
    [[nodiscard]] const std::vector<std::pair<std::string, Value>>& members() const noexcept {
        return members_;
    }
    // The field `key` of an object (the last one of that name); none when absent.
    [[nodiscard]] const Value* find(std::string_view key) const noexcept;

private:
    friend class Reader;
    Type type_ = Type::Null;
    bool boolean_ = false;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double float_ = 0;
    std::string string_;
    std::vector<Value> elements_;
    std::vector<std::pair<std::string, Value>> members_;
};

// The JSON value of `text`. A refusal reads "parse error at line L, column C: WHAT".
// Arrays and objects nested deeper than `maxDepth` are refused ("nested deeper than N levels").
Result<Value> parse(std::string_view text, int maxDepth);

// A text that must be one JSON object whose values are all strings (a strings table), read
// without building anything but its members. Refused at the first token that shows it is not:
// a nested array or object at its opening bracket, without reading it.
struct StringObjectRefusal {
    enum class Kind : std::uint8_t {
        NotJson,             // `what` says why
        NotObjectOfStrings,  // a value of another kind, or another kind of value at the top
        RepeatedKey,         // `keyIsNew` said no
    };
    Kind kind = Kind::NotJson;
    std::size_t byte = 0;  // the bytes read when it was refused
    std::string what;
};
struct StringMember {
    std::string key, value;  // UTF-8
};
// The members of the object of `text`, in order; `keyIsNew` is asked about each key as it is
// read, before its value. False, with `refusal` filled in, when the text is no such object.
bool readStringObject(std::string_view text,
                      const std::function<bool(const std::string& key)>& keyIsNew,
                      std::vector<StringMember>& members, StringObjectRefusal& refusal);

}  // namespace bundlejson
