/*
 * Counts the pages of a print document from bytes that arrive in pieces of any size, without
 * keeping the document. The first bytes are gathered in a small buffer until decide can pick a
 * reader by the document's signature; that reader then gets the buffered start and all that
 * follows. The readers are state machines that carry their place in members from one feed to the
 * next, and they give up for good once the data contradicts itself. finish must come after the
 * last feed: it settles the format of a very short document and asks the reader for a count, which
 * is none when it is not certain.
 */
#include "queue/PageCounter.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace queue {

// The reader behind a PageCounter. Pieces may be cut at any byte, even inside a number or a
// header, so an implementation has to keep its unfinished token in members. finish is called once,
// after the last piece.
class PageCounter::Format {
public:
    virtual ~Format() = default;
    virtual void feed(const unsigned char* data, std::size_t size) = 0;
    // The count at the end of the data; none when it is not certain.
    virtual std::optional<std::int64_t> finish() = 0;
};

namespace {

// Large enough for any real document, small enough that a sum of them does not overflow.
constexpr std::int64_t kMaxCount = std::int64_t{1} << 40;

// ---- PWG raster ------------------------------------------------------------------------------

class PwgRaster final : public PageCounter::Format {
public:
    // A step uses at least one byte whenever it is given one, which is what ends this loop. That
    // holds because a run never starts with an empty skip_ and a full header is emptied at once.
    void feed(const unsigned char* data, std::size_t size) override {
        for (std::size_t at = 0; at < size && !broken_;) at += step(data + at, size - at);
    }
    // The count is certain only on a page boundary: a header begun or a page cut short gives none.
    // Data that ends right after the signature gives zero pages.
    std::optional<std::int64_t> finish() override {
        if (broken_ || state_ != State::Header || headerBytes_ != 0) return std::nullopt;
        return pages_;
    }

private:
    static constexpr std::size_t kHeaderBytes = 1796;
    enum class State { Header, LineRepeat, Control, Skip };

    // The bytes are widened before the shift; as plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    static std::uint32_t bigEndian(const unsigned char* at) {
        return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
               (std::uint32_t{at[2]} << 8) | at[3];
    }

    // Takes what it can of `data` in the current state; returns how many bytes it used.
    std::size_t step(const unsigned char* data, std::size_t size) {
        switch (state_) {
        case State::Header: {
            // A header may be spread over several feeds; header_ collects it, and startPage runs
            // once it is full.
            const std::size_t take = std::min(size, kHeaderBytes - headerBytes_);
            std::memcpy(header_ + headerBytes_, data, take);
            headerBytes_ += take;
            if (headerBytes_ == kHeaderBytes) startPage();
            return take;
        }
        case State::LineRepeat: {
            // The byte holds the number of repeats after the first line: 0 stands for one line,
            // 255 for 256. A repeat beyond the page's height means the data is out of step, so the
            // count is given up.
            const std::uint32_t repeat = std::uint32_t{data[0]} + 1;
            if (repeat > linesLeft_) {
                broken_ = true;
                return 1;
            }
            linesLeft_ -= repeat;
            // However often the line is repeated, its pixels are coded once, so one line's worth
            // of bytes is expected.
            lineLeft_ = bytesPerLine_;
            state_ = State::Control;
            return 1;
        }
        case State::Control: {
            const unsigned control = data[0];
            if (control == 128) {  // the rest of the line is blank
                lineLeft_ = 0;
                endRun();
            } else if (control > 128) {  // literal pixels follow
                // A control byte of 255 means 2 pixels and 129 means 128. The run is cut at the
                // line's end, and lineLeft_ is lowered before the bytes are passed over, so that
                // endRun finds the state as it is after the run.
                skip_ =
                    std::min<std::uint64_t>(std::uint64_t{257 - control} * pixelBytes_, lineLeft_);
                lineLeft_ -= skip_;
                state_ = State::Skip;
            } else {  // one pixel, repeated
                // The line shrinks by the whole run but the data holds one pixel. With 3-byte
                // pixels, a control byte of 4 covers 5 pixels: 15 bytes leave lineLeft_, and 3 are
                // skipped.
                const std::uint64_t count =
                    std::min<std::uint64_t>(std::uint64_t{control + 1} * pixelBytes_, lineLeft_);
                if (count < pixelBytes_) {  // less than a pixel left: the line ends here
                    lineLeft_ = 0;
                    endRun();
                } else {
                    lineLeft_ -= count;
                    skip_ = pixelBytes_;
                    state_ = State::Skip;
                }
            }
            return 1;
        }
        case State::Skip: {
            // A run can go on into the next feed; skip_ remembers what is left, and endRun waits
            // until it reaches zero.
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, skip_));
            skip_ -= take;
            if (skip_ == 0) endRun();
            return take;
        }
        }
        return size;
    }

    // Checks the page's sizes against each other before any line is read, because all later steps
    // trust them to find the page's end.
    void startPage() {
        headerBytes_ = 0;
        const std::uint32_t width = bigEndian(header_ + 372);
        const std::uint32_t height = bigEndian(header_ + 376);
        const std::uint32_t bitsPerPixel = bigEndian(header_ + 388);
        const std::uint32_t bytesPerLine = bigEndian(header_ + 392);
        const bool goodDepth = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 ||
                               (bitsPerPixel >= 8 && bitsPerPixel <= 240 && bitsPerPixel % 8 == 0);
        pixelBytes_ = (bitsPerPixel + 7) / 8;
        // The line length must be the rounded-up size of its pixels: 100 pixels of 1 bit need (100
        // + 7) / 8 = 13 bytes. The product is taken in 64 bits so that a large width cannot wrap.
        // Zero sizes are refused, since the states after this one expect at least one line with at
        // least one byte.
        if (!goodDepth || width == 0 || height == 0 ||
            bytesPerLine != (std::uint64_t{width} * bitsPerPixel + 7) / 8 ||
            bytesPerLine % pixelBytes_ != 0) {
            broken_ = true;
            return;
        }
        bytesPerLine_ = bytesPerLine;
        linesLeft_ = height;
        state_ = State::LineRepeat;
    }

    // Picks what the next byte is: another run of the same line, the next line's repeat byte, or a
    // new page's header. A page is counted only here, when its last line is complete.
    void endRun() {
        if (lineLeft_ > 0) {
            state_ = State::Control;
            return;
        }
        if (linesLeft_ > 0) {
            state_ = State::LineRepeat;
            return;
        }
        if (++pages_ > kMaxCount) broken_ = true;
        state_ = State::Header;
    }

    State state_ = State::Header;
    unsigned char header_[kHeaderBytes] = {};
    std::size_t headerBytes_ = 0;
    std::uint32_t pixelBytes_ = 1;
    // lineLeft_ counts unpacked bytes still owed to the line, while skip_ counts bytes of the
    // packed data still to pass over; for a repeated pixel the two differ.
    std::uint64_t bytesPerLine_ = 0, lineLeft_ = 0, linesLeft_ = 0, skip_ = 0;
    std::int64_t pages_ = 0;
    bool broken_ = false;
};

// ---- PostScript (DSC) ------------------------------------------------------------------------

// A decimal count at the start of `text` (after blanks); none for anything else.
std::optional<std::int64_t> leadingCount(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::int64_t value = 0;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Checked at each digit, so the value is at most kMaxCount before it is multiplied and a
        // long row of digits cannot overflow.
        if (value > kMaxCount) return std::nullopt;
    }
    if (at == first) return std::nullopt;
    // A blank or the end must follow the digits: "12 1" gives 12, "12a" gives none.
    if (at < text.size() && text[at] != ' ' && text[at] != '\t') return std::nullopt;
    return value;
}

// Counts from the "%%" structure comments alone; the program itself is not run. Pages are counted
// by their "%%Page:" lines and checked against the number the document declares, with the comments
// of embedded documents left out.
class PostScript final : public PageCounter::Format {
public:
    void feed(const unsigned char* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '\n' || c == '\r') {
                // CR LF is one line end: the LF after a CR ends an empty line, which says nothing.
                endLine();
                continue;
            }
            // The rest of a long line is dropped but still counted in length_, so memory stays
            // fixed for lines of any length, binary data included.
            if (length_ < sizeof line_) line_[length_] = c;
            ++length_;
        }
    }
    std::optional<std::int64_t> finish() override {
        // Handles a last line that has no line end; if there is none, the empty line changes
        // nothing.
        endLine();
        std::optional<std::int64_t> declared;
        if (atEnd_)
            declared = trailerPages_;
        else
            declared = headerPages_;
        if (broken_) return std::nullopt;
        if (pageComments_ > 0) {
            // A declared total has to agree with the pages seen: "%%Pages: 5" with four "%%Page:"
            // lines gives none. So does a total promised for the end that never came, because an
            // empty optional differs from any number. With no declaration at all, the pages seen
            // are the answer.
            if ((headerPages_ || atEnd_) && declared != pageComments_) return std::nullopt;
            return pageComments_;
        }
        return declared;
    }

private:
    void endLine() {
        const std::string_view line(line_, std::min(length_, sizeof line_));
        length_ = 0;
        if (!line.starts_with("%%")) {
            // The first line that is neither empty nor a comment closes the header, so a later
            // "%%Pages:" is not taken for the header's.
            if (!line.empty() && inHeader_ && !line.starts_with("%")) inHeader_ = false;
            return;
        }
        if (line.starts_with("%%BeginDocument") || line.starts_with("%%BeginBinary") ||
            line.starts_with("%%BeginData")) {
            // Embedded parts can nest, hence a depth and not a flag. Until it is back to zero, the
            // comments inside them do not count for this document.
            ++embedded_;
            return;
        }
        if (line.starts_with("%%EndDocument") || line.starts_with("%%EndBinary") ||
            line.starts_with("%%EndData")) {
            // An end without a beginning is ignored; a negative depth would upset the pairing of
            // later parts.
            if (embedded_ > 0) --embedded_;
            return;
        }
        if (embedded_ > 0) return;
        if (line.starts_with("%%EndComments")) {
            inHeader_ = false;
        } else if (line.starts_with("%%Trailer")) {
            inTrailer_ = true;
        } else if (line.starts_with("%%Pages:")) {
            const std::string_view value = line.substr(8);
            // The first "%%Pages:" in the header wins, even over a later one there. One found in
            // the trailer is read only if the header deferred to it with "(atend)", and there the
            // last one wins.
            if (inHeader_ && !sawHeaderPages_) {
                sawHeaderPages_ = true;
                if (value.find("(atend)") != std::string_view::npos)
                    atEnd_ = true;
                else if (!(headerPages_ = leadingCount(value)))
                    broken_ = true;
            } else if (inTrailer_ && atEnd_) {
                if (!(trailerPages_ = leadingCount(value))) broken_ = true;
            }
        } else if (line.starts_with("%%Page:")) {
            inHeader_ = false;
            if (++pageComments_ > kMaxCount) broken_ = true;
        }
    }

    char line_[128] = {};  // the start of the current line: all that a comment needs
    std::size_t length_ = 0;
    bool inHeader_ = true, inTrailer_ = false, sawHeaderPages_ = false, atEnd_ = false;
    bool broken_ = false;
    int embedded_ = 0;
    std::optional<std::int64_t> headerPages_, trailerPages_;
    std::int64_t pageComments_ = 0;
};

// ---- PDF -------------------------------------------------------------------------------------

// Finds a fixed word in data that comes in pieces (Knuth-Morris-Pratt over a short word).
class WordFinder {
public:
    // fail_[i] is the length of the longest start of the word that also ends at i, leaving out the
    // whole run itself. In "endstream" it is 1 at the second "e" and 0 elsewhere, so "endstre"
    // followed by "n" goes on with "en" matched. The word must not be empty, must fit fail_, and
    // its text must outlive the finder, which keeps a view of it.
    explicit WordFinder(std::string_view word) : word_(word) {
        fail_[0] = 0;
        for (std::size_t i = 1, k = 0; i < word_.size(); ++i) {
            while (k > 0 && word_[i] != word_[k]) k = fail_[k - 1];
            if (word_[i] == word_[k]) ++k;
            fail_[i] = k;
        }
    }
    // Whether `c` completes the word.
    bool take(char c) {
        while (matched_ > 0 && c != word_[matched_]) matched_ = fail_[matched_ - 1];
        if (c == word_[matched_]) ++matched_;
        // Starting afresh also keeps the next call from indexing past the word's end.
        if (matched_ == word_.size()) {
            matched_ = 0;
            return true;
        }
        return false;
    }
    // Drops a partial match, so that the end of one stream's data cannot complete a word in the
    // next.
    void reset() { matched_ = 0; }

private:
    std::string_view word_;
    std::size_t fail_[16] = {};
    std::size_t matched_ = 0;
};

// Reads the bytes in order as PDF tokens and takes the page count from the root of the page tree:
// an object of type Pages with no Parent. Such roots are kept by object number, so an object
// written again further on, as in an updated file, replaces the earlier one. Broken structure or
// an object stream ends the reading with no count.
class Pdf final : public PageCounter::Format {
public:
    void feed(const unsigned char* data, std::size_t size) override {
        for (std::size_t i = 0; i < size && !broken_; ++i) {
            if (mode_ == Mode::StreamData) {
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(size - i, streamLeft_));
                streamLeft_ -= take;
                // One less than the bytes taken, since the loop adds the last one. In this mode
                // streamLeft_ is above zero, so at least one byte is taken and i cannot step back.
                i += take - 1;
                if (streamLeft_ == 0) mode_ = Mode::Normal;
                continue;
            }
            take(static_cast<char>(data[i]));
        }
    }

    std::optional<std::int64_t> finish() override {
        // A line end closes a last word such as "endobj", or a last comment, that stops at the end
        // of the data. Anything still open after it means that the document was cut short.
        take('\n');
        if (broken_ || mode_ != Mode::Normal || expectEndstream_ || inObject_) return std::nullopt;
        std::optional<std::int64_t> count;
        // The catalog's reference decides between several roots, and gives none if it points to an
        // object that is not one. Without it, a single root is needed for a certain answer.
        if (catalogPages_) {
            const auto root = roots_.find(*catalogPages_);
            if (root == roots_.end()) return std::nullopt;
            count = root->second;
        } else {
            if (roots_.size() != 1) return std::nullopt;
            count = roots_.begin()->second;
        }
        return count;
    }

private:
    enum class Mode {
        Normal,
        Comment,
        String,
        HexString,
        Name,
        Word,
        StreamEol,
        StreamData,
        StreamScan
    };
    // None means that the next name is a key. Other stands for a key whose value has to be passed
    // over correctly but is not used.
    enum class Key { None, Other, Type, Count, Parent, Length, Pages };

    static bool isWhite(char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    }
    static bool isDelimiter(char c) {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
               c == '}' || c == '/' || c == '%';
    }

    void take(char c) {
        switch (mode_) {
        case Mode::Comment:
            if (c == '\n' || c == '\r') mode_ = Mode::Normal;
            return;
        case Mode::String:
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '(') {
                // Parentheses nest inside a string, so "(a(b)c)" ends at the last one; escaped
                // ones do not count.
                ++stringDepth_;
            } else if (c == ')' && --stringDepth_ == 0) {
                mode_ = Mode::Normal;
                valueToken();
            }
            return;
        case Mode::HexString:
            if (c == '>') {
                mode_ = Mode::Normal;
                valueToken();
            }
            return;
        case Mode::Name:
        case Mode::Word:
            if (isWhite(c) || isDelimiter(c)) {
                endWord();
                // endWord has just seen "stream". The character that ended the word already
                // belongs to that line's end, so the new mode must get it and not the normal one.
                if (mode_ != Mode::Normal) {  // a stream starts
                    take(c);
                    return;
                }
                break;  // the character is read again in the normal mode
            }
            if (word_.size() < kMaxWord)
                word_.push_back(c);
            else
                wordTooLong_ = true;
            return;
        case Mode::StreamEol:
            // "stream" ends its line with CR LF or LF (a lone CR is taken too); the data follows.
            if (c == '\r' && !sawCr_) {
                sawCr_ = true;
                return;
            }
            // After a lone CR, a character other than LF is the first byte of the data, so it is
            // handed on once the mode for the data is set.
            startStreamData();
            if (c != '\n') take(c);
            return;
        case Mode::StreamData:
            // feed skips stream data in bulk; this case serves a byte handed on by StreamEol,
            // which must be counted off too.
            if (streamLeft_ > 0 && --streamLeft_ > 0) return;
            if (streamLeft_ == 0) mode_ = Mode::Normal;
            return;
        case Mode::StreamScan:
            if (endstream_.take(c)) mode_ = Mode::Normal;
            return;
        case Mode::Normal:
            break;
        }
        if (isWhite(c)) {
            pendingLess_ = pendingMore_ = false;
            return;
        }
        // After data of a given length a word has to come, which endWord compares with
        // "endstream". A delimiter here already shows that the length was wrong.
        if (expectEndstream_ && isDelimiter(c)) {
            broken_ = true;
            return;
        }
        // One "<" is undecided until the next character: a second one opens a dictionary, anything
        // else belongs to a hex string and is read again there, so that "<>" closes at once.
        if (pendingLess_) {
            pendingLess_ = false;
            if (c == '<') {
                openDict();
                return;
            }
            mode_ = Mode::HexString;
            take(c);
            return;
        }
        if (pendingMore_) {
            pendingMore_ = false;
            if (c == '>') {
                closeDict();
                return;
            }
        }
        switch (c) {
        case '%':
            mode_ = Mode::Comment;
            return;
        case '(':
            mode_ = Mode::String;
            stringDepth_ = 1;
            escaped_ = false;
            return;
        case '<':
            pendingLess_ = true;
            return;
        case '>':
            pendingMore_ = true;
            return;
        case '[':
            // Noted before the depth rises, because inside the array atObjectTop is false and
            // nothing there can mark the key's value as seen.
            if (dictDepth_ == 1 && arrayDepth_ == 0 && inObject_) valueSeen_ = true;
            ++arrayDepth_;
            return;
        case ']':
            if (arrayDepth_ > 0) --arrayDepth_;
            return;
        case '/':
            mode_ = Mode::Name;
            word_.clear();
            wordTooLong_ = false;
            return;
        default:
            mode_ = Mode::Word;
            word_.assign(1, c);
            wordTooLong_ = false;
            return;
        }
    }

    static constexpr std::size_t kMaxWord = 64;

    // True in an object's outermost dictionary, outside arrays. Keys are read there alone, so a
    // /Type or /Count in a nested dictionary is not mistaken for the object's own.
    bool atObjectTop() const { return inObject_ && dictDepth_ == 1 && arrayDepth_ == 0; }

    // The test comes before the depth changes: a dictionary nested at depth 1 is a key's value,
    // while the object's own opens at depth 0 and is not.
    void openDict() {
        if (atObjectTop()) valueSeen_ = true;
        ++dictDepth_;
    }
    void closeDict() {
        if (dictDepth_ == 0) return;
        // The last key has no following name to end it, so it is stored here, while the depth
        // still marks the object's top.
        if (atObjectTop()) endKey();
        --dictDepth_;
    }

    // A value other than a name or a number at the object's top level.
    void valueToken() {
        if (atObjectTop()) valueSeen_ = true;
    }

    // A name with its #xx escapes decoded.
    std::string decodedName() const {
        std::string name;
        for (std::size_t i = 0; i < word_.size(); ++i) {
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            // "Pa#67es" becomes "Pages", since hex 67 is "g". A "#" without two hex digits after
            // it stays as it is.
            if (word_[i] == '#' && i + 2 < word_.size() && hex(word_[i + 1]) >= 0 &&
                hex(word_[i + 2]) >= 0) {
                name.push_back(static_cast<char>(hex(word_[i + 1]) * 16 + hex(word_[i + 2])));
                i += 2;
            } else {
                name.push_back(word_[i]);
            }
        }
        return name;
    }

    // Takes whole numbers with an optional sign. "1.5", a lone sign or a size above kMaxCount
    // gives none, and the limit at each digit prevents overflow.
    static std::optional<std::int64_t> integer(std::string_view word) {
        if (word.empty()) return std::nullopt;
        std::size_t at = word[0] == '+' || word[0] == '-' ? 1 : 0;
        if (at == word.size()) return std::nullopt;
        std::int64_t value = 0;
        for (; at < word.size(); ++at) {
            if (word[at] < '0' || word[at] > '9') return std::nullopt;
            value = value * 10 + (word[at] - '0');
            if (value > kMaxCount) return std::nullopt;
        }
        return word[0] == '-' ? -value : value;
    }

    void endWord() {
        const Mode was = mode_;
        // Set before the word is acted on, so that "stream" can replace it with its own mode.
        mode_ = Mode::Normal;
        if (was == Mode::Name) {
            // An overlong name was cut, so it is treated as empty and matches none of the names
            // sought.
            const std::string name = wordTooLong_ ? std::string() : decodedName();
            if (!atObjectTop()) return;
            // Keys and values can both be names, and valueSeen_ tells them apart. In "/Type /Pages
            // /Count 3", /Pages comes while /Type still lacks a value and is taken as that value;
            // /Count comes after it and starts a new key.
            if (key_ != Key::None && !valueSeen_) {  // the value of the key before it
                valueSeen_ = true;
                if (key_ == Key::Type) type_ = name;
                return;
            }
            endKey();
            key_ = name == "Type"     ? Key::Type
                   : name == "Count"  ? Key::Count
                   : name == "Parent" ? Key::Parent
                   : name == "Length" ? Key::Length
                   : name == "Pages"  ? Key::Pages
                                      : Key::Other;
            return;
        }
        if (expectEndstream_) {
            // The data of a stream of a given length is followed by "endstream", or the length
            // was wrong and nothing after it can be trusted.
            expectEndstream_ = false;
            if (word_ != "endstream") broken_ = true;
            return;
        }
        const std::optional<std::int64_t> number = wordTooLong_ ? std::nullopt : integer(word_);
        if (number) {
            if (atObjectTop()) {
                valueSeen_ = true;
                // The last two integers are kept because a reference shows itself only at its "R":
                // "5 0 R" leaves 5 and 0 here, and a count of 2.
                ints_[0] = ints_[1];
                ints_[1] = *number;
                ++intsInValue_;
            } else if (!inObject_) {
                topInts_[0] = topInts_[1];
                topInts_[1] = *number;
                ++topIntCount_;
            }
            return;
        }
        if (word_ == "R") {
            if (atObjectTop()) isReference_ = intsInValue_ >= 2;
            topIntCount_ = 0;
            return;
        }
        if (word_ == "obj") {
            // In "12 0 obj" the object number is the older of the two integers, 12.
            if (!inObject_ && topIntCount_ >= 2) startObject(topInts_[0]);
            topIntCount_ = 0;
            return;
        }
        if (word_ == "endobj") {
            endObject();
            topIntCount_ = 0;
            return;
        }
        if (word_ == "stream") {
            // A stream has to follow the object's closed dictionary. Anywhere else the nesting has
            // been misread, and the skip that would follow could pass over real objects.
            if (!inObject_ || dictDepth_ != 0) {
                broken_ = true;
                return;
            }
            // The length is known by now, since closing the dictionary stored its last key.
            streamLength_ = length_;
            sawCr_ = false;
            mode_ = Mode::StreamEol;
            return;
        }
        // Another word breaks the row of integers, so numbers before it cannot count towards a
        // later "obj".
        topIntCount_ = 0;
        valueToken();  // true, false, null
    }

    void endKey() {
        if (key_ == Key::None) return;
        // A plain number is a single integer. "/Length 8 0 R" has two and is a reference, so
        // length_ stays empty and the stream's end is searched for instead.
        const bool number = intsInValue_ == 1 && !isReference_;
        switch (key_) {
        case Key::Count:
            count_ = number && ints_[1] >= 0 ? std::optional<std::int64_t>(ints_[1]) : std::nullopt;
            break;
        case Key::Parent:
            hasParent_ = true;
            break;
        case Key::Length:
            length_ = number && ints_[1] >= 0 ? std::optional<std::int64_t>(ints_[1])
                                              : std::nullopt;
            break;
        case Key::Pages:
            if (isReference_ && intsInValue_ == 2) pagesReference_ = ints_[0];
            break;
        default:
            break;
        }
        key_ = Key::None;
        valueSeen_ = false;
        isReference_ = false;
        intsInValue_ = 0;
    }

    // Clears all that the previous object left; a Parent or type carried over would make a root
    // look like a child, or the reverse.
    void startObject(std::int64_t number) {
        inObject_ = true;
        object_ = number;
        dictDepth_ = arrayDepth_ = 0;
        key_ = Key::None;
        valueSeen_ = isReference_ = false;
        intsInValue_ = 0;
        type_.clear();
        count_.reset();
        hasParent_ = false;
        length_.reset();
        pagesReference_.reset();
    }

    // With a known length the data is skipped unread and "endstream" must follow; a length of zero
    // goes straight on to that check. Without one, the data is searched for the word, and as the
    // search consumes it, expectEndstream_ is not set.
    void startStreamData() {
        if (streamLength_) {
            streamLeft_ = static_cast<std::uint64_t>(*streamLength_);
            mode_ = streamLeft_ > 0 ? Mode::StreamData : Mode::Normal;
            expectEndstream_ = true;
        } else {
            mode_ = Mode::StreamScan;
            endstream_.reset();
        }
    }

    void endObject() {
        if (!inObject_) return;
        // Stores a key left open by a dictionary that was never closed; after a normal close there
        // is nothing left to store.
        endKey();
        inObject_ = false;
        dictDepth_ = arrayDepth_ = 0;
        if (type_ == "ObjStm") {
            broken_ = true;  // objects we cannot see without decompressing
            return;
        }
        // The last catalog wins, and one without a usable Pages reference clears what an earlier
        // one gave.
        if (type_ == "Catalog") catalogPages_ = pagesReference_;
        if (type_ == "Pages" && !hasParent_) {
            if (!count_) {
                broken_ = true;  // the root's /Count is missing or not a plain number
                return;
            }
            roots_[object_] = *count_;
            if (roots_.size() > kMaxRoots) broken_ = true;
        } else {
            // An object number written again as something else is no longer a root, so its old
            // count must go.
            roots_.erase(object_);
        }
    }

    // Bounds the memory that a document full of parentless Pages objects could take.
    static constexpr std::size_t kMaxRoots = 4096;

    Mode mode_ = Mode::Normal;
    bool broken_ = false;
    std::string word_;
    bool wordTooLong_ = false;
    int stringDepth_ = 0;
    bool escaped_ = false, pendingLess_ = false, pendingMore_ = false;
    bool sawCr_ = false, expectEndstream_ = false;
    // Outside objects: the last two integers, for "N G obj".
    std::int64_t topInts_[2] = {};
    int topIntCount_ = 0;
    // The object being read.
    bool inObject_ = false;
    std::int64_t object_ = 0;
    int dictDepth_ = 0, arrayDepth_ = 0;
    Key key_ = Key::None;
    bool valueSeen_ = false, isReference_ = false;
    int intsInValue_ = 0;
    std::int64_t ints_[2] = {};
    std::string type_;
    std::optional<std::int64_t> count_, length_, pagesReference_;
    bool hasParent_ = false;
    // Its stream.
    std::optional<std::int64_t> streamLength_;
    std::uint64_t streamLeft_ = 0;
    WordFinder endstream_{"endstream"};
    // What the document says so far.
    std::unordered_map<std::int64_t, std::int64_t> roots_;
    std::optional<std::int64_t> catalogPages_;
};

}  // namespace

// Format is a complete type from here on, which deleting a reader through its base needs.
PageCounter::PageCounter() = default;
PageCounter::~PageCounter() = default;

void PageCounter::feed(const void* data, std::size_t size) {
    if (finished_ || size == 0) return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (format_ == DocumentFormat::Undecided) {
        // The start is gathered even if it comes a byte at a time. Until the buffer is full
        // nothing is decided, and a document that ends sooner is left to finish.
        const std::size_t take = std::min(size, sizeof start_ - started_);
        std::memcpy(start_ + started_, bytes, take);
        started_ += take;
        if (started_ < sizeof start_) return;
        decide();
        // decide has already passed these bytes to the reader from the buffer; giving them again
        // would count them twice.
        bytes += take;
        size -= take;
    }
    if (reader_) reader_->feed(bytes, size);
}

void PageCounter::decide() {
    const std::string_view start(reinterpret_cast<const char*>(start_), started_);
    if (start.starts_with("%PDF-")) {
        format_ = DocumentFormat::Pdf;
        reader_ = std::make_unique<Pdf>();
    } else if (start.starts_with("RaS2")) {
        format_ = DocumentFormat::PwgRaster;
        reader_ = std::make_unique<PwgRaster>();
        // The four signature bytes are dropped, because the raster reader expects its first page
        // header at once.
        reader_->feed(start_ + 4, started_ - 4);
        return;
    } else if (start.starts_with("%!")) {
        format_ = DocumentFormat::PostScript;
        reader_ = std::make_unique<PostScript>();
    } else {
        // No reader is made, so later data is ignored and finish leaves the result unset.
        format_ = DocumentFormat::Other;
        return;
    }
    reader_->feed(start_, started_);
}

// Repeated calls change nothing. A document shorter than the start buffer gets its format here,
// before the reader is asked for the count.
void PageCounter::finish() {
    if (finished_) return;
    if (format_ == DocumentFormat::Undecided) decide();
    finished_ = true;
    if (reader_) result_ = reader_->finish();
}

DocumentFormat PageCounter::format() const noexcept { return format_; }

// Filled in by finish, so a call before it cannot give the count.
std::optional<std::int64_t> PageCounter::pages() const { return result_; }

}  // namespace queue
