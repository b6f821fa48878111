// PDF: the pages are the leaves of the page tree, found by walking it from its root (the
// catalog's /Pages, or the one /Pages object without a /Parent) once the data has ended, and the
// root's /Count must agree with them. Objects redefined by a later update replace the earlier
// ones. A PDF that keeps objects in object streams, whose stream data cannot be delimited, or
// whose objects nest deeper than kMaxNesting, is not counted.
//
// A /Count is a claim: a number anyone can write (1 on a tree of three pages, 5000 on one page).
// What bounds it is what the data holds: each page is an object of its own (a /Type /Page
// dictionary, some tens of bytes) that a /Kids array of the tree names. So the reader keeps, in
// bounded memory, which objects are pages and each tree node's kids, and at the end counts the
// pages the tree reaches. When that walk and the /Count of any node on it disagree, the document
// has no count (std::nullopt), not either number: a printer may follow the /Kids or believe the
// /Count, and which one it does is not known here. The walk also gives no count for a tree that
// reaches a page or a node twice (its pages would print more than once, or without end), or
// that names as a kid an object that is neither a page nor a tree node seen here (one without a
// /Type, or in a stream): those are what a printer might take for pages that were not counted.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PageCounterFormat.h"

namespace queue::counting {
namespace {

// Finds a fixed word in data that comes in pieces (Knuth-Morris-Pratt over a short word).
class WordFinder {
public:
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
        if (matched_ == word_.size()) {
            matched_ = 0;
            return true;
        }
        return false;
    }
    void reset() { matched_ = 0; }

private:
    std::string_view word_;
    std::size_t fail_[16] = {};
    std::size_t matched_ = 0;
};

class PdfReader final : public PageCounter::Format {
protected:
    std::size_t step(const unsigned char* data, std::size_t size) override {
        if (mode_ == Mode::StreamData) {  // a stream of a given length: its data is skipped
            const std::size_t take = takeRun(streamLeft_, size);
            if (streamLeft_ == 0) mode_ = Mode::Normal;
            if (take > 0) return take;
        }
        std::size_t at = 0;
        while (at < size && !broken() && mode_ != Mode::StreamData)
            take(static_cast<char>(data[at++]));
        return at;
    }

    std::optional<std::int64_t> end() override {
        take('\n');
        if (mode_ != Mode::Normal || expectEndstream_ || inObject_) return std::nullopt;
        std::optional<std::uint32_t> root;
        if (catalogPages_) {
            root = objectNumber(*catalogPages_);
        } else {
            for (const auto& [number, node] : nodes_) {
                if (node.hasParent) continue;
                if (root) return std::nullopt;  // two trees, and no catalog to choose one
                root = number;
            }
        }
        if (!root) return std::nullopt;
        const auto found = nodes_.find(*root);
        if (found == nodes_.end() || found->second.hasParent) return std::nullopt;
        return walk(found->second);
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
    enum class Key { None, Other, Type, Count, Parent, Length, Pages, Kids };

    // A page tree node (/Type /Pages) as its last definition has it.
    struct Node {
        std::optional<std::int64_t> count;
        bool hasParent = false;
        std::vector<std::uint32_t> kids;  // the object numbers its /Kids names, in order
        bool walked = false;
    };

    static constexpr std::size_t kMaxWord = 64;
    // The most indirect objects a PDF file may have: a page or a tree node numbered above it is
    // not counted. Which objects are pages is a bit per object number, 1 MB at most.
    static constexpr std::int64_t kMaxObjectNumber = 8388607;
    // The most the page tree may hold before the document is not counted, so that what the
    // reader keeps stays a few megabytes whatever the data: a quarter of a million kids in at
    // most 16384 nodes (tens of thousands of pages however the tree is built, far more than a
    // print job holds).
    static constexpr std::size_t kMaxKids = std::size_t{1} << 18;
    static constexpr std::size_t kMaxNodes = std::size_t{1} << 14;

    static bool isWhite(char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    }
    static bool isDelimiter(char c) {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
               c == '}' || c == '/' || c == '%';
    }
    static std::optional<std::uint32_t> objectNumber(std::int64_t number) {
        if (number < 1 || number > kMaxObjectNumber) return std::nullopt;
        return static_cast<std::uint32_t>(number);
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
                if (!nest(stringDepth_)) fail();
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
                if (mode_ != Mode::Normal) {  // a stream starts
                    take(c);
                    return;
                }
                break;  // the character is read again in the normal mode
            }
            word_.push(c);
            return;
        case Mode::StreamEol:
            // "stream" ends its line with CR LF or LF (a lone CR is taken too); the data follows.
            if (c == '\r' && !sawCr_) {
                sawCr_ = true;
                return;
            }
            startStreamData();
            if (c != '\n') take(c);
            return;
        case Mode::StreamData:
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
        if (expectEndstream_ && isDelimiter(c)) {
            fail();
            return;
        }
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
            if (atObjectTop()) topValue(true);
            if (inKids()) kidsBad_ = true;  // only references belong in /Kids
            if (!nest(arrayDepth_)) fail();
            return;
        case ']':
            if (inKids() && kidIntCount_ != 0) kidsBad_ = true;  // numbers that were no reference
            if (arrayDepth_ > 0) --arrayDepth_;
            return;
        case '/':
            mode_ = Mode::Name;
            word_.clear();
            return;
        default:
            mode_ = Mode::Word;
            word_.clear();
            word_.push(c);
            return;
        }
    }

    bool atObjectTop() const { return inObject_ && dictDepth_ == 1 && arrayDepth_ == 0; }
    // Inside the array that is the value of the object's /Kids.
    bool inKids() const {
        return inObject_ && kidsArray_ && key_ == Key::Kids && dictDepth_ == 1 && arrayDepth_ == 1;
    }

    // A value other than a number or a name starts at the object's top level: an array, a
    // dictionary, a string, a keyword. The value of /Kids must be one array.
    void topValue(bool array) {
        if (key_ == Key::Kids) {
            if (array && !valueSeen_)
                kidsArray_ = true;
            else
                kidsBad_ = true;
        }
        valueSeen_ = true;
    }

    void openDict() {
        if (atObjectTop()) topValue(false);
        if (inKids()) kidsBad_ = true;
        if (!nest(dictDepth_)) fail();
    }
    void closeDict() {
        if (dictDepth_ == 0) return;
        if (atObjectTop()) endKey();
        --dictDepth_;
    }

    // A value other than a name or a number.
    void valueToken() {
        if (atObjectTop()) topValue(false);
        if (inKids()) kidsBad_ = true;
    }

    // A name with its #xx escapes decoded.
    std::string decodedName() const {
        const std::string_view word = word_.view();
        std::string name;
        for (std::size_t i = 0; i < word.size(); ++i) {
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            if (word[i] == '#' && i + 2 < word.size() && hex(word[i + 1]) >= 0 &&
                hex(word[i + 2]) >= 0) {
                name.push_back(static_cast<char>(hex(word[i + 1]) * 16 + hex(word[i + 2])));
                i += 2;
            } else {
                name.push_back(word[i]);
            }
        }
        return name;
    }

    static std::optional<std::int64_t> integer(std::string_view word) {
        const bool negative = word.starts_with('-');
        if (negative || word.starts_with('+')) word.remove_prefix(1);
        const std::optional<std::int64_t> value = decimal(word);
        if (value && negative) return -*value;
        return value;
    }

    // Counts up to 3: all that "one number", "two numbers" and "more" need, and no overflow.
    static void countUp(int& count) {
        if (count < 3) ++count;
    }

    void endWord() {
        const Mode was = mode_;
        mode_ = Mode::Normal;
        if (was == Mode::Name) {
            if (inKids()) {
                kidsBad_ = true;
                return;
            }
            const std::string name = word_.truncated() ? std::string() : decodedName();
            if (!atObjectTop()) return;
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
                   : name == "Kids"   ? Key::Kids
                                      : Key::Other;
            if (key_ == Key::Kids) {
                if (sawKids_)
                    kidsBad_ = true;  // a second /Kids: which one a reader takes is not known
                sawKids_ = true;
            }
            return;
        }
        const std::string_view word = word_.view();
        if (expectEndstream_) {
            // The data of a stream of a given length is followed by "endstream", or the length
            // was wrong and nothing after it can be trusted.
            expectEndstream_ = false;
            if (word != "endstream") fail();
            return;
        }
        const std::optional<std::int64_t> number = word_.truncated() ? std::nullopt : integer(word);
        if (number) {
            if (atObjectTop()) {
                valueSeen_ = true;
                ints_[0] = ints_[1];
                ints_[1] = *number;
                countUp(intsInValue_);
            } else if (inKids()) {
                kidInts_[0] = kidInts_[1];
                kidInts_[1] = *number;
                countUp(kidIntCount_);
                if (kidIntCount_ > 2) kidsBad_ = true;
            } else if (!inObject_) {
                topInts_[0] = topInts_[1];
                topInts_[1] = *number;
                countUp(topIntCount_);
            }
            return;
        }
        if (word == "R") {
            if (atObjectTop()) isReference_ = intsInValue_ >= 2;
            if (inKids()) addKid();
            topIntCount_ = 0;
            return;
        }
        if (word == "obj") {
            if (!inObject_ && topIntCount_ >= 2) startObject(topInts_[0]);
            topIntCount_ = 0;
            return;
        }
        if (word == "endobj") {
            endObject();
            topIntCount_ = 0;
            return;
        }
        if (word == "stream") {
            if (!inObject_ || dictDepth_ != 0) {
                fail();
                return;
            }
            streamLength_ = length_;
            sawCr_ = false;
            mode_ = Mode::StreamEol;
            return;
        }
        topIntCount_ = 0;
        valueToken();  // true, false, null, a real number
    }

    // "N G R" in /Kids: object N is a kid.
    void addKid() {
        const std::optional<std::uint32_t> kid = kidIntCount_ == 2 ? objectNumber(kidInts_[0])
                                                                   : std::nullopt;
        kidIntCount_ = 0;
        if (!kid) {
            kidsBad_ = true;
            return;
        }
        if (++kidsHeld_ > kMaxKids) {
            fail();
            return;
        }
        objectKids_.push_back(*kid);
    }

    void endKey() {
        if (key_ == Key::None) return;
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
        case Key::Kids:
            // The kids are an array of references and nothing else (not a reference to an array,
            // which the reader would have to look up).
            if (!kidsArray_ || intsInValue_ != 0) kidsBad_ = true;
            kidsArray_ = false;
            break;
        default:
            break;
        }
        key_ = Key::None;
        valueSeen_ = false;
        isReference_ = false;
        intsInValue_ = 0;
    }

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
        kidsArray_ = kidsBad_ = sawKids_ = false;
        kidIntCount_ = 0;
    }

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
        if (inKids()) kidsBad_ = true;  // the object ends inside its /Kids
        endKey();
        inObject_ = false;
        dictDepth_ = arrayDepth_ = 0;
        if (type_ == "ObjStm") {
            fail();  // objects we cannot see without decompressing
            return;
        }
        if (type_ == "Catalog") catalogPages_ = pagesReference_;
        const std::optional<std::uint32_t> number = objectNumber(object_);
        if (number) forget(*number);
        std::vector<std::uint32_t> kids = std::move(objectKids_);
        objectKids_.clear();
        if (type_ == "Pages") {
            if (!hasParent_ && !count_) {
                fail();  // the root's /Count is missing or not a plain number
                return;
            }
            if (!number || kidsBad_) {
                fail();  // a node that cannot be kept, or whose kids are not plain references
                return;
            }
            nodes_[*number] = Node{count_, hasParent_, std::move(kids), false};
            if (nodes_.size() > kMaxNodes) fail();
            return;
        }
        kidsHeld_ -= kids.size();  // the /Kids of something else (a form field's, say)
        if (type_ == "Page") {
            if (!number) {
                fail();
                return;
            }
            if (pages_.size() <= *number) pages_.resize(std::size_t{*number} + 1);
            pages_[*number] = true;
        }
    }

    // Object `number` is defined again: what it was before is gone.
    void forget(std::uint32_t number) {
        if (const auto node = nodes_.find(number); node != nodes_.end()) {
            kidsHeld_ -= node->second.kids.size();
            nodes_.erase(node);
        }
        if (number < pages_.size()) pages_[number] = false;
    }

    // The pages under `root`, each node's /Count checked against the pages under it; none when
    // they disagree, or when the tree is not a tree of pages and nodes seen here.
    std::optional<std::int64_t> walk(Node& root) {
        struct Visit {
            Node* node;
            std::size_t next;     // the kid to look at next
            std::int64_t leaves;  // the pages found under the kids before it
        };
        std::vector<bool> pageSeen(pages_.size());
        std::vector<Visit> path{{&root, 0, 0}};
        root.walked = true;
        for (;;) {
            Visit& visit = path.back();
            if (visit.next == visit.node->kids.size()) {
                if (visit.node->count != visit.leaves) return std::nullopt;
                const std::int64_t leaves = visit.leaves;
                path.pop_back();
                if (path.empty()) return leaves;
                path.back().leaves += leaves;
                continue;
            }
            const std::uint32_t kid = visit.node->kids[visit.next++];
            if (const auto node = nodes_.find(kid); node != nodes_.end()) {
                if (node->second.walked) return std::nullopt;  // reached twice: not a tree
                node->second.walked = true;
                path.push_back({&node->second, 0, 0});
            } else if (kid < pages_.size() && pages_[kid]) {
                if (pageSeen[kid]) return std::nullopt;
                pageSeen[kid] = true;
                ++visit.leaves;
            } else {
                return std::nullopt;  // neither a page nor a node of this document's tree
            }
        }
    }

    Mode mode_ = Mode::Normal;
    TokenBuffer<kMaxWord> word_;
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
    // Its /Kids: whether the value is an array, whether it holds anything but references, the
    // integers since the last reference (the last two and how many), and the kids so far.
    bool kidsArray_ = false, kidsBad_ = false, sawKids_ = false;
    std::int64_t kidInts_[2] = {};
    int kidIntCount_ = 0;
    std::vector<std::uint32_t> objectKids_;
    // Its stream.
    std::optional<std::int64_t> streamLength_;
    std::uint64_t streamLeft_ = 0;
    WordFinder endstream_{"endstream"};
    // What the document says so far: its tree nodes, which objects are pages (by number), how
    // many kids all of them hold, and the catalog's root.
    std::unordered_map<std::uint32_t, Node> nodes_;
    std::vector<bool> pages_;
    std::size_t kidsHeld_ = 0;
    std::optional<std::int64_t> catalogPages_;
};

}  // namespace

std::unique_ptr<PageCounter::Format> makePdfReader() { return std::make_unique<PdfReader>(); }

}  // namespace queue::counting
