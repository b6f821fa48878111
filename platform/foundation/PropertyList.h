// Reading property-list files (XML or binary) into the foundation's dictionaries, arrays, strings
// and numbers.
#pragma once

#include <cstddef>
#include <string>

#include "platform/foundation/Collections.h"

// The largest file read; a larger one is refused rather than read into memory.
inline constexpr std::size_t kPropertyListMaxFileSize = 1024 * 1024;
// How deep arrays and dictionaries may nest below the root dictionary.
inline constexpr int kPropertyListMaxDepth = 64;

// The dictionary at the root of the property list in file `path`. Strings become NSString,
// integers and reals NSNumber (a real truncated toward zero, as NSNumber holds integers),
// booleans boolean NSNumbers, arrays NSArray and dictionaries NSDictionary; values of other kinds
// (data, dates, identifiers), reals beyond 64 bits and arrays or dictionaries nested more than
// kPropertyListMaxDepth levels below the root are left out. None when the file is absent,
// unreadable, larger than kPropertyListMaxFileSize or malformed, or when its root is not a
// dictionary.
[[nodiscard]] Ref<NSDictionary> dictionaryWithContentsOfFile(const std::string& path);
