// The page counter on small documents of each format, fed whole and in pieces of every size up
// to a few bytes (a reader that loses its place at a piece's edge miscounts), and on documents
// it must not count.
//
// tests/data/queue/: two-pages.pdf (two pages; a content stream whose text, and an indirect-length
// stream whose binary data, hold "endobj", "obj" and "/Count 7"), updated.pdf (the same with an
// incremental update that adds a third page and replaces the page tree), object-stream.pdf (its
// page tree in an object stream), two-pages.pwg (two pages, 8-bit and 24-bit, with repeated,
// literal and blank runs), dsc-atend.ps (%%Pages: (atend), two pages and an embedded document
// with a page of its own), dsc-pages.ps (%%Pages: 3), no-dsc.ps; all written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "queue/PageCounter.h"

namespace {

using queue::DocumentFormat;
using queue::PageCounter;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(BC_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Counted {
    DocumentFormat format;
    std::optional<std::int64_t> pages;
};

Counted count(const std::string& data, std::size_t piece) {
    PageCounter counter;
    for (std::size_t at = 0; at < data.size(); at += piece)
        counter.feed(data.data() + at, std::min(piece, data.size() - at));
    counter.finish();
    return {counter.format(), counter.pages()};
}

struct Case {
    const char* what;
    std::string data;
    DocumentFormat format;
    std::optional<std::int64_t> pages;
};

std::string withByte(std::string data, std::size_t at, char value) {
    data[at] = value;
    return data;
}

TEST(PageCounter, CountsWhatTheDataTellsInPiecesOfAnySize) {
    const std::string pdf = fixture("queue/two-pages.pdf");
    const std::string pwg = fixture("queue/two-pages.pwg");
    const std::string atEnd = fixture("queue/dsc-atend.ps");
    const Case cases[] = {
        {"pdf", pdf, DocumentFormat::Pdf, 2},
        {"pdf, updated", fixture("queue/updated.pdf"), DocumentFormat::Pdf, 3},
        // cairo's output cut off after three pages, before its page tree: nothing to count
        {"pdf, cut-off cairo output", fixture("queue/cut-before-page-tree.pdf"),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, object streams", fixture("queue/object-stream.pdf"), DocumentFormat::Pdf,
         std::nullopt},
        // cut inside an object, or inside a stream of a given length
        {"pdf, cut short", pdf.substr(0, pdf.find("endobj", pdf.find("/Count"))),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, stream cut", pdf.substr(0, pdf.find("BT") + 4), DocumentFormat::Pdf, std::nullopt},
        // a stream /Length that is wrong: what follows its data is not "endstream"
        {"pdf, wrong length",
         [&] {
             std::string d = pdf;
             const std::size_t at = d.find("/Length 7") - 3;  // the first stream's length
             d.replace(d.find("/Length", at), 10, "/Length 10");
             return d;
         }(),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, indirect count",
         [&] {
             std::string d = pdf;
             d.replace(d.find("/Count 2"), 8, "/Count 7 0 R");
             return d;
         }(),
         DocumentFormat::Pdf, std::nullopt},
        {"pwg", pwg, DocumentFormat::PwgRaster, 2},
        {"pwg, sync word alone", "RaS2", DocumentFormat::PwgRaster, 0},
        {"pwg, cut in a page", pwg.substr(0, pwg.size() - 1), DocumentFormat::PwgRaster,
         std::nullopt},
        {"pwg, a byte after the last page", pwg + "x", DocumentFormat::PwgRaster, std::nullopt},
        // a line repeat beyond the page's height (4 lines: a repeat of 5 is too many)
        {"pwg, repeat past the page", withByte(pwg, 4 + 1796, 4), DocumentFormat::PwgRaster,
         std::nullopt},
        // bytes per line that do not match width and depth
        {"pwg, bad header", withByte(pwg, 4 + 395, 9), DocumentFormat::PwgRaster, std::nullopt},
        {"ps, (atend)", atEnd, DocumentFormat::PostScript, 2},
        {"ps, LF",
         [&] {
             std::string d = atEnd;
             d.erase(std::remove(d.begin(), d.end(), '\r'), d.end());
             return d;
         }(),
         DocumentFormat::PostScript, 2},
        {"ps, (atend) without a trailer", atEnd.substr(0, atEnd.find("%%Trailer")),
         DocumentFormat::PostScript, std::nullopt},
        {"ps, %%Pages: 3", fixture("queue/dsc-pages.ps"), DocumentFormat::PostScript, 3},
        // a header that the page comments contradict
        {"ps, contradicted", "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%Page: 1 1\n%%EOF\n",
         DocumentFormat::PostScript, std::nullopt},
        {"ps, page comments alone", "%!PS-Adobe-3.0\n%%Page: 1 1\n%%Page: 2 2\n%%Page: 3 3\n",
         DocumentFormat::PostScript, 3},
        {"ps without DSC", fixture("queue/no-dsc.ps"), DocumentFormat::PostScript, std::nullopt},
        {"text", "hello, world\n\f page two\n", DocumentFormat::Other, std::nullopt},
        {"short", "%PD", DocumentFormat::Other, std::nullopt},
        {"empty", "", DocumentFormat::Other, std::nullopt},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                  std::size_t{7}, std::size_t{1 << 20}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Counted counted = count(c.data, piece);
            EXPECT_EQ(counted.format, c.format);
            EXPECT_EQ(counted.pages, c.pages);
        }
    }
}

TEST(PageCounter, TellsNothingBeforeTheEnd) {
    const std::string pdf = fixture("queue/two-pages.pdf");
    PageCounter counter;
    counter.feed(pdf.data(), pdf.size());
    EXPECT_EQ(counter.pages(), std::nullopt);
    counter.finish();
    EXPECT_EQ(counter.pages(), 2);
    counter.feed("x", 1);  // after the end: ignored
    EXPECT_EQ(counter.pages(), 2);
}

}  // namespace
