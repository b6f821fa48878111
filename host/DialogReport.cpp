/*
 * Gathers a print dialog's state into ordered JSON values, so members print in the order they are
 * added here. Controls are built by one helper, which serves both the full result and the
 * controls-only text. Building the full result also runs the record's check. Each function that
 * returns JSON text ends in jsonText, which sets how malformed strings are written.
 */
#include "host/DialogReport.h"

#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

std::string upperHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Unsigned, because a plain char may be negative from 0x80 up and would index before the
    // table; 0xC3 gives "C3".
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

// Puts `bytes` into `object` as member `name` when they are UTF-8, else as `name` + "Hex".
void putBytes(json& object, const std::string& name, const std::string& bytes) {
    // The member's name tells a reader which form it got: the single byte 0xFF as "decoded"
    // becomes "decodedHex": "FF", with nothing lost to a replacement character.
    if (isWellFormedUTF8(bytes))
        object[name] = bytes;
    else
        object[name + "Hex"] = upperHex(bytes);
}

json controlsOf(const PrintDialog& dialog) {
    // An explicit array, so a dialog without controls gives [] rather than null.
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

std::string jsonText(const json& value, int indent) {
    // The replace handler writes U+FFFD for malformed UTF-8, where the default one would throw.
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string controlsJSON(const PrintDialog& dialog) { return jsonText(controlsOf(dialog)); }

std::string verificationJSON(const printcheck::RecordReport& report, int indent) {
    json result = {
        {"ok", report.ok()}, {"faults", report.faults}, {"presentKeys", report.presentKeys}};
    if (report.spoolTime) putBytes(result, "spoolTime", *report.spoolTime);
    return jsonText(result, indent);
}

std::string resultJSON(PrintDialog& dialog, const std::vector<std::string>& messages,
                       const std::optional<PrintedJob>& printed, int indent) {
    json panel = {{"name", dialog.panelName()},
                  {"kind", dialog.panelKind()},
                  {"bundle", dialog.bundlePath().string()},
                  {"optionKeys", dialog.optionKeys()}};
    if (auto title = dialog.boxTitle()) panel["box"] = *title;
    panel["controls"] = controlsOf(dialog);
    json summary = json::array();
    // Objects in an array, so repeated titles all stay, in order.
    for (const auto& [title, text] : dialog.summary())
        summary.push_back({{"title", title}, {"text", text}});
    json record = json::object();
    for (const RecordEntry& entry : dialog.record()) {
        // An entry without a value keeps its key, with null.
        json value = nullptr;
        if (entry.value) {
            value = {{"value", *entry.value}, {"text", entry.text}};
            if (entry.decoded) putBytes(value, "decoded", *entry.decoded);
        }
        record[entry.key] = value;
    }
    printcheck::RecordReport report = dialog.verify();
    // Shorter than verificationJSON: presentKeys and spoolTime are left out here.
    json verification = {{"ok", report.ok()}, {"faults", report.faults}};
    json result = {{"panel", panel},
                   {"messages", messages},
                   {"summary", summary},
                   {"record", record},
                   {"jobOptions", dialog.jobOptions()},
                   {"verification", verification}};
    if (printed) result["job"] = {{"queue", printed->queue}, {"id", printed->id}};
    return jsonText(result, indent);
}
