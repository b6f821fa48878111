// Documents for the GUI tests, written by cairo, a real PDF writer, so that viewers open them.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>
#include <string>

namespace gui {

// A PDF of one A4 page with `text` on it.
inline void writePdf(const std::filesystem::path& path, const std::string& text) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 24);
    cairo_move_to(cr, 72, 120);
    cairo_show_text(cr, text.c_str());
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

}  // namespace gui
