// Strings tables from any bytes: the table reader never reads outside its input or builds more
// than the table, it accepts exactly the flat objects of strings with each key once (checked
// against the JSON library's own document parser), its translations are the document's strings,
// lossless in UTF-16, and a refusal always says why in printable words.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bundle/LocalizedStrings.h"
#include "platform/foundation/NSString.h"

namespace {

bool isObjectOfStrings(const nlohmann::json& document) {
    return document.is_object() &&
           std::all_of(document.begin(), document.end(),
                       [](const nlohmann::json& value) { return value.is_string(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Result<StringsTable> table = parseStringsTable(bytes);
    const std::string& error = table.reason();
    // The document parser keeps one member of a repeated key, so the keys of the top object are
    // counted as it reads them.
    std::size_t keys = 0;
    const nlohmann::json document = nlohmann::json::parse(
        bytes,
        [&keys](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if (event == nlohmann::json::parse_event_t::key && depth == 1) ++keys;
            return true;
        },
        false);
    const bool objectOfStrings = !document.is_discarded() && isObjectOfStrings(document);
    const bool wholeTable = objectOfStrings && keys == document.size() &&
                            size <= kMaxStringsTableSize;

    // The library takes a NUL byte between tokens for the end of the text (and so takes
    // `{"a":"b"} \0 anything`), where the reader refuses what follows the object: such texts are
    // not compared with it.
    const bool compared = bytes.find('\0') == std::string_view::npos;
    if (!table) {
        if (error.empty() ||
            !std::all_of(error.begin(), error.end(), [](char c) { return c >= ' ' && c <= '~'; }))
            __builtin_trap();
        if (wholeTable && compared) __builtin_trap();
        // A repeated key stops the reader before the rest is seen; when the rest is whole, a key
        // must indeed be there twice.
        const bool repeated = error.rfind("a key repeated at byte ", 0) == 0;
        if (repeated && objectOfStrings && keys == document.size() && compared) __builtin_trap();
        return 0;
    }

    if (!compared) __builtin_trap();  // a text with a NUL byte is never a table
    if (!wholeTable || document.size() != table->size()) __builtin_trap();
    for (const auto& [key, value] : document.items()) {
        const auto found = table->find(key);
        if (found == table->end()) __builtin_trap();
        if (utf8FromUTF16(found->second) != value.get_ref<const std::string&>()) __builtin_trap();
    }
    // Look-ups as a bundle makes them: the panel's titles, and the empty key.
    for (std::string_view key : {"Billing Code", "Main Code", "Sub Code", ""}) {
        const auto found = table->find(key);
        if ((found != table->end()) != document.contains(key)) __builtin_trap();
    }
    return 0;
}
