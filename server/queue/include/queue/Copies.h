// How many times the printer prints the document the backend is given, from the copies cupsd
// asked for (argv[4]) and the format of that document (FINAL_CONTENT_TYPE).
//
// cupsd gives the filters and the backend the same copies argument. Where the document is a
// raster the filters made (PWG raster, Apple raster, CUPS raster, or another multi-page image
// format), the filters have already made every copy, and CUPS's IPP backend sends the printer
// copies=1 (libcups's _cupsConvertOptions: "multi-page image formats will have copies applied by
// the upstream filters"): the document holds every copy, and counting its pages counts them all.
// For every other document (PDF, PostScript, a printer's own language, raw data) the backend
// has the printer make the copies (a copies attribute, or the document sent once a copy): the
// printer prints the document `copies` times.
#pragma once

#include <cstdint>
#include <string_view>

namespace queue {

// Whether a document of MIME type `finalContentType` already holds every copy.
[[nodiscard]] bool documentHoldsEveryCopy(std::string_view finalContentType) noexcept;

// The times the printer prints the document: 1 where it holds every copy, else `copiesAsked`
// (at least 1).
[[nodiscard]] std::int64_t copiesPrinted(std::string_view finalContentType,
                                         std::int64_t copiesAsked) noexcept;

}  // namespace queue
