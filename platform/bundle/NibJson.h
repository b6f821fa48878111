// The JSON reader of interface files: a strict reader of RFC 8259 JSON into a small tree.
//
// Interface files are small (a panel's is about a kilobyte) and read once, as a dialog opens;
// a general JSON library's parser and tree cost more there than the rest of the load. This one
// reads what the interface-file loader needs and no more, with the same rules as a strict
// general parser: UTF-8 only, no comments, no trailing commas, no text after the value, numbers
// as JSON writes them. Of an object's fields named twice, the last one counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"

namespace nibjson {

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

}  // namespace nibjson
