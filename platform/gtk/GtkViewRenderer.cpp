#include "platform/gtk/GtkViewRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSWindow.h"

namespace {

constexpr char kViewKey[] = "bc-view";         // the NSView* a widget shows
constexpr char kImageKey[] = "bc-image-path";  // the file of a button's image
constexpr char kKindKey[] = "bc-kind";         // the kind readWidget reports
// The space a box's title takes above its content.
constexpr double kBoxTitleHeight = 20;

int pixels(double points) { return static_cast<int>(std::lround(points)); }

// GTK counts characters (code points), the model UTF-16 units.
std::size_t unitsFromCharacters(const std::u16string& units, long characters) {
    std::size_t i = 0;
    for (long c = 0; c < characters && i < units.size(); ++c)
        i += isLeadSurrogate(units[i]) && i + 1 < units.size() && isTrailSurrogate(units[i + 1])
                 ? 2
                 : 1;
    return i;
}
int charactersFromUnits(const std::u16string& units, std::size_t count) {
    int characters = 0;
    for (std::size_t i = 0; i < count && i < units.size(); ++characters)
        i += isLeadSurrogate(units[i]) && i + 1 < units.size() && isTrailSurrogate(units[i + 1])
                 ? 2
                 : 1;
    return characters;
}

std::string utf8(const NSString* text) { return text ? text->utf8() : std::string(); }

GdkRGBA rgbaOf(const NSColor* color) {
    if (!color) return GdkRGBA{0, 0, 0, 1};
    return GdkRGBA{color->redComponent(), color->greenComponent(), color->blueComponent(),
                   color->alphaComponent()};
}

}  // namespace

struct GtkViewRenderer::State {
    struct EntryShown {
        NSRange selection;     // the model's selection when last shown
        bool focused = false;  // whether the model's focus was in the field then
        bool shown = false;
        GtkCssProvider* colour = nullptr;  // owned: the entry's text colour
    };

    Ref<NSView> root;
    GtkWidget* rootWidget = nullptr;  // a reference of ours
    std::vector<Rendered> rendered;
    std::map<const NSView*, GtkWidget*> widgets;
    std::vector<std::pair<Ref<NSView>, std::size_t>> observers;
    std::map<const NSView*, EntryShown> entries;
    std::map<std::pair<std::string, std::pair<int, int>>, GdkPixbuf*> pixbufs;  // owned
    std::function<void()> onChange;

    int updating = 0;    // > 0 while the renderer itself changes widgets: their signals are ours
    int forwarding = 0;  // > 0 while a user's act runs in the model: changes are shown after it
    std::set<NSView*> dirty;

    // A deletion of GTK's selection, held back for one turn of the loop: GTK replaces a selection
    // by deleting it and then inserting, which the model makes one edit.
    struct PendingDelete {
        NSTextField* field = nullptr;
        NSRange range;
        guint idle = 0;
    } pending;
    guint focusIdle = 0;
    GtkWindow* followed = nullptr;  // a reference of ours: the window whose focus we follow
    void unfollow() {
        if (!followed) return;
        g_signal_handlers_disconnect_by_data(followed, this);
        g_object_unref(std::exchange(followed, nullptr));
    }
    std::set<NSTextField*> selectionIdles;
    guint selectionIdle = 0;

    // ---- building ----

    GtkWidget* build(NSView* view);
    void observe(NSView* view);

    // ---- the model to the widgets ----

    void changed(NSView* view) {
        if (forwarding > 0) {
            dirty.insert(view);
            return;
        }
        show(view);
        if (onChange) onChange();
    }
    void show(NSView* view);
    void showButton(NSButton* button, GtkWidget* widget);
    void showField(NSTextField* field, GtkWidget* widget);
    void showSelection(NSTextField* field, GtkWidget* widget);
    void selectIn(NSTextField* field, GtkWidget* widget);
    void pushFocus(bool grabbed);
    GdkPixbuf* pixbufOf(const NSImage* image);

    // ---- the widgets to the model ----

    template <class F>
    void forward(F act) {
        ++forwarding;
        act();
        --forwarding;
        if (forwarding == 0) {
            std::set<NSView*> views = std::exchange(dirty, {});
            for (NSView* view : views) show(view);
            pushFocus(false);
            if (onChange) onChange();
        }
    }
    void flushPendingDelete();
    void focusFromGtk();

    [[nodiscard]] NSWindow* window() const { return root->window(); }
    [[nodiscard]] GtkWindow* toplevel() const {
        if (!rootWidget) return nullptr;
        GtkWidget* top = gtk_widget_get_toplevel(rootWidget);
        return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    }
    [[nodiscard]] bool onScreen() const { return rootWidget && gtk_widget_get_mapped(rootWidget); }
    [[nodiscard]] NSView* viewOf(GtkWidget* widget) const {
        return static_cast<NSView*>(g_object_get_data(G_OBJECT(widget), kViewKey));
    }
};

namespace {

using State = GtkViewRenderer::State;

void onClicked(GtkButton* widget, gpointer data) {
    AutoreleasePool event;  // one pool for each event GTK hands on to the model
    auto* state = static_cast<State*>(data);
    if (state->updating > 0) return;
    auto* button = kindCast<NSButton>(state->viewOf(GTK_WIDGET(widget)));
    if (!button) return;
    state->flushPendingDelete();
    // GTK has already flipped a toggle; showing the model afterwards puts it where the model is.
    state->forward([&] { button->performClick(); });
    state->show(button);
}

void onInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position,
                  gpointer data) {
    AutoreleasePool event;
    auto* state = static_cast<State*>(data);
    if (state->updating > 0) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    auto* field = kindCast<NSTextField>(state->viewOf(GTK_WIDGET(editable)));
    if (!field) return;
    Ref<NSString> typed =
        NSString::fromUTF8(std::string(text, length < 0 ? std::strlen(text) : std::size_t(length)));
    NSRange range{unitsFromCharacters(field->stringValue()->units(), *position), 0};
    if (state->pending.field == field) {
        range = state->pending.range;
        g_source_remove(std::exchange(state->pending.idle, 0));
        state->pending.field = nullptr;
    } else {
        state->flushPendingDelete();
    }
    state->forward([&] {
        field->setSelectedRange(range);
        if (typed) (void)field->insertText(typed.get());
    });
    // GTK puts its caret at *position when the signal returns; the model's whole selection is
    // shown again once GTK is done (showSelection).
    const NSRange selection = field->selectedRange();
    *position =
        charactersFromUnits(field->stringValue()->units(), selection.location + selection.length);
    state->showSelection(field, GTK_WIDGET(editable));
}

gboolean flushPendingDeleteLater(gpointer data) {
    AutoreleasePool event;
    auto* state = static_cast<State*>(data);
    state->pending.idle = 0;
    state->flushPendingDelete();
    return G_SOURCE_REMOVE;
}

void onDeleteText(GtkEditable* editable, gint start, gint end, gpointer data) {
    AutoreleasePool event;
    auto* state = static_cast<State*>(data);
    if (state->updating > 0) return;
    g_signal_stop_emission_by_name(editable, "delete-text");
    auto* field = kindCast<NSTextField>(state->viewOf(GTK_WIDGET(editable)));
    if (!field) return;
    state->flushPendingDelete();
    const std::u16string& units = field->stringValue()->units();
    if (end < 0)
        end = static_cast<gint>(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(editable)), -1));
    if (end <= start) return;
    const std::size_t from = unitsFromCharacters(units, start);
    const std::size_t to = unitsFromCharacters(units, end);
    gint selectionStart = 0, selectionEnd = 0;
    const bool selected =
        gtk_editable_get_selection_bounds(editable, &selectionStart, &selectionEnd);
    if (selected && selectionStart == start && selectionEnd == end) {
        // Either a deletion of the selection or the first half of replacing it: an insertion
        // in this same turn of the loop makes it a replacement.
        state->pending = {
            field,
            {from, to - from},
            g_idle_add_full(G_PRIORITY_HIGH, flushPendingDeleteLater, state, nullptr)};
        return;
    }
    const gint caret = gtk_editable_get_position(editable);
    state->forward([&] {
        if (end - start == 1 && caret == end) {
            field->setSelectedRange({to, 0});
            (void)field->deleteBackward();
        } else if (end - start == 1 && caret == start) {
            field->setSelectedRange({from, 0});
            (void)field->deleteForward();
        } else {
            field->setSelectedRange({from, to - from});
            (void)field->deleteBackward();
        }
    });
    state->showSelection(field, GTK_WIDGET(editable));
}

gboolean focusFromGtkLater(gpointer data) {
    AutoreleasePool event;
    auto* state = static_cast<State*>(data);
    state->focusIdle = 0;
    state->focusFromGtk();
    return G_SOURCE_REMOVE;
}

// The window's focus widget changed (GtkWindow::set-focus). Focus events would not do: GTK sends
// them only while the window has the keyboard, and the focus widget changes without it too.
void onFocusMoved(GtkWindow*, GtkWidget*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->updating > 0 || state->focusIdle) return;
    // GTK moves the focus in steps (the old widget loses it, then the new one gets it); the
    // model follows once GTK is done.
    state->focusIdle = g_idle_add_full(G_PRIORITY_HIGH, focusFromGtkLater, state, nullptr);
}

// The root widget went into a window or left it: the renderer follows that window's focus.
void onAnchored(GtkWidget* widget, GtkWidget*, gpointer data) {
    auto* state = static_cast<State*>(data);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWindow* window = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    if (window == state->followed) return;
    state->unfollow();
    if (!window) return;
    state->followed = GTK_WINDOW(g_object_ref(window));
    g_signal_connect_after(window, "set-focus", G_CALLBACK(onFocusMoved), state);
}

gboolean pushFocusLater(gpointer data) {
    AutoreleasePool event;
    static_cast<State*>(data)->pushFocus(true);
    return G_SOURCE_REMOVE;
}

void onMapped(GtkWidget*, gpointer data) {
    // The panel came on screen (its tab was chosen): it shows the model's focus once the
    // notebook has finished moving the focus itself.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, pushFocusLater, data, nullptr);
}

gboolean showSelectionsLater(gpointer data) {
    AutoreleasePool event;
    auto* state = static_cast<State*>(data);
    state->selectionIdle = 0;
    std::set<NSTextField*> fields = std::exchange(state->selectionIdles, {});
    for (NSTextField* field : fields) {
        GtkWidget* widget = state->widgets.count(field) ? state->widgets[field] : nullptr;
        if (!widget) continue;
        state->selectIn(field, widget);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkWidget* State::build(NSView* view) {
    GtkWidget* widget = nullptr;
    GtkWidget* container = nullptr;  // where subviews go
    double contentHeight = view->frame().size.height;
    const char* kind = "view";
    if (kindCast<NSBox>(view)) {
        widget = gtk_frame_new(nullptr);
        container = gtk_fixed_new();
        contentHeight = std::max(0.0, contentHeight - kBoxTitleHeight);
        gtk_widget_set_size_request(container, pixels(view->frame().size.width) - 4,
                                    pixels(contentHeight));
        gtk_container_add(GTK_CONTAINER(widget), container);
        kind = "box";
    } else if (auto* button = kindCast<NSButton>(view)) {
        switch (button->buttonType()) {
        case NSSwitchButton:
            widget = gtk_check_button_new();
            kind = "checkbox";
            break;
        case NSToggleButton:
        case NSPushOnPushOffButton:
            widget = gtk_toggle_button_new();
            kind = "toggle";
            break;
        default:
            widget = gtk_button_new();
            kind = "button";
            break;
        }
        gtk_button_set_always_show_image(GTK_BUTTON(widget), TRUE);
        gtk_widget_set_focus_on_click(widget, FALSE);
        g_signal_connect(widget, "clicked", G_CALLBACK(onClicked), this);
    } else if (kindCast<NSTextField>(view)) {
        widget = gtk_entry_new();
        kind = "entry";
        g_signal_connect(widget, "insert-text", G_CALLBACK(onInsertText), this);
        g_signal_connect(widget, "delete-text", G_CALLBACK(onDeleteText), this);
        auto& shown = entries[view];
        shown.colour = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                       GTK_STYLE_PROVIDER(shown.colour),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    } else {
        widget = gtk_fixed_new();
        container = widget;
    }
    // A reference of the renderer's own to each widget, so that every widget outlives the
    // renderer's signal handlers whatever GTK destroys first.
    g_object_ref_sink(widget);
    g_object_set_data(G_OBJECT(widget), kViewKey, view);
    g_object_set_data(G_OBJECT(widget), kKindKey, const_cast<char*>(kind));
    if (!view->identifier().empty()) gtk_widget_set_name(widget, view->identifier().c_str());
    if (!container)
        gtk_widget_set_size_request(widget, pixels(view->frame().size.width),
                                    pixels(view->frame().size.height));
    else if (container == widget)
        gtk_widget_set_size_request(widget, pixels(view->frame().size.width),
                                    pixels(contentHeight));

    rendered.push_back({view, widget});
    widgets[view] = widget;
    observe(view);
    for (const Ref<NSView>& subview : view->subviews()) {
        GtkWidget* child = build(subview.get());
        if (!container) continue;
        const NSRect frame = subview->frame();
        // A GTK widget that needs more height than its frame (an entry does) is centred on the
        // frame, so that the controls of a row stay lined up.
        int natural = 0;
        gtk_widget_get_preferred_height(child, nullptr, &natural);
        const double extra = std::max(0.0, natural - frame.size.height);
        const double top = contentHeight - frame.origin.y - frame.size.height - extra / 2;
        gtk_fixed_put(GTK_FIXED(container), child, pixels(frame.origin.x),
                      pixels(std::max(0.0, top)));
    }
    show(view);
    return widget;
}

void State::observe(NSView* view) {
    const std::size_t token =
        view->addObserver([this](NSView* changedView) { changed(changedView); });
    observers.emplace_back(Ref<NSView>(view), token);
}

void State::show(NSView* view) {
    auto found = widgets.find(view);
    if (found == widgets.end()) return;
    GtkWidget* widget = found->second;
    ++updating;
    if (auto* box = kindCast<NSBox>(view)) {
        gtk_frame_set_label(GTK_FRAME(widget), utf8(box->title()).c_str());
    } else if (auto* button = kindCast<NSButton>(view)) {
        showButton(button, widget);
    } else if (auto* field = kindCast<NSTextField>(view)) {
        showField(field, widget);
    }
    --updating;
    if (kindCast<NSTextField>(view)) pushFocus(false);
}

GdkPixbuf* State::pixbufOf(const NSImage* image) {
    const NSSize size = image->size();
    const auto key = std::make_pair(image->path().string(),
                                    std::make_pair(pixels(size.width), pixels(size.height)));
    if (auto found = pixbufs.find(key); found != pixbufs.end()) return found->second;
    GError* error = nullptr;
    GdkPixbuf* pixbuf = size.width > 0 && size.height > 0
                            ? gdk_pixbuf_new_from_file_at_scale(key.first.c_str(), key.second.first,
                                                                key.second.second, FALSE, &error)
                            : gdk_pixbuf_new_from_file(key.first.c_str(), &error);
    if (error) g_error_free(error);
    pixbufs[key] = pixbuf;  // none too: a file that does not load is not tried again
    return pixbuf;
}

void State::showButton(NSButton* button, GtkWidget* widget) {
    const std::string title = utf8(button->title());
    if (title.empty()) {
        if (gtk_button_get_label(GTK_BUTTON(widget)))
            gtk_button_set_label(GTK_BUTTON(widget), nullptr);
    } else if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), title.c_str()) != 0) {
        gtk_button_set_label(GTK_BUTTON(widget), title.c_str());
    }
    NSImage* image = button->displayedImage();
    GdkPixbuf* pixbuf = image ? pixbufOf(image) : nullptr;
    const std::string path = pixbuf ? image->path().string() : std::string();
    const char* shownPath =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kImageKey));
    if (path != (shownPath ? shownPath : "")) {
        gtk_button_set_image(GTK_BUTTON(widget),
                             pixbuf ? gtk_image_new_from_pixbuf(pixbuf) : nullptr);
        g_object_set_data_full(G_OBJECT(widget), kImageKey, g_strdup(path.c_str()), g_free);
    }
    if (GTK_IS_TOGGLE_BUTTON(widget)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), button->state() == NSOnState);
        gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(widget),
                                           button->state() == NSMixedState);
    }
    gtk_widget_set_sensitive(widget, button->isEnabled());
}

void State::showField(NSTextField* field, GtkWidget* widget) {
    EntryShown& shown = entries[field];
    const std::string text = utf8(field->stringValue());
    bool textChanged = false;
    if (text != gtk_entry_get_text(GTK_ENTRY(widget))) {
        gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
        textChanged = true;
    }
    NSWindow* window = this->window();
    const bool focused = window && window->firstResponder() == field;
    if (textChanged || !shown.shown || field->selectedRange() != shown.selection ||
        focused != shown.focused)
        showSelection(field, widget);
    shown.focused = focused;
    shown.shown = true;
    // A field the user can neither edit nor select takes no input at all, as a disabled one
    // does: GTK draws such a field insensitive. One the user can select but not edit is GTK's
    // read-only entry, sensitive so that its text can still be selected and copied.
    gtk_widget_set_sensitive(widget, field->isEnabled() && field->isSelectable());
    gtk_editable_set_editable(GTK_EDITABLE(widget), field->isEditable());
    gtk_widget_set_can_focus(widget, field->acceptsFirstResponder());
    const GdkRGBA rgba = rgbaOf(field->textColor());
    gchar* colour = gdk_rgba_to_string(&rgba);
    // No transition: the colour is the model's at once, not part-way to it.
    const std::string css = std::string("entry { color: ") + colour + "; transition: none; }";
    g_free(colour);
    gtk_css_provider_load_from_data(shown.colour, css.c_str(), -1, nullptr);
}

void State::showSelection(NSTextField* field, GtkWidget* widget) {
    entries[field].selection = field->selectedRange();
    // Now, and again once GTK has finished the edit in progress (which puts its own caret).
    selectionIdles.insert(field);
    if (!selectionIdle)
        selectionIdle = g_idle_add_full(G_PRIORITY_HIGH, showSelectionsLater, this, nullptr);
    selectIn(field, widget);
}

void State::selectIn(NSTextField* field, GtkWidget* widget) {
    const std::u16string& units = field->stringValue()->units();
    const NSRange selection = field->selectedRange();
    const int end = charactersFromUnits(units, selection.location + selection.length);
    // A field shows its selection only while it has the keyboard focus, as a desktop's fields
    // do; otherwise GTK's caret waits at the selection's end.
    NSWindow* window = this->window();
    const bool focused = window && window->firstResponder() == field;
    ++updating;
    gtk_editable_select_region(GTK_EDITABLE(widget),
                               focused ? charactersFromUnits(units, selection.location) : end, end);
    --updating;
}

void State::pushFocus(bool grabbed) {
    NSWindow* window = this->window();
    GtkWindow* top = toplevel();
    if (!window || !top || !onScreen()) return;
    auto* focused = kindCast<NSView>(window->firstResponder());
    auto found = focused ? widgets.find(focused) : widgets.end();
    ++updating;
    if (found != widgets.end()) {
        if (!gtk_widget_is_focus(found->second) || grabbed) {
            gtk_widget_grab_focus(found->second);
            // GTK selects an entry's whole text when the program focuses it; the model keeps
            // its own selection.
            if (auto* field = kindCast<NSTextField>(focused)) showSelection(field, found->second);
        }
    } else if (GtkWidget* gtkFocus = gtk_window_get_focus(top);
               gtkFocus && GTK_IS_ENTRY(gtkFocus)) {
        if (NSView* view = viewOf(gtkFocus); view && widgets.count(view))
            gtk_window_set_focus(top, nullptr);
    }
    --updating;
}

void State::flushPendingDelete() {
    if (!pending.field) return;
    if (pending.idle) g_source_remove(std::exchange(pending.idle, 0));
    NSTextField* field = std::exchange(pending.field, nullptr);
    const NSRange range = pending.range;
    forward([&] {
        field->setSelectedRange(range);
        (void)field->deleteBackward();
    });
    if (auto found = widgets.find(field); found != widgets.end())
        showSelection(field, found->second);
}

void State::focusFromGtk() {
    NSWindow* window = this->window();
    GtkWindow* top = toplevel();
    if (!window || !top || !onScreen()) return;
    GtkWidget* gtkFocus = gtk_window_get_focus(top);
    NSView* view = gtkFocus ? viewOf(gtkFocus) : nullptr;
    if (view && !widgets.count(view)) view = nullptr;
    auto* focused = kindCast<NSView>(window->firstResponder());
    const bool modelFocusHere = focused && widgets.count(focused);
    forward([&] {
        if (view && view->acceptsFirstResponder())
            (void)window->makeFirstResponder(view);
        else if (modelFocusHere)
            (void)window->makeFirstResponder(nullptr);
    });
    pushFocus(false);
}

GtkViewRenderer::GtkViewRenderer(NSView* root) : state_(std::make_unique<State>()) {
    state_->root = Ref<NSView>(root);
    if (!root) {
        state_->rootWidget = GTK_WIDGET(g_object_ref_sink(gtk_fixed_new()));
        return;
    }
    state_->rootWidget = state_->build(root);
    g_signal_connect(state_->rootWidget, "map", G_CALLBACK(onMapped), state_.get());
    g_signal_connect(state_->rootWidget, "hierarchy-changed", G_CALLBACK(onAnchored), state_.get());
    gtk_widget_show_all(state_->rootWidget);
}

GtkViewRenderer::~GtkViewRenderer() {
    State& s = *state_;
    for (auto& [view, token] : s.observers) view->removeObserver(token);
    s.unfollow();
    for (guint* idle : {&s.pending.idle, &s.focusIdle, &s.selectionIdle})
        if (*idle) g_source_remove(std::exchange(*idle, 0));
    while (g_idle_remove_by_data(state_.get())) {
    }
    for (const Rendered& r : s.rendered)
        g_signal_handlers_disconnect_by_data(r.widget, state_.get());
    for (auto& [view, shown] : s.entries)
        if (shown.colour) g_object_unref(shown.colour);
    for (auto& [key, pixbuf] : s.pixbufs)
        if (pixbuf) g_object_unref(pixbuf);
    for (const Rendered& r : s.rendered) g_object_unref(r.widget);
    if (s.rendered.empty()) g_object_unref(s.rootWidget);
}

GtkWidget* GtkViewRenderer::widget() const noexcept { return state_->rootWidget; }

GtkWidget* GtkViewRenderer::widgetFor(const NSView* view) const noexcept {
    auto found = state_->widgets.find(view);
    return found == state_->widgets.end() ? nullptr : found->second;
}

const std::vector<GtkViewRenderer::Rendered>& GtkViewRenderer::rendered() const noexcept {
    return state_->rendered;
}

void GtkViewRenderer::setOnChange(std::function<void()> onChange) {
    state_->onChange = std::move(onChange);
}
