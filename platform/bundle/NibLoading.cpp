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

#include "BundleJson.h"
#include "base/FileRead.h"
#include "platform/bundle/NSBundle.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "platform/toolkit/NSTextField.h"

namespace {

using json = bundlejson::Value;

constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;
// JSON levels; each level of subviews takes two (the object and its "subviews" array).
constexpr int kMaxNesting = 64;

// One JSON object of the file. Each field is read at most once, with its type checked; a field
// that nobody read is unknown to the object's kind, which makes the file bad. Every reason names
// the object's place in the file.
class Fields {
public:
    // `object` must be a JSON object (see objectAt).
    Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {}

    // The field `key`, none when absent.
    const json* find(const std::string& key) {
        const json* found = object_.find(key);
        if (found) read_.insert(key);
        return found;
    }
    Result<Ref<NSString>> text(const std::string& key) {
        const json* value = find(key);
        if (!value) return Ref<NSString>();
        if (!value->isString()) return wrongType(key, "a string");
        return NSString::fromUTF8(value->string());
    }
    // A name (outlet, action): a non-empty string; empty when absent.
    Result<std::string> name(const std::string& key) {
        const json* value = find(key);
        if (!value) return std::string();
        if (!value->isString() || value->string().empty())
            return wrongType(key, "a non-empty string");
        return value->string();
    }
    Result<std::optional<long>> integer(const std::string& key) {
        const json* value = find(key);
        if (!value) return std::optional<long>();
        const bool fits = value->type() == json::Type::Signed ||
                          (value->type() == json::Type::Unsigned &&
                           value->unsignedValue() <=
                               static_cast<std::uint64_t>(std::numeric_limits<long>::max()));
        if (!fits) return wrongType(key, "an integer");
        return std::optional<long>(value->type() == json::Type::Signed
                                       ? static_cast<long>(value->signedValue())
                                       : static_cast<long>(value->unsignedValue()));
    }
    Result<std::optional<bool>> boolean(const std::string& key) {
        const json* value = find(key);
        if (!value) return std::optional<bool>();
        if (!value->isBoolean()) return wrongType(key, "true or false");
        return std::optional<bool>(value->boolean());
    }
    // The array `key`, none when absent.
    Result<const json*> array(const std::string& key) {
        const json* value = find(key);
        if (value && !value->isArray()) return wrongType(key, "an array");
        return value;
    }

    Status refuseUnread() const {
        for (const auto& [key, value] : object_.members())
            if (!read_.count(key)) return bad("unknown field \"" + key + "\"");
        return {};
    }
    // Why the object is bad: `what`, after its place.
    [[nodiscard]] Failure bad(const std::string& what) const {
        return Failure{where_ + ": " + what};
    }
    const std::string& where() const { return where_; }

private:
    Failure wrongType(const std::string& key, const char* expected) const {
        return bad("\"" + key + "\" must be " + expected);
    }

    const json& object_;
    std::string where_;
    std::set<std::string> read_;
};

// Checks that `value`, at `where` in the file, is a JSON object.
Status objectAt(const json& value, const std::string& where) {
    if (!value.isObject()) return Failure{where + ": not a JSON object"};
    return {};
}

Result<NSButtonType> buttonTypeNamed(const std::string& name, const Fields& fields) {
    if (name == "momentary") return NSMomentaryPushInButton;
    if (name == "pushOnOff") return NSPushOnPushOffButton;
    if (name == "toggle") return NSToggleButton;
    if (name == "checkbox") return NSSwitchButton;
    return fields.bad("unknown buttonType \"" + name + "\"");
}

Result<NSRect> frameFrom(const json& value, const Fields& fields) {
    bool ok = value.isArray() && value.elements().size() == 4;
    double sides[4] = {};
    for (std::size_t i = 0; ok && i < 4; ++i) {
        const json& side = value.elements()[i];
        ok = side.isNumber() && std::isfinite(side.number());
        if (ok) sides[i] = side.number();
    }
    if (!ok || sides[2] < 0 || sides[3] < 0)
        return fields.bad("\"frame\" must be [x, y, width, height] with a size of at least 0");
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
Result<Made> makeView(Fields&) { return Made{makeRef<NSView>()}; }

Result<Made> makeBox(Fields& fields) {
    Result<Ref<NSString>> title = fields.text("title");
    if (!title) return title.failure();
    Ref<NSBox> box = makeRef<NSBox>();
    box->setTitle(title->get());
    return Made{std::move(box)};
}

Result<Made> makeButton(Fields& fields) {
    Result<Ref<NSString>> title = fields.text("title");
    if (!title) return title.failure();
    Ref<NSButton> button = makeRef<NSButton>();
    button->setTitle(title->get());
    Result<std::string> type = fields.name("buttonType");
    if (!type) return type.failure();
    if (!type->empty()) {
        Result<NSButtonType> buttonType = buttonTypeNamed(*type, fields);
        if (!buttonType) return buttonType.failure();
        button->setButtonType(*buttonType);
    }
    NSControl* control = button.get();
    return Made{std::move(button), control};
}

Result<Made> makeTextField(Fields& fields) {
    Result<Ref<NSString>> title = fields.text("title");
    if (!title) return title.failure();
    Ref<NSTextField> field = makeRef<NSTextField>();
    field->setStringValue(title->get());
    // In this order, so that an editable field is selectable whatever the file says.
    Result<std::optional<bool>> selectable = fields.boolean("selectable");
    if (!selectable) return selectable.failure();
    if (*selectable) field->setSelectable(**selectable);
    Result<std::optional<bool>> editable = fields.boolean("editable");
    if (!editable) return editable.failure();
    if (*editable) field->setEditable(**editable);
    NSControl* control = field.get();
    return Made{std::move(field), control};
}

Result<Made> makePopUpButton(Fields& fields) {
    Ref<NSPopUpButton> popUp = makeRef<NSPopUpButton>();
    Result<const json*> items = fields.array("items");
    if (!items) return items.failure();
    if (*items) {
        for (const json& item : (*items)->elements()) {
            if (!item.isString()) return fields.bad("\"items\" must hold strings");
            popUp->addItemWithTitle(NSString::fromUTF8(item.string()).get());
        }
    }
    NSControl* control = popUp.get();
    return Made{std::move(popUp), control};
}

// One kind of object: the name a file gives it and its maker.
struct Kind {
    std::string_view name;
    Result<Made> (*make)(Fields& fields);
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
    // Makes top-level object `index` of the file and everything inside it; the reason when any
    // of it is bad.
    Result<Ref<NSView>> buildTopLevel(const json& object, std::size_t index) {
        topLevelIndex_ = index;
        return build(object, "objects[" + std::to_string(index) + "]");
    }

    std::vector<Binding> bindings;  // in file order

private:
    Result<Ref<NSView>> build(const json& object, const std::string& where) {
        if (Status isObject = objectAt(object, where); !isObject) return isObject.failure();
        Fields fields(object, where);
        Result<std::string> kindName = fields.name("kind");
        if (!kindName) return kindName.failure();
        if (kindName->empty()) return fields.bad("no \"kind\"");
        const Kind* kind = findKind(*kindName);
        if (!kind) return fields.bad("unknown kind \"" + *kindName + "\"");
        Result<Made> made = kind->make(fields);
        if (!made) return made.failure();
        NSView* view = made->view.get();
        NSControl* control = made->control;

        Result<std::string> outlet = fields.name("outlet");
        if (!outlet) return outlet.failure();
        Binding binding{where, view, control, topLevelIndex_, std::move(*outlet), {}};
        if (control) {
            Result<std::optional<long>> tag = fields.integer("tag");
            if (!tag) return tag.failure();
            if (*tag) control->setTag(**tag);
            Result<std::optional<bool>> enabled = fields.boolean("enabled");
            if (!enabled) return enabled.failure();
            if (*enabled) control->setEnabled(**enabled);
            Result<std::string> action = fields.name("action");
            if (!action) return action.failure();
            binding.actionName = std::move(*action);
        }
        if (const json* frameField = fields.find("frame")) {
            Result<NSRect> frame = frameFrom(*frameField, fields);
            if (!frame) return frame.failure();
            view->setFrame(*frame);
        }
        // A view that fills an outlet is known by the outlet's name to those who drive the view
        // from outside.
        view->setIdentifier(binding.outlet);
        Result<const json*> subviews = fields.array("subviews");
        if (!subviews) return subviews.failure();
        if (Status known = fields.refuseUnread(); !known) return known.failure();

        if (!binding.outlet.empty() && !outlets_.insert(binding.outlet).second)
            return fields.bad("outlet \"" + binding.outlet + "\" is filled twice");
        if (!binding.outlet.empty() || !binding.actionName.empty()) bindings.push_back(binding);

        for (std::size_t i = 0; *subviews && i < (*subviews)->elements().size(); ++i) {
            Result<Ref<NSView>> subview =
                build((*subviews)->elements()[i], where + ".subviews[" + std::to_string(i) + "]");
            if (!subview) return subview.failure();
            view->addSubview(subview->get());
        }
        return std::move(made->view);
    }

    std::set<std::string> outlets_;
    std::size_t topLevelIndex_ = 0;  // the top-level object being made
};

// Whether a value of `text` lies inside more than kMaxNesting arrays and objects (a key counts as
// a value of its object). Read before the parse, which then needs no callback; for text that is
// no JSON the answer does not count, since the parse refuses it first.
bool nestedTooDeep(std::string_view text) {
    int open = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character, a quote included
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case ':':
            continue;
        case ']':
        case '}':
            --open;
            continue;
        default:
            // Anything else begins a value (or a key) inside the arrays and objects open now.
            if (open > kMaxNesting) return true;
            if (c == '[' || c == '{') ++open;
            if (c == '"') inString = true;
        }
    }
    return false;
}

// The JSON of the file; for invalid JSON, the parser's own words, which say where the text went
// wrong.
Result<json> parse(std::string_view text) {
    if (text.size() > kMaxFileSize)
        return Failure{"larger than " + std::to_string(kMaxFileSize) + " bytes"};
    const bool tooDeep = nestedTooDeep(text);
    // The reader's own bound on nesting only keeps its recursion short: a text that reaches it
    // is nested too deep by the count above.
    Result<json> root = bundlejson::parse(text, 2 * kMaxNesting);
    if (!root && root.reason().starts_with("parse error")) return root.failure();
    if (tooDeep || !root)
        return Failure{"nested deeper than " + std::to_string(kMaxNesting) + " levels"};
    return root;
}

// Steps 1 and 2: the objects of `text` and the names they ask `owner` for, checked; nothing of
// the owner's is set yet.
struct Checked {
    Ref<NSArray> objects;
    std::vector<Binding> bindings;
};
Result<Checked> check(std::string_view text, NibOwner* owner) {
    Result<json> root = parse(text);
    if (!root) return root.failure();
    if (Status isObject = objectAt(*root, "file"); !isObject) return isObject.failure();
    Fields rootFields(*root, "file");
    Result<const json*> objectList = rootFields.array("objects");
    if (!objectList) return objectList.failure();
    if (!*objectList) return Failure{"no \"objects\""};
    if (Status known = rootFields.refuseUnread(); !known) return known.failure();

    Builder builder;
    Checked checked{NSArray::array(), {}};
    for (std::size_t i = 0; i < (*objectList)->elements().size(); ++i) {
        Result<Ref<NSView>> object = builder.buildTopLevel((*objectList)->elements()[i], i);
        if (!object) return object.failure();
        checked.objects->addObject(object->get());
    }
    checked.bindings = std::move(builder.bindings);

    // The owner keeps only the first top-level object (a panel's view; the host takes its
    // reference to it) and the pool takes the rest: an outlet outside its tree would point at a
    // freed object once the pool drains.
    for (const Binding& binding : checked.bindings) {
        if (!binding.outlet.empty() && binding.topLevel != 0)
            return Failure{binding.where + ": outlet \"" + binding.outlet +
                           "\" lies outside objects[0], the object its owner keeps"};
    }
    for (Binding& binding : checked.bindings) {
        if (!binding.outlet.empty() && !owner->canSetOutlet(binding.outlet, binding.object))
            return Failure{binding.where + ": the owner has no outlet \"" + binding.outlet +
                           "\" for this object"};
        if (binding.actionName.empty()) continue;
        binding.action = owner->actionNamed(binding.actionName);
        if (!binding.action)
            return Failure{binding.where + ": the owner has no action \"" + binding.actionName +
                           "\""};
    }
    return checked;
}

void fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
}

}  // namespace

Status loadNibFromText(std::string_view text, NibOwner* owner, NSArray** topLevelObjects) {
    if (topLevelObjects) *topLevelObjects = nullptr;
    if (!owner) return Failure{"no owner"};

    Result<Checked> checked = Failure{{}};
    try {
        checked = check(text, owner);
    } catch (const std::exception& failure) {
        // Allocation, in the parser or in building the objects.
        return Failure{failure.what()};
    } catch (...) {
        return Failure{"unexpected failure"};
    }
    if (!checked) return checked.failure();

    Object* target = owner->actionTarget();
    for (const Binding& binding : checked->bindings) {
        if (binding.action) {
            binding.control->setTarget(target);
            binding.control->setAction(binding.action);
        }
        if (!binding.outlet.empty()) owner->setOutlet(binding.outlet, binding.object);
    }
    NSArray* handed = autoreleased(std::move(checked->objects));
    if (topLevelObjects) *topLevelObjects = handed;
    return {};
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
        Result<std::string> text = readSmallFile(file, kMaxFileSize);
        Status loaded = text ? loadNibFromText(*text, owner, topLevelObjects) : text.failure();
        if (loaded) return true;
        fail(error, prefix + loaded.reason());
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
