// PostScript with DSC comments. A document that follows the conventions starts each page with a
// %%Page: comment, so its pages are the %%Page: comments (outside embedded documents), and its
// %%Pages: comment (in the header, or the trailer's for "(atend)") must agree with them.
//
// The program itself is not run: what it draws, and how many times it calls showpage, only a
// PostScript interpreter knows (a loop of a few bytes prints any number of pages). The comments
// are the only pages this reader can see, so:
//   - without a single %%Page: comment the document has no count, whatever its %%Pages: says
//     (such a claim is not bounded by anything the reader saw: "%%Pages: 1" on a program of three
//     showpages, or "%%Pages: 5000" on one page);
//   - a %%Pages: that the %%Page: comments contradict is not trusted, nor are the comments.
#include <string_view>

#include "PageCounterFormat.h"

namespace queue::counting {
namespace {

// A count at the start of `text` (after blanks), ended by a blank or the text's end.
std::optional<std::int64_t> leadingCount(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text.remove_prefix(first);
    return decimal(text.substr(0, text.find_first_of(" \t")));
}

class PostScriptReader final : public PageCounter::Format {
protected:
    std::size_t step(const unsigned char* data, std::size_t size) override {
        std::size_t at = 0;
        while (at < size && !broken()) {
            const char c = static_cast<char>(data[at++]);
            if (c == '\n' || c == '\r')
                // CR LF is one line end: the LF after a CR ends an empty line, which says nothing.
                endLine();
            else
                line_.push(c);
        }
        return at;
    }

    std::optional<std::int64_t> end() override {
        endLine();
        if (pageComments_ == 0) return std::nullopt;
        if (headerPages_ || atEnd_) {
            const std::optional<std::int64_t> declared = atEnd_ ? trailerPages_ : headerPages_;
            if (declared != pageComments_) return std::nullopt;
        }
        return pageComments_;
    }

private:
    void endLine() {
        const std::string_view line = line_.view();
        line_.clear();
        if (!line.starts_with("%%")) {
            if (!line.empty() && inHeader_ && !line.starts_with("%")) inHeader_ = false;
            return;
        }
        if (line.starts_with("%%BeginDocument") || line.starts_with("%%BeginBinary") ||
            line.starts_with("%%BeginData")) {
            if (!nest(embedded_)) fail();
            return;
        }
        if (line.starts_with("%%EndDocument") || line.starts_with("%%EndBinary") ||
            line.starts_with("%%EndData")) {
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
            if (inHeader_ && !sawHeaderPages_) {
                sawHeaderPages_ = true;
                if (value.find("(atend)") != std::string_view::npos)
                    atEnd_ = true;
                else if (!(headerPages_ = leadingCount(value)))
                    fail();
            } else if (inTrailer_ && atEnd_) {
                if (!(trailerPages_ = leadingCount(value))) fail();
            }
        } else if (line.starts_with("%%Page:")) {
            inHeader_ = false;
            if (++pageComments_ > kMaxCount) fail();
        }
    }

    TokenBuffer<128> line_;  // the start of the current line: all that a comment needs
    bool inHeader_ = true, inTrailer_ = false, sawHeaderPages_ = false, atEnd_ = false;
    int embedded_ = 0;
    std::optional<std::int64_t> headerPages_, trailerPages_;
    std::int64_t pageComments_ = 0;
};

}  // namespace

std::unique_ptr<PageCounter::Format> makePostScriptReader() {
    return std::make_unique<PostScriptReader>();
}

}  // namespace queue::counting
