#include "conf/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/FileDescriptor.h"
#include "base/Text.h"
#include "base/VisibleText.h"
#include "conf/FileTrust.h"
#include "journal/Money.h"

namespace conf {

using base::equalsIgnoringCase;
using base::firstWord;

namespace {

constexpr std::pair<Policy, std::string_view> kPolicies[] = {
    {Policy::Off, "off"},
    {Policy::Warn, "warn"},
    {Policy::RequireRecord, "require-record"},
    {Policy::RequireMainCode, "require-main-code"},
};

std::optional<OnRefusal> onRefusalByName(std::string_view name) {
    if (equalsIgnoringCase(name, "cancel")) return OnRefusal::Cancel;
    if (equalsIgnoringCase(name, "hold")) return OnRefusal::Hold;
    return std::nullopt;
}

// The file is read by one table of directives (kDirectives below): each row says how the value
// is read, which of several lines counts, and where the value goes, on the server's lines and in
// a <Queue> section. A directive with no place to go in one of them is refused there. The
// parser and Config::policyFor hold no directive of their own, so a directive is one row.

// A directive's value once read from its text.
using Value = std::variant<std::string, Policy, OnRefusal, bool, std::int64_t>;

// The index of `T` among Value's alternatives.
template <typename T, std::size_t index = 0>
constexpr std::size_t alternativeOf() {
    if constexpr (std::is_same_v<std::variant_alternative_t<index, Value>, T>)
        return index;
    else
        return alternativeOf<T, index + 1>();
}

// How a directive's value is read from its text (blanks around it removed already).
struct ValueKind {
    std::size_t type;  // the alternative of Value that `read` gives
    bool mayBeEmpty;   // an empty text is a value; otherwise the line "needs a value"
    Result<Value> (*read)(std::string_view text);
};

Result<Value> asText(std::string_view text) { return Value{std::string(text)}; }

Result<Value> asPolicy(std::string_view text) {
    const std::optional<Policy> policy = policyByName(text);
    if (!policy)
        return Failure{"unknown policy \"" + std::string(text) +
                       "\" (off, warn, require-record or require-main-code)"};
    return Value{*policy};
}

Result<Value> asOnRefusal(std::string_view text) {
    const std::optional<OnRefusal> onRefusal = onRefusalByName(text);
    if (!onRefusal)
        return Failure{"OnRefusal is cancel or hold, not \"" + std::string(text) + "\""};
    return Value{*onRefusal};
}

Result<Value> asAcceptOrIgnore(std::string_view text) {
    if (equalsIgnoringCase(text, "accept")) return Value{true};
    if (equalsIgnoringCase(text, "ignore")) return Value{false};
    return Failure{"JobBilling is accept or ignore, not \"" + std::string(text) + "\""};
}

Result<Value> asYesOrNo(std::string_view text) {
    if (equalsIgnoringCase(text, "yes")) return Value{true};
    if (equalsIgnoringCase(text, "no")) return Value{false};
    return Failure{"AccountSubCode is yes or no, not \"" + std::string(text) + "\""};
}

// A price: digits, then a point and at most kPriceDecimals more, in ten-thousandths ("0.05" is
// 500, "2" is 20000). No sign, exponent, comma or group separator: a text read another way by
// another program (a spreadsheet's "0,05") is refused rather than read as something else.
constexpr int kPriceDecimals = 4;
Result<Value> asPrice(std::string_view text) {
    const auto refused = [text] {
        return Failure{"not a price: \"" + std::string(text) + "\" (digits, and after a point " +
                       "at most " + std::to_string(kPriceDecimals) + " decimals, e.g. 0.05)"};
    };
    std::int64_t value = 0;
    std::size_t at = 0;
    int decimals = -1;  // none before the point
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && decimals < 0 && at > 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9' || decimals == kPriceDecimals) return refused();
        if (decimals >= 0) ++decimals;
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c - '0', &value))
            return Failure{"price too large: " + std::string(text)};
    }
    if (decimals == 0) return refused();  // a point without decimals after it
    for (int d = decimals < 0 ? 0 : decimals; d < kPriceDecimals; ++d)
        if (__builtin_mul_overflow(value, 10, &value))
            return Failure{"price too large: " + std::string(text)};
    return Value{value};
}

Result<Value> asCurrency(std::string_view text) {
    if (!journal::isCurrencyCode(text))
        return Failure{
            "Currency is an ISO 4217 code of three capital letters (EUR, USD, ...), "
            "not \"" +
            std::string(text) + "\""};
    return Value{std::string(text)};
}

// A path, a database location or a name: the text as it stands.
constexpr ValueKind kText{alternativeOf<std::string>(), false, asText};
// ... where an empty text says "none".
constexpr ValueKind kTextOrEmpty{alternativeOf<std::string>(), true, asText};
constexpr ValueKind kPolicyName{alternativeOf<Policy>(), false, asPolicy};
constexpr ValueKind kOnRefusalName{alternativeOf<OnRefusal>(), false, asOnRefusal};
constexpr ValueKind kAcceptOrIgnore{alternativeOf<bool>(), false, asAcceptOrIgnore};
constexpr ValueKind kYesOrNo{alternativeOf<bool>(), false, asYesOrNo};
constexpr ValueKind kPrice{alternativeOf<std::int64_t>(), false, asPrice};
constexpr ValueKind kCurrencyCode{alternativeOf<std::string>(), false, asCurrency};

// Which of several lines of a directive counts (within the server's lines, within one section).
// Every line's value is read all the same, so a wrong line is refused wherever it stands.
enum class Counts { First, Last };

template <typename Field>
struct Unwrapped {
    using type = Field;
};
template <typename Field>
struct Unwrapped<std::optional<Field>> {
    using type = Field;
};

template <typename Owner, typename Field>
Field fieldType(Field Owner::*);

// What a member `field` holds: its type, an optional's value type for an optional member.
template <auto field>
using FieldValue = typename Unwrapped<decltype(fieldType(field))>::type;

// Where a value goes in an `Owner` (the Config for the server's lines, the QueueSection for a
// section's). None (the default): the directive may not stand there.
template <typename Owner>
struct Store {
    void (*put)(Owner&, Value&&) = nullptr;
    std::size_t type = 0;  // the alternative of Value that `put` takes
    // Whether there is a `put` (kept apart: a function's address is not a constant that every
    // compiler compares, e.g. GCC's under -fsanitize).
    bool stands = false;
};

template <auto field, typename Owner>
void put(Owner& owner, Value&& value) {
    owner.*field = std::get<FieldValue<field>>(std::move(value));
}

template <auto field>
void putDefault(Config& config, Value&& value) {
    put<field>(config.defaults, std::move(value));
}

template <auto sectionField, auto policyField>
void overlay(const QueueSection& section, QueuePolicy& policy) {
    if (section.*sectionField) policy.*policyField = *(section.*sectionField);
}

// Where a directive may stand and its value goes: on the server's lines, in a <Queue> section.
struct Where {
    Store<Config> server;
    Store<QueueSection> queue;
    // A section's value over the server's in the queue's policy (directives of a section).
    void (*overlay)(const QueueSection&, QueuePolicy&) = nullptr;
};

// A line of the server's alone: its value is the configuration's `field`.
template <auto field>
constexpr Where serverLine() {
    return Where{{put<field, Config>, alternativeOf<FieldValue<field>>(), true}, {}, nullptr};
}

// A line of the server's (the default of every queue, QueuePolicy's `policyField`) or of a
// <Queue> section (that queue's own, the section's `sectionField`).
template <auto sectionField, auto policyField>
constexpr Where everyQueue() {
    static_assert(std::is_same_v<FieldValue<sectionField>, FieldValue<policyField>>);
    constexpr std::size_t type = alternativeOf<FieldValue<policyField>>();
    return Where{{putDefault<policyField>, type, true},
                 {put<sectionField, QueueSection>, type, true},
                 overlay<sectionField, policyField>};
}

struct Directive {
    std::string_view name;  // compared without regard to ASCII case
    ValueKind value;
    Counts counts;
    Where where;
    // An amount of the server's currency: the file needs a Currency line.
    bool inCurrency = false;

    [[nodiscard]] constexpr bool onServerLines() const { return where.server.stands; }
    [[nodiscard]] constexpr bool inQueueSections() const { return where.queue.stands; }
};

constexpr Directive kDirectives[] = {
    {"Journal", kText, Counts::First, serverLine<&Config::journal>()},
    {"Spool", kTextOrEmpty, Counts::First, serverLine<&Config::spool>()},  // empty: no spool
    {"ServerName", kText, Counts::Last, serverLine<&Config::serverName>()},
    {"Policy", kPolicyName, Counts::Last,
     everyQueue<&QueueSection::policy, &QueuePolicy::policy>()},
    {"OnRefusal", kOnRefusalName, Counts::Last,
     everyQueue<&QueueSection::onRefusal, &QueuePolicy::onRefusal>()},
    {"Codes", kText, Counts::Last, everyQueue<&QueueSection::codes, &QueuePolicy::codes>()},
    {"JobBilling", kAcceptOrIgnore, Counts::Last,
     everyQueue<&QueueSection::acceptJobBilling, &QueuePolicy::acceptJobBilling>()},
    {"AccountSubCode", kYesOrNo, Counts::Last,
     everyQueue<&QueueSection::accountSubCode, &QueuePolicy::accountSubCode>()},
    {"Currency", kCurrencyCode, Counts::Last, serverLine<&Config::currency>()},
    {"PricePerImpression", kPrice, Counts::Last,
     everyQueue<&QueueSection::pricePerImpression, &QueuePolicy::pricePerImpression>(), true},
    {"PricePerSheet", kPrice, Counts::Last,
     everyQueue<&QueueSection::pricePerSheet, &QueuePolicy::pricePerSheet>(), true},
    {"PricePerColourImpression", kPrice, Counts::Last,
     everyQueue<&QueueSection::pricePerColourImpression, &QueuePolicy::pricePerColourImpression>(),
     true},
    {"PricePerJob", kPrice, Counts::Last,
     everyQueue<&QueueSection::pricePerJob, &QueuePolicy::pricePerJob>(), true},
};
constexpr std::size_t kDirectiveCount = std::size(kDirectives);

// A row whose value goes where it cannot (a policy into a text) or that stands nowhere, or two
// rows of one name, is a mistake of the table: caught here, when it is built.
constexpr bool tableHolds() {
    for (std::size_t i = 0; i < kDirectiveCount; ++i) {
        const Directive& directive = kDirectives[i];
        const Where& where = directive.where;
        if (!directive.onServerLines() && !directive.inQueueSections()) return false;
        if (directive.onServerLines() && where.server.type != directive.value.type) return false;
        if (directive.inQueueSections() && where.queue.type != directive.value.type) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (equalsIgnoringCase(kDirectives[j].name, directive.name)) return false;
    }
    return true;
}
static_assert(tableHolds(),
              "a directive's value kind and its places disagree, or two share a name");

const Directive* directiveNamed(std::string_view name) {
    for (const Directive& directive : kDirectives)
        if (equalsIgnoringCase(directive.name, name)) return &directive;
    return nullptr;
}

class Parser {
public:
    explicit Parser(std::string_view text) : lines_(text) {}

    Result<Config> run() {
        std::string_view line;
        while (lines_.next(&line)) {
            // Where a C string or cupsd's line reader would end the line, so might another
            // reader of the file: refused rather than read one way here.
            if (line.find('\0') != std::string_view::npos) return fail("a NUL byte in the line");
            if (line.find('\r') != std::string_view::npos)
                return fail("a CR inside the line (cupsd ends a line there)");
            if (line.empty() || line.front() == '#') continue;
            if (Status done = take(line); !done) return done.failure();
        }
        if (section_)
            return Failure{"line " + std::to_string(sectionLine_) + ": <Queue " +
                           visibleText(section_->name) + "> is not closed by </Queue>"};
        // A price of no known currency would be an amount nobody can read.
        if (firstPriceLine_ != 0 && config_.currency.empty())
            return Failure{"line " + std::to_string(firstPriceLine_) + ": " +
                           visibleText(firstPriceName_) + " needs a Currency line (EUR, ...)"};
        return std::move(config_);
    }

private:
    Failure fail(const std::string& what) const {
        return Failure{"line " + std::to_string(lines_.number()) + ": " + visibleText(what)};
    }

    Status take(std::string_view line) {
        if (line.front() == '<') return takeSection(line);
        auto [name, value] = firstWord(line);
        const Directive* directive = directiveNamed(name);
        const bool here = directive &&
                          (section_ ? directive->inQueueSections() : directive->onServerLines());
        // A line without a value is told so first, whatever its directive and wherever it stands.
        if (value.empty() && !(here && directive->value.mayBeEmpty))
            return fail(std::string(name) + " needs a value");
        if (!here) {
            if (section_)
                return fail(std::string(name) + " is not a directive of a <Queue> section");
            if (directive)
                return fail(std::string(name) + " is a directive of a <Queue> section alone");
            return fail("unknown directive " + std::string(name));
        }
        Result<Value> read = directive->value.read(value);
        if (!read) return fail(read.reason());
        if (directive->inCurrency && firstPriceLine_ == 0) {
            firstPriceLine_ = lines_.number();
            firstPriceName_ = name;
        }
        bool& seen = (section_ ? seenInSection_ : seenOnServer_)[directive - kDirectives];
        if (directive->counts == Counts::First && seen) return {};
        seen = true;
        if (section_)
            directive->where.queue.put(*section_, std::move(*read));
        else
            directive->where.server.put(config_, std::move(*read));
        return {};
    }

    Status takeSection(std::string_view line) {
        if (line.back() != '>') return fail("a section line ends with >");
        line = base::trimmed(line.substr(1, line.size() - 2));
        if (equalsIgnoringCase(line, "/Queue")) {
            if (!section_) return fail("</Queue> without <Queue>");
            config_.queues.push_back(std::move(*section_));
            section_.reset();
            return {};
        }
        auto [kind, name] = firstWord(line);
        if (!equalsIgnoringCase(kind, "Queue"))
            return fail("unknown section <" + std::string(kind) + ">");
        if (section_) return fail("<Queue> inside <Queue " + section_->name + ">");
        if (name.empty() || name.find_first_of(" \t/#") != std::string_view::npos)
            return fail("<Queue> needs a queue name (no blanks, / or #)");
        for (const QueueSection& queue : config_.queues)
            if (equalsIgnoringCase(queue.name, name))
                return fail("queue " + std::string(name) + " has a section already");
        section_.emplace().name = name;
        sectionLine_ = lines_.number();
        seenInSection_ = {};
        return {};
    }

    base::Lines lines_;
    Config config_;
    std::optional<QueueSection> section_;
    std::size_t sectionLine_ = 0;
    std::size_t firstPriceLine_ = 0;  // the first line of a price; 0: none
    std::string firstPriceName_;      // its directive as written
    // Whether a directive had a line already (by its row), on the server's lines and in the
    // section being read.
    std::array<bool, kDirectiveCount> seenOnServer_{};
    std::array<bool, kDirectiveCount> seenInSection_{};
};

}  // namespace

QueuePolicy Config::policyFor(std::string_view queue) const {
    QueuePolicy policy = defaults;
    for (const QueueSection& section : queues) {
        if (!equalsIgnoringCase(section.name, queue)) continue;
        for (const Directive& directive : kDirectives)
            if (directive.where.overlay) directive.where.overlay(section, policy);
    }
    return policy;
}

std::vector<ConfigDirective> configDirectives() {
    std::vector<ConfigDirective> directives;
    for (const Directive& directive : kDirectives)
        directives.push_back(
            {directive.name, directive.onServerLines(), directive.inQueueSections()});
    return directives;
}

Result<Config> parseConfig(std::string_view text) { return Parser(text).run(); }

const char* policyName(Policy policy) noexcept {
    for (const auto& [known, name] : kPolicies)
        if (known == policy) return name.data();
    return "unknown";
}

const char* onRefusalName(OnRefusal onRefusal) noexcept {
    return onRefusal == OnRefusal::Hold ? "hold" : "cancel";
}

std::optional<Policy> policyByName(std::string_view name) noexcept {
    for (const auto& [policy, known] : kPolicies)
        if (equalsIgnoringCase(known, name)) return policy;
    return std::nullopt;
}

std::string serverRoot() {
    const char* root = std::getenv("CUPS_SERVERROOT");
    return root && *root ? root : "/etc/cups";
}

std::string configurationPath() { return serverRoot() + "/billingcode.conf"; }

Result<Config> loadConfig() {
    const std::string path = configurationPath();
    Result<std::string> text = readTrustedFile(path, kMaxConfigBytes);
    if (!text) {
        if (text.kind() == FailureKind::NotFound) return Config{};
        return text.failure();
    }
    Result<Config> config = parseConfig(*text);
    if (!config) return config.failure().within(path);
    return config;
}

std::vector<std::string> printerNames(std::string_view printersConf) {
    std::vector<std::string> names;
    base::Lines lines(printersConf);
    std::string_view line;
    while (lines.next(&line)) {
        if (line.size() < 2 || line.front() != '<' || line.back() != '>') continue;
        auto [kind, name] = firstWord(base::trimmed(line.substr(1, line.size() - 2)));
        if (!name.empty() &&
            (equalsIgnoringCase(kind, "Printer") || equalsIgnoringCase(kind, "DefaultPrinter")))
            names.emplace_back(name);
    }
    return names;
}

}  // namespace conf
