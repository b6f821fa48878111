#include "host/PrintDialog.h"

#include <cstdlib>

#include "platform/foundation/TextEncoding.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"

namespace {

// The controls a person works, by the names the panel's interface file gives them.
constexpr std::string_view kButtons[] = {"holdButton", "mainCodeCB", "subCodeCB"};
constexpr std::string_view kFields[] = {"mainCodeText", "subCodeText"};
constexpr std::string_view kBox = "billingCodeBox";
// The order in which the dialog shows them.
constexpr std::string_view kShownControls[] = {"mainCodeCB", "mainCodeText", "subCodeCB",
                                               "subCodeText", "holdButton"};


struct StepForm {
    std::string_view name;
    DialogStep::Kind kind;
    enum Arguments { None, Button, Field, FieldAndText, OptionAndChoice } arguments;
    std::string_view help;
};
constexpr StepForm kStepForms[] = {
    {"click", DialogStep::Kind::Click, StepForm::Button,
     "click:CONTROL       click holdButton, mainCodeCB or subCodeCB"},
    {"type", DialogStep::Kind::Type, StepForm::FieldAndText,
     "type:FIELD:TEXT     type TEXT into mainCodeText or subCodeText, a character at a time"},
    {"paste", DialogStep::Kind::Paste, StepForm::FieldAndText,
     "paste:FIELD:TEXT    paste TEXT into the field at once"},
    {"select-all", DialogStep::Kind::SelectAll, StepForm::Field,
     "select-all:FIELD    select the field's whole text"},
    {"backspace", DialogStep::Kind::Backspace, StepForm::Field,
     "backspace:FIELD     delete the selection, or the character before the caret"},
    {"delete", DialogStep::Kind::Delete, StepForm::Field,
     "delete:FIELD        delete the selection, or the character after the caret"},
    {"view", DialogStep::Kind::View, StepForm::None, "view                the host asks for the view"},
    {"show", DialogStep::Kind::Show, StepForm::None, "show                the host shows the panel"},
    {"restore", DialogStep::Kind::Restore, StepForm::None,
     "restore             the host asks the panel to restore its values"},
    {"save", DialogStep::Kind::Save, StepForm::None,
     "save                the host asks the panel to save its values"},
    {"print", DialogStep::Kind::Print, StepForm::None,
     "print               the user prints (the host asks shouldPrint)"},
    {"summary", DialogStep::Kind::Summary, StepForm::None,
     "summary             the host asks for the summary and shows it"},
    {"hide", DialogStep::Kind::Hide, StepForm::None, "hide                the host asks shouldHide"},
    {"ppd-change", DialogStep::Kind::PPDChange, StepForm::OptionAndChoice,
     "ppd-change:OPTION:CHOICE  the host tells of a PPD option change"},
};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

template <std::size_t N>
std::string listOf(const std::string_view (&names)[N]) {
    std::string list;
    for (std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

std::string utf8(const NSString* text) { return text ? text->utf8() : std::string(); }

// The UTF-16 units of each character (code point) of UTF-8 `text`, in order.
std::vector<std::u16string> charactersOf(const std::string& text) {
    std::vector<std::u16string> characters;
    Ref<NSString> all = NSString::fromUTF8(text);
    if (!all) return characters;
    const std::u16string& units = all->units();
    for (std::size_t i = 0; i < units.size();) {
        std::size_t count =
            isLeadSurrogate(units[i]) && i + 1 < units.size() && isTrailSurrogate(units[i + 1])
                ? 2
                : 1;
        characters.emplace_back(units, i, count);
        i += count;
    }
    return characters;
}

// The text of code bytes in the system encoding, none when they are none.
std::optional<std::string> textInSystemEncoding(const std::string& bytes) {
    Ref<NSString> text =
        CFStringCreateWithBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                static_cast<CFIndex>(bytes.size()), CFStringGetSystemEncoding(),
                                false);
    if (!text) return std::nullopt;
    return text->utf8();
}

}  // namespace

std::optional<DialogStep> parseDialogStep(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<DialogStep> {
        if (error) *error = "step '" + std::string(text) + "': " + why;
        return std::nullopt;
    };
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    const StepForm* form = nullptr;
    for (const StepForm& candidate : kStepForms)
        if (candidate.name == name) form = &candidate;
    if (!form) return fail("unknown step (see --help)");

    DialogStep step{form->kind, {}, {}, {}, std::string(text)};
    const bool hasArgument = colon != std::string_view::npos;
    switch (form->arguments) {
    case StepForm::None:
        if (hasArgument) return fail("takes no argument");
        break;
    case StepForm::Button:
        if (!isOneOf(rest, kButtons)) return fail("unknown control (one of " + listOf(kButtons) + ")");
        step.control = rest;
        break;
    case StepForm::Field:
        if (!isOneOf(rest, kFields)) return fail("unknown field (one of " + listOf(kFields) + ")");
        step.control = rest;
        break;
    case StepForm::FieldAndText: {
        const std::size_t second = rest.find(':');
        const std::string_view field = rest.substr(0, second);
        if (!hasArgument || second == std::string_view::npos)
            return fail("needs a field and a text (" + std::string(name) + ":FIELD:TEXT)");
        if (!isOneOf(field, kFields)) return fail("unknown field (one of " + listOf(kFields) + ")");
        step.control = field;
        step.text = rest.substr(second + 1);
        if (!NSString::fromUTF8(step.text)) return fail("the text is not valid UTF-8");
        break;
    }
    case StepForm::OptionAndChoice: {
        const std::size_t second = rest.find(':');
        if (!hasArgument || second == std::string_view::npos || second == 0)
            return fail("needs an option and a choice (ppd-change:OPTION:CHOICE)");
        step.text = rest.substr(0, second);
        step.choice = rest.substr(second + 1);
        break;
    }
    }
    return step;
}

std::string dialogStepsHelp() {
    std::string help;
    for (const StepForm& form : kStepForms) help += "  " + std::string(form.help) + "\n";
    return help;
}

PrintDialog::PrintDialog(JobSettings job, PPDFile ppd)
    : job_(std::move(job)), ppd_(std::move(ppd)), window_(makeRef<NSWindow>()) {}

PrintDialog::~PrintDialog() {
    // The panels are given up with their array; the view and the window with the dialog.
    AutoreleasePool pool;
    view_ = nullptr;
    window_ = nullptr;
    panels_ = nullptr;
    callback_ = nullptr;
}

std::unique_ptr<PrintDialog> PrintDialog::open(const DialogOptions& options, std::string* error) {
    // Every call into the plug-in has a pool of its own on the stack, given up when it returns.
    AutoreleasePool pool;
    auto fail = [error](std::string why) -> std::unique_ptr<PrintDialog> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (options.languages) setenv("PDE_LANGUAGES", options.languages->c_str(), 1);
    if (options.systemEncoding) setenv("PDE_SYSTEM_ENCODING", options.systemEncoding->c_str(), 1);

    std::string why;
    PPDFile ppd;
    if (options.ppd) {
        ppd = openPPDFile(options.ppd->string(), &why);
        if (!ppd) return fail(why);
    }
    std::optional<JobSettings> job =
        options.settingsFile ? JobSettings::open(*options.settingsFile, &why) : JobSettings();
    if (!job) return fail(why);

    std::unique_ptr<PrintDialog> dialog(new PrintDialog(std::move(*job), std::move(ppd)));
    dialog->plugin_ = loadPlugIn(options.bundle, &why);
    if (!dialog->plugin_.principal) return fail(why);

    auto printer = makeRef<PMPrinter>(NSString::fromUTF8(options.printer));
    dialog->callback_ =
        makeRef<HostCallback>(makeRef<PMPrintSession>(printer), Ref<PMPrintSettings>(dialog->job_.settings()),
                              dialog->ppd_.get(), options.checksConstraints);
    auto type = NSString::fromUnits(kPDEPrintDialogType);
    dialog->panels_ = dialog->plugin_.principal->PDEPanelsForType(type.get(), dialog->callback_.get());
    if (dialog->panels_)
        for (const Ref<Object>& object : dialog->panels_->objects())
            if (auto* panel = kindCast<PDEPanel>(object.get()); panel && !dialog->panel_)
                dialog->panel_ = panel;
    if (!dialog->panel_) return fail(options.bundle.string() + ": the plug-in made no panel");
    return dialog;
}

void PrintDialog::openAsDialogDoes() {
    {
        AutoreleasePool pool;
        name_ = utf8(panel_->panelName());
        kind_ = utf8(panel_->panelKind());
        optionKeys_.clear();
        if (Ref<NSArray> keys = panel_->supportedPPDOptionKeys())
            for (const Ref<Object>& key : keys->objects())
                if (auto* text = kindCast<NSString>(key.get())) optionKeys_.push_back(text->utf8());
    }
    for (DialogStep::Kind kind :
         {DialogStep::Kind::View, DialogStep::Kind::Restore, DialogStep::Kind::Show})
        hostCall(DialogStep{kind, {}, {}, {}, {}});
}

void PrintDialog::keepView(NSView* view) {
    if (!view || view == view_.get()) return;
    view_ = Ref<NSView>(view);
    window_->contentView()->addSubview(view);
}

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
        (void)panel_->saveValuesAndReturnError(nullptr);
        break;
    case DialogStep::Kind::Print:
        (void)panel_->shouldPrint();
        printed_ = true;
        break;
    case DialogStep::Kind::Summary: {
        std::string line = "summary:";
        for (const auto& [title, text] : summary()) line += " " + title + " \"" + text + "\";";
        messages_.push_back(line);
        break;
    }
    case DialogStep::Kind::Hide:
        messages_.push_back(std::string("hide: ") + (panel_->shouldHide() ? "YES" : "NO"));
        break;
    case DialogStep::Kind::PPDChange: {
        auto option = NSString::fromUTF8(step.text);
        auto choice = NSString::fromUTF8(step.choice);
        panel_->PPDOptionKeyValueDidChange(option.get(), choice.get());
        break;
    }
    default:
        break;
    }
}

bool PrintDialog::userAction(const DialogStep& step, std::string* error) {
    AutoreleasePool pool;
    NSView* found = view_ ? view_->viewWithIdentifier(step.control) : nullptr;
    if (!found) {
        if (error)
            *error = "step '" + step.source + "': " + step.control +
                     (view_ ? " is not in the panel's view" : ": the panel's view is not loaded (ask for it with the view step)");
        return false;
    }
    if (step.kind == DialogStep::Kind::Click) {
        auto* button = kindCast<NSButton>(found);
        if (!button) {
            if (error) *error = "step '" + step.source + "': " + step.control + " is not a button";
            return false;
        }
        button->performClick();
    } else {
        auto* field = kindCast<NSTextField>(found);
        if (!field) {
            if (error) *error = "step '" + step.source + "': " + step.control + " is not a text field";
            return false;
        }
        // A person clicks into the field first; a field that takes no focus takes no typing.
        if (window_->firstResponder() != field && !window_->makeFirstResponder(field)) {
            messages_.push_back(step.source + ": " + step.control + " takes no keyboard focus");
            return true;
        }
        switch (step.kind) {
        case DialogStep::Kind::Type:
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
    return true;
}

bool PrintDialog::run(const DialogStep& step, std::string* error) {
    switch (step.kind) {
    case DialogStep::Kind::Click:
    case DialogStep::Kind::Type:
    case DialogStep::Kind::Paste:
    case DialogStep::Kind::SelectAll:
    case DialogStep::Kind::Backspace:
    case DialogStep::Kind::Delete:
        return userAction(step, error);
    default:
        hostCall(step);
        return true;
    }
}

std::vector<std::string> PrintDialog::takeMessages() { return std::exchange(messages_, {}); }

std::optional<std::string> PrintDialog::boxTitle() const {
    AutoreleasePool pool;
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
        state.kind = isOneOf(name, kFields) ? "textField" : name == "holdButton" ? "button" : "checkbox";
        NSView* view = view_ ? view_->viewWithIdentifier(name) : nullptr;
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
    if (auto* order = kindCast<NSArray>(send(info, &NSDictionary::objectForKey, orderKey.get())))
        for (const Ref<Object>& title : order->objects())
            if (auto* key = kindCast<NSString>(title.get()))
                lines.emplace_back(key->utf8(), utf8(kindCast<NSString>(info->objectForKey(key))));
    return lines;
}

std::vector<RecordEntry> PrintDialog::record() const {
    AutoreleasePool pool;
    std::vector<RecordEntry> entries;
    RecordReport report = verify();
    PMPrintSettings* settings = job_.settings();
    auto entryFor = [settings](std::string key, const NSString* name) {
        RecordEntry entry{std::move(key), std::nullopt, true, std::nullopt};
        if (Object* value = settings->value(name)) {
            entry.value = displayValue(value);
            entry.text = isKindOf<NSString>(value);
        }
        return entry;
    };
    using printcheck::kRecordKeys;
    for (std::string_view key : kRecordKeys) {
        RecordEntry entry = entryFor(std::string(key), NSString::fromUTF8(key).get());
        if (entry.text && entry.value) {
            if (key == kRecordKeys[0] && report.spoolTime) entry.decoded = report.spoolTime;
            if (key == kRecordKeys[2] || key == kRecordKeys[5]) {
                if (std::optional<std::string> bytes = decodeUpperHex(*entry.value))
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
        if (!printcheck::isRecordKey(key)) entries.push_back(entryFor(std::move(key), name.get()));
    }
    return entries;
}

std::vector<std::string> PrintDialog::jobOptions() const {
    std::vector<std::string> options;
    for (const RecordEntry& entry : record())
        if (entry.value && entry.text) options.push_back("-o " + entry.key + "=" + *entry.value);
    return options;
}

RecordReport PrintDialog::verify() const {
    PMPrintSettings* settings = job_.settings();
    return checkRecord([settings](std::string_view key) {
        RecordValue value;
        auto name = NSString::fromUTF8(key);
        Object* stored = settings->value(name.get());
        if (!stored) return value;
        if (auto* text = kindCast<NSString>(stored)) {
            value.kind = RecordValue::Kind::Text;
            value.text = text->utf8();
        } else {
            value.kind = RecordValue::Kind::NotText;
        }
        return value;
    });
}

bool PrintDialog::saveSettings(std::string* error) { return job_.save(error); }
