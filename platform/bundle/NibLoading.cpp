// Interface-file loading (NSBundle::loadNibNamed, and loadNibFromText under it). The file format
// is described in docs/interface-files.md.
//
// Loading runs in three steps, and only the last one touches the owner's state:
//   1. read the file (a bounded read of a regular file) and parse it, refusing texts that are
//      too large or nested too deep;
//   2. make the objects from the JSON, checking every field, then check that every outlet lies
//      in the tree of the first top-level object and ask the owner about every outlet and
//      action name;
//   3. only when everything is known, fill the outlets, bind the actions and hand back the
//      top-level objects.
// A failure in steps 1 and 2 drops the objects made so far; the owner has seen nothing but its
// own name queries.
#include "platform/bundle/NibLoading.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bundle/NSBundle.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/FileRead.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "platform/toolkit/NSTextField.h"

namespace {

using nlohmann::json;

constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;
// JSON levels; each level of subviews takes two (the object and its "subviews" array).
constexpr int kMaxNesting = 64;

// Why a file cannot be loaded; thrown inside this file only and caught by loadNibFromText.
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
    std::size_t topLevel;    // the index of the top-level object whose tree holds the object
    std::string outlet;      // empty: none
    std::string actionName;  // empty: none
    SEL action = nullptr;
};

// What a kind's maker gives back: the new view and, when it is a control, the same object as one.
struct Made {
    Ref<NSView> view;
    NSControl* control = nullptr;  // held by `view`; none for a view that is not a control
};

// The makers of the kinds of object, each reading the fields proper to its kind.
Made makeView(Fields&, const std::string&) { return {makeRef<NSView>()}; }

Made makeBox(Fields& fields, const std::string&) {
    Ref<NSBox> box = makeRef<NSBox>();
    box->setTitle(fields.text("title").get());
    return {std::move(box)};
}

Made makeButton(Fields& fields, const std::string& where) {
    Ref<NSButton> button = makeRef<NSButton>();
    button->setTitle(fields.text("title").get());
    std::string type = fields.name("buttonType");
    if (!type.empty()) button->setButtonType(buttonTypeNamed(type, where));
    NSControl* control = button.get();
    return {std::move(button), control};
}

Made makeTextField(Fields& fields, const std::string&) {
    Ref<NSTextField> field = makeRef<NSTextField>();
    field->setStringValue(fields.text("title").get());
    // In this order, so that an editable field is selectable whatever the file says.
    if (auto selectable = fields.boolean("selectable")) field->setSelectable(*selectable);
    if (auto editable = fields.boolean("editable")) field->setEditable(*editable);
    NSControl* control = field.get();
    return {std::move(field), control};
}

Made makePopUpButton(Fields& fields, const std::string& where) {
    Ref<NSPopUpButton> popUp = makeRef<NSPopUpButton>();
    if (const json* items = fields.array("items")) {
        for (const json& item : *items) {
            if (!item.is_string()) bad(where + ": \"items\" must hold strings");
            popUp->addItemWithTitle(NSString::fromUTF8(item.get_ref<const std::string&>()).get());
        }
    }
    NSControl* control = popUp.get();
    return {std::move(popUp), control};
}

// One kind of object: the name a file gives it and its maker.
struct Kind {
    std::string_view name;
    Made (*make)(Fields& fields, const std::string& where);
};

constexpr std::array kKinds = {
    Kind{"view", makeView},
    Kind{"box", makeBox},
    Kind{"button", makeButton},
    Kind{"textField", makeTextField},
    Kind{"popUpButton", makePopUpButton},
};

const Kind* findKind(std::string_view name) {
    for (const Kind& kind : kKinds)
        if (kind.name == name) return &kind;
    return nullptr;
}

// Makes the objects of a file, collecting the names they ask for.
class Builder {
public:
    // Makes top-level object `index` of the file and everything inside it.
    Ref<NSView> buildTopLevel(const json& object, std::size_t index) {
        topLevelIndex_ = index;
        return build(object, "objects[" + std::to_string(index) + "]");
    }

    std::vector<Binding> bindings;  // in file order

private:
    Ref<NSView> build(const json& object, const std::string& where) {
        Fields fields(object, where);
        std::string kindName = fields.name("kind");
        if (kindName.empty()) bad(where + ": no \"kind\"");
        const Kind* kind = findKind(kindName);
        if (!kind) bad(where + ": unknown kind \"" + kindName + "\"");
        Made made = kind->make(fields, where);
        NSView* view = made.view.get();
        NSControl* control = made.control;

        Binding binding{where, view, control, topLevelIndex_, fields.name("outlet"), {}};
        if (control) {
            if (auto tag = fields.integer("tag")) control->setTag(*tag);
            if (auto enabled = fields.boolean("enabled")) control->setEnabled(*enabled);
            binding.actionName = fields.name("action");
        }
        if (const json* frame = fields.find("frame")) view->setFrame(frameFrom(*frame, where));
        // A view that fills an outlet is known by the outlet's name to those who drive the view
        // from outside.
        view->setIdentifier(binding.outlet);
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
        return std::move(made.view);
    }

    std::set<std::string> outlets_;
    std::size_t topLevelIndex_ = 0;  // the top-level object being made
};

// Invalid JSON throws the parser's own error, which says where the text went wrong.
json parse(std::string_view text) {
    if (text.size() > kMaxFileSize) bad("larger than " + std::to_string(kMaxFileSize) + " bytes");
    bool tooDeep = false;
    auto limitDepth = [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth <= kMaxNesting) return true;
        tooDeep = true;
        return false;  // dropped: the file is refused after the parse
    };
    json root = json::parse(text.begin(), text.end(), limitDepth);
    if (tooDeep) bad("nested deeper than " + std::to_string(kMaxNesting) + " levels");
    return root;
}

void fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
}

}  // namespace

bool loadNibFromText(std::string_view text, NibOwner* owner, NSArray** topLevelObjects,
                     std::string* error) {
    if (topLevelObjects) *topLevelObjects = nullptr;
    if (!owner) {
        fail(error, "no owner");
        return false;
    }

    std::vector<Binding> bindings;
    Ref<NSArray> objects;
    try {
        json root = parse(text);
        Fields rootFields(root, "file");
        const json* objectList = rootFields.array("objects");
        if (!objectList) bad("no \"objects\"");
        rootFields.refuseUnread();

        Builder builder;
        objects = NSArray::array();
        for (std::size_t i = 0; i < objectList->size(); ++i)
            objects->addObject(builder.buildTopLevel((*objectList)[i], i).get());
        bindings = std::move(builder.bindings);

        // The owner keeps only the first top-level object (a panel's view; the host takes its
        // reference to it) and the pool takes the rest: an outlet outside its tree would point
        // at a freed object once the pool drains.
        for (const Binding& binding : bindings) {
            if (!binding.outlet.empty() && binding.topLevel != 0)
                bad(binding.where + ": outlet \"" + binding.outlet +
                    "\" lies outside objects[0], the object its owner keeps");
        }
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
        fail(error, failure.reason);
        return false;
    } catch (const std::exception& failure) {
        fail(error, failure.what());
        return false;
    } catch (...) {
        fail(error, "unexpected failure");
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
    NSArray* handed = autoreleased(std::move(objects));
    if (topLevelObjects) *topLevelObjects = handed;
    return true;
}

bool NSBundle::loadNibNamed(const NSString* name, NibOwner* owner, NSArray** topLevelObjects,
                            std::string* error) const {
    if (topLevelObjects) *topLevelObjects = nullptr;
    if (!name || !owner) {
        fail(error, name ? "interface file: no owner" : "interface file: no name");
        return false;
    }
    try {
        std::string fileName = name->utf8();
        std::string prefix = "interface file " + fileName + ".json: ";
        std::filesystem::path file = pathForResource(fileName, "json");
        if (file.empty()) {
            fail(error, prefix + "no such interface file");
            return false;
        }
        std::string reason;
        std::optional<std::string> text = readSmallFile(file, kMaxFileSize, &reason);
        if (text && loadNibFromText(*text, owner, topLevelObjects, &reason)) return true;
        fail(error, prefix + reason);
        return false;
    } catch (...) {
        // Only the name and the path can fail here (out of memory); nothing has been loaded.
        fail(error, "interface file: out of memory");
        return false;
    }
}

bool NSBundle::loadNibNamed(const NSString* name, NibOwner* owner,
                            NSArray** topLevelObjects) const {
    std::string reason;
    if (loadNibNamed(name, owner, topLevelObjects, &reason)) return true;
    reportDiagnostic(reason);
    return false;
}
