// The pages a job's data tells, counted while it passes (in pieces of any size, in memory that
// does not grow with the document):
//   - PDF: the /Count of the page tree's root (the catalog's /Pages, or the one /Pages object
//     without a /Parent), objects redefined by a later update replacing the earlier ones. A PDF
//     that keeps objects in object streams, whose /Count is not a plain number, or whose stream
//     data cannot be delimited, is not counted.
//   - PWG raster ("RaS2"): each page's 1796-byte header, then its lines in the format's
//     compression, decoded just far enough to find where the page ends; the data must end at a
//     page's end.
//   - PostScript with DSC comments: %%Pages: N in the header, the trailer's for (atend), else the
//     %%Page: comments (outside embedded documents); a %%Pages: that the %%Page: comments
//     contradict is not trusted.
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

    class Format;  // one format's reader (PageCounter.cpp)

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
