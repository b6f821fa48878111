// The stand-in print dialog: it loads a plug-in bundle as a print dialog does, opens the panels
// of the print dialog's type on a job, drives them through the host-facing protocol and through
// their controls as a person would, and shows what the job's print settings end up holding.
//
// Shared by pde-host (scripted and interactive), the GTK front end and the tests. It reaches the
// plug-in only through the platform's protocols and the view tree the panel hands out; controls
// are found by their identifiers, which interface files set to the outlet names.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "host/JobSettings.h"
#include "host/PlugInHost.h"
#include "platform/printing/PPDFile.h"
#include "platform/toolkit/NSWindow.h"
#include "printcheck/RecordCheck.h"

struct DialogOptions {
    std::filesystem::path bundle;                       // the plug-in bundle
    std::optional<std::filesystem::path> ppd;           // the job's PPD file
    std::string printer = "Office_MFP";                 // the current printer's identifier
    bool checksConstraints = true;                      // the dialog answers constraint checks
    std::optional<std::filesystem::path> settingsFile;  // none: the job lives in memory
};

// The controls a person works, by the names the panel's interface file gives them.
inline constexpr std::string_view kPanelButtons[] = {"holdButton", "mainCodeCB", "subCodeCB"};
inline constexpr std::string_view kPanelFields[] = {"mainCodeText", "subCodeText"};

// One step of a dialog session: a user's action on a control or one of the host's calls. The
// front ends read them from their command line and input (parseDialogStep in
// DialogCommandLine.h).
struct DialogStep {
    enum class Kind {
        Click,
        Type,
        Paste,
        SelectAll,
        Backspace,
        Delete,  // a person's
        View,
        Show,
        Restore,
        Save,
        Print,
        Summary,
        Hide,
        PPDChange,  // the host's
    };
    Kind kind;
    std::string control;  // the control or field, for a person's steps
    std::string text;     // the typed or pasted text; the option for PPDChange
    std::string choice;   // the choice for PPDChange
    std::string source;   // the step as written
};

// A control of the panel as the dialog sees it.
struct ControlState {
    std::string name;  // its identifier
    std::string kind;  // "button", "checkbox", "textField", "box"
    std::optional<std::string> title;
    std::optional<long> state;        // buttons
    std::optional<std::string> text;  // fields
    bool enabled = true;
    bool editable = true;  // fields
    bool focused = false;
    bool loaded = false;  // the panel's view holds the control
};

// One key of the record as the job holds it.
struct RecordEntry {
    std::string key;
    std::optional<std::string> value;    // none: absent
    bool text = true;                    // false: a value that is not text
    std::optional<std::string> decoded;  // the spool time or a code as text, where it decodes
};

class PrintDialog {
public:
    // Loads the bundle and the PPD, reads the job's settings and makes the panels. The reason
    // when any of them fails; nothing has been written then.
    [[nodiscard]] static Result<std::unique_ptr<PrintDialog>> open(const DialogOptions& options);
    ~PrintDialog();
    PrintDialog(const PrintDialog&) = delete;
    PrintDialog& operator=(const PrintDialog&) = delete;

    // What a print dialog does when it opens: name, kind, option keys, view, restore, show.
    void openAsDialogDoes();
    // Runs one step. The reason when it cannot be run (a control of a view that is not loaded);
    // the step then changed nothing.
    [[nodiscard]] Status run(const DialogStep& step);
    // Lines that the steps run so far had to say (a summary asked for, a hide answered), taken.
    [[nodiscard]] std::vector<std::string> takeMessages();
    // The user prints, as a print dialog's Print button does: the panel is asked shouldPrint. A
    // panel that answers NO holds printing back, and so does one whose last write into the job's
    // settings failed (settingsWritten): the reason, naming the panel, and the job is not printed
    // (printed() stays as it was).
    [[nodiscard]] Status print();
    // Whether the job's settings hold the panel's values: the reason, naming the panel, when the
    // panel's last write into them (a save step, or the one a print made) could not be done;
    // the settings then hold what they held before it. A save step that fails says so among the
    // messages too.
    [[nodiscard]] Status settingsWritten() const;
    // Whether the panel has let the job be printed (a print step, or print()).
    [[nodiscard]] bool printed() const noexcept { return printed_; }

    // The bundle the panel came from.
    [[nodiscard]] std::filesystem::path bundlePath() const { return plugin_.bundle->bundlePath(); }
    [[nodiscard]] std::string panelName() const { return name_; }
    [[nodiscard]] std::string panelKind() const { return kind_; }
    [[nodiscard]] const std::vector<std::string>& optionKeys() const { return optionKeys_; }
    // The box title and the controls the dialog knows, in a fixed order.
    [[nodiscard]] std::optional<std::string> boxTitle() const;
    [[nodiscard]] std::vector<ControlState> controls() const;
    // The panel's summary now, as (title, text) pairs in the summary's order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> summary();
    // The record as the job holds it: the keys the printing side's check knows, in its order and
    // whether present or not, then every other key of the job under the record's prefix, in key
    // order, so that a key the panel writes and the check does not know still travels.
    [[nodiscard]] std::vector<RecordEntry> record() const;
    // The record as the job options of `lp`: "-o KEY=VALUE" for each text value present.
    [[nodiscard]] std::vector<std::string> jobOptions() const;
    [[nodiscard]] printcheck::RecordReport verify() const;

    // Writes the job's settings file back (nothing for a job in memory); the reason when it was
    // not written.
    [[nodiscard]] Status saveSettings();

    [[nodiscard]] PDEPanel* panel() const noexcept { return panel_; }
    [[nodiscard]] JobSettings& job() noexcept { return job_; }
    // The view the dialog keeps, none until the panel gave one.
    [[nodiscard]] NSView* view() const noexcept { return view_.get(); }
    [[nodiscard]] NSWindow* window() const noexcept { return window_.get(); }

private:
    PrintDialog(JobSettings job, PPDFile ppd);
    void hostCall(const DialogStep& step);
    [[nodiscard]] Status userAction(const DialogStep& step);
    void keepView(NSView* view);

    JobSettings job_;
    PPDFile ppd_;
    LoadedPlugIn plugin_;
    Ref<HostCallback> callback_;
    Ref<NSArray> panels_;
    PDEPanel* panel_ = nullptr;  // the first panel; the array holds it
    Ref<NSWindow> window_;
    Ref<NSView> view_;
    std::string name_, kind_;
    std::vector<std::string> optionKeys_;
    std::vector<std::string> messages_;
    bool printed_ = false;
};
