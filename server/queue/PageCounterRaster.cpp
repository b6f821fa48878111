// PWG raster ("RaS2"): each page is a 1796-byte header, then its lines in the format's
// compression, decoded just far enough to find where the page ends. The pages are counted as
// they end, and the data must end at a page's end: the count is what the data holds, never a
// claim it makes (each page takes at least its header, so no count exceeds a 1796th of the data).
#include <algorithm>
#include <cstring>

#include "PageCounterFormat.h"

namespace queue::counting {
namespace {

class RasterReader final : public PageCounter::Format {
protected:
    std::size_t step(const unsigned char* data, std::size_t size) override {
        switch (state_) {
        case State::Header: {
            const std::size_t take = std::min(size, kHeaderBytes - headerBytes_);
            std::memcpy(header_ + headerBytes_, data, take);
            headerBytes_ += take;
            if (headerBytes_ == kHeaderBytes) startPage();
            return take;
        }
        case State::LineRepeat: {
            const std::uint32_t repeat = std::uint32_t{data[0]} + 1;
            if (repeat > linesLeft_) {
                fail();
                return 1;
            }
            linesLeft_ -= repeat;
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
                skip_ =
                    std::min<std::uint64_t>(std::uint64_t{257 - control} * pixelBytes_, lineLeft_);
                lineLeft_ -= skip_;
                state_ = State::Skip;
            } else {  // one pixel, repeated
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
            const std::size_t take = takeRun(skip_, size);
            if (skip_ == 0) endRun();
            return take;
        }
        }
        return size;
    }

    std::optional<std::int64_t> end() override {
        if (state_ != State::Header || headerBytes_ != 0) return std::nullopt;
        return pages_;
    }

private:
    static constexpr std::size_t kHeaderBytes = 1796;
    enum class State { Header, LineRepeat, Control, Skip };

    static std::uint32_t bigEndian(const unsigned char* at) {
        return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
               (std::uint32_t{at[2]} << 8) | at[3];
    }

    void startPage() {
        headerBytes_ = 0;
        const std::uint32_t width = bigEndian(header_ + 372);
        const std::uint32_t height = bigEndian(header_ + 376);
        const std::uint32_t bitsPerPixel = bigEndian(header_ + 388);
        const std::uint32_t bytesPerLine = bigEndian(header_ + 392);
        const bool goodDepth = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 ||
                               (bitsPerPixel >= 8 && bitsPerPixel <= 240 && bitsPerPixel % 8 == 0);
        pixelBytes_ = (bitsPerPixel + 7) / 8;
        if (!goodDepth || width == 0 || height == 0 ||
            bytesPerLine != (std::uint64_t{width} * bitsPerPixel + 7) / 8 ||
            bytesPerLine % pixelBytes_ != 0) {
            fail();
            return;
        }
        bytesPerLine_ = bytesPerLine;
        linesLeft_ = height;
        state_ = State::LineRepeat;
    }

    void endRun() {
        if (lineLeft_ > 0) {
            state_ = State::Control;
            return;
        }
        if (linesLeft_ > 0) {
            state_ = State::LineRepeat;
            return;
        }
        if (++pages_ > kMaxCount) fail();
        state_ = State::Header;
    }

    State state_ = State::Header;
    unsigned char header_[kHeaderBytes] = {};
    std::size_t headerBytes_ = 0;
    std::uint32_t pixelBytes_ = 1;
    std::uint64_t bytesPerLine_ = 0, lineLeft_ = 0, linesLeft_ = 0, skip_ = 0;
    std::int64_t pages_ = 0;
};

}  // namespace

std::unique_ptr<PageCounter::Format> makeRasterReader() { return std::make_unique<RasterReader>(); }

}  // namespace queue::counting
