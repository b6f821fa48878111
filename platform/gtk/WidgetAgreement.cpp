// Reading back what the widgets show, and comparing it with the model, for checks and traces.
#include <cmath>
#include <cstring>

#include "platform/gtk/GtkViewRenderer.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSWindow.h"

namespace {

std::string utf8(const NSString* text) { return text ? text->utf8() : std::string(); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string flag(bool value) { return value ? "yes" : "no"; }

}  // namespace

// The widget's GTK type decides which fields are filled; the rest keep their defaults, so a null
// widget reads as sensitive, with no text and an empty rectangle.
WidgetReading readWidget(GtkWidget* widget) {
    WidgetReading reading;
    if (!widget) return reading;
    // A widget without this tag keeps an empty kind, and disagreements then skips its on and mixed
    // checks.
    if (const char* kind = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "bc-kind")))
        reading.kind = kind;
    reading.sensitive = gtk_widget_get_sensitive(widget);
    reading.canFocus = gtk_widget_get_can_focus(widget);
    reading.focus = gtk_widget_is_focus(widget);
    if (GTK_IS_FRAME(widget)) {
        if (const char* label = gtk_frame_get_label(GTK_FRAME(widget))) reading.text = label;
    } else if (GTK_IS_ENTRY(widget)) {
        reading.text = gtk_entry_get_text(GTK_ENTRY(widget));
        reading.editable = gtk_editable_get_editable(GTK_EDITABLE(widget));
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        GdkRGBA colour{};
        // The colour is taken for the style's current state, so an insensitive entry gives the
        // colour of that state. GDK's string is newly allocated and is freed once the reading has
        // copied it.
        gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
        gchar* text = gdk_rgba_to_string(&colour);
        reading.color = text;
        g_free(text);
    } else if (GTK_IS_BUTTON(widget)) {
        if (const char* label = gtk_button_get_label(GTK_BUTTON(widget))) reading.text = label;
        // GTK's check buttons derive from toggle buttons and those from buttons, so this test sits
        // inside the button branch and their labels are read too.
        if (GTK_IS_TOGGLE_BUTTON(widget)) {
            reading.active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
            reading.inconsistent = gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(widget));
        }
        if (const char* path =
                static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "bc-image-path")))
            reading.image = path;
        // The image must be on the button, not only recorded.
        if (!reading.image.empty() && !gtk_button_get_image(GTK_BUTTON(widget)))
            reading.image += " (missing)";
    }
    if (gtk_widget_get_mapped(widget)) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        int x = 0, y = 0;
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        int wx = 0, wy = 0;
        // Adds the widget's offset in its toplevel to that window's place on the screen: offset
        // 20,30 in a window at 100,50 gives 120,80. Without a translation or a window, x and y
        // stay 0 and the size is still recorded.
        if (gtk_widget_translate_coordinates(widget, top, 0, 0, &wx, &wy) &&
            gtk_widget_get_window(top)) {
            gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
            x += wx;
            y += wy;
        }
        reading.screen = GdkRectangle{x, y, allocation.width, allocation.height};
    }
    return reading;
}

std::vector<std::string> disagreements(const GtkViewRenderer& renderer) {
    std::vector<std::string> found;
    const auto& rendered = renderer.rendered();
    if (rendered.empty()) return found;
    const bool onScreen = gtk_widget_get_mapped(renderer.widget());
    NSWindow* window = rendered.front().view->window();
    auto differ = [&](const NSView* view, const char* what, const std::string& model,
                      const std::string& widget) {
        if (model == widget) return;
        found.push_back((view->identifier().empty() ? std::string("(view)") : view->identifier()) +
                        ": " + what + " " + model + " in the model, " + widget + " in the widget");
    };
    for (const auto& [view, widget] : rendered) {
        const WidgetReading reading = readWidget(widget);
        if (auto* box = kindCast<NSBox>(view)) {
            differ(view, "title", quoted(utf8(box->title())), quoted(reading.text));
        } else if (auto* button = kindCast<NSButton>(view)) {
            differ(view, "enabled", flag(button->isEnabled()), flag(reading.sensitive));
            differ(view, "title", quoted(utf8(button->title())), quoted(reading.text));
            if (reading.kind == "checkbox" || reading.kind == "toggle") {
                differ(view, "on", flag(button->state() == NSOnState), flag(reading.active));
                differ(view, "mixed", flag(button->state() == NSMixedState),
                       flag(reading.inconsistent));
            }
            NSImage* image = button->displayedImage();
            differ(view, "image", image ? image->path().string() : "none",
                   reading.image.empty() ? "none" : reading.image);
        } else if (auto* field = kindCast<NSTextField>(view)) {
            differ(view, "text", quoted(utf8(field->stringValue())), quoted(reading.text));
            differ(view, "enabled and selectable",
                   flag(field->isEnabled() && field->isSelectable()), flag(reading.sensitive));
            differ(view, "editable", flag(field->isEditable()), flag(reading.editable));
            differ(view, "takes focus", flag(field->acceptsFirstResponder()),
                   flag(reading.canFocus));
            const NSColor* colour = field->textColor();
            GdkRGBA shown{};
            if (colour && gdk_rgba_parse(&shown, reading.color.c_str())) {
                const bool same = std::fabs(shown.red - colour->redComponent()) < 0.01 &&
                                  std::fabs(shown.green - colour->greenComponent()) < 0.01 &&
                                  std::fabs(shown.blue - colour->blueComponent()) < 0.01;
                GdkRGBA model{colour->redComponent(), colour->greenComponent(),
                              colour->blueComponent(), colour->alphaComponent()};
                gchar* modelText = gdk_rgba_to_string(&model);
                differ(view, "colour", modelText, same ? std::string(modelText) : reading.color);
                g_free(modelText);
            }
            if (onScreen && window)
                differ(view, "focus", flag(window->firstResponder() == view), flag(reading.focus));
        }
    }
    return found;
}
