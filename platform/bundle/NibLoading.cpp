// Interface-file loading (NSBundle::loadNibNamed). The file format is described in
// docs/interface-files.md.
//
// Loading runs in three steps, and only the last one touches the owner's state:
//   1. read and parse the file, refusing files that are too large or nested too deep;
//   2. make the objects from the JSON, checking every field, then ask the owner about every
//      outlet and action name;
//   3. only when everything is known, fill the outlets, bind the actions and hand back the
//      top-level objects.
// A failure in steps 1 and 2 drops the objects made so far; the owner has seen nothing but its
// own name queries.
#include "platform/bundle/NibLoading.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bundle/NSBundle.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "platform/toolkit/NSTextField.h"

namespace {

using nlohmann::json;

constexpr std::uintmax_t kMaxFileSize = 1u << 20;
// JSON levels; each level of subviews takes two (the object and its "subviews" array).
constexpr int kMaxNesting = 64;

// Why a file cannot be loaded; thrown inside this file only and caught by loadNibNamed.
struct BadFile {
    std::string reason;
};

[[noreturn]] void bad(std::string reason) { throw BadFile{std::move(reason)}; }

// One JSON object of the file. Each field is read at most once, with its type checked; a field
// that nobody read is unknown to the object's kind, which makes the file bad.
class Fields {
public:
    Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) bad(where_ + ": not a JSON object");
    }

    // The field `key`, none when absent.
    const json* find(const std::string& key) {
        auto found = object_.find(key);
        if (found == object_.end()) return nullptr;
        read_.insert(key);
        return &*found;
    }
    Ref<NSString> text(const std::string& key) {
        const json* value = find(key);
        if (!value) return nullptr;
        if (!value->is_string()) wrongType(key, "a string");
        return NSString::fromUTF8(value->get_ref<const std::string&>());
    }
    // A name (outlet, action): a non-empty string; empty when absent.
    std::string name(const std::string& key) {
        const json* value = find(key);
        if (!value) return {};
        if (!value->is_string() || value->get_ref<const std::string&>().empty())
            wrongType(key, "a non-empty string");
        return value->get<std::string>();
    }
    std::optional<long> integer(const std::string& key) {
        const json* value = find(key);
        if (!value) return std::nullopt;
        bool fits = value->is_number_integer() &&
                    (!value->is_number_unsigned() ||
                     value->get<std::uint64_t>() <=
                         static_cast<std::uint64_t>(std::numeric_limits<long>::max()));
        if (!fits) wrongType(key, "an integer");
        return value->get<long>();
    }
    std::optional<bool> boolean(const std::string& key) {
        const json* value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_boolean()) wrongType(key, "true or false");
        return value->get<bool>();
    }
    const json* array(const std::string& key) {
        const json* value = find(key);
        if (value && !value->is_array()) wrongType(key, "an array");
        return value;
    }

    void refuseUnread() const {
        for (const auto& [key, value] : object_.items()) {
            if (!read_.count(key)) bad(where_ + ": unknown field \"" + key + "\"");
        }
    }
    const std::string& where() const { return where_; }

private:
    [[noreturn]] void wrongType(const std::string& key, const char* expected) const {
        bad(where_ + ": \"" + key + "\" must be " + expected);
    }

    const json& object_;
    std::string where_;
    std::set<std::string> read_;
};

NSButtonType buttonTypeNamed(const std::string& name, const std::string& where) {
    if (name == "momentary") return NSMomentaryPushInButton;
    if (name == "pushOnOff") return NSPushOnPushOffButton;
    if (name == "toggle") return NSToggleButton;
    if (name == "checkbox") return NSSwitchButton;
    bad(where + ": unknown buttonType \"" + name + "\"");
}

NSRect frameFrom(const json& value, const std::string& where) {
    bool ok = value.is_array() && value.size() == 4;
    double sides[4] = {};
    for (std::size_t i = 0; ok && i < 4; ++i) {
        ok = value[i].is_number() && std::isfinite(value[i].get<double>());
        if (ok) sides[i] = value[i].get<double>();
    }
    if (!ok || sides[2] < 0 || sides[3] < 0)
        bad(where + ": \"frame\" must be [x, y, width, height] with a size of at least 0");
    return NSMakeRect(sides[0], sides[1], sides[2], sides[3]);
}

// The names an object of the file asks its owner for.
struct Binding {
    std::string where;       // the object's place in the file, for messages
    NSView* object;          // held by the tree being built
    NSControl* control;      // the same object when it is a control, else none
    std::string outlet;      // empty: none
    std::string actionName;  // empty: none
    SEL action = nullptr;
};

// Makes the objects of a file, collecting the names they ask for.
class Builder {
public:
    Ref<NSView> build(const json& object, const std::string& where) {
        Fields fields(object, where);
        std::string kind = fields.name("kind");
        if (kind.empty()) bad(where + ": no \"kind\"");

        Ref<NSView> view;
        NSControl* control = nullptr;
        if (kind == "view") {
            view = makeRef<NSView>();
        } else if (kind == "box") {
            Ref<NSBox> box = makeRef<NSBox>();
            box->setTitle(fields.text("title").get());
            view = box;
        } else if (kind == "button") {
            Ref<NSButton> button = makeRef<NSButton>();
            button->setTitle(fields.text("title").get());
            std::string type = fields.name("buttonType");
            if (!type.empty()) button->setButtonType(buttonTypeNamed(type, where));
            control = button.get();
            view = button;
        } else if (kind == "textField") {
            Ref<NSTextField> field = makeRef<NSTextField>();
            field->setStringValue(fields.text("title").get());
            // In this order, so that an editable field is selectable whatever the file says.
            if (auto selectable = fields.boolean("selectable")) field->setSelectable(*selectable);
            if (auto editable = fields.boolean("editable")) field->setEditable(*editable);
            control = field.get();
            view = field;
        } else if (kind == "popUpButton") {
            Ref<NSPopUpButton> popUp = makeRef<NSPopUpButton>();
            if (const json* items = fields.array("items")) {
                for (const json& item : *items) {
                    if (!item.is_string()) bad(where + ": \"items\" must hold strings");
                    popUp->addItemWithTitle(NSString::fromUTF8(item.get<std::string>()).get());
                }
            }
            control = popUp.get();
            view = popUp;
        } else {
            bad(where + ": unknown kind \"" + kind + "\"");
        }

        Binding binding{where, view.get(), control, fields.name("outlet"), {}};
        if (control) {
            if (auto tag = fields.integer("tag")) control->setTag(*tag);
            if (auto enabled = fields.boolean("enabled")) control->setEnabled(*enabled);
            binding.actionName = fields.name("action");
        }
        if (const json* frame = fields.find("frame")) view->setFrame(frameFrom(*frame, where));
        const json* subviews = fields.array("subviews");
        fields.refuseUnread();

        if (!binding.outlet.empty() && !outlets_.insert(binding.outlet).second)
            bad(where + ": outlet \"" + binding.outlet + "\" is filled twice");
        if (!binding.outlet.empty() || !binding.actionName.empty()) bindings.push_back(binding);

        for (std::size_t i = 0; subviews && i < subviews->size(); ++i) {
            Ref<NSView> subview =
                build((*subviews)[i], where + ".subviews[" + std::to_string(i) + "]");
            view->addSubview(subview.get());
        }
        return view;
    }

    std::vector<Binding> bindings;  // in file order

private:
    std::set<std::string> outlets_;
};

std::string readFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) bad("not a regular file");
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) bad("cannot read the size");
    if (size > kMaxFileSize) bad("larger than " + std::to_string(kMaxFileSize) + " bytes");
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (!in || in.gcount() != static_cast<std::streamsize>(size)) bad("cannot be read");
    return text;
}

// Invalid JSON throws the parser's own error, which says where the text went wrong.
json parse(const std::string& text) {
    bool tooDeep = false;
    json root = json::parse(text, [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth <= kMaxNesting) return true;
        tooDeep = true;
        return false;  // dropped: the file is refused after the parse
    });
    if (tooDeep) bad("nested deeper than " + std::to_string(kMaxNesting) + " levels");
    return root;
}

}  // namespace

bool NSBundle::loadNibNamed(const NSString* name, NibOwner* owner,
                            NSArray** topLevelObjects) const {
    if (topLevelObjects) *topLevelObjects = nullptr;
    if (!name || !owner) return false;

    std::string fileName = name->utf8();
    std::vector<Ref<NSView>> topLevel;
    std::vector<Binding> bindings;
    try {
        std::filesystem::path file = pathForResource(fileName, "json");
        if (file.empty()) bad("no such interface file");
        json root = parse(readFile(file));

        Fields rootFields(root, "file");
        const json* objects = rootFields.array("objects");
        if (!objects) bad("no \"objects\"");
        rootFields.refuseUnread();

        Builder builder;
        for (std::size_t i = 0; i < objects->size(); ++i)
            topLevel.push_back(builder.build((*objects)[i], "objects[" + std::to_string(i) + "]"));
        bindings = std::move(builder.bindings);

        for (Binding& binding : bindings) {
            if (!binding.outlet.empty() && !owner->canSetOutlet(binding.outlet, binding.object))
                bad(binding.where + ": the owner has no outlet \"" + binding.outlet +
                    "\" for this object");
            if (binding.actionName.empty()) continue;
            binding.action = owner->actionNamed(binding.actionName);
            if (!binding.action)
                bad(binding.where + ": the owner has no action \"" + binding.actionName + "\"");
        }
    } catch (const BadFile& failure) {
        std::fprintf(stderr, "interface file %s.json: %s\n", fileName.c_str(),
                     failure.reason.c_str());
        return false;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "interface file %s.json: %s\n", fileName.c_str(), failure.what());
        return false;
    } catch (...) {
        std::fprintf(stderr, "interface file %s.json: unexpected failure\n", fileName.c_str());
        return false;
    }

    Object* target = owner->actionTarget();
    for (const Binding& binding : bindings) {
        if (binding.action) {
            binding.control->setTarget(target);
            binding.control->setAction(binding.action);
        }
        if (!binding.outlet.empty()) owner->setOutlet(binding.outlet, binding.object);
    }
    Ref<NSArray> objects = NSArray::array();
    for (const Ref<NSView>& object : topLevel) objects->addObject(object.get());
    NSArray* handed = autoreleased(std::move(objects));
    if (topLevelObjects) *topLevelObjects = handed;
    return true;
}
