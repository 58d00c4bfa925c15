#include "parameter_lookup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace brume_host {

namespace {

// The grid on which displays are first read: wide enough that every step of a parameter with up to a
// thousand steps shows at one point at least.
constexpr int kGridIntervals = 1024;
// Bisection stops once the bracket's ends are neighbouring floats, or after this many halvings.
constexpr int kMaxHalvings = 48;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A whole text read as a finite number (surrounding blanks allowed); decimals receives the number of
// digits after the decimal point as written.
bool parseNumber(const std::string& raw, double* value, int* decimals = nullptr) {
    const std::string text = trimmed(raw);
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *value = v;
    if (decimals) {
        *decimals = 0;
        const size_t point = text.find('.');
        if (point != std::string::npos)
            while (point + 1 + *decimals < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[point + 1 + *decimals])))
                ++*decimals;
    }
    return true;
}

float gridPoint(int k) {
    return static_cast<float>(k) / kGridIntervals;
}

std::string displayAt(PluginHost& host, int32_t index, float x) {
    host.setParameter(index, x);
    return host.parameterDisplay(index);
}

// The float halfway between lo and hi, or lo or hi themselves once they are neighbours.
float between(float lo, float hi) {
    return static_cast<float>(lo + (static_cast<double>(hi) - lo) * 0.5);
}

// With holds(lo) false and holds(hi) true: the lowest float in (lo, hi] found to hold.
template <typename Predicate> float firstHolding(float lo, float hi, Predicate holds) {
    for (int i = 0; i < kMaxHalvings; ++i) {
        const float mid = between(lo, hi);
        if (mid <= lo || mid >= hi) break;
        (holds(mid) ? hi : lo) = mid;
    }
    return hi;
}

// ---- Tolvar Brume program chunks -------------------------------------------------------------------

uint32_t readBigEndian(const uint8_t* at) {
    return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
           (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
}

// What a program chunk names: parameter ID hashes, one stored value each (the hash of the selected
// option's name for option parameters) and the option names of its dictionary section.
struct BrumeChunk {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> values;
    std::vector<std::string> dictionary;

    // The stored value of the parameter with this ID, expected at position index; false when the
    // chunk does not list it.
    bool valueOf(const std::string& id, int32_t index, uint32_t* value) const {
        const uint32_t hash = brumeNameHash(id);
        size_t at = static_cast<size_t>(index);
        if (index < 0 || at >= ids.size() || ids[at] != hash)
            at = static_cast<size_t>(std::find(ids.begin(), ids.end(), hash) - ids.begin());
        if (at >= values.size()) return false;
        *value = values[at];
        return true;
    }
};

// Reads the chunk layouts that name parameters by hash: header (vendor, product, version, kind), the
// hashes up to a 0 word, the program name (24 bytes in version "20080723", 64 in later ones), one
// value per hash, then sections (tag, NUL, big-endian length, data). False for any other bytes.
bool readBrumeChunk(const std::vector<uint8_t>& bytes, BrumeChunk* out) {
    constexpr size_t kHeader = 48;
    if (bytes.size() <= kHeader || std::memcmp(bytes.data(), "Quorvandelis####", 16) != 0 ||
        std::memcmp(bytes.data() + 16, "Brume###", 8) != 0)
        return false;
    const std::string version(reinterpret_cast<const char*>(bytes.data()) + 24, 8);
    if (version == "########" || version == "20071202") return false; // IDs as texts: never written now
    const size_t nameSize = version == "20080723" ? 24 : 64;
    BrumeChunk chunk;
    size_t at = kHeader;
    for (;; at += 4) {
        if (at + 4 > bytes.size()) return false;
        const uint32_t hash = readBigEndian(bytes.data() + at);
        if (hash == 0) break;
        chunk.ids.push_back(hash);
    }
    at += 4 + nameSize;
    if (at > bytes.size() || (bytes.size() - at) / 4 < chunk.ids.size()) return false;
    for (size_t i = 0; i < chunk.ids.size(); ++i, at += 4)
        chunk.values.push_back(readBigEndian(bytes.data() + at));
    while (at < bytes.size()) {
        const auto tagEnd = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), 0);
        const size_t lengthAt = static_cast<size_t>(tagEnd - bytes.begin()) + 1;
        if (tagEnd == bytes.end() || lengthAt + 4 > bytes.size()) break;
        const std::string tag(bytes.begin() + static_cast<std::ptrdiff_t>(at), tagEnd);
        const uint32_t length = readBigEndian(bytes.data() + lengthAt);
        const size_t dataAt = lengthAt + 4;
        if (length > bytes.size() - dataAt) break;
        if (tag == "CRC-Dictionary") {
            std::string name;
            for (size_t i = dataAt; i < dataAt + length; ++i) {
                if (bytes[i] != 0) {
                    name += static_cast<char>(bytes[i]);
                } else if (!name.empty()) {
                    chunk.dictionary.push_back(name);
                    name.clear();
                }
            }
        }
        at = dataAt + length;
    }
    *out = std::move(chunk);
    return true;
}

bool currentBrumeChunk(PluginHost& host, BrumeChunk* chunk) {
    if (!host.hasFlag(effFlagsProgramChunks)) return false;
    return readBrumeChunk(host.getChunk(), chunk);
}

// ---- The searches ----------------------------------------------------------------------------------

// The middle of the span of normalised values whose display equals text, found from the grid's
// displays; false when no grid point shows it. Exact texts are preferred to texts differing in case.
bool findDisplayText(PluginHost& host, int32_t index, const std::vector<std::string>& grid,
                     const std::string& text, float* normalized) {
    for (const bool exact : {true, false}) {
        auto shows = [&](const std::string& display) {
            return exact ? display == text : equalNoCase(display, text);
        };
        const auto found = std::find_if(grid.begin(), grid.end(), shows);
        if (found == grid.end()) continue;
        const int first = static_cast<int>(found - grid.begin());
        int last = first;
        while (last < kGridIntervals && shows(grid[static_cast<size_t>(last) + 1])) ++last;
        auto holdsAt = [&](float x) { return shows(displayAt(host, index, x)); };
        const float low = first == 0 ? 0.0f : firstHolding(gridPoint(first - 1), gridPoint(first), holdsAt);
        const float high = last == kGridIntervals ? 1.0f
                                                  : firstHolding(gridPoint(last), gridPoint(last + 1),
                                                                 [&](float x) { return !holdsAt(x); });
        // high is the first value past the span; its lower neighbour is fine as the span's end.
        const float middle = between(low, high);
        *normalized = holdsAt(middle) ? middle : gridPoint(first);
        return true;
    }
    return false;
}

// A Tolvar Brume option name: each step the grid shows is tried, and the chunk's stored value for the
// parameter is compared with the name's hash.
bool findOptionName(PluginHost& host, int32_t index, const std::vector<std::string>& grid,
                    const std::string& text, float* normalized) {
    const std::string id = host.parameterName(index);
    const uint32_t wanted = brumeNameHash(text);
    if (wanted == 0) return false;
    for (int first = 0; first <= kGridIntervals;) {
        int last = first;
        while (last < kGridIntervals &&
               grid[static_cast<size_t>(last) + 1] == grid[static_cast<size_t>(first)])
            ++last;
        const float x = gridPoint((first + last) / 2);
        host.setParameter(index, x);
        BrumeChunk chunk;
        if (!currentBrumeChunk(host, &chunk)) return false;
        uint32_t stored = 0;
        if (!chunk.valueOf(id, index, &stored)) return false;
        if (stored == wanted) {
            *normalized = x;
            return true;
        }
        first = last + 1;
    }
    return false;
}

// A display value: bisection over the normalised range, the display read as a number. The span of
// normalised values showing the number closest to the target is found, and its middle taken; the
// number must equal the target to one unit of its last displayed digit (a display may round or cut),
// or to a millionth of the range (a float's precision).
bool findDisplayNumber(PluginHost& host, int32_t index, double target, const std::string& text,
                       float* normalized, std::string* error) {
    const std::string bottomText = displayAt(host, index, 0.0f), topText = displayAt(host, index, 1.0f);
    double bottom = 0.0, top = 0.0;
    if (!parseNumber(bottomText, &bottom) || !parseNumber(topText, &top)) {
        *error = "its display ('" + bottomText + "' .. '" + topText + "') is not a number";
        return false;
    }
    // A value that an end of the range shows exactly is that end: "1" on a display that shows
    // "1.000" at the top, and also just below it, means the top itself.
    if (top == target) {
        *normalized = 1.0f;
        return true;
    }
    if (bottom == target) {
        *normalized = 0.0f;
        return true;
    }
    // Read with the sign that makes the display grow with the normalised value.
    const double sign = top >= bottom ? 1.0 : -1.0;
    bool readable = true;
    auto shown = [&](float x, int* decimals = nullptr) {
        double v = 0.0;
        if (!parseNumber(displayAt(host, index, x), &v, decimals)) readable = false;
        return sign * v;
    };
    // [low, high): the values whose display is t; low == high when none shows it exactly.
    auto span = [&](double t, float* low, float* high) {
        *low = sign * bottom >= t ? 0.0f
               : sign * top < t   ? 1.0f
                                  : firstHolding(0.0f, 1.0f, [&](float x) { return shown(x) >= t; });
        *high = sign * bottom > t ? 0.0f
                : sign * top <= t ? 1.0f
                                  : firstHolding(0.0f, 1.0f, [&](float x) { return shown(x) > t; });
    };
    const double t = sign * target;
    float low = 0.0f, high = 0.0f;
    span(t, &low, &high);
    if (!(low < high)) {
        // No value shows the target itself: the closer of the two values around the crossing.
        const float below = std::nextafter(low, 0.0f);
        const double at = shown(low), under = shown(below);
        span(std::fabs(under - t) < std::fabs(at - t) ? under : at, &low, &high);
    }
    const float middle = low < high ? between(low, high) : low;
    int decimals = 0;
    const double result = shown(middle, &decimals);
    // One unit of the display's last digit, or what a float's precision allows over the whole range.
    const double tolerance = std::max(std::pow(10.0, -decimals) * (1.0 + 1e-9),
                                      1e-6 * std::max(std::fabs(bottom), std::fabs(top)));
    if (readable && std::fabs(result - t) <= tolerance) {
        *normalized = middle;
        return true;
    }
    const std::string range = "'" + bottomText + "' .. '" + topText + "'";
    if (!readable)
        *error = "its display is not always a number";
    else if (t < std::min(sign * bottom, sign * top) || t > std::max(sign * bottom, sign * top))
        *error = text + " is outside its range " + range;
    else
        *error = "no value shows " + text + "; the nearest shows '" + displayAt(host, index, middle) +
                 "' (the display may jump or not be monotone)";
    return false;
}

} // namespace

uint32_t brumeNameHash(const std::string& text) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (const char c : text) crc = table[(crc ^ static_cast<uint8_t>(lower(c))) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::vector<ParameterInfo> listParameters(PluginHost& host) {
    std::vector<ParameterInfo> list;
    const int32_t count = std::max(0, host.numParams());
    list.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        list.push_back({i, host.parameterName(i), host.parameterDisplay(i), host.parameterLabel(i), {}});
    BrumeChunk chunk;
    if (!currentBrumeChunk(host, &chunk)) return list;
    for (ParameterInfo& p : list) {
        uint32_t stored = 0;
        if (!chunk.valueOf(p.id, p.index, &stored) || stored == 0) continue;
        for (const std::string& name : chunk.dictionary) {
            if (brumeNameHash(name) == stored) {
                p.optionName = name;
                break;
            }
        }
    }
    return list;
}

int32_t findParameter(PluginHost& host, const std::string& id, std::string* error) {
    const int32_t count = std::max(0, host.numParams());
    int32_t caseMatch = -1;
    int caseMatches = 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = host.parameterName(i);
        if (name == id) return i;
        if (equalNoCase(name, id)) {
            caseMatch = i;
            ++caseMatches;
        }
    }
    if (caseMatches == 1) return caseMatch;
    if (error)
        *error = caseMatches > 1
                     ? "the parameter ID '" + id + "' is ambiguous (it differs from several in case)"
                     : "the plug-in has no parameter with the ID '" + id + "'";
    return -1;
}

bool resolveParameterValue(PluginHost& host, int32_t index, const std::string& text, float* normalized,
                           std::string* error) {
    if (index < 0 || index >= host.numParams()) {
        if (error) *error = "no parameter with index " + std::to_string(index);
        return false;
    }
    std::string why;
    const std::string id = host.parameterName(index);
    auto fail = [&](const std::string& reason) {
        if (error) *error = "no value of parameter " + id + " matches '" + text + "': " + reason;
        return false;
    };
    const std::string value = trimmed(text);
    if (value.empty()) return fail("the value is empty");

    double number = 0.0;
    if (value.size() > 1 && (value.back() == 'n' || value.back() == 'N') &&
        parseNumber(value.substr(0, value.size() - 1), &number)) {
        if (number < 0.0 || number > 1.0) return fail("a normalised value lies in 0..1");
        *normalized = static_cast<float>(number);
        return true;
    }

    // The searches write the parameter; it gets its value back whatever they find.
    const float before = host.getParameter(index);
    const bool isNumber = parseNumber(value, &number);
    bool found = isNumber && findDisplayNumber(host, index, number, value, normalized, &why);
    std::vector<std::string> grid;
    if (!found) {
        grid.reserve(kGridIntervals + 1);
        for (int k = 0; k <= kGridIntervals; ++k) grid.push_back(displayAt(host, index, gridPoint(k)));
        found = findDisplayText(host, index, grid, value, normalized) ||
                findOptionName(host, index, grid, value, normalized);
    }
    host.setParameter(index, before);
    if (found) return true;
    if (!isNumber) {
        // The displays the grid showed, listed when they are few, else their range.
        std::vector<std::string> shown;
        for (int k = 0; k <= kGridIntervals && shown.size() <= 16; ++k)
            if (k == 0 || grid[static_cast<size_t>(k)] != grid[static_cast<size_t>(k) - 1])
                shown.push_back("'" + grid[static_cast<size_t>(k)] + "'");
        std::string displays;
        if (shown.size() <= 16) {
            for (const std::string& d : shown) displays += (displays.empty() ? "" : ", ") + d;
        } else {
            displays = "'" + grid.front() + "' .. '" + grid.back() + "'";
        }
        why = "it is not a number, and neither a display text (" + displays + ") nor an option name";
    }
    return fail(why);
}

bool setParameterByText(PluginHost& host, const std::string& id, const std::string& text,
                        std::string* error) {
    const int32_t index = findParameter(host, id, error);
    if (index < 0) return false;
    float normalized = 0.0f;
    if (!resolveParameterValue(host, index, text, &normalized, error)) return false;
    host.setParameter(index, normalized);
    return true;
}

} // namespace brume_host
