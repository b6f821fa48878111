// One small window per job held for its codes: the job's title, queue and reason, the billing-code
// panel itself (the bundle's, through billingcode-gtk, as the print dialog's tab shows it), and
// the buttons "Print" and "Cancel Job". It shows without taking the keyboard from the window the
// user types in (it is never presented, and asks not to be focused when it maps).
//
// The window decides nothing about the job: its buttons call the owner back, and the owner sets
// its phase and message (WindowRules.h says when).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "heldjobs/HeldJobs.h"
#include "host/gtk/GtkPanel.h"
#include "prompt/WindowRules.h"

namespace prompt {

// Job options as (key, value).
using JobOptions = std::vector<std::pair<std::string, std::string>>;

class JobWindow {
public:
    struct Actions {
        // Print was pressed and the panel made its record: the job's options.
        std::function<void(JobWindow&, JobOptions)> print;
        std::function<void(JobWindow&)> cancel;  // Cancel Job was pressed
        std::function<void(JobWindow&)> closed;  // the user closed the window
    };

    // The window for `job`, shown. A panel that cannot be loaded leaves the window without it,
    // saying why, with Print off.
    JobWindow(const heldjobs::HeldJob& job, Actions actions);
    ~JobWindow();  // destroys the window
    JobWindow(const JobWindow&) = delete;
    JobWindow& operator=(const JobWindow&) = delete;

    [[nodiscard]] int job() const noexcept { return job_.id; }
    [[nodiscard]] const heldjobs::HeldJob& held() const noexcept { return job_; }
    [[nodiscard]] Phase phase() const noexcept { return phase_; }
    [[nodiscard]] const std::string& message() const noexcept { return message_; }

    // Shows the job as it is held now (its reason may have changed).
    void showHold(const heldjobs::HeldJob& job);
    // The window's phase, and a line for the user under the panel ("" for none). Outside
    // Asking the buttons and the panel are off.
    void setPhase(Phase phase, const std::string& message = {});

    [[nodiscard]] GtkWidget* window() const noexcept { return window_; }
    [[nodiscard]] GtkWidget* printButton() const noexcept { return print_; }
    [[nodiscard]] GtkWidget* cancelButton() const noexcept { return cancel_; }
    // None when the panel could not be loaded.
    [[nodiscard]] GtkPanel* panel() const noexcept { return panel_.get(); }
    [[nodiscard]] std::string headline() const;
    [[nodiscard]] std::string reasonText() const;

    // The text a window shows for a hold: the job's message without the backend's prefix, else
    // what its kind means.
    [[nodiscard]] static std::string reasonOf(const heldjobs::HeldJob& job);

private:
    void pressedPrint();
    void showState();

    heldjobs::HeldJob job_;
    Actions actions_;
    Phase phase_ = Phase::Asking;
    std::string message_;
    std::unique_ptr<GtkPanel> panel_;  // none when it could not be loaded
    std::string panelFailure_;
    GtkWidget* window_ = nullptr;  // owned: destroyed with this
    GtkWidget* headline_ = nullptr;
    GtkWidget* reason_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* content_ = nullptr;  // the panel's widget, or the label saying why it is missing
    GtkWidget* print_ = nullptr;
    GtkWidget* cancel_ = nullptr;
};

}  // namespace prompt
