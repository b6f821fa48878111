// The page counter on any bytes, fed whole and in pieces: no crash, no read outside the data,
// the same format and count however the data is cut, and never a count that the data could not
// hold (whatever a document claims): a page takes at least 7 bytes in every format (a %%Page:
// comment, a page object and the reference to it, a raster page's header).
#include <cstdint>
#include <optional>

#include "queue/PageCounter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1 << 20)) return 0;
    // The first byte picks the size of the pieces (1 to 256 bytes).
    const std::size_t piece = std::size_t{data[0]} + 1;
    ++data;
    --size;
    queue::PageCounter whole, cut;
    whole.feed(data, size);
    whole.finish();
    for (std::size_t at = 0; at < size; at += piece)
        cut.feed(data + at, size - at < piece ? size - at : piece);
    cut.finish();
    if (whole.format() != cut.format() || whole.pages() != cut.pages()) __builtin_trap();
    if (whole.pages() && (*whole.pages() < 0 || *whole.pages() > std::int64_t(size / 7)))
        __builtin_trap();
    return 0;
}
