/*
 * Tests Parameter, which writes through a pointer to a float it is given, here a local in each
 * test, and can raise an atomic dirty flag. Each test builds one Parameter, drives it through the
 * normalised, plain and stored-value paths, and checks both the float and what the getters report.
 * The curve, centre and range given to the constructor fix how normalised 0..1 maps to values.
 * Option lists turn stepped values into names, texts and CRC-based stored values. The displays are
 * checked against the stream locale and the C locale, and the locale test puts the C locale back
 * to "C" when it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "core/crc32.h"
#include "core/numeric.h"
#include "core/parameter.h"

namespace {

// NaN and the infinities are used to check that every curve and setter pins non-finite input to an
// end of the range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Filling all nine bytes with 'X' first gives the check on out[8] its point: getShortDisplay must
// leave a terminator in the last byte however short the text is.
std::string shortDisplay(const Parameter& p) {
    char out[9];
    std::memset(out, 'X', sizeof out);
    p.getShortDisplay(out);
    EXPECT_EQ(out[8], '\0');
    return out;
}

std::string display(const Parameter& p) {
    std::ostringstream text;
    p.writeDisplay(text);
    return text.str();
}

// A stream locale whose decimal point is ',' (as some hosts' locales have).
struct CommaPunct : std::numpunct<char> {
    // Through this facet a number formatted by the stream would read "1.234,250" for 1234.25, so
    // an expected "1234.250" shows the display does not use the stream's numeric punctuation.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(Parameter, DescriptorSplitsIntoIdNameAndTemplate) {
    struct Case {
        const char* descriptor;
        const char* id;
        const char* name;
        const char* nameTemplate;
    };
    // The id is the text before the first '|', cut to eight characters. With no bar, the whole
    // descriptor is both name and template. Everything after the second bar, bars included,
    // becomes the template, so "A|B|C|D" gives "C|D". With one bar the template repeats the name.
    const Case cases[] = {
        {"ABCDEFGHIJKLMN|Long Name", "ABCDEFGH", "Long Name", "Long Name"},
        {"NoBarsAtAll1234", "NoBarsAt", "NoBarsAtAll1234", "NoBarsAtAll1234"},
        {"O0Type|Oscillator 0 Type|Oscillator 1 Type", "O0Type", "Oscillator 0 Type", "Oscillator 1 Type"},
        {"A|B|C|D", "A", "B", "C|D"},
        {"|x", "", "x", "x"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        float v = 0.0f;
        Parameter p(16, 16, c.descriptor, "gain", &v, CurveLinear, 0.5f, 0.5f, nullptr);
        EXPECT_STREQ(p.id(), c.id) << c.descriptor;
        EXPECT_STREQ(p.name(), c.name) << c.descriptor;
        EXPECT_STREQ(p.nameTemplate(), c.nameTemplate) << c.descriptor;
        // The CRC is taken of the id after it is cut, not of the whole first part.
        EXPECT_EQ(p.idCrc, crc32NoCase(c.id)) << c.descriptor;
    }
    float v = 0.0f;
    // A null descriptor and a null unit must both come out as empty strings.
    Parameter noUnit(-1, -1, nullptr, nullptr, &v, CurveLinear, 0.5f, 0.5f, nullptr);
    EXPECT_STREQ(noUnit.id(), "");
    EXPECT_EQ(noUnit.unit, "");
}

TEST(Parameter, ConstructionSnapsValueSetsDefaultAndFlags) {
    std::atomic<uint8_t> dirty{0};
    float v = 5.0f;
    // With CurveLinear, centre 1 and range 1, the values run from 0 to 2. The 5.0 already in v is
    // pulled down to 2.0 at construction, and the snapped value becomes the default.
    Parameter linear(16, 16, "MasterV|Master Volume", "gain", &v, CurveLinear, 1.0f, 1.0f, &dirty);
    EXPECT_FLOAT_EQ(v, 2.0f);
    EXPECT_FLOAT_EQ(linear.defaultValue, 2.0f);
    // Construction itself raises the dirty flag.
    EXPECT_EQ(dirty.load(), 1);
    EXPECT_EQ(linear.width, 16);
    EXPECT_EQ(linear.stepArrows, 1);
    EXPECT_EQ(linear.darkText, 0);
    EXPECT_EQ(linear.isTabs, 0);
    EXPECT_EQ(linear.isPermutation, 0);
    EXPECT_EQ(linear.isGlobal, 0);
    EXPECT_FALSE(linear.hasOptions());

    float s = 1.4f;
    // Stepped with centre and range 1.5 covers the whole values 0..3, so 1.4 rounds to 1 both in v
    // and in the default.
    Parameter stepped(8, 8, "PRC", "count", &s, CurveStepped, 1.5f, 1.5f, nullptr);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(stepped.defaultValue, 1.0f);

    float n = kNaN;
    // A NaN starting value becomes the bottom of the range, 0 here.
    Parameter fromNaN(8, 8, "N", "", &n, CurveLinear, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(n, 0.0f);
}

TEST(Parameter, CurvesMapBothWays) {
    struct Case {
        int curve;
        float c, r;
        float x;    // normalised input
        float from; // fromNormalized(x)
        float v;    // value input
        float to;   // toNormalized(v)
    };
    // Linear maps x to c + r(2x - 1). Exponential maps x to c·2^(r(2x - 1)): with c 0.5 and r 6
    // that gives 0.5/64 at 0, 0.5 at 0.5 and 32 at 1, and 0.125 = 0.5·2^-2 maps back to 1/3. Cubic
    // maps x to c + r(2x - 1)^3, so 0.75 gives 0.125. Stepped rounds c - r..c + r half up, so 0.49
    // gives 0 and 0.5 gives 1. Inverses outside 0..1 are clamped, and curve 7 answers 0 both ways.
    const Case cases[] = {
        {CurveLinear, 1, 1, 0.0f, 0.0f, 3.0f, 1.0f},
        {CurveLinear, 1, 1, 1.0f, 2.0f, -1.0f, 0.0f},
        {CurveLinear, 1, 1, 0.5f, 1.0f, 0.5f, 0.25f},
        {CurveLinear, 0.3f, 0, 0.9f, 0.3f, 123.0f, 0.3f}, // flat: the inverse answers the centre
        {CurveExponential, 0.5f, 6, 0.0f, 0.5f / 64.0f, 0.125f, 1.0f / 3.0f},
        {CurveExponential, 0.5f, 6, 1.0f, 32.0f, 0.0f, 0.0f},
        {CurveExponential, 0.5f, 6, 0.5f, 0.5f, 1e30f, 1.0f},
        {CurveExponential, 1, 0, 0.25f, 1.0f, 1.0f, 0.5f},
        {CurveCubic, 0, 1, 0.0f, -1.0f, 0.125f, 0.75f},
        {CurveCubic, 0, 1, 0.75f, 0.125f, -8.0f, 0.0f},
        {CurveCubic, 2, 4, 1.0f, 6.0f, -2.0f, 0.0f},
        {CurveStepped, 0.5f, 0.5f, 0.49f, 0.0f, 1.0f, 1.0f},
        {CurveStepped, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
        {CurveStepped, 0.5f, 0.5f, 1.0f, 1.0f, 0.49f, 0.0f},
        {CurveStepped, 1.5f, 1.5f, 0.5f, 2.0f, 2.4f, 2.0f / 3.0f},
        {CurveStepped, 1.5f, 1.5f, 0.1f, 0.0f, -0.5f, 0.0f},
        {CurveStepped, 2519.5f, 2519.5f, 1.0f, 5039.0f, 1e10f, 1.0f},
        {CurveStepped, 0, 0, 0.7f, 0.0f, 0.7f, 1.0f},
        {7, 1, 1, 0.5f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float v = 0.0f;
        Parameter p(-1, -1, "T", "", &v, c.curve, c.c, c.r, nullptr);
        // The tolerance grows with the expected value, so results such as 32 are compared
        // relatively.
        const float tolerance = 1e-5f * std::max(1.0f, std::fabs(c.from));
        EXPECT_NEAR(p.fromNormalized(c.x), c.from, tolerance) << "curve " << c.curve << " x " << c.x;
        EXPECT_NEAR(p.toNormalized(c.v), c.to, 1e-5f) << "curve " << c.curve << " v " << c.v;
    }
}

TEST(Parameter, CurvesRoundTripOverTheRange) {
    const int curves[] = {CurveLinear, CurveExponential, CurveCubic};
    for (int curve : curves) {
        float v = 0.0f;
        Parameter p(-1, -1, "T", "", &v, curve, 2.0f, 1.5f, nullptr);
        // Twenty-one evenly spaced points must survive the trip to a value and back on each
        // continuous curve.
        for (int i = 0; i <= 20; ++i) {
            const float x = static_cast<float>(i) / 20.0f;
            EXPECT_NEAR(p.toNormalized(p.fromNormalized(x)), x, 2e-5f) << "curve " << curve << " x " << x;
        }
    }
    float v = 0.0f;
    // Centre and range 2519.5 span the whole values 0..5039, one for each of the 7! orders. Every
    // index must return exactly, because an index off by one would pick a neighbouring order.
    Parameter order(-1, -1, "FxOrder", "", &v, CurveStepped, 2519.5f, 2519.5f, nullptr);
    for (int k = 0; k <= 5039; ++k)
        ASSERT_EQ(order.fromNormalized(order.toNormalized(static_cast<float>(k))), static_cast<float>(k));
}

// Host writes and loaded values store the same bits on every build of the module: the curves use the
// program's own exp2, log and pow. The inputs are ones where the C runtimes round differently (glibc
// against mingw-w64): an envelope time and the limiter's gain written by a host, and an envelope time
// and a cubic value set as a stored value (through the curve and back).
TEST(Parameter, CurvesGiveTheSameBitsOnEveryBuild) {
    struct Case {
        int curve;
        float c, r;
        bool host;        // setNormalized(input) when set, setValue(input) otherwise
        float input;      // normalised value or value
        float stored;     // the value stored
        float normalized; // getNormalized() afterwards
    };
    const Case cases[] = {
        {CurveExponential, 0.5f, 7, true, 0x1.dfap-5f, 0x1.c3d75p-8f, 0x1.dfap-5f},
        {CurveExponential, 1, 3, true, 0.512996256351471f, 0x1.0e37b2p+0f, 0x1.06a772p-1f},
        {CurveExponential, 0.5f, 7, false, 0x1.a43fe6p-5f, 0x1.a43fe6p-5f, 0x1.0fbbb4p-2f},
        {CurveCubic, 0, 1, false, -0x1.fc2b2p-1f, -0x1.fc2b1ep-1f, 0x1.47c8p-10f},
    };
    for (const Case& c : cases) {
        float v = 0.0f;
        Parameter p(-1, -1, "T", "", &v, c.curve, c.c, c.r, nullptr);
        if (c.host)
            p.setNormalized(c.input);
        else
            p.setValue(c.input);
        // Exact equality is used because the claim is identical bits; a tolerance would hide
        // exactly the differences this test looks for.
        EXPECT_EQ(v, c.stored) << "curve " << c.curve << " input " << c.input;
        EXPECT_EQ(p.getNormalized(), c.normalized) << "curve " << c.curve << " input " << c.input;
    }
}

// NaN and the infinities end in the limits of the normalised range on every curve, whether they
// come in as a normalised value, a plain value or a host write.
TEST(Parameter, NonFiniteInputsEndAtTheLimits) {
    struct Curve {
        int curve;
        float c, r;
    };
    const Curve curves[] = {
        {CurveLinear, 1, 1}, {CurveExponential, 0.5f, 6}, {CurveCubic, 0, 1}, {CurveStepped, 1.5f, 1.5f}};
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.curve);
        float v = 0.0f;
        std::atomic<uint8_t> dirty{0};
        Parameter p(-1, -1, "T", "", &v, c.curve, c.c, c.r, &dirty);
        // Taking both ends from the curve itself lets the same expectations serve every curve.
        const float bottom = p.fromNormalized(0.0f);
        const float top = p.fromNormalized(1.0f);

        EXPECT_EQ(p.toNormalized(kNaN), 0.0f);
        EXPECT_EQ(p.toNormalized(kInf), 1.0f);
        EXPECT_EQ(p.toNormalized(-kInf), 0.0f);

        EXPECT_EQ(p.fromNormalized(kNaN), bottom);
        EXPECT_EQ(p.fromNormalized(kInf), top);
        EXPECT_EQ(p.fromNormalized(-kInf), bottom);

        const float inputs[] = {kNaN, kInf, -kInf, 7.0f, -7.0f};
        // The finite values 7 and -7, outside 0..1, clamp the same way the infinities do.
        const float normalisedResult[] = {bottom, top, bottom, top, bottom};
        for (int i = 0; i < 5; ++i) {
            // Clearing the flag before each write, then reading and clearing it with exchange(0),
            // checks that each host write raises it.
            dirty = 0;
            p.setNormalized(inputs[i]);
            EXPECT_EQ(v, normalisedResult[i]) << "setNormalized " << inputs[i];
            EXPECT_EQ(dirty.exchange(0), 1);
        }
        p.setValue(kNaN);
        EXPECT_EQ(v, bottom);
        p.setValue(kInf);
        EXPECT_EQ(v, top);
        p.setValue(-kInf);
        EXPECT_EQ(v, bottom);
        // The flag is a level, not a count, so three writes still read as 1.
        EXPECT_EQ(dirty.load(), 1);
    }
}

TEST(Parameter, GettersAndSetters) {
    float v = 0.0f;
    std::atomic<uint8_t> dirty{0};
    v = 0.125f;
    Parameter q(-1, -1, "ARPPRD", "", &v, CurveExponential, 0.5f, 6.0f, &dirty);
    // 0.125 lies inside the range 0.5/64..32 and is kept as the default. Since 0.125 = 0.5·2^-2,
    // its normalised position is (1 - 2/6) / 2 = 1/3.
    EXPECT_FLOAT_EQ(q.defaultValue, 0.125f);
    EXPECT_NEAR(q.getDefaultNormalized(), 1.0f / 3.0f, 1e-5f);
    q.setNormalized(1.0f);
    // Normalised 1 gives c·2^r = 0.5·64 = 32.
    EXPECT_FLOAT_EQ(q.getValue(), 32.0f);
    EXPECT_FLOAT_EQ(q.getNormalized(), 1.0f);
    q.setValue(100.0f); // beyond the range: snapped to the top
    EXPECT_FLOAT_EQ(v, 32.0f);
}

TEST(Parameter, ShortTextsAreCutToEightCharacters) {
    float v = 0.0f;
    Parameter p(-1, -1, "LongIdentifier|Name", "octaves!", &v, CurveLinear, 0, 100000, nullptr);
    char out[9];
    std::memset(out, 'X', sizeof out);
    p.getShortId(out);
    EXPECT_STREQ(out, "LongIden");
    // An eight-character unit fills the buffer exactly, while the longer id is cut at eight.
    p.getUnitText(out);
    EXPECT_STREQ(out, "octaves!");
    Parameter shortOne(-1, -1, "PC", "", &v, CurveLinear, 0, 1, nullptr);
    std::memset(out, 'X', sizeof out);
    shortOne.getShortId(out);
    EXPECT_STREQ(out, "PC");
    // out[8] holds '\0' even though "PC" ends after two characters.
    EXPECT_EQ(out[8], '\0');
    shortOne.getUnitText(out);
    EXPECT_STREQ(out, "");
}

TEST(Parameter, ShortDisplay) {
    float v = 0.0f;
    Parameter linear(-1, -1, "L", "", &v, CurveLinear, 0, 100000, nullptr);
    // Writing v directly skips snapping, so the display is shown raw values. Linear values get
    // three decimals and are cut, not rounded, to eight characters.
    v = 12345.678f; // "12345.678" has nine characters
    EXPECT_EQ(shortDisplay(linear), "12345.67");
    v = -1.5f;
    EXPECT_EQ(shortDisplay(linear), "-1.500");
    // 0.0005f is stored as slightly more than 0.0005, so three decimals round it up.
    v = 0.0005f;
    EXPECT_EQ(shortDisplay(linear), "0.001");
    v = 1e20f;
    EXPECT_EQ(shortDisplay(linear), "10000000");

    float s = 0.0f;
    Parameter stepped(-1, -1, "S", "", &s, CurveStepped, 0, 5, nullptr);
    s = -2.5f;
    // Stepped values round half away from zero.
    EXPECT_EQ(shortDisplay(stepped), "-3");
    s = 2.5f;
    EXPECT_EQ(shortDisplay(stepped), "3");
    s = 3e9f; // beyond int32: saturates instead of overflowing
    // 3e9 saturates to 2147483647, and the first eight digits of that are kept.
    EXPECT_EQ(shortDisplay(stepped), "21474836");

    // Curve 9 gives no text; with no value pointer the display reads "<NULL>" instead of reading
    // the value.
    Parameter other(-1, -1, "O", "", &v, 9, 0, 1, nullptr);
    EXPECT_EQ(shortDisplay(other), "");
    Parameter none(-1, -1, "N", "", nullptr, CurveLinear, 0, 1, nullptr);
    EXPECT_EQ(shortDisplay(none), "<NULL>");
}

TEST(Parameter, DisplaysIgnoreTheLocale) {
    float v = 0.25f;
    Parameter p(-1, -1, "L", "", &v, CurveLinear, 0, 10000, nullptr);
    v = 1234.25f;
    std::ostringstream comma;
    // std::locale takes ownership of the facet created with new and frees it when the last locale
    // using it goes away.
    comma.imbue(std::locale(std::locale::classic(), new CommaPunct));
    p.writeDisplay(comma);
    EXPECT_EQ(comma.str(), "1234.250");

    float s = 0.0f;
    Parameter stepped(-1, -1, "S", "", &s, CurveStepped, 0, 5000, nullptr);
    s = -2000.0f;
    std::ostringstream comma2;
    comma2.imbue(std::locale(std::locale::classic(), new CommaPunct));
    stepped.writeDisplay(comma2);
    // Through this facet -2000 would gain a '.' group separator; the display has none.
    EXPECT_EQ(comma2.str(), "-2000");

    // The C library's locale, where a comma locale is installed on this machine.
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    for (const char* name : candidates) {
        // setlocale returns null for a locale that is not installed. The first one that loads is
        // tested and the loop stops; if none loads, these checks are skipped.
        if (!std::setlocale(LC_ALL, name)) continue;
        EXPECT_EQ(display(p), "1234.250") << name;
        EXPECT_EQ(shortDisplay(p), "1234.250") << name;
        break;
    }
    // Restoring "C" keeps the changed C locale out of the tests that run after this one in the
    // same process.
    std::setlocale(LC_ALL, "C");
}

TEST(Parameter, FullDisplay) {
    float v = 0.0f;
    Parameter linear(-1, -1, "L", "", &v, CurveCubic, 0, 10, nullptr);
    v = -0.0625f;
    EXPECT_EQ(display(linear), "-0.062"); // correctly rounded binary value: -0.0625 exactly is a tie to even
    v = 3.0f;
    EXPECT_EQ(display(linear), "3.000");

    float s = 0.0f;
    Parameter mode(-1, -1, "PC", "", &s, CurveStepped, 1.5f, 1.5f, nullptr);
    mode.setOptions("POLY|LEGATO|MONO|ARP");
    // Texts replace names by position; no text is given for index 3, so it still shows "ARP".
    mode.setOptionTexts("Poly||Mono");
    s = 0.0f;
    EXPECT_EQ(display(mode), "Poly");
    s = 1.0f;
    EXPECT_EQ(display(mode), ""); // the text itself, as replaced
    // 3.4 rounds to option 3. 4.5 rounds away from zero to 5, past the four options, so the number
    // itself is shown; -2.5 likewise shows as -3.
    s = 3.4f;
    EXPECT_EQ(display(mode), "ARP");
    s = 4.5f;
    EXPECT_EQ(display(mode), "5");
    s = -2.5f;
    EXPECT_EQ(display(mode), "-3");

    Parameter none(-1, -1, "N", "", nullptr, CurveStepped, 1.5f, 1.5f, nullptr);
    EXPECT_EQ(display(none), "<NULL>");
}

TEST(Parameter, PermutationDisplayFollowsTheIndex) {
    float order = 0.0f;
    Parameter p(255, 16, "FxOrder|Global Fx Order", "", &order, CurveStepped, 2519.5f, 2519.5f, nullptr);
    p.setOptions("ChF|Phs|Dst|Del|Rev|Lim|Eq");
    p.isPermutation = 1;
    // Index 0 is the declared order, with the names joined without a separator.
    EXPECT_EQ(display(p), "ChFPhsDstDelRevLimEq");
    p.setValue(5039.0f);
    // 5039 is the full reverse. Index 1 swaps only the last two names, as lexicographic order
    // does.
    EXPECT_EQ(display(p), "EqLimRevDelDstPhsChF");
    p.setValue(1.0f);
    EXPECT_EQ(display(p), "ChFPhsDstDelRevEqLim");
    order = 99999.0f; // beyond the last index: the last order, nothing read out of bounds
    EXPECT_EQ(display(p), "EqLimRevDelDstPhsChF");
    EXPECT_EQ(p.getStoredValue(), floatToBits(99999.0f)); // a permutation stores its index bits

    // Lists too long to permute are shown in their declared order.
    float big = 3.0f;
    // Thirteen names are more than the permutation helpers accept, so the value 3 does not choose
    // an order.
    Parameter many(-1, -1, "P", "", &big, CurveStepped, 100, 100, nullptr);
    many.setOptions("a|b|c|d|e|f|g|h|i|j|k|l|m");
    many.isPermutation = 1;
    EXPECT_EQ(display(many), "abcdefghijklm");
}

TEST(Parameter, OptionLists) {
    float v = 0.0f;
    Parameter p(-1, -1, "VC", "", &v, CurveStepped, 1, 1, nullptr);
    // Before any list is set, nothing is pending.
    EXPECT_TRUE(p.takeOptionsChanged() == false);

    p.setOptions("SER||PAR2");
    // The empty middle part is kept as an empty name, so later indices do not shift.
    ASSERT_EQ(p.optionCount(), 3);
    EXPECT_STREQ(p.optionName(1), "");
    EXPECT_EQ(p.options[2].nameCrc, crc32NoCase("PAR2"));
    EXPECT_EQ(p.options[2].text, "PAR2");
    // The text starts as the name, and the short-name CRC is 0 when no short names are set.
    EXPECT_EQ(p.options[2].shortNameCrc, 0u);
    EXPECT_TRUE(p.takeOptionsChanged());
    // A change is reported once and then cleared.
    EXPECT_FALSE(p.takeOptionsChanged());

    // A trailing empty part is dropped, yet "|" alone still gives one empty name. An empty or null
    // list gives no options at all.
    p.setOptions("SER|PAR|");
    EXPECT_EQ(p.optionCount(), 2);
    p.setOptions("|");
    EXPECT_EQ(p.optionCount(), 1);
    p.setOptions("");
    EXPECT_FALSE(p.hasOptions());
    p.setOptions(nullptr);
    EXPECT_FALSE(p.hasOptions());
    // Clearing the list still counts as a change.
    EXPECT_TRUE(p.takeOptionsChanged());

    p.setOptions("SER|PAR|PAR2");
    // Texts are matched by position, and the surplus fourth text is ignored.
    p.setOptionTexts("Serial||Dual|Surplus");
    EXPECT_STREQ(p.optionText(0), "Serial");
    EXPECT_STREQ(p.optionText(1), "PAR"); // empty text falls back to the name
    EXPECT_STREQ(p.optionText(2), "Dual");
    p.setOptionTexts("One|");
    EXPECT_STREQ(p.optionText(0), "One");
    EXPECT_STREQ(p.optionText(2), "Dual"); // an empty last part changes nothing
    // Negative or past-the-end indices give null.
    EXPECT_EQ(p.optionName(-1), nullptr);
    EXPECT_EQ(p.optionName(3), nullptr);
    EXPECT_EQ(p.optionText(3), nullptr);

    p.setOptionShortNames("S|P|P2|extra");
    // The CRC ignores case, so "S" equals crc32NoCase("s"). The surplus "extra" has no option to
    // attach to.
    EXPECT_EQ(p.options[0].shortNameCrc, crc32NoCase("s"));
    EXPECT_EQ(p.options[2].shortNameCrc, crc32NoCase("P2"));
}

// Equal lists are held once; changing one parameter's texts or short names gives it a list of its
// own and leaves the others' as they were.
TEST(Parameter, EqualOptionListsAreShared) {
    float a = 0.0f, b = 0.0f;
    Parameter first(-1, -1, "A", "", &a, CurveStepped, 1, 1, nullptr);
    Parameter second(-1, -1, "B", "", &b, CurveStepped, 1, 1, nullptr);
    first.setOptions("SER|PAR|PAR2");
    second.setOptions("SER|PAR|PAR2");
    // Equal lists share one store, seen here as the same address for element 0.
    EXPECT_EQ(&first.options[0], &second.options[0]);

    second.setOptionTexts("Serial");
    // Changing texts gives second its own copy. Once first has the same texts, the two share
    // again.
    EXPECT_NE(&first.options[0], &second.options[0]);
    EXPECT_STREQ(first.optionText(0), "SER");
    EXPECT_STREQ(second.optionText(0), "Serial");
    first.setOptionTexts("Serial");
    EXPECT_EQ(&first.options[0], &second.options[0]);

    first.setOptionShortNames("S");
    EXPECT_EQ(first.options[0].shortNameCrc, crc32NoCase("S"));
    // Short names belong to the list, so first's change does not reach second.
    EXPECT_EQ(second.options[0].shortNameCrc, 0u);
    {
        // A list no parameter holds any more is made afresh, not found stale.
        float c = 0.0f;
        Parameter third(-1, -1, "C", "", &c, CurveStepped, 1, 1, nullptr);
        third.setOptions("X|Y");
    }
    float d = 0.0f;
    Parameter fourth(-1, -1, "D", "", &d, CurveStepped, 1, 1, nullptr);
    // third is destroyed at the end of its block. fourth asks for the same names afterwards and
    // must get a list whose entries can be read.
    fourth.setOptions("X|Y");
    ASSERT_EQ(fourth.optionCount(), 2);
    EXPECT_STREQ(fourth.optionText(1), "Y");
}

TEST(Parameter, StoredValueOfEachKind) {
    float s = 1.0f;
    Parameter options(-1, -1, "VC", "", &s, CurveStepped, 1, 1, nullptr);
    options.setOptions("SER|PAR|PAR2");
    // An option parameter stores the CRC of the selected name, so the value 1 stores
    // crc32NoCase("PAR").
    EXPECT_EQ(options.getStoredValue(), crc32NoCase("PAR"));
    s = 1.5f; // halves away from zero
    EXPECT_EQ(options.getStoredValue(), crc32NoCase("PAR2"));
    s = 5.0f;
    // 5 is past the three options, and -0.6 rounds away from zero to -1; both store 0.
    EXPECT_EQ(options.getStoredValue(), 0u);
    s = -0.6f;
    EXPECT_EQ(options.getStoredValue(), 0u);
    s = kNaN;
    // NaN selects option 0.
    EXPECT_EQ(options.getStoredValue(), crc32NoCase("SER"));

    float v = 0.75f;
    Parameter linear(-1, -1, "L", "", &v, CurveLinear, 1, 1, nullptr);
    // A continuous curve stores the float's bits, and so does a stepped parameter without options.
    EXPECT_EQ(linear.getStoredValue(), floatToBits(0.75f));
    float w = 3.0f;
    Parameter plain(-1, -1, "PRC", "", &w, CurveStepped, 6, 5, nullptr);
    EXPECT_EQ(plain.getStoredValue(), floatToBits(3.0f));
    Parameter other(-1, -1, "O", "", &v, 4, 1, 1, nullptr);
    EXPECT_EQ(other.getStoredValue(), 0u);
}

TEST(Parameter, StoredContinuousValuesGoThroughTheCurve) {
    float v = 0.0f;
    std::atomic<uint8_t> dirty{0};
    Parameter p(-1, -1, "L", "", &v, CurveLinear, 1, 1, &dirty);
    dirty = 0;
    // Stored bits are read back as a float and held to the curve's limits: NaN goes to the bottom
    // 0 and 50 to the top 2. Each write raises the flag.
    EXPECT_TRUE(p.setStoredValue(floatToBits(1.25f), false));
    EXPECT_FLOAT_EQ(v, 1.25f);
    EXPECT_EQ(dirty.exchange(0), 1);
    EXPECT_TRUE(p.setStoredValue(floatToBits(kNaN), false));
    EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(p.setStoredValue(floatToBits(50.0f), false));
    EXPECT_EQ(v, 2.0f);

    Parameter other(-1, -1, "O", "", &v, 5, 1, 1, nullptr);
    v = 0.5f;
    // Curve 5 answers true, even when forced, but leaves v as it was.
    EXPECT_TRUE(other.setStoredValue(floatToBits(1.0f), true));
    EXPECT_EQ(v, 0.5f);
}

TEST(Parameter, StoredOptionResolution) {
    float s = 0.0f;
    std::atomic<uint8_t> dirty{0};
    Parameter p(-1, -1, "MAP", "", &s, CurveStepped, 2, 2, &dirty);
    p.setOptions("Saw|Lead\\Xeno|Xylo|Pads\\Warm|Bell");
    // Short names go by position. The empty first part leaves option 0 without one, "Saw" belongs
    // to option 1 and "Oldname" to option 2.
    p.setOptionShortNames("|Saw|Oldname");
    s = 4.0f;
    // Centre and range 2 span 0..4. The default is option 4, so an unresolved hash visibly lands
    // on "Bell".
    p.defaultValue = 4.0f;
    dirty = 0;

    struct Case {
        uint32_t stored;
        float selected;
        bool answer;
    };
    const Case cases[] = {
        {crc32NoCase("xylo"), 2, true},    // name hash, any case
        {crc32NoCase("Saw"), 0, true},     // a name hash wins over an equal short-name hash
        {crc32NoCase("Oldname"), 2, true}, // short-name hash
        {crc32NoCase("X"), 2, false},      // first character: a substitute, answered false...
        {crc32NoCase("Xeno"), 1, true},    // ...before the text after the last '\'
        {crc32NoCase("warm"), 3, true},    // text after the last '\'
        {crc32NoCase("Pads"), 4, false},   // unresolved: the default
        {0u, 4, false},
    };
    for (const Case& c : cases) {
        // Starting each case from 1 shows whether a hash was applied. Every case raises the flag,
        // resolved or not.
        s = 1.0f;
        EXPECT_EQ(p.setStoredValue(c.stored, false), c.answer) << std::hex << c.stored;
        EXPECT_EQ(s, c.selected) << std::hex << c.stored;
        EXPECT_EQ(dirty.exchange(0), 1) << std::hex << c.stored;
    }

    // A global parameter keeps its value unless forced.
    p.isGlobal = 1;
    s = 1.0f;
    // Unforced, a global parameter answers true but keeps its value and leaves the flag clear.
    // Forced, "Bell" selects option 4.
    EXPECT_TRUE(p.setStoredValue(crc32NoCase("Bell"), false));
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(dirty.load(), 0);
    EXPECT_TRUE(p.setStoredValue(crc32NoCase("Bell"), true));
    EXPECT_EQ(s, 4.0f);
}

TEST(Parameter, WithoutValuePointerNothingCrashes) {
    std::atomic<uint8_t> dirty{0};
    Parameter p(-1, -1, "N", "", nullptr, CurveStepped, 1, 1, &dirty);
    // Construction raises the flag even without a value pointer.
    EXPECT_EQ(dirty.exchange(0), 1);
    p.setOptions("A|B|C");
    EXPECT_EQ(p.getValue(), 0.0f);
    EXPECT_EQ(p.getNormalized(), 0.0f);
    EXPECT_EQ(p.getStoredValue(), crc32NoCase("A")); // read as the value 0
    // Every setter accepts a write with no target, and the flag still reports a change.
    p.setNormalized(1.0f);
    p.setValue(2.0f);
    EXPECT_TRUE(p.setStoredValue(crc32NoCase("B"), false));
    EXPECT_EQ(dirty.exchange(0), 1);
    EXPECT_EQ(display(p), "<NULL>");
    EXPECT_EQ(shortDisplay(p), "<NULL>");
}
