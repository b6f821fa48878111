// The page counter's front: the format decided by the data's first bytes, then that format's
// reader (PageCounterFormat.h) fed the rest.
#include "queue/PageCounter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "PageCounterFormat.h"

namespace queue {

namespace counting {

std::optional<std::int64_t> decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value small enough that the next multiplication by 10
        // cannot overflow, however long the run.
        if (value > kMaxCount) return std::nullopt;
    }
    return value;
}

}  // namespace counting

PageCounter::PageCounter() = default;
// Defaulted here because destroying reader_ needs the complete Format type, which
// PageCounterFormat.h defines.
PageCounter::~PageCounter() = default;

void PageCounter::feed(const void* data, std::size_t size) {
    if (finished_ || size == 0) return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (format_ == DocumentFormat::Undecided) {
        const std::size_t take = std::min(size, sizeof start_ - started_);
        std::memcpy(start_ + started_, bytes, take);
        started_ += take;
        // The format waits until start_ is full, however small the pieces; finish() decides for a
        // document that ends sooner.
        if (started_ < sizeof start_) return;
        decide();
        bytes += take;
        size -= take;
    }
    // decide() has already fed start_ to the reader, so only the bytes after it go in here.
    // Without a reader (Other) they are dropped.
    if (reader_) reader_->feed(bytes, size);
}

void PageCounter::decide() {
    const std::string_view start(reinterpret_cast<const char*>(start_), started_);
    if (start.starts_with("%PDF-")) {
        format_ = DocumentFormat::Pdf;
        reader_ = counting::makePdfReader();
    } else if (start.starts_with("RaS2")) {
        format_ = DocumentFormat::PwgRaster;
        reader_ = counting::makeRasterReader();
        reader_->feed(start_ + 4, started_ - 4);  // the sync word is not part of a page
        return;
    } else if (start.starts_with("%!")) {
        format_ = DocumentFormat::PostScript;
        reader_ = counting::makePostScriptReader();
    } else {
        format_ = DocumentFormat::Other;
        return;
    }
    reader_->feed(start_, started_);
}

void PageCounter::finish() {
    if (finished_) return;
    // A short document reaches its reader only here, so this must come before the reader's
    // finish().
    if (format_ == DocumentFormat::Undecided) decide();
    // From now on feed() does nothing, and a second finish() does not end the reader again.
    finished_ = true;
    if (reader_) result_ = reader_->finish();
}

DocumentFormat PageCounter::format() const noexcept { return format_; }

// Empty before finish(), for the Other format, and when the reader is not certain of its count.
std::optional<std::int64_t> PageCounter::pages() const { return result_; }

}  // namespace queue
