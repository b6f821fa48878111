// Checks a property list's bytes before libplist parses them, so that what libplist then does is
// bounded by the size of the bytes (private to the property-list reader).
//
// libplist's readers recurse once per level of nesting (its binary reader, and its free of any
// tree), copy a shared binary object once per reference (so shared containers cost exponential
// time and memory), assert on a dictionary key that holds a NUL, and move the rest of a text once
// per entity reference in it. Each check below is one linear pass, with an explicit stack, that
// refuses every list on which libplist would do any of these beyond the reader's limits. A list
// that passes may still be refused by libplist as malformed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The binary format's magic; bytes that start with it are a binary list, all others XML.
inline constexpr std::string_view kBinaryPropertyListMagic = "bplist00";

// True when binary list `bytes` (starting with the magic) is safe for libplist's binary reader:
//   - the trailer, the offset table and every object's header and length lie inside the bytes
//     (integer sizes 1, 2, 4 or 8; objects before the offset table), and every object is of a
//     kind the reader knows;
//   - from the root, every reference is in range, no array or dictionary is reached twice (so no
//     cycle and no shared container), and no array or dictionary lies more than `maxDepth`
//     levels below the root;
//   - every dictionary key is an ASCII or UTF-16 string without a NUL;
//   - the tree written out, each shared string, number or data once per reference, holds no more
//     than `maxExpandedSize` bytes of objects.
// Otherwise false, with the reason in `*reason` when given.
[[nodiscard]] bool checkBinaryPropertyList(std::string_view bytes, int maxDepth,
                                           std::size_t maxExpandedSize, std::string* reason);

// True when XML list `bytes` is safe for libplist's XML reader:
//   - no NUL byte;
//   - elements nest properly, every end tag naming the element it ends, and no deeper than
//     `maxDepth` arrays and dictionaries below the root (and `maxDepth` + 3 elements of any
//     name, counting the plist element, the root and a value inside the deepest container);
//   - comments, CDATA sections, processing instructions and the document type are closed and
//     cannot hide a tag from this check that libplist would see: a tag, processing instruction or
//     document type holds no '<', an even number of each quote character (libplist skips a '>'
//     between double quotes), a processing instruction no '>' before its end, a document type
//     no internal subset, and an end tag nothing but its name;
//   - entity references would make libplist move at most `maxEntityWork` bytes in all (each one
//     costs a move of the rest of its text).
// Otherwise false, with the reason in `*reason` when given.
[[nodiscard]] bool checkXmlPropertyList(std::string_view bytes, int maxDepth,
                                        std::size_t maxEntityWork, std::string* reason);
