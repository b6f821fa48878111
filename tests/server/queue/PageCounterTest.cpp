// The page counter on small documents of each format, fed whole and in pieces of every size up
// to a few bytes (a reader that loses its place at a piece's edge miscounts), and on documents
// it must not count.
//
// tests/data/queue/: two-pages.pdf (two pages; a content stream whose text, and an indirect-length
// stream whose binary data, hold "endobj", "obj" and "/Count 7"), updated.pdf (the same with an
// incremental update that adds a third page and replaces the page tree), object-stream.pdf (its
// page tree in an object stream), two-pages.pwg (two pages, 8-bit and 24-bit, with repeated,
// literal and blank runs), dsc-atend.ps (%%Pages: (atend), two pages and an embedded document
// with a page of its own), dsc-pages.ps (%%Pages: 3, and no %%Page: comments), no-dsc.ps; all
// written by hand. The documents that make a claim the data does not bear out, and those that nest
// just past what the counter follows, are made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// Each case counted whole and in pieces of every size up to a few bytes.
void expectCounts(std::span<const Case> cases) {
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

// A PDF of `objects`, numbered from 1, with its cross-reference table and trailer (object 1 the
// catalog).
std::string pdfOf(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
std::string pageObject(int parent = 2) {
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 612 792] >>";
}
std::string treeNode(const std::string& kids, int count) {
    return "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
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
        // three showpages under %%Pages: 3, but no %%Page: comment: nothing bears the claim out
        // (the same document says %%Pages: 1 as easily)
        {"ps, %%Pages: 3 alone", fixture("queue/dsc-pages.ps"), DocumentFormat::PostScript,
         std::nullopt},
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
    expectCounts(cases);
}

// A count that a document claims stands only when what the counter sees of the document agrees
// with it: the pages its page tree reaches (a PDF), its %%Page: comments (PostScript).
TEST(PageCounter, CountsAClaimOnlyWhenTheDataBearsItOut) {
    const std::string two =
        pdfOf({kCatalog, treeNode("3 0 R 4 0 R", 2), pageObject(), pageObject()});
    const Case cases[] = {
        {"pdf, three pages",
         pdfOf({kCatalog, treeNode("3 0 R 4 0 R 5 0 R", 3), pageObject(), pageObject(),
                pageObject()}),
         DocumentFormat::Pdf, 3},
        {"pdf, /Count 1 on three pages",
         pdfOf({kCatalog, treeNode("3 0 R 4 0 R 5 0 R", 1), pageObject(), pageObject(),
                pageObject()}),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, /Count 5000 on one page", pdfOf({kCatalog, treeNode("3 0 R", 5000), pageObject()}),
         DocumentFormat::Pdf, std::nullopt},
        // a tree of two levels, and the same with a /Count below the root that is wrong
        {"pdf, two levels",
         pdfOf({kCatalog, treeNode("3 0 R 4 0 R", 3),
                "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>", pageObject(),
                pageObject(3), pageObject(3)}),
         DocumentFormat::Pdf, 3},
        {"pdf, a wrong /Count below the root",
         pdfOf({kCatalog, treeNode("3 0 R 4 0 R", 3),
                "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 1 >>", pageObject(),
                pageObject(3), pageObject(3)}),
         DocumentFormat::Pdf, std::nullopt},
        // trees whose pages a printer may print more often, or see where the counter sees none
        {"pdf, a page named twice", pdfOf({kCatalog, treeNode("3 0 R 3 0 R", 2), pageObject()}),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, a node under itself",
         pdfOf({kCatalog, treeNode("3 0 R 4 0 R", 2),
                "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>", pageObject()}),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, a kid without /Type",
         pdfOf({kCatalog, treeNode("3 0 R 4 0 R", 2), pageObject(),
                "<< /Parent 2 0 R /MediaBox [0 0 612 792] >>"}),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, a kid that is no reference",
         pdfOf({kCatalog, treeNode("3 0 R << /Type /Page /Parent 2 0 R >>", 2), pageObject()}),
         DocumentFormat::Pdf, std::nullopt},
        {"pdf, /Kids by reference",
         pdfOf({kCatalog, "<< /Type /Pages /Kids 5 0 R /Count 2 >>", pageObject(), pageObject(),
                "[3 0 R 4 0 R]"}),
         DocumentFormat::Pdf, std::nullopt},
        // an update takes a page out of the tree: the page object stays in the file, unprinted
        {"pdf, a page taken out by an update",
         two + "2 0 obj\n" + treeNode("4 0 R", 1) + "\nendobj\n%%EOF\n", DocumentFormat::Pdf, 1},
        {"ps, %%Pages: 1 on three showpages",
         "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\nshowpage\nshowpage\nshowpage\n",
         DocumentFormat::PostScript, std::nullopt},
        {"ps, %%Pages: 5000 on one showpage",
         "%!PS-Adobe-3.0\n%%Pages: 5000\n%%EndComments\nshowpage\n", DocumentFormat::PostScript,
         std::nullopt},
        {"ps, %%Pages: 0", "%!PS-Adobe-3.0\n%%Pages: 0\n%%EndComments\nshowpage\n",
         DocumentFormat::PostScript, std::nullopt},
        {"ps, %%Pages: 3 and three pages",
         "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\n"
         "showpage\n%%Page: 3 3\nshowpage\n%%EOF\n",
         DocumentFormat::PostScript, 3},
    };
    expectCounts(cases);
}

// The counter follows nesting 256 levels deep (a PDF's arrays, dictionaries and parentheses in
// strings; embedded PostScript documents): a document that goes one level deeper is not counted,
// rather than followed until its depth overflows.
TEST(PageCounter, FollowsNestingToALimit) {
    const auto nested = [](const std::string& open, const std::string& close, int depth) {
        std::string opens, closes;
        for (int i = 0; i < depth; ++i) {
            opens += open;
            closes += close;
        }
        return opens + closes;
    };
    const auto pdfNesting = [&](const std::string& open, const std::string& close, int depth) {
        return pdfOf({kCatalog, treeNode("3 0 R 4 0 R", 2), pageObject(), pageObject(),
                      nested(open, close, depth)});
    };
    const auto psNesting = [&](int depth) {
        return "%!PS-Adobe-3.0\n" +
               nested("%%BeginDocument: inner.ps\n", "%%EndDocument\n", depth) +
               "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n";
    };
    const Case cases[] = {
        {"pdf, arrays 256 deep", pdfNesting("[", "]", 256), DocumentFormat::Pdf, 2},
        {"pdf, arrays 257 deep", pdfNesting("[", "]", 257), DocumentFormat::Pdf, std::nullopt},
        {"pdf, dictionaries 256 deep", pdfNesting("<<", ">>", 256), DocumentFormat::Pdf, 2},
        {"pdf, dictionaries 257 deep", pdfNesting("<<", ">>", 257), DocumentFormat::Pdf,
         std::nullopt},
        {"pdf, parentheses 256 deep", pdfNesting("(", ")", 256), DocumentFormat::Pdf, 2},
        {"pdf, parentheses 257 deep", pdfNesting("(", ")", 257), DocumentFormat::Pdf, std::nullopt},
        {"ps, documents 256 deep", psNesting(256), DocumentFormat::PostScript, 2},
        {"ps, documents 257 deep", psNesting(257), DocumentFormat::PostScript, std::nullopt},
    };
    expectCounts(cases);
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
