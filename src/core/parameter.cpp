#include "core/parameter.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <ostream>
#include <unordered_map>

#include "core/crc32.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/permutation.h"

namespace {

// Half ranges at or below this count as zero: the inverse curves then skip the division.
constexpr float kTinyRange = 1.0f / 8388608.0f; // 2^-23

// "%.3f" of a float, independent of the C and C++ locales (the decimal point is always '.').
// Answers the number of characters written; buf must hold at least 64 characters.
size_t formatFixed3(char* buf, size_t size, float v) {
    const auto result = std::to_chars(buf, buf + size, static_cast<double>(v), std::chars_format::fixed, 3);
    return result.ec == std::errc() ? static_cast<size_t>(result.ptr - buf) : 0;
}

// "%d" of an integer, independent of the locales.
size_t formatInt(char* buf, size_t size, int32_t k) {
    const auto result = std::to_chars(buf, buf + size, k);
    return result.ec == std::errc() ? static_cast<size_t>(result.ptr - buf) : 0;
}

// Copies the first 8 characters of text into out, NUL-padded, with out[8] = NUL.
void copyShort(char* out, const char* text, size_t length) {
    if (!out) return;
    size_t i = 0;
    for (; i < 8 && i < length && text[i]; ++i) out[i] = text[i];
    for (; i < 9; ++i) out[i] = '\0';
}

// Splits a '|'-separated list into its parts. An empty part between two '|' is kept; an empty
// last part (a trailing '|', or the empty list) is dropped. A null list has no parts.
std::vector<std::string> splitList(const char* list) {
    std::vector<std::string> parts;
    if (!list) return parts;
    const char* start = list;
    for (const char* p = list;; ++p) {
        if (*p == '|' || *p == '\0') {
            parts.emplace_back(start, p);
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    if (parts.back().empty()) parts.pop_back();
    return parts;
}

} // namespace

Parameter::Parameter(int width_, int height_, const char* descriptor, const char* unitText, float* value_,
                     int curve_, float centre_, float halfRange_, std::atomic<uint8_t>* dirty_)
    : width(width_), height(height_), value(value_), curve(curve_), centre(centre_), halfRange(halfRange_),
      dirty(dirty_) {
    // "id|name|template": the template copies the name when missing; without '|' all three are equal.
    const std::string text = descriptor ? descriptor : "";
    const size_t bar1 = text.find('|');
    if (bar1 == std::string::npos) {
        id_ = name_ = nameTemplate_ = text;
    } else {
        id_ = text.substr(0, bar1);
        const size_t bar2 = text.find('|', bar1 + 1);
        if (bar2 == std::string::npos) {
            name_ = nameTemplate_ = text.substr(bar1 + 1);
        } else {
            name_ = text.substr(bar1 + 1, bar2 - bar1 - 1);
            nameTemplate_ = text.substr(bar2 + 1);
        }
    }
    if (id_.size() > 8) id_.resize(8);
    idCrc = crc32NoCase(id_.c_str());
    unit = unitText ? unitText : "";

    // Snap the declarer's initial value to the curve's range and grid; that is the default.
    const float snapped = fromNormalized(toNormalized(current()));
    store(snapped);
    markDirty();
    defaultValue = snapped;
}

// The curves compute with the program's own exp2, log and pow (core/maths.h), not the C runtime's: these
// differ by an ulp between runtimes (and glibc's between processors), and a host's normalised value or a
// loaded preset value must store the same bits, and so sound the same, on every build of the module.
float Parameter::fromNormalized(float x) const {
    if (std::isnan(x))
        x = 0.0f;
    else if (std::isinf(x))
        x = x > 0.0f ? 1.0f : 0.0f;
    const float c = centre;
    const float r = halfRange;
    switch (curve) {
    case CurveLinear: return c - r + 2.0f * r * x;
    case CurveExponential: return c * maths::exp2(2.0f * r * (x - 0.5f));
    case CurveCubic: {
        const float t = 2.0f * x - 1.0f;
        return c + r * (t * t * t);
    }
    case CurveStepped: return static_cast<float>(roundHalfAway(c - r + 2.0f * r * x));
    default: return 0.0f;
    }
}

float Parameter::toNormalized(float v) const {
    const float c = centre;
    const float r = halfRange;
    const bool flat = std::fabs(r) <= kTinyRange;
    float n = 0.0f;
    switch (curve) {
    case CurveLinear: n = flat ? c : (v - (c - r)) / (2.0f * r); break;
    case CurveExponential: {
        float q = v / c;
        if (q < kTinyRange) q = kTinyRange; // NaN stays NaN and ends as 0 below
        const float l = maths::log(q) * 1.442695f;
        n = flat ? l + 0.5f : l / (2.0f * r) + 0.5f;
        break;
    }
    case CurveCubic: {
        const float d = flat ? v - c : (v - c) / r;
        float root = maths::pow(std::fabs(d), 0.33333334f);
        if (d < 0.0f) root = -root;
        n = root * 0.5f + 0.5f;
        break;
    }
    case CurveStepped: {
        const float s = roundHalfUpFloat(v);
        n = flat ? s : (s - (c - r)) / (2.0f * r);
        break;
    }
    default: n = 0.0f; break;
    }
    return limitNormalized(n);
}

void Parameter::setNormalized(float x) {
    store(fromNormalized(limitNormalized(x)));
    markDirty();
}

void Parameter::setValue(float v) {
    store(fromNormalized(toNormalized(v)));
    markDirty();
}

float Parameter::getNormalized() const {
    return toNormalized(current());
}

float Parameter::getDefaultNormalized() const {
    return toNormalized(defaultValue);
}

float Parameter::getValue() const {
    return current();
}

void Parameter::getShortDisplay(char out[9]) const {
    if (!out) return;
    if (!value) {
        copyShort(out, "<NULL>", 6);
        return;
    }
    char buf[64];
    size_t n = 0;
    if (curve >= CurveLinear && curve <= CurveCubic)
        n = formatFixed3(buf, sizeof buf, *value);
    else if (curve == CurveStepped)
        n = formatInt(buf, sizeof buf, roundHalfAway(*value));
    copyShort(out, buf, n);
}

void Parameter::writeDisplay(std::ostream& out) const {
    if (!value) {
        out << "<NULL>";
        return;
    }
    char buf[64];
    if (curve != CurveStepped) {
        out.write(buf, static_cast<std::streamsize>(formatFixed3(buf, sizeof buf, *value)));
        return;
    }
    const int32_t k = roundHalfAway(*value);
    const int count = optionCount();
    if (isPermutation) {
        // Counts the permutation functions refuse are shown in their declared order.
        uint8_t order[kMaxPermutationCount];
        const bool permuted = count <= static_cast<int>(kMaxPermutationCount);
        if (permuted) permutationFromIndex(order, static_cast<unsigned>(count), k);
        for (int i = 0; i < count; ++i) out << options[permuted ? order[i] : i].text;
        return;
    }
    if (k >= 0 && k < count) {
        out << options[k].text;
        return;
    }
    out.write(buf, static_cast<std::streamsize>(formatInt(buf, sizeof buf, k)));
}

void Parameter::getShortId(char out[9]) const {
    copyShort(out, id_.c_str(), id_.size());
}

void Parameter::getUnitText(char out[9]) const {
    copyShort(out, unit.c_str(), unit.size());
}

namespace {

bool sameOptions(const std::vector<ParameterOption>& a, const std::vector<ParameterOption>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].nameCrc != b[k].nameCrc || a[k].shortNameCrc != b[k].shortNameCrc ||
            a[k].name != b[k].name || a[k].text != b[k].text)
            return false;
    }
    return true;
}

size_t hashOptions(const std::vector<ParameterOption>& options) {
    size_t h = options.size();
    for (const ParameterOption& o : options) {
        h = h * 1000003u ^ o.nameCrc;
        h = h * 1000003u ^ o.shortNameCrc;
        h = h * 1000003u ^ std::hash<std::string>()(o.text);
    }
    return h;
}

// The module's shared option lists by content hash. A list lives while a parameter holds it; the
// table keeps only weak references and drops expired ones as it meets them, so a parameter that
// outlives the table (at unload) still lets go of its list. The table goes with the module: a host
// that loads and unloads it leaves nothing behind.
struct SharedOptionLists {
    std::mutex lock;
    std::unordered_multimap<size_t, std::weak_ptr<const std::vector<ParameterOption>>> lists;
};

SharedOptionLists& sharedOptionLists() {
    static SharedOptionLists table;
    return table;
}

} // namespace

std::vector<ParameterOption> ParameterOptionList::copy() const {
    return list_ ? *list_ : std::vector<ParameterOption>();
}

void ParameterOptionList::assign(std::vector<ParameterOption>&& fresh) {
    if (fresh.empty()) {
        list_.reset();
        return;
    }
    const size_t hash = hashOptions(fresh);
    SharedOptionLists& table = sharedOptionLists();
    std::lock_guard<std::mutex> guard(table.lock);
    auto [first, last] = table.lists.equal_range(hash);
    for (auto it = first; it != last;) {
        std::shared_ptr<const std::vector<ParameterOption>> held = it->second.lock();
        if (!held) {
            it = table.lists.erase(it);
            continue;
        }
        if (sameOptions(*held, fresh)) {
            list_ = std::move(held);
            return;
        }
        ++it;
    }
    auto made = std::make_shared<const std::vector<ParameterOption>>(std::move(fresh));
    table.lists.emplace(hash, made);
    list_ = std::move(made);
}

void Parameter::setOptions(const char* list) {
    std::vector<ParameterOption> fresh;
    for (std::string& part : splitList(list)) {
        ParameterOption option;
        option.nameCrc = crc32NoCase(part.c_str());
        option.text = part;
        option.name = std::move(part);
        fresh.push_back(std::move(option));
    }
    options.assign(std::move(fresh));
    optionsChanged.store(1, std::memory_order_release);
}

void Parameter::setOptionTexts(const char* list) {
    const std::vector<std::string> parts = splitList(list);
    std::vector<ParameterOption> changed = options.copy();
    for (size_t k = 0; k < parts.size() && k < changed.size(); ++k) changed[k].text = parts[k];
    options.assign(std::move(changed));
}

void Parameter::setOptionShortNames(const char* list) {
    const std::vector<std::string> parts = splitList(list);
    std::vector<ParameterOption> changed = options.copy();
    for (size_t k = 0; k < parts.size() && k < changed.size(); ++k)
        changed[k].shortNameCrc = crc32NoCase(parts[k].c_str());
    options.assign(std::move(changed));
}

bool Parameter::takeOptionsChanged() {
    return optionsChanged.exchange(0, std::memory_order_acq_rel) != 0;
}

const char* Parameter::optionName(int k) const {
    if (k < 0 || k >= optionCount()) return nullptr;
    return options[k].name.c_str();
}

const char* Parameter::optionText(int k) const {
    if (k < 0 || k >= optionCount()) return nullptr;
    const ParameterOption& option = options[k];
    return option.text.empty() ? option.name.c_str() : option.text.c_str();
}

uint32_t Parameter::getStoredValue() const {
    const float v = current();
    if (curve == CurveStepped && hasOptions() && !isPermutation) {
        const int32_t k = roundHalfAway(v);
        return (k >= 0 && k < optionCount()) ? options[k].nameCrc : 0u;
    }
    if (curve >= CurveLinear && curve <= CurveStepped) return floatToBits(v);
    return 0u;
}

bool Parameter::setStoredValue(uint32_t stored, bool force) {
    const StoredValue resolved = resolveStoredValue(stored, force);
    if (resolved.writes) setValue(resolved.value);
    return resolved.exact;
}

Parameter::StoredValue Parameter::resolveStoredValue(uint32_t stored, bool force) const {
    if (isGlobal && !force) return {false, 0.0f, true};
    if (curve < CurveLinear || curve > CurveStepped) return {false, 0.0f, true};
    if (curve != CurveStepped || !hasOptions() || isPermutation) return {true, bitsToFloat(stored), true};

    const int count = optionCount();
    for (int k = 0; k < count; ++k)
        if (options[k].nameCrc == stored) return {true, static_cast<float>(k), true};
    // A short-name hash of 0 means the option has none: it never matches.
    for (int k = 0; k < count; ++k)
        if (options[k].shortNameCrc != 0 && options[k].shortNameCrc == stored)
            return {true, static_cast<float>(k), true};
    // An older program may have stored only a name's first character: take it as a substitute,
    // but report the value as not resolved exactly.
    for (int k = 0; k < count; ++k) {
        const std::string& name = options[k].name;
        if (!name.empty() && crc32NoCaseRange(name.data(), name.data() + 1) == stored)
            return {true, static_cast<float>(k), false};
    }
    // Names with a folder part match by the text after their last '\'.
    for (int k = 0; k < count; ++k) {
        const std::string& name = options[k].name;
        const size_t slash = name.rfind('\\');
        if (slash != std::string::npos && crc32NoCase(name.c_str() + slash + 1) == stored)
            return {true, static_cast<float>(k), true};
    }
    return {true, defaultValue, false};
}

void Parameter::store(float v) {
    if (value) *value = v;
}

void Parameter::markDirty() {
    if (dirty) dirty->store(1, std::memory_order_release);
}
