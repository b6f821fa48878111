/*
 * Reads JSON in one forward pass by recursive descent, either into a tree of Values or straight
 * into a list of key and value strings. Both ways share one Reader, whose cursor at_ moves along
 * the text: each parsing method starts on the first byte of its construct and, on success, leaves
 * the cursor just behind it. A method that refuses records the reason and its place through fail()
 * and returns false, which each caller passes up at once. The two entry points then turn that
 * record into a Failure with line and column, or into a StringObjectRefusal with a byte offset. A
 * Reader serves one text once, as its cursor and its refusal are never reset.
 */
#include "BundleJson.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace bundlejson {

// Picks the field by the type, because the reader fills in just the one that belongs to it.
// Integers beyond 2^53 may be rounded by the conversion. A value that is no number gives 0, so a
// caller that must tell the two apart asks isNumber() first.
double Value::number() const noexcept {
    switch (type_) {
    case Type::Signed:
        return static_cast<double>(signed_);
    case Type::Unsigned:
        return static_cast<double>(unsigned_);
    case Type::Float:
        return float_;
    default:
        return 0;
    }
}

const Value* Value::find(std::string_view key) const noexcept {
    // The reader keeps repeated fields side by side in text order, so searching from the back
    // finds the last one: in {"a":1,"a":2} the field a is 2. On a value that is no object the list
    // is empty and the result is null.
    for (auto member = members_.rbegin(); member != members_.rend(); ++member)
        if (member->first == key) return &member->second;
    return nullptr;
}

// Reads one text; the first refusal stops it.
class Reader {
public:
    Reader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

    Result<Value> document() {
        Value root;
        // A byte-order mark before the text is no part of it (editors write one).
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        skipSpace();
        // The root is at depth 0 and the outermost array or object at depth 1, so a maxDepth of 1
        // allows a flat container and refuses [[1]].
        if (!value(root, 0)) return failure();
        skipSpace();
        // A value ends where its own grammar ends, so anything left over shows up here: "1 2"
        // stops at the 2.
        if (at_ != text_.size()) {
            fail("text after the value");
            return failure();
        }
        return root;
    }

    // Does the work of readStringObject without building a tree. Members are appended as they are
    // read, so after a refusal the list still holds those that came before it.
    bool stringObject(const std::function<bool(const std::string&)>& keyIsNew,
                      std::vector<StringMember>& members, StringObjectRefusal& refusal) {
        using Kind = StringObjectRefusal::Kind;
        // Ends the read for a text that is not what was asked for, though not broken so far. There
        // is no text to go with it, so an earlier one is cleared.
        const auto refuse = [&](Kind kind, std::size_t byte) {
            refusal.kind = kind;
            refusal.byte = byte;
            refusal.what.clear();
            return false;
        };
        // Ends the read for broken JSON. It copies what fail() recorded, so fail() must have run
        // first, directly or in the method that returned false. The byte is the place of the
        // fault, not the cursor.
        const auto notJson = [&] {
            refusal.kind = Kind::NotJson;
            refusal.byte = whyAt_;
            refusal.what = why_;
            return false;
        };
        // A value that is no string: a bracket is refused as it opens; a scalar once it is read
        // whole, so that a broken one is broken JSON first.
        const auto notString = [&]() -> bool {
            // The bracket itself counts as read: in {"a":[1]} it is at offset 5 and the refusal
            // says byte 6.
            if (peek() == '[' || peek() == '{') return refuse(Kind::NotObjectOfStrings, at_ + 1);
            Value scalar;
            // With brackets ruled out above, this reads a scalar, for which the depth does not
            // matter. In {"a":12} the refusal comes at byte 7, behind the number, while {"a":tru}
            // is reported as broken JSON.
            if (!value(scalar, maxDepth_)) return notJson();
            return refuse(Kind::NotObjectOfStrings, at_);
        };
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        skipSpace();
        if (peek() != '{') {
            // A string at the top is valid JSON of the wrong kind, so it is read whole first: an
            // unterminated one is NotJson instead.
            if (peek() == '"') {
                std::string ignored;
                if (!string(ignored)) return notJson();
                return refuse(Kind::NotObjectOfStrings, at_);
            }
            return notString();
        }
        ++at_;
        skipSpace();
        bool first = true;
        for (;;) {
            // The closing brace is accepted here only before the first member. After a comma it
            // falls through to the check for a field name, which is how a trailing comma is
            // refused.
            if (first && peek() == '}') break;
            if (peek() != '"') {
                fail(atEnd() ? "the text ends inside an object" : "expected a field name");
                return notJson();
            }
            StringMember member;
            if (!string(member.key)) return notJson();
            // Asked before the colon is looked at, so a repeated key is reported ahead of any
            // fault behind it. In {"a":"x","a":"y"} the second key ends at offset 11 and the
            // refusal says byte 12.
            if (!keyIsNew(member.key)) return refuse(Kind::RepeatedKey, at_);
            skipSpace();
            if (peek() != ':') {
                fail("expected ':' after a field name");
                return notJson();
            }
            ++at_;
            skipSpace();
            if (peek() != '"')
                return atEnd() ? (fail("the text ends where a value was expected"), notJson())
                               : notString();
            if (!string(member.value)) return notJson();
            members.push_back(std::move(member));
            skipSpace();
            first = false;
            if (peek() == ',') {
                ++at_;
                skipSpace();
                continue;
            }
            if (peek() == '}') break;
            fail(atEnd() ? "the text ends inside an object" : "expected ',' or '}'");
            return notJson();
        }
        ++at_;  // }
        skipSpace();
        if (!atEnd()) {
            fail("text after the value");
            return notJson();
        }
        return true;
    }

private:
    // These four are all the white space JSON knows; isspace() would also take vertical tabs and
    // form feeds, and depends on the locale.
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    [[nodiscard]] bool atEnd() const { return at_ >= text_.size(); }
    // The end of the text and a real NUL byte both give '\0', so code that must tell them apart
    // asks atEnd() too. In return, callers can compare the next character without a bounds check.
    [[nodiscard]] char peek() const { return atEnd() ? '\0' : text_[at_]; }
    void skipSpace() {
        while (!atEnd() && isSpace(text_[at_])) ++at_;
    }
    // Records the first refusal, at the current place; always false.
    bool fail(const char* what) {
        if (why_.empty()) {
            whyAt_ = at_;
            why_ = what;
        }
        return false;
    }
    // Whether the text goes on with `word` (true, false, null), taken when it does.
    bool take(std::string_view word) {
        // Near the end substr gives a shorter piece, which does not match. What follows the word
        // is not checked here: of "trueish" the "true" is taken, and the caller refuses the "i".
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    [[nodiscard]] Failure failure() const {
        // Too deep nesting is reported as a limit, without a place, since the text itself may be
        // valid JSON.
        if (depthExceeded_)
            return Failure{"nested deeper than " + std::to_string(maxDepth_) + " levels"};
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < whyAt_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return Failure{"parse error at line " + std::to_string(line) + ", column " +
                       std::to_string(column) + ": " + why_};
    }

    // Reads the value that starts at the cursor, with white space already skipped. `into` must be
    // a fresh Value: null sets no type and relies on the default, and strings and elements are
    // appended. `depth` is the number of containers already open around it.
    bool value(Value& into, int depth) {
        switch (peek()) {
        case '{':
            return object(into, depth + 1);
        case '[':
            return array(into, depth + 1);
        case '"':
            into.type_ = Value::Type::String;
            return string(into.string_);
        case 't':
        case 'f':
            into.type_ = Value::Type::Boolean;
            // The first letter has to be looked at before take() moves the cursor past it.
            into.boolean_ = peek() == 't';
            if (take(into.boolean_ ? "true" : "false")) return true;
            return fail("not a JSON value");
        case 'n':
            if (take("null")) return true;
            return fail("not a JSON value");
        case '\0':
            if (atEnd()) return fail("the text ends where a value was expected");
            return fail("not a JSON value");
        default:
            if (peek() == '-' || isDigit(peek())) return number(into);
            return fail("not a JSON value");
        }
    }

    bool enter(int depth) {
        // Bounds the recursion of value(), array() and object(), and with it the stack a deeply
        // nested text can use. It runs before the bracket is consumed.
        if (depth <= maxDepth_) return true;
        depthExceeded_ = true;
        return fail("nested too deep");
    }

    bool array(Value& into, int depth) {
        if (!enter(depth)) return false;
        into.type_ = Value::Type::Array;
        ++at_;  // [
        skipSpace();
        if (peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // The element is read in place. Deeper values grow their own vectors, not this one, so
            // the reference from back() stays valid during the call.
            into.elements_.emplace_back();
            if (!value(into.elements_.back(), depth)) return false;
            skipSpace();
            if (peek() == ',') {
                ++at_;
                // The loop now demands another element, so the ']' of "[1,]" reaches value() and
                // is refused as no JSON value.
                skipSpace();
                continue;
            }
            if (peek() == ']') {
                ++at_;
                return true;
            }
            return fail(atEnd() ? "the text ends inside an array" : "expected ',' or ']'");
        }
    }

    bool object(Value& into, int depth) {
        if (!enter(depth)) return false;
        into.type_ = Value::Type::Object;
        ++at_;  // {
        skipSpace();
        if (peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            // This also catches the '}' after a trailing comma, as the empty object was dealt with
            // above.
            if (peek() != '"')
                return fail(atEnd() ? "the text ends inside an object" : "expected a field name");
            // Repeated names are not looked for here; each field gets its own member and
            // Value::find settles which one counts.
            into.members_.emplace_back();
            auto& member = into.members_.back();
            if (!string(member.first)) return false;
            skipSpace();
            if (peek() != ':') return fail("expected ':' after a field name");
            ++at_;
            skipSpace();
            if (!value(member.second, depth)) return false;
            skipSpace();
            if (peek() == ',') {
                ++at_;
                skipSpace();
                continue;
            }
            if (peek() == '}') {
                ++at_;
                return true;
            }
            return fail(atEnd() ? "the text ends inside an object" : "expected ',' or '}'");
        }
    }

    // Four hexadecimal digits of a \u escape.
    std::optional<unsigned> hex4() {
        // The cursor is never past the end here, so the unsigned subtraction cannot wrap.
        if (text_.size() - at_ < 4) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_ + static_cast<std::size_t>(i)];
            // Each digit makes room for four more bits: 00e9 gives 0, 0, 0xE and then 0xE9. The
            // cursor moves only once all four are good, so a refusal points at the first digit's
            // place.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        at_ += 4;
        return value;
    }

    // Writes a code point in the shortest form that holds it: 0xE9 becomes C3 A9, and 0x1F600
    // becomes F0 9F 98 80. The caller has already ruled out lone surrogates, which would otherwise
    // be encoded as three bytes.
    static void appendUtf8(std::string& to, unsigned code) {
        if (code < 0x80) {
            to += static_cast<char>(code);
        } else if (code < 0x800) {
            to += static_cast<char>(0xC0 | (code >> 6));
            to += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            to += static_cast<char>(0xE0 | (code >> 12));
            to += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            to += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            to += static_cast<char>(0xF0 | (code >> 18));
            to += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            to += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            to += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // The length of the well-formed UTF-8 sequence at the current place (its first byte at
    // least 0x80), 0 when it is not one: no overlong forms, no surrogates, nothing past U+10FFFF.
    [[nodiscard]] std::size_t utf8Sequence() const {
        const auto byte = [this](std::size_t i) {
            // Past the end this gives 0, which lies in no continuation range, so a sequence cut
            // off by the end of the text is refused without a check of its own.
            return at_ + i < text_.size() ? static_cast<unsigned char>(text_[at_ + i]) : 0u;
        };
        const unsigned first = byte(0);
        const auto continuation = [&](std::size_t i, unsigned low, unsigned high) {
            const unsigned b = byte(i);
            return b >= low && b <= high;
        };
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (first >= 0xC2 && first <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
        if (first >= 0xE0 && first <= 0xEF) {
            // The second byte carries the special limits: after E0 anything below A0 would be
            // overlong, and after ED anything above 9F would be a surrogate.
            const unsigned low = first == 0xE0 ? 0xA0 : 0x80;
            const unsigned high = first == 0xED ? 0x9F : 0xBF;
            return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
        }
        if (first >= 0xF0 && first <= 0xF4) {
            // Likewise, after F0 a second byte below 90 would be overlong, and after F4 one above
            // 8F would pass U+10FFFF.
            const unsigned low = first == 0xF0 ? 0x90 : 0x80;
            const unsigned high = first == 0xF4 ? 0x8F : 0xBF;
            return continuation(1, low, high) && continuation(2, 0x80, 0xBF) &&
                           continuation(3, 0x80, 0xBF)
                       ? 4
                       : 0;
        }
        return 0;
    }

    // Reads a string from its opening quote to behind its closing one, appending the decoded bytes
    // to `into`, which callers pass empty. Plain runs are copied in one go; what is left is
    // handled byte by byte, so the result is well-formed UTF-8.
    bool string(std::string& into) {
        ++at_;  // "
        for (;;) {
            // The plain run up to the next quote, escape, control character or non-ASCII byte.
            const std::size_t start = at_;
            while (!atEnd()) {
                const auto c = static_cast<unsigned char>(text_[at_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++at_;
            }
            into.append(text_.data() + start, at_ - start);
            if (atEnd()) return fail("the text ends inside a string");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return fail("a control character inside a string must be escaped");
            if (c >= 0x80) {
                const std::size_t length = utf8Sequence();
                if (length == 0) return fail("ill-formed UTF-8 inside a string");
                into.append(text_.data() + at_, length);
                at_ += length;
                continue;
            }
            // An escape.
            ++at_;
            // When the text ends right after the backslash this is '\0', which ends in the default
            // case; the step back there undoes the next increment and puts the cursor on the
            // unknown character, or on the end.
            const char escaped = peek();
            ++at_;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                into += escaped;
                break;
            case 'b':
                into += '\b';
                break;
            case 'f':
                into += '\f';
                break;
            case 'n':
                into += '\n';
                break;
            case 'r':
                into += '\r';
                break;
            case 't':
                into += '\t';
                break;
            case 'u': {
                std::optional<unsigned> code = hex4();
                if (!code) return fail("\\u must be followed by four hexadecimal digits");
                if (*code >= 0xDC00 && *code <= 0xDFFF)
                    return fail("a low surrogate without a high one before it");
                if (*code >= 0xD800 && *code <= 0xDBFF) {
                    if (!take("\\u")) return fail("a high surrogate without a low one after it");
                    std::optional<unsigned> low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return fail("a high surrogate without a low one after it");
                    *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(into, *code);
                break;
            }
            default:
                --at_;
                return fail("an unknown escape inside a string");
            }
        }
    }

    bool number(Value& into) {
        const std::size_t start = at_;
        const bool negative = peek() == '-';
        if (negative) ++at_;
        // A leading zero stands alone. Of "01" only the 0 is read, and the caller then refuses the
        // 1 as text that does not belong there.
        if (peek() == '0') {
            ++at_;
        } else if (isDigit(peek())) {
            while (isDigit(peek())) ++at_;
        } else {
            return fail("a number needs a digit after '-'");
        }
        // The form decides, not the value: 1.0 and 1e2 become Float, while 1 and 100 become
        // integers.
        bool integral = true;
        if (peek() == '.') {
            integral = false;
            ++at_;
            if (!isDigit(peek())) return fail("a number needs a digit after '.'");
            while (isDigit(peek())) ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!isDigit(peek())) return fail("a number needs a digit in its exponent");
            while (isDigit(peek())) ++at_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (integral) {
            // Integers that fit 64 bits stay integers; larger ones are kept as doubles.
            if (negative) {
                std::int64_t value = 0;
                // from_chars takes the minus sign itself and reports overflow:
                // -9223372036854775808 still fits, and one less goes on to strtod below.
                if (std::from_chars(first, last, value).ec == std::errc()) {
                    into.type_ = Value::Type::Signed;
                    into.signed_ = value;
                    return true;
                }
            } else {
                std::uint64_t value = 0;
                // Numbers without a minus sign are Unsigned however small they are, so a reader of
                // integers has to handle both types. 18446744073709551615 is the largest kept
                // exactly.
                if (std::from_chars(first, last, value).ec == std::errc()) {
                    into.type_ = Value::Type::Unsigned;
                    into.unsigned_ = value;
                    return true;
                }
            }
        }
        // strtod in the C locale, whatever the process's locale: correctly rounded, and what a
        // text too small for a double reads as (zero or a subnormal).
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        // strtod_l needs a terminating NUL, which a view into the text does not have, so the
        // number's characters are copied.
        const std::string digits(first, last);
        const double value = cLocale ? strtod_l(digits.c_str(), nullptr, cLocale) : 0.0;
        // An overflow such as 1e400 comes back as infinity and is refused. The cursor goes back to
        // the start so that the reported place is the number's first character.
        if (!cLocale || !std::isfinite(value)) {
            at_ = start;
            return fail(cLocale ? "a number too large for a double" : "cannot read numbers");
        }
        into.type_ = Value::Type::Float;
        into.float_ = value;
        return true;
    }

    // A view, not a copy: the caller's bytes must outlive the Reader. The results own their
    // strings and do not point into it.
    std::string_view text_;
    int maxDepth_;
    std::size_t at_ = 0;
    // Empty means nothing has been refused yet, which is how fail() keeps the first reason;
    // messages must therefore not be empty.
    std::string why_;
    std::size_t whyAt_ = 0;
    bool depthExceeded_ = false;
};

Result<Value> parse(std::string_view text, int maxDepth) {
    return Reader(text, maxDepth).document();
}

bool readStringObject(std::string_view text,
                      const std::function<bool(const std::string& key)>& keyIsNew,
                      std::vector<StringMember>& members, StringObjectRefusal& refusal) {
    // Scalars only are ever read below the top object: no nesting to bound.
    return Reader(text, 1).stringObject(keyIsNew, members, refusal);
}

}  // namespace bundlejson
