// The GTK 3 renderer of the toolkit model: it turns a view tree (plain views, boxes, buttons,
// check boxes and text fields, with their images) into GTK widgets and keeps the two in step.
//
// It decides nothing. Every user act on a widget goes to the model's own path: a click to
// NSButton::performClick, an edit (GTK's insert-text and delete-text) to the field's insertText
// or deleteBackward/deleteForward with the model's selection set from GTK's position, a focus
// move to the window's makeFirstResponder. GTK's own edit is stopped; the widget then shows what
// the model decided. Every change of the model (told through the views' observers) shows in the
// widget: state, enabling, editability, colour, text, selection, focus, images, titles. A field
// that takes no input (disabled, or neither editable nor selectable) is drawn insensitive.
//
// Frames are taken as points with the origin at the bottom left of the superview, one point to
// a pixel. Pop-up buttons and other controls without a GTK counterpart here are drawn as empty
// areas of their frame's size.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/NSView.h"

class GtkViewRenderer {
public:
    // Renders the tree under `root`, which the renderer keeps alive. The view's window (when it
    // is in one) holds the keyboard focus that the renderer shows and changes.
    explicit GtkViewRenderer(NSView* root);
    // Stops following the model and gives up the widgets; GTK destroys them with their parent.
    ~GtkViewRenderer();
    GtkViewRenderer(const GtkViewRenderer&) = delete;
    GtkViewRenderer& operator=(const GtkViewRenderer&) = delete;

    // The widget of the root view (owned by the renderer until a GTK container takes it).
    [[nodiscard]] GtkWidget* widget() const noexcept;
    // The widget that shows `view`, none for a view outside the tree.
    [[nodiscard]] GtkWidget* widgetFor(const NSView* view) const noexcept;

    // A view and the widget that shows it, in the tree's order (the root first).
    struct Rendered {
        NSView* view;       // not owned: the tree holds it
        GtkWidget* widget;  // not owned: the renderer's tree of widgets holds it
    };
    [[nodiscard]] const std::vector<Rendered>& rendered() const noexcept;

    // Called after the renderer handed a user's act to the model and showed the outcome, and
    // after every change of the model it showed. For diagnostics and traces; none clears it.
    void setOnChange(std::function<void()> onChange);

    struct State;  // the insides (GtkViewRenderer.cpp)

private:
    std::unique_ptr<State> state_;
};

// What a widget shows of its view, read back from GTK, for checks and traces.
struct WidgetReading {
    std::string kind;           // "box", "checkbox", "toggle", "button", "entry", "view"
    bool sensitive = true;      // gtk_widget_get_sensitive
    bool active = false;        // toggles and check boxes
    bool inconsistent = false;  // toggles and check boxes: the mixed state
    bool editable = false;      // entries
    bool canFocus = false;
    bool focus = false;     // gtk_widget_is_focus: the focus widget of its toplevel
    std::string text;       // an entry's text, a box's or button's label
    std::string color;      // an entry's text colour as "rgba(r,g,b,a)" from its style
    std::string image;      // the file of a button's image, empty when it has none
    GdkRectangle screen{};  // where it is on the screen (0 size when not shown)
};
[[nodiscard]] WidgetReading readWidget(GtkWidget* widget);

// The differences between the model and what the widgets show: one line per difference
// ("mainCodeText: text "A" in the model, "AB" in the widget"); none when they agree. The focus
// is compared only while the root widget is on screen.
[[nodiscard]] std::vector<std::string> disagreements(const GtkViewRenderer& renderer);
