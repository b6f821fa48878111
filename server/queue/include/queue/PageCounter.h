// The pages a job's data tells, counted while it passes (in pieces of any size, in memory that
// stays bounded whatever the document: of a PDF, only its page tree is kept, up to a fixed size),
// never more than the data can hold:
//   - PDF: the pages that the page tree's root (the catalog's /Pages, or the one /Pages object
//     without a /Parent) reaches through its /Kids, which must agree with the /Count of each node
//     on the way; objects redefined by a later update replace the earlier ones. A PDF that keeps
//     objects in object streams, whose tree is not a tree of page objects seen in the data,
//     whose stream data cannot be delimited, or that nests deeper than a few hundred levels, is
//     not counted.
//   - PWG raster ("RaS2"): each page's 1796-byte header, then its lines in the format's
//     compression, decoded just far enough to find where the page ends; the data must end at a
//     page's end.
//   - PostScript with DSC comments: the %%Page: comments (outside embedded documents), which the
//     %%Pages: N in the header, or the trailer's for (atend), must not contradict. Without
//     %%Page: comments a %%Pages: claim stands on nothing the data shows, and is not counted.
// Anything else, and any data that breaks its format's rules, has no count: never a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace queue {

enum class DocumentFormat { Undecided, Pdf, PwgRaster, PostScript, Other };

class PageCounter {
public:
    PageCounter();
    ~PageCounter();
    PageCounter(const PageCounter&) = delete;
    PageCounter& operator=(const PageCounter&) = delete;

    // The next `size` bytes of the document.
    void feed(const void* data, std::size_t size);
    // The document's end; after it, feed does nothing.
    void finish();

    [[nodiscard]] DocumentFormat format() const noexcept;
    // The count, once finish() was called; none when the data does not tell it for sure.
    [[nodiscard]] std::optional<std::int64_t> pages() const;

    class Format;  // one format's reader (queue/PageCounterFormat.h)

private:
    DocumentFormat format_ = DocumentFormat::Undecided;
    unsigned char start_[8] = {};
    std::size_t started_ = 0;
    bool finished_ = false;
    std::unique_ptr<Format> reader_;
    std::optional<std::int64_t> result_;
    void decide();
};

}  // namespace queue
