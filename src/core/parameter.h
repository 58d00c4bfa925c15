// One plug-in parameter: the host's, the editor's and the preset's view of an engine-owned float.
//
// A Parameter points at a float owned by the engine and maps the host's normalised 0..1 value onto
// it through a value curve around a centre c and a half range r:
//   0 linear       c - r + 2r·x
//   1 exponential  c · 2^(2r·(x - 0.5))
//   2 cubic        c + r·(2x - 1)^3
//   3 stepped      c - r + 2r·x rounded half away from zero (whole numbers c - r .. c + r)
// It may carry a list of named options (option k stands for the value k), turns its value into the
// host's short display, the editor's full display and the 32-bit value stored in program chunks,
// and raises the engine's change flag on every write.
//
// The data members are public and in a fixed order so that declarers can set the flags directly
// after construction. The three texts id, name and name template are the members id_, name_ and
// nameTemplate_ (with a trailing underscore), read through the accessors id(), name() and
// nameTemplate().
//
// Threads: the value is a plain float that the audio thread reads as it is. The change flag that
// the engine hands in is atomic: every write of the value stores 1 into it with release order, and
// its consumer clears it with exchange(0). optionsChanged works the same way for the editor.
//
// A null value pointer is tolerated everywhere: writes store nothing (the change flag is still
// raised), readers treat the value as 0, and both displays show "<NULL>".
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// The value curves.
enum ParameterCurve : int32_t {
    CurveLinear = 0,
    CurveExponential = 1,
    CurveCubic = 2,
    CurveStepped = 3,
};

// One entry of a parameter's option list.
struct ParameterOption {
    std::string name;          // option name; may contain '\' to form submenus in the editor
    std::string text;          // display text; equal to name until setOptionTexts replaces it
    uint32_t nameCrc = 0;      // crc32NoCase(name)
    uint32_t shortNameCrc = 0; // hash of an older short name of the option (0: none)
};

// A parameter's option list, read like a constant vector. Equal lists are kept once per process and
// shared: an instance declares well over a hundred parameters whose long lists (the matrix's sources
// and destinations) are the same, and a copy each would cost every instance most of a megabyte.
// Changing a list means assigning a new one (the shared copy is never written).
class ParameterOptionList {
public:
    size_t size() const { return list_ ? list_->size() : 0u; }
    bool empty() const { return size() == 0u; }
    const ParameterOption& operator[](size_t k) const { return (*list_)[k]; }
    // The entries, to be changed and assigned back.
    std::vector<ParameterOption> copy() const;
    // Takes the entries of fresh, sharing the copy of an equal list where one exists. Not for the
    // audio thread (it allocates and locks).
    void assign(std::vector<ParameterOption>&& fresh);

private:
    std::shared_ptr<const std::vector<ParameterOption>> list_;
};

class Parameter {
public:
    // descriptor: "id|long name|name template"; with one '|' the template copies the long name,
    // without '|' all three are the whole descriptor; the id is cut to 8 characters. The float that
    // value points to is snapped once through the curve and becomes defaultValue; dirty (may be null)
    // is raised. unit may be null (empty unit).
    Parameter(int width, int height, const char* descriptor, const char* unit, float* value, int curve,
              float centre, float halfRange, std::atomic<uint8_t>* dirty);
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // The curve and its inverse. toNormalized answers 0..1 (NaN and values at or below the bottom
    // of the range give 0, values at or beyond the top give 1). fromNormalized takes NaN as 0,
    // +infinity as 1 and -infinity as 0; finite inputs go through the formula as they are.
    float fromNormalized(float x) const;
    float toNormalized(float v) const;

    // Host write: x limited to 0..1 (NaN counts as 0), value = fromNormalized(x), change flag raised.
    void setNormalized(float x);
    // value = fromNormalized(toNormalized(v)) (snapped to range and grid), change flag raised.
    void setValue(float v);

    float getNormalized() const;        // toNormalized(value)
    float getDefaultNormalized() const; // toNormalized(defaultValue)
    float getValue() const;             // the float (0 without a value pointer)

    // The host's display, at most 8 characters plus NUL: "%.3f" of the value for curves 0 to 2 and
    // the value rounded half away from zero as a decimal integer for the stepped curve, always in
    // the C locale; empty for any other curve; "<NULL>" without a value pointer.
    void getShortDisplay(char out[9]) const;
    // The editor's full display text: "<NULL>" without a value pointer; for the stepped curve the
    // permuted option texts of a permutation, the selected option's text, or the rounded value as
    // a decimal integer when no option matches; "%.3f" of the value otherwise. C locale always.
    void writeDisplay(std::ostream& out) const;
    // The first 8 characters of id or unit, out[8] set to NUL (shorter texts are NUL-padded).
    void getShortId(char out[9]) const;
    void getUnitText(char out[9]) const;

    // The texts as NUL-terminated strings (valid while the parameter lives).
    const char* id() const { return id_.c_str(); }
    const char* name() const { return name_.c_str(); }
    const char* nameTemplate() const { return nameTemplate_.c_str(); }

    // Replaces the option list by one option per '|'-separated part of list (an empty part between
    // two '|' is an option with an empty name; a trailing '|' adds nothing; an empty or null list
    // leaves no options) and raises optionsChanged.
    void setOptions(const char* list);
    // Part k becomes the display text of option k, for as many options as exist.
    void setOptionTexts(const char* list);
    // The hash of part k becomes the short-name hash of option k, for as many options as exist.
    void setOptionShortNames(const char* list);
    // Answers whether the option list was replaced since the last call, and clears the flag.
    bool takeOptionsChanged();

    int optionCount() const { return static_cast<int>(options.size()); }
    bool hasOptions() const { return !options.empty(); }
    // Name of option k; null when k is out of range.
    const char* optionName(int k) const;
    // Display text of option k (its name when the text is empty); null when k is out of range.
    const char* optionText(int k) const;

    // The value kept in program chunks: the selected option's name hash for a stepped parameter
    // with options that is not a permutation (0 when the value selects no option), the float's bit
    // pattern for every other parameter of curves 0 to 3, 0 for other curve numbers.
    uint32_t getStoredValue() const;
    // Imports a stored value. A global parameter ignores it unless force is set (answer true).
    // Option parameters resolve it by name hash, then short-name hash, then the hash of a name's
    // first character (answer false: a substitute), then the hash of the text after a name's last
    // '\'; an unresolved value restores defaultValue and answers false. Everything else takes the
    // bits as a float through setValue and answers true.
    bool setStoredValue(uint32_t stored, bool force);
    // What setStoredValue(stored, force) does, without doing it: whether it writes, the value it
    // hands to setValue, and its answer. A reader can thus compute a whole program first and then
    // write every parameter once.
    struct StoredValue {
        bool writes;
        float value;
        bool exact;
    };
    StoredValue resolveStoredValue(uint32_t stored, bool force) const;

    // Fields, in this order.
    int32_t width; // control size in pixels; -1, -1: no control
    int32_t height;
    std::atomic<uint8_t> optionsChanged{0}; // raised by setOptions, taken by the editor
    uint8_t stepArrows = 1;                 // 0: no step-by-one zone on the compact menu
    uint8_t darkText = 0;                   // 1: compact menu text drawn dark
    std::string id_;                        // short identifier, at most 8 characters
    uint32_t idCrc = 0;                     // crc32NoCase(id_)
    std::string name_;                      // long name
    std::string nameTemplate_;              // name shown as the description while editing
    std::string unit;                       // unit label shown to the host
    ParameterOptionList options;            // option k stands for the value k
    uint8_t isTabs = 0;                     // 1: shown as a tab bar
    uint8_t isPermutation = 0;              // 1: the value indexes a permutation of the options
    float* value;                           // engine-owned float; never owned here
    int32_t curve;                          // ParameterCurve
    float centre;                           // curve value at normalised 0.5
    float halfRange;                        // curve half range
    std::atomic<uint8_t>* dirty;            // engine-owned change flag, may be null
    uint8_t isGlobal = 0;                   // 1: kept when a preset is loaded
    float defaultValue = 0.0f;              // the snapped value at construction; reset target

private:
    void store(float v);
    void markDirty();
    float current() const { return value ? *value : 0.0f; }
};
