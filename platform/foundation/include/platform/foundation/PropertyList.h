// Reading property-list files (XML or binary) into the foundation's dictionaries, arrays, strings
// and numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Collections.h"

// The largest list read; a larger file is refused rather than read into memory.
inline constexpr std::size_t kPropertyListMaxFileSize = 1024 * 1024;
// How deep arrays and dictionaries may nest below the root dictionary.
inline constexpr int kPropertyListMaxDepth = 64;
// The most entries a dictionary may hold: NSDictionary looks at every key to enter one, so a
// dictionary of n entries costs n * n steps to build.
inline constexpr std::size_t kPropertyListMaxDictionaryCount = 1024;

// The dictionary at the root of property list `bytes`, XML or binary (the form is told by the
// binary form's magic). Strings become NSString, integers and reals NSNumber (a real truncated
// toward zero, as NSNumber holds integers), booleans boolean NSNumbers, arrays NSArray and
// dictionaries NSDictionary; values of other kinds (data, dates, identifiers) and reals beyond
// 64 bits are left out.
//
// None, with the reason in `*error` when given, when the list is empty, larger than
// kPropertyListMaxFileSize or malformed, when its root is not a dictionary, when arrays or
// dictionaries nest more than kPropertyListMaxDepth levels below the root, or a dictionary holds
// more than kPropertyListMaxDictionaryCount entries, and when it is a list on which the
// underlying reader's work would not be linear in the list's size: in the binary form, an array
// or dictionary referenced more than once (a cycle included), a dictionary key that is not a
// string or holds a NUL, or shared values that would make the list written out larger than
// kPropertyListMaxFileSize; in the XML form, markup whose extent depends on how it is read (see
// PropertyListBounds.h) or a great many entity references in long texts. The bytes are checked
// in one pass before they are parsed, so any list is read or refused in time and memory linear in
// its size, and the reading recurses at most kPropertyListMaxDepth levels deep.
[[nodiscard]] Ref<NSDictionary> dictionaryWithPropertyListData(std::string_view bytes,
                                                               std::string* error = nullptr);

// The dictionary of the property list in file `path`, as dictionaryWithPropertyListData gives
// it; none when the file is absent, not a regular file or unreadable too. The file is read with
// readSmallFile, so a FIFO or device in its place never blocks the caller. Why an existing file
// is refused goes to the diagnostics channel (reportDiagnosticOnce).
[[nodiscard]] Ref<NSDictionary> dictionaryWithContentsOfFile(const std::string& path);
