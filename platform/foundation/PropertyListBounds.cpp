// The checks made on a property list's bytes before libplist sees them.
#include "platform/foundation/PropertyListBounds.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool refuse(std::string* reason, const char* why) {
    if (reason) *reason = why;
    return false;
}

// ---- Binary form ----
//
// Layout: the magic, the objects, the offset table (one offset per object, `offsetSize` bytes
// each, big-endian) and a 32-byte trailer: 6 unused bytes, the offset size, the reference size,
// then the object count, the root's index and the offset table's position, 8 bytes each.

constexpr std::size_t kTrailerSize = 32;

// Big-endian unsigned integer of `size` (at most 8) bytes at `p`.
std::uint64_t readBigEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    return value;
}

bool isIntegerSize(std::uint64_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Object kinds, the high four bits of an object's first byte.
enum Kind : unsigned {
    kSimple = 0x0,  // false (0x08) or true (0x09)
    kInteger = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAsciiString = 0x5,
    kUtf16String = 0x6,
    kUid = 0x8,
    kArray = 0xA,
    kDictionary = 0xD,
};

// Where one object lies: its kind, its element count (bytes, UTF-16 units, references or
// key-value pairs) starting at `payload`, and the end of its bytes.
struct Extent {
    unsigned kind = 0;
    std::uint64_t count = 0;
    std::size_t start = 0;
    std::size_t payload = 0;
    std::size_t end = 0;
};

class BinaryList {
public:
    explicit BinaryList(std::string_view bytes)
        : bytes_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    // Reads and checks the trailer and the offset table's place.
    bool readTrailer(std::string* reason) {
        if (size_ < kBinaryPropertyListMagic.size() + 1 + kTrailerSize)
            return refuse(reason, "too short for a binary property list");
        const unsigned char* trailer = bytes_ + size_ - kTrailerSize;
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        if (!isIntegerSize(offsetSize_) || !isIntegerSize(referenceSize_))
            return refuse(reason, "offset or reference size is not 1, 2, 4 or 8");
        const std::uint64_t count = readBigEndian(trailer + 8, 8);
        const std::uint64_t root = readBigEndian(trailer + 16, 8);
        const std::uint64_t table = readBigEndian(trailer + 24, 8);
        const std::size_t tableLimit = size_ - kTrailerSize;
        if (count == 0 || root >= count) return refuse(reason, "no root object");
        if (table < kBinaryPropertyListMagic.size() + 1 || table > tableLimit ||
            count > (tableLimit - table) / offsetSize_)
            return refuse(reason, "offset table outside the file");
        objectCount_ = static_cast<std::size_t>(count);
        root_ = static_cast<std::size_t>(root);
        table_ = static_cast<std::size_t>(table);
        return true;
    }

    std::size_t objectCount() const { return objectCount_; }
    std::size_t root() const { return root_; }
    std::size_t referenceSize() const { return referenceSize_; }

    // The reference at position `i` of container `extent`'s payload.
    std::uint64_t reference(const Extent& extent, std::uint64_t i) const {
        return readBigEndian(bytes_ + extent.payload + i * referenceSize_, referenceSize_);
    }

    const unsigned char* at(std::size_t position) const { return bytes_ + position; }

    // Where object `index` (below the object count) lies; none when any part of it is outside
    // the object area or it is of a kind the reader does not take.
    std::optional<Extent> extentOf(std::size_t index) const {
        const std::uint64_t offset =
            readBigEndian(bytes_ + table_ + index * offsetSize_, offsetSize_);
        if (offset < kBinaryPropertyListMagic.size() || offset >= table_) return std::nullopt;
        Extent extent;
        extent.start = static_cast<std::size_t>(offset);
        const unsigned marker = bytes_[extent.start];
        extent.kind = marker >> 4;
        const unsigned low = marker & 0xF;
        std::size_t position = extent.start + 1;
        std::uint64_t count = low;
        std::uint64_t unit = 1;
        switch (extent.kind) {
        case kSimple:
            if (low != 0x8 && low != 0x9) return std::nullopt;
            count = 0;
            break;
        case kInteger:
            if (low > 4) return std::nullopt;
            count = std::uint64_t{1} << low;
            break;
        case kReal:
            if (low != 2 && low != 3) return std::nullopt;
            count = std::uint64_t{1} << low;
            break;
        case kDate:
            if (low != 3) return std::nullopt;
            count = 8;
            break;
        case kUid:
            if (!isIntegerSize(low + 1)) return std::nullopt;
            count = low + 1;
            break;
        case kData:
        case kAsciiString:
        case kUtf16String:
        case kArray:
        case kDictionary:
            if (low == 0xF) {
                // The count follows as an integer object of 1, 2, 4 or 8 bytes.
                if (position >= table_) return std::nullopt;
                const unsigned lengthMarker = bytes_[position];
                const std::size_t lengthSize = std::size_t{1} << (lengthMarker & 0xF);
                if ((lengthMarker >> 4) != kInteger || (lengthMarker & 0xF) > 3 ||
                    lengthSize > table_ - position - 1)
                    return std::nullopt;
                count = readBigEndian(bytes_ + position + 1, lengthSize);
                position += 1 + lengthSize;
            }
            if (extent.kind == kUtf16String) unit = 2;
            if (extent.kind == kArray) unit = referenceSize_;
            if (extent.kind == kDictionary) unit = 2 * referenceSize_;
            break;
        default:
            return std::nullopt;
        }
        if (position > table_ || count > (table_ - position) / unit) return std::nullopt;
        extent.count = count;
        extent.payload = position;
        extent.end = position + static_cast<std::size_t>(count * unit);
        return extent;
    }

private:
    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::size_t objectCount_ = 0;
    std::size_t root_ = 0;
    std::size_t table_ = 0;
};

bool isContainer(unsigned kind) { return kind == kArray || kind == kDictionary; }

// True when string `key` holds no NUL character.
bool keyHasNoNul(const BinaryList& list, const Extent& key) {
    const unsigned char* p = list.at(key.payload);
    if (key.kind == kAsciiString) {
        for (std::uint64_t i = 0; i < key.count; ++i)
            if (p[i] == 0) return false;
        return true;
    }
    for (std::uint64_t i = 0; i < key.count; ++i)
        if (p[2 * i] == 0 && p[2 * i + 1] == 0) return false;
    return true;
}

}  // namespace

bool checkBinaryPropertyList(std::string_view bytes, int maxDepth, std::size_t maxExpandedSize,
                             std::string* reason) {
    if (!bytes.starts_with(kBinaryPropertyListMagic))
        return refuse(reason, "not a binary property list");
    BinaryList list(bytes);
    if (!list.readTrailer(reason)) return false;

    // Every object, reachable or not, lies inside the object area: one step each.
    for (std::size_t i = 0; i < list.objectCount(); ++i)
        if (!list.extentOf(i))
            return refuse(reason, "an object is of an unknown kind or lies outside the file");

    // From the root, with an explicit stack: each container is taken once, so the walk is linear
    // in the number of references; shared leaves are charged once per reference.
    struct Pending {
        std::size_t index;
        int depth;
    };
    std::vector<Pending> stack;
    std::vector<bool> reached(list.objectCount(), false);
    std::size_t expanded = 0;

    // Takes the reference to object `index` at nesting level `depth`; its extent in `*extent`.
    auto take = [&](std::uint64_t index, int depth, Extent* extent) {
        if (index >= list.objectCount()) return refuse(reason, "a reference is out of range");
        *extent = *list.extentOf(static_cast<std::size_t>(index));
        const std::size_t size = extent->end - extent->start;
        if (size > maxExpandedSize - expanded)
            return refuse(reason, "shared or overlapping objects make the list too large");
        expanded += size;
        if (!isContainer(extent->kind)) return true;
        if (reached[index]) return refuse(reason, "an array or dictionary is reached twice");
        if (depth > maxDepth) return refuse(reason, "nested too deep");
        reached[index] = true;
        stack.push_back({static_cast<std::size_t>(index), depth});
        return true;
    };

    Extent extent;
    if (!take(list.root(), 0, &extent)) return false;
    while (!stack.empty()) {
        const Pending container = stack.back();
        stack.pop_back();
        const Extent outer = *list.extentOf(container.index);
        const int depth = container.depth + 1;
        if (outer.kind == kArray) {
            for (std::uint64_t i = 0; i < outer.count; ++i)
                if (!take(list.reference(outer, i), depth, &extent)) return false;
            continue;
        }
        for (std::uint64_t i = 0; i < outer.count; ++i) {
            if (!take(list.reference(outer, i), depth, &extent)) return false;
            if (extent.kind != kAsciiString && extent.kind != kUtf16String)
                return refuse(reason, "a dictionary key is not a string");
            if (!keyHasNoNul(list, extent))
                return refuse(reason, "a dictionary key holds a NUL character");
            if (!take(list.reference(outer, outer.count + i), depth, &extent)) return false;
        }
    }
    return true;
}

// ---- XML form ----

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isContainerName(std::string_view name) { return name == "array" || name == "dict"; }

// True when `body` (the inside of a tag, processing instruction or document type, up to its
// closing '>') ends where any reading of its quotes ends it: no '<', and both quote characters
// paired.
bool bodyIsPlain(std::string_view body) {
    std::size_t doubleQuotes = 0;
    std::size_t singleQuotes = 0;
    for (char c : body) {
        if (c == '<') return false;
        doubleQuotes += c == '"';
        singleQuotes += c == '\'';
    }
    return doubleQuotes % 2 == 0 && singleQuotes % 2 == 0;
}

}  // namespace

bool checkXmlPropertyList(std::string_view text, int maxDepth, std::size_t maxEntityWork,
                          std::string* reason) {
    if (text.find('\0') != std::string_view::npos) return refuse(reason, "a NUL byte");
    const std::size_t maxElements = static_cast<std::size_t>(maxDepth) + 3;
    const int maxContainers = maxDepth + 1;  // the root included

    std::vector<std::string_view> open;  // the names of the elements open, at most maxElements
    open.reserve(std::min<std::size_t>(maxElements, 16));  // a property list's usual depth
    int containers = 0;
    // Entity references of the current text (from `textStart` to the next tag) and the work they
    // make so far; comments and CDATA sections are counted as part of the text.
    std::size_t textStart = 0;
    std::size_t entities = 0;
    std::size_t entityWork = 0;

    // Charges the references of the text that ends at `end`.
    auto endText = [&](std::size_t end) {
        const std::size_t length = end - textStart;
        if (entities != 0 &&
            (length > maxEntityWork / entities || entities * length > maxEntityWork - entityWork))
            return refuse(reason, "too many entity references");
        entityWork += entities * length;
        entities = 0;
        return true;
    };

    std::size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (c != '<') {
            entities += c == '&';
            ++position;
            continue;
        }
        const std::string_view rest = text.substr(position);
        if (rest.starts_with("<!--")) {
            const std::size_t end = text.find("-->", position + 4);
            if (end == std::string_view::npos) return refuse(reason, "a comment is not closed");
            position = end + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = text.find("]]>", position + 9);
            if (end == std::string_view::npos)
                return refuse(reason, "a CDATA section is not closed");
            position = end + 3;
            continue;
        }

        // Any other markup ends the text.
        if (!endText(position)) return false;

        if (rest.starts_with("<?")) {
            const std::size_t end = text.find("?>", position + 2);
            if (end == std::string_view::npos)
                return refuse(reason, "a processing instruction is not closed");
            const std::string_view body = text.substr(position + 2, end - position - 2);
            if (body.find('>') != std::string_view::npos || !bodyIsPlain(body))
                return refuse(reason, "a processing instruction holds markup");
            position = end + 2;
            textStart = position;
            continue;
        }
        if (rest.starts_with("<!DOCTYPE")) {
            const std::size_t end = text.find('>', position);
            if (end == std::string_view::npos)
                return refuse(reason, "the document type is not closed");
            const std::string_view body = text.substr(position + 9, end - position - 9);
            if (body.find('[') != std::string_view::npos || !bodyIsPlain(body))
                return refuse(reason, "the document type holds markup");
            position = end + 1;
            textStart = position;
            continue;
        }
        if (rest.starts_with("<!")) return refuse(reason, "unknown markup");

        const bool isEnd = rest.starts_with("</");
        const std::size_t bodyStart = position + (isEnd ? 2 : 1);
        const std::size_t end = text.find('>', bodyStart);
        if (end == std::string_view::npos) return refuse(reason, "a tag is not closed");
        const std::string_view body = text.substr(bodyStart, end - bodyStart);
        if (!bodyIsPlain(body)) return refuse(reason, "a tag holds markup");
        std::size_t nameLength = 0;
        while (nameLength < body.size() && !isSpace(body[nameLength]) && body[nameLength] != '/')
            ++nameLength;
        const std::string_view name = body.substr(0, nameLength);
        if (name.empty()) return refuse(reason, "a tag without a name");
        if (isEnd) {
            for (std::size_t i = nameLength; i < body.size(); ++i)
                if (!isSpace(body[i])) return refuse(reason, "an end tag holds more than a name");
            if (open.empty() || open.back() != name)
                return refuse(reason, "an end tag does not match");
            if (isContainerName(name)) --containers;
            open.pop_back();
        } else if (!body.ends_with('/')) {
            if (open.size() == maxElements) return refuse(reason, "nested too deep");
            if (isContainerName(name) && ++containers > maxContainers)
                return refuse(reason, "nested too deep");
            open.push_back(name);
        }
        position = end + 1;
        textStart = position;
    }
    if (!endText(text.size())) return false;
    if (!open.empty()) return refuse(reason, "an element is not closed");
    return true;
}
