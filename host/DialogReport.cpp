#include "host/DialogReport.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

json controlsOf(const PrintDialog& dialog) {
    json controls = json::array();
    for (const ControlState& c : dialog.controls()) {
        json control = {{"name", c.name}, {"kind", c.kind}, {"loaded", c.loaded}};
        if (c.title) control["title"] = *c.title;
        if (c.state) control["state"] = *c.state;
        if (c.text) control["text"] = *c.text;
        control["enabled"] = c.enabled;
        if (c.kind == "textField") control["editable"] = c.editable;
        control["focused"] = c.focused;
        controls.push_back(control);
    }
    return controls;
}

}  // namespace

std::string controlsJSON(const PrintDialog& dialog) { return controlsOf(dialog).dump(); }

std::string resultJSON(PrintDialog& dialog, const std::vector<std::string>& messages,
                       const std::optional<PrintedJob>& printed, int indent) {
    json panel = {{"name", dialog.panelName()},
                  {"kind", dialog.panelKind()},
                  {"bundle", dialog.bundlePath().string()},
                  {"optionKeys", dialog.optionKeys()}};
    if (auto title = dialog.boxTitle()) panel["box"] = *title;
    panel["controls"] = controlsOf(dialog);
    json summary = json::array();
    for (const auto& [title, text] : dialog.summary())
        summary.push_back({{"title", title}, {"text", text}});
    json record = json::object();
    for (const RecordEntry& entry : dialog.record()) {
        json value = nullptr;
        if (entry.value) {
            value = {{"value", *entry.value}, {"text", entry.text}};
            if (entry.decoded) value["decoded"] = *entry.decoded;
        }
        record[entry.key] = value;
    }
    RecordReport report = dialog.verify();
    json verification = {{"ok", report.ok()}, {"faults", report.faults}};
    json result = {{"panel", panel},
                   {"messages", messages},
                   {"summary", summary},
                   {"record", record},
                   {"jobOptions", dialog.jobOptions()},
                   {"verification", verification}};
    if (printed) result["job"] = {{"queue", printed->queue}, {"id", printed->id}};
    return result.dump(indent);
}
