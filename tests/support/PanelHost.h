// Test helper: a billing-code panel under a host, as a print dialog creates it: a job with print
// settings whose look-ups the test can stage, a callback without constraint checking, and the
// panel's bundle, the built one or a stand-in whose interface-file loading the test decides.
#pragma once

#include <string>

#include "host/PlugInHost.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSView.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "tests/support/PanelAccess.h"
#include "tests/support/StagedPrintSettings.h"
#include "tests/support/StandInBundle.h"

class PanelHost {
public:
    // With `printSettings` false the job has none.
    explicit PanelHost(bool printSettings = true,
                       StandInBundle::Loading loading = StandInBundle::Loading::Offered)
        : settings_(printSettings ? makeRef<StagedPrintSettings>() : Ref<StagedPrintSettings>()),
          host_(makeRef<HostCallback>(makeRef<PMPrintSession>(), settings_, nullptr, false)) {
        NSBundle* built = NSBundle::bundleWithPath(BC_BUNDLE_DIR);
        if (built) bundle_ = StandInBundle::standingInFor(*built, loading);
        panel_ = OrlentaPrintPdeTamselBC::alloc();
        panel_->initWithCallback(host_.get());
        fields(*panel_).pdeBundle = bundle_;
    }

    OrlentaPrintPdeTamselBC& panel() { return *panel_; }
    PanelFields f() { return fields(*panel_); }
    StagedPrintSettings* settings() { return settings_.get(); }
    StandInBundle& bundle() { return *bundle_; }
    // Asks for the view and keeps it, as a host that shows the panel does.
    NSView* showView() {
        view_ = Ref<NSView>(panel_->panelView());
        return view_.get();
    }
    // Gives up the panel (and the view the host kept).
    void dropPanel() {
        view_ = nullptr;
        panel_ = nullptr;
    }
    [[nodiscard]] bool hasPanel() const { return bool(panel_); }

    // The text under `key`, "(none)" when absent, "(not text)" for another object.
    std::string value(const NSString* key) const {
        Object* stored = nullptr;
        if (!settings_ || PMPrintSettingsGetValue(settings_.get(), key, &stored) != noErr ||
            !stored)
            return "(none)";
        auto* text = kindCast<NSString>(stored);
        return text ? text->utf8() : "(not text)";
    }
    void set(const NSString* key, Object* value) {
        PMPrintSettingsSetValue(settings_.get(), key, value, false);
    }

private:
    Ref<StagedPrintSettings> settings_;
    Ref<HostCallback> host_;
    Ref<StandInBundle> bundle_;
    Ref<OrlentaPrintPdeTamselBC> panel_;
    Ref<NSView> view_;
};
