/*
 * Drives one plug-in panel through the calls a print dialog makes, and gathers what comes of them:
 * messages, control states and the job's record. open() has to succeed first, because it sets
 * panel_, which the other methods use without a check. run() sends steps that act on a control to
 * userAction(), which needs the view that a View step loaded, and the rest to hostCall(). Saving
 * and printing are linked by the write failure that the callback keeps, while record() and
 * verify() read the job's settings directly.
 */
#include "host/PrintDialog.h"

#include <algorithm>
#include <iterator>

#include "platform/foundation/TextEncoding.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"

namespace {

constexpr std::string_view kBox = "billingCodeBox";
// The order in which the dialog shows the controls.
constexpr std::string_view kShownControls[] = {"mainCodeCB", "mainCodeText", "subCodeCB",
                                               "subCodeText", "holdButton"};

std::string utf8(const NSString* text) { return text ? text->utf8() : std::string(); }

// The UTF-16 units of each character (code point) of UTF-8 `text`, in order.
std::vector<std::u16string> charactersOf(const std::string& text) {
    std::vector<std::u16string> characters;
    Ref<NSString> all = NSString::fromUTF8(text);
    // Text that is refused as UTF-8 yields no characters, so typing it enters nothing.
    if (!all) return characters;
    const std::u16string& units = all->units();
    for (std::size_t i = 0; i < units.size();) {
        // A surrogate pair stays together as one character. The units 0061 D83D DE00 give two
        // strings, of one and two units; a surrogate without its partner goes alone.
        std::size_t count =
            isLeadSurrogate(units[i]) && i + 1 < units.size() && isTrailSurrogate(units[i + 1]) ? 2
                                                                                                : 1;
        characters.emplace_back(units, i, count);
        i += count;
    }
    return characters;
}

// The text of code bytes in the system encoding, none when they are none.
std::optional<std::string> textInSystemEncoding(const std::string& bytes) {
    // The last argument, false, says that the bytes are not an external representation, so no byte
    // order mark is expected in front of them.
    Ref<NSString> text = CFStringCreateWithBytes(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<CFIndex>(bytes.size()),
        CFStringGetSystemEncoding(), false);
    if (!text) return std::nullopt;
    return text->utf8();
}

}  // namespace

PrintDialog::PrintDialog(JobSettings job, PPDFile ppd)
    : job_(std::move(job)), ppd_(std::move(ppd)), window_(makeRef<NSWindow>()) {}

PrintDialog::~PrintDialog() {
    // The panels are given up with their array; the view and the window with the dialog.
    AutoreleasePool pool;
    // These go while plugin_ is still held, since members are destroyed only after this body. The
    // pool also ends with the body, so objects released through it are gone before the plug-in's
    // principal object is.
    view_ = nullptr;
    window_ = nullptr;
    panels_ = nullptr;
    callback_ = nullptr;
}

Result<std::unique_ptr<PrintDialog>> PrintDialog::open(const DialogOptions& options) {
    // Every call into the plug-in has a pool of its own on the stack, given up when it returns.
    AutoreleasePool pool;
    PPDFile ppd;
    if (options.ppd) {
        Result<PPDFile> opened = openPPDFile(options.ppd->string());
        if (!opened) return opened.failure();
        ppd = std::move(*opened);
    }
    // The PPD and the job are read before the plug-in is loaded, so a bad file ends the opening
    // before any plug-in code has run.
    Result<JobSettings> job = options.settingsFile ? JobSettings::open(*options.settingsFile)
                                                   : JobSettings();
    if (!job) return job.failure();

    std::unique_ptr<PrintDialog> dialog(new PrintDialog(std::move(*job), std::move(ppd)));
    Result<LoadedPlugIn> plugin = loadPlugIn(options.bundle);
    if (!plugin) return plugin.failure();
    dialog->plugin_ = std::move(*plugin);

    auto printer = makeRef<PMPrinter>(NSString::fromUTF8(options.printer));
    // The callback refers to the job's own settings object, the same one that record() and
    // verify() read.
    dialog->callback_ = makeRef<HostCallback>(makeRef<PMPrintSession>(printer),
                                              Ref<PMPrintSettings>(dialog->job_.settings()),
                                              dialog->ppd_.get(), options.checksConstraints);
    auto type = NSString::fromUnits(kPDEPrintDialogType);
    dialog->panels_ =
        dialog->plugin_.principal->PDEPanelsForType(type.get(), dialog->callback_.get());
    // The first PDEPanel in the array is the one driven; further panels and objects of other kinds
    // are passed over. panel_ stays null when there is no array or no panel in it, which the check
    // below turns into a failure.
    if (dialog->panels_)
        for (const Ref<Object>& object : dialog->panels_->objects())
            if (auto* panel = kindCast<PDEPanel>(object.get()); panel && !dialog->panel_)
                dialog->panel_ = panel;
    if (!dialog->panel_) return Failure{options.bundle.string() + ": the plug-in made no panel"};
    return dialog;
}

void PrintDialog::openAsDialogDoes() {
    {
        // This inner pool ends before the steps below run, so temporary objects from the three
        // questions do not live on through them. Names and keys are copied into strings for that
        // reason.
        AutoreleasePool pool;
        name_ = utf8(panel_->panelName());
        kind_ = utf8(panel_->panelKind());
        // Cleared first, so that opening a second time does not list the keys twice.
        optionKeys_.clear();
        if (Ref<NSArray> keys = panel_->supportedPPDOptionKeys())
            for (const Ref<Object>& key : keys->objects())
                if (auto* text = kindCast<NSString>(key.get())) optionKeys_.push_back(text->utf8());
    }
    // The view is asked for first, the values are restored next, and willShow comes last, when
    // both have been done.
    for (DialogStep::Kind kind :
         {DialogStep::Kind::View, DialogStep::Kind::Restore, DialogStep::Kind::Show})
        hostCall(DialogStep{kind, {}, {}, {}, {}});
}

void PrintDialog::keepView(NSView* view) {
    // A repeated View step that returns the same view must not add it to the window twice, and a
    // null answer leaves the earlier view in place.
    if (!view || view == view_.get()) return;
    view_ = Ref<NSView>(view);
    window_->contentView()->addSubview(view);
}

// Carries out one call of the host on the panel. It returns nothing: where an outcome matters, it
// goes to messages_, so a refused save or print does not stop a sequence of steps.
void PrintDialog::hostCall(const DialogStep& step) {
    AutoreleasePool pool;
    switch (step.kind) {
    case DialogStep::Kind::View:
        keepView(panel_->panelView());
        break;
    case DialogStep::Kind::Show:
        panel_->willShow();
        break;
    case DialogStep::Kind::Restore:
        (void)panel_->restoreValuesAndReturnError(nullptr);
        break;
    case DialogStep::Kind::Save:
        // Each save decides anew whether the job's settings hold what the panel shows.
        callback_->clearWriteFailure();
        (void)panel_->saveValuesAndReturnError(nullptr);
        // The outcome is taken from the callback and not from the panel's return value, because
        // the callback also holds the reason to report.
        if (Status written = settingsWritten(); !written)
            messages_.push_back("save: " + written.reason());
        break;
    case DialogStep::Kind::Print:
        if (Status printing = print(); !printing)
            messages_.push_back("print: " + printing.reason());
        break;
    case DialogStep::Kind::Summary: {
        std::string line = "summary:";
        // Two pairs, A with 12 and B with an empty text, give: summary: A "12"; B "";
        for (const auto& [title, text] : summary()) line += " " + title + " \"" + text + "\";";
        messages_.push_back(line);
        break;
    }
    case DialogStep::Kind::Hide:
        // The answer is only reported; a NO changes nothing in the dialog.
        messages_.push_back(std::string("hide: ") + (panel_->shouldHide() ? "YES" : "NO"));
        break;
    case DialogStep::Kind::PPDChange: {
        auto option = NSString::fromUTF8(step.text);
        auto choice = NSString::fromUTF8(step.choice);
        panel_->PPDOptionKeyValueDidChange(option.get(), choice.get());
        break;
    }
    // Steps on a control do not come here through run(), so they are ignored.
    default:
        break;
    }
}

// Does to a control what a user would. A Failure means that the step cannot be carried out at all:
// no view, no such control, or one of the wrong kind. A field that merely takes no focus is a
// possible result of a user's action, so it leaves a message and counts as success.
Status PrintDialog::userAction(const DialogStep& step) {
    AutoreleasePool pool;
    auto refused = [&step](const std::string& why) {
        return Failure{"step '" + step.source + "': " + step.control + why};
    };
    NSView* found = view_ ? view_->viewWithIdentifier(step.control) : nullptr;
    if (!found)
        return refused(view_ ? " is not in the panel's view"
                             : ": the panel's view is not loaded (ask for it with the view step)");
    if (step.kind == DialogStep::Kind::Click) {
        auto* button = kindCast<NSButton>(found);
        if (!button) return refused(" is not a button");
        button->performClick();
    } else {
        auto* field = kindCast<NSTextField>(found);
        if (!field) return refused(" is not a text field");
        // A person clicks into the field first; a field that takes no focus takes no typing.
        if (window_->firstResponder() != field && !window_->makeFirstResponder(field)) {
            messages_.push_back(step.source + ": " + step.control + " takes no keyboard focus");
            return {};
        }
        switch (step.kind) {
        case DialogStep::Kind::Type:
            // Typing is one insertion for each character, so the field handles every one as an
            // edit of its own. Typing 12a makes three insertText calls, while pasting it makes one
            // with the whole text.
            for (const std::u16string& character : charactersOf(step.text)) {
                auto typed = NSString::fromUnits(character);
                (void)field->insertText(typed.get());
            }
            break;
        case DialogStep::Kind::Paste: {
            auto pasted = NSString::fromUTF8(step.text);
            (void)field->insertText(pasted.get());
            break;
        }
        case DialogStep::Kind::SelectAll:
            // The range is in UTF-16 units, as NSString counts length: for the text 12345 it is
            // {0, 5}.
            field->setSelectedRange({0, send(field->stringValue(), &NSString::length)});
            break;
        case DialogStep::Kind::Backspace:
            (void)field->deleteBackward();
            break;
        case DialogStep::Kind::Delete:
            (void)field->deleteForward();
            break;
        default:
            break;
        }
    }
    return {};
}

// Success for a host step says only that the call was made; what the panel answered is in
// messages_.
Status PrintDialog::run(const DialogStep& step) {
    switch (step.kind) {
    case DialogStep::Kind::Click:
    case DialogStep::Kind::Type:
    case DialogStep::Kind::Paste:
    case DialogStep::Kind::SelectAll:
    case DialogStep::Kind::Backspace:
    case DialogStep::Kind::Delete:
        return userAction(step);
    default:
        hostCall(step);
        return {};
    }
}

Status PrintDialog::print() {
    AutoreleasePool pool;
    // Asked before the write check, because the panel may write its values while it answers, and a
    // failure of that write has to count as well.
    if (!panel_->shouldPrint())
        return Failure{"the panel " + utf8(panel_->panelName()) + " held printing back"};
    // The panel's last write (this print's own, or the save before it) failed: the settings do
    // not hold what the panel shows, and a job printed on them would carry another record.
    if (Status written = settingsWritten(); !written) return written;
    // Reached only when the panel agreed and no write failure is held.
    printed_ = true;
    return {};
}

Status PrintDialog::settingsWritten() const {
    // A Save step clears this before it asks the panel, but print() does not, so a failed save
    // still holds back a print that follows it.
    const std::optional<std::string>& failure = callback_->writeFailure();
    if (!failure) return {};
    AutoreleasePool pool;
    return Failure{"the panel " + utf8(panel_->panelName()) + ": " + *failure};
}

// Leaves messages_ empty, so each message is handed out once.
std::vector<std::string> PrintDialog::takeMessages() { return std::exchange(messages_, {}); }

std::optional<std::string> PrintDialog::boxTitle() const {
    AutoreleasePool pool;
    // None when the view is not loaded or the identifier does not lead to a box; a box without a
    // title gives an empty string instead.
    auto* box = view_ ? kindCast<NSBox>(view_->viewWithIdentifier(kBox)) : nullptr;
    if (!box) return std::nullopt;
    return utf8(box->title());
}

std::vector<ControlState> PrintDialog::controls() const {
    AutoreleasePool pool;
    std::vector<ControlState> states;
    for (std::string_view name : kShownControls) {
        ControlState state;
        state.name = name;
        // The kind follows from the name and not from the view, so it is filled in even when no
        // control is found.
        state.kind = std::ranges::find(kPanelFields, name) != std::end(kPanelFields) ? "textField"
                     : name == "holdButton"                                          ? "button"
                                                                                     : "checkbox";
        NSView* view = view_ ? view_->viewWithIdentifier(name) : nullptr;
        // Check boxes and the hold button are both NSButtons and share this branch.
        if (auto* button = kindCast<NSButton>(view)) {
            state.loaded = true;
            state.title = utf8(button->title());
            state.state = button->state();
            state.enabled = button->isEnabled();
        } else if (auto* field = kindCast<NSTextField>(view)) {
            state.loaded = true;
            state.text = utf8(field->stringValue());
            state.enabled = field->isEnabled();
            state.editable = field->isEditable();
        }
        // The test for a view comes first because a missing control would otherwise equal a null
        // first responder and be shown as focused.
        state.focused = view && window_->firstResponder() == view;
        states.push_back(std::move(state));
    }
    return states;
}

std::vector<std::pair<std::string, std::string>> PrintDialog::summary() {
    AutoreleasePool pool;
    std::vector<std::pair<std::string, std::string>> lines;
    Ref<NSDictionary> info = panel_->summaryInfo();
    auto orderKey = NSString::fromUnits(kPDESummaryDisplayOrderKey);
    // A dictionary has no display order, so the lines follow the array stored under the order key.
    // A title missing from that array is left out, one without a text value gets an empty text,
    // and without the array there are no lines.
    if (auto* order = kindCast<NSArray>(send(info, &NSDictionary::objectForKey, orderKey.get())))
        for (const Ref<Object>& title : order->objects())
            if (auto* key = kindCast<NSString>(title.get()))
                lines.emplace_back(key->utf8(), utf8(kindCast<NSString>(info->objectForKey(key))));
    return lines;
}

std::vector<RecordEntry> PrintDialog::record() const {
    AutoreleasePool pool;
    std::vector<RecordEntry> entries;
    printcheck::RecordReport report = verify();
    PMPrintSettings* settings = job_.settings();
    auto entryFor = [settings](std::string key, const NSString* name) {
        // A key that the job does not hold comes out with no value but still marked as text, so
        // callers have to test both, as jobOptions() does.
        RecordEntry entry{std::move(key), std::nullopt, true, std::nullopt};
        if (Object* value = settings->value(name)) {
            entry.value = displayValue(value);
            entry.text = isKindOf<NSString>(value);
        }
        return entry;
    };
    using printcheck::kRecordKeys;
    // These keys get an entry even when the job lacks them, so the list begins with the same keys
    // in the same order each time.
    for (std::string_view key : kRecordKeys) {
        RecordEntry entry = entryFor(std::string(key), NSString::fromUTF8(key).get());
        if (entry.text && entry.value) {
            if (key == printcheck::kSpoolTimeKey && report.spoolTime)
                entry.decoded = report.spoolTime;
            if (key == printcheck::kMainCodeKey || key == printcheck::kSubCodeKey) {
                // The code ends at the first NUL byte: 31320000 decodes to the bytes 31 32 00 00
                // and is cut to 31 32, which is 12 in an ASCII-based encoding. Without a NUL, find
                // gives npos and substr keeps all the bytes. Bytes that are no text in the system
                // encoding leave decoded empty.
                if (std::optional<std::string> bytes = printcheck::decodeUpperHex(*entry.value))
                    entry.decoded = textInSystemEncoding(bytes->substr(0, bytes->find('\0')));
            }
        }
        entries.push_back(std::move(entry));
    }
    // The job's other keys under the prefix, looked up by their own units (in key order).
    const std::u16string prefix = NSString::fromUTF8(printcheck::kKeyPrefix)->units();
    for (const std::u16string& units : settings->keys()) {
        if (!units.starts_with(prefix)) continue;
        Ref<NSString> name = NSString::fromUnits(units);
        std::string key = name->utf8();
        // The fixed keys were listed above, so they are skipped here and no key appears twice.
        if (!printcheck::isRecordKey(key)) entries.push_back(entryFor(std::move(key), name.get()));
    }
    return entries;
}

// Builds one option for each text entry of record(): key K with the value 31 becomes -o K=31.
// Absent keys and values that are not text are left out.
std::vector<std::string> PrintDialog::jobOptions() const {
    std::vector<std::string> options;
    for (const RecordEntry& entry : record())
        if (entry.value && entry.text) options.push_back("-o " + entry.key + "=" + *entry.value);
    return options;
}

printcheck::RecordReport PrintDialog::verify() const {
    PMPrintSettings* settings = job_.settings();
    // The check sees the job only through this lookup, which tells three cases apart: an absent
    // key returns the value as constructed, a string returns its text, and anything else is marked
    // NotText so that it is not mistaken for a missing key.
    return printcheck::checkRecord([settings](std::string_view key) {
        printcheck::RecordValue value;
        auto name = NSString::fromUTF8(key);
        Object* stored = settings->value(name.get());
        if (!stored) return value;
        if (auto* text = kindCast<NSString>(stored)) {
            value.kind = printcheck::RecordValue::Kind::Text;
            value.text = text->utf8();
        } else {
            value.kind = printcheck::RecordValue::Kind::NotText;
        }
        return value;
    });
}

// print() does not write the settings file, so a caller that wants the job kept calls this after a
// successful print.
Status PrintDialog::saveSettings() { return job_.save(); }
