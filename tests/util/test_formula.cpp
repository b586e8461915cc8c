/*
 * Checks the formulas a user writes for a layer: the text is prepared in place, compiled to
 * postfix code with a pool of constants, and evaluated in single precision on an array of variable
 * values. On top of that come the two samplers, one for the largest value over the depth range and
 * one for the variation over a sub-layer, which is divided by that largest value. The compiled
 * formula and the sampling results are global state, so there is one formula at a time: a compile
 * replaces the one before, and an evaluation uses the latest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "util/formula.hpp"

namespace vyk {
namespace {

// The order matters: a name's place in this list fixes both its code (t is 31, a0 is 32, a1 is 33)
// and its slot in the array of values given to eval_formula.
const std::vector<std::string> kNames = {"t", "a0", "a1", "a2", "a3", "a4",
                                         "a5", "a6", "a7", "a8", "a9"};

// Clears the global formula state before and after each test, so that no compiled formula or
// formula_max passes from one test to the next. The helpers compile a text against kNames and
// evaluate the formula compiled last.
class Formula : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        free_formula();
        formula_values_state = FormulaValues{};
    }
    // Compiles text (as the structure reader does: release first, 275 characters).
    static std::string compile(const std::string& text) {
        free_formula();
        std::string t = text;
        t.resize(275, ' ');
        // Five blanks are neither "ok   " nor "error", so a status that the compile left unset
        // fails the comparisons.
        std::string status = "     ";
        parse_formula(t, kNames, status);
        return status;
    }
    // The code array counts from 1 and only its first code_length entries belong to the formula;
    // after a failed compile of length 0 the result is empty.
    static std::vector<int> code() {
        std::vector<int> c;
        for (int k = 1; k <= formula_state.code_length; ++k) c.push_back(formula_state.code(k));
        return c;
    }
    // Evaluates the formula compiled last. The array needs a slot for each of the eleven names of
    // kNames, in their order; a2 to a9 are 0 here.
    static float eval_at(float t, float a0 = 0.0f, float a1 = 0.0f) {
        float v[11] = {t, a0, a1, 0, 0, 0, 0, 0, 0, 0, 0};
        return eval_formula(v);
    }
    // A text that does not compile is reported but still evaluated, which gives 0.
    static float value_of(const std::string& text, float t = 0.0f) {
        EXPECT_EQ(compile(text), "ok   ") << text;
        return eval_at(t);
    }
};

TEST_F(Formula, RemoveBlanksClosesGapsAndKeepsLength) {
    std::string s = "  a b\tc  d ";
    // Only blanks go: the tab stays as a character, and the end is filled with blanks up to the
    // old length of 11.
    remove_blanks(s);
    EXPECT_EQ(s, "ab\tcd      ");
    EXPECT_EQ(s.size(), 11u);
}

// Two numbers that only blanks part would be squeezed into one: their texts, for the reader
// that refuses such a formula.
TEST_F(Formula, NumbersPartedByABlank) {
    struct Case {
        const char* text;
        const char* first;
        const char* second;  // both empty: no such numbers
    };
    // An exponent with its sign belongs to its number, even one cut short as in "1e 5". The digit
    // of a name ("a1 2") is no number, and a parenthesis between two numbers ends the search for a
    // gap.
    const Case cases[] = {
        {"0.5 0 1 1", "0.5", "0"},
        {"a0*t+1 .5", "1", ".5"},
        {"2\t3", "2", "3"},
        {"0.5, 0, 1, 1", "0.5", "0"},
        {"0.5 ,0", "0.5", "0"},
        {"1.5e-3 2", "1.5e-3", "2"},
        {"1e 5", "1e", "5"},
        {"2*t + 3", "", ""},
        {" 2 * SIN( T ) ** 2", "", ""},
        {"a1 2", "", ""},
        {"1.5e-3*t", "", ""},
        {"(1) 2", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NumberGap gap = formula_number_gap(c.text);
        EXPECT_EQ(std::string(gap.first), c.first);
        EXPECT_EQ(std::string(gap.second), c.second);
    }
    // What parts the two numbers, as the refusal names it.
    const std::pair<const char*, const char*> separators[] = {
        {"0.5 0", "a blank"}, {"0.5\t0", "a tab"}, {"0.5 \t 0", "blanks and tabs"},
        {"0.5, 0", "a comma and a blank"}, {"0.5 ,\t0", "a comma and blanks and tabs"}};
    for (const auto& [text, words] : separators) {
        SCOPED_TRACE(text);
        EXPECT_EQ(number_gap_separator(formula_number_gap(text).between), words);
    }
}

TEST_F(Formula, PreparesTextInPlace) {
    std::string t = " 2 * SIN( T ) ** 2";
    t.resize(275, ' ');
    std::string status;
    parse_formula(t, kNames, status);
    EXPECT_EQ(status, "ok   ");
    // The caller's text itself is changed: blanks removed, letters made lower case and ** turned
    // into ^, within the same 275 characters.
    EXPECT_EQ(t.substr(0, 13), "2*sin(t)^2   ");
    EXPECT_EQ(t.size(), 275u);
}

TEST_F(Formula, CompiledCodeOfDocumentedExamples) {
    struct Case {
        const char* text;
        std::vector<int> code;
        std::vector<float> constants;
        int leading;
    };
    // The code is postfix: 1 takes the next constant of the pool, 2 changes the sign, 3, 4, 5 and
    // 7 are +, -, * and ^, 8 is sin, and 31 onwards are the variables. So 2*sin(t)-a0 becomes 2,
    // t, sin, *, a0, -. The last number counts the variables that open the code before anything
    // else: two in t*a0+a1, none where a constant comes first.
    const Case cases[] = {
        {"2*sin(t)-a0", {1, 31, 8, 5, 32, 4}, {2.0f}, 0},
        {"T**2", {31, 1, 7}, {2.0f}, 1},
        {"- t ^ 2", {31, 1, 7, 2}, {2.0f}, 1},
        {"t*-2", {31, 1, 2, 5}, {2.0f}, 1},
        {"-t+a0", {31, 2, 32, 3}, {}, 1},
        {"t*a0+a1", {31, 32, 5, 33, 3}, {}, 2},
        {"2.5e-1+1d1", {1, 1, 3}, {0.25f, 10.0f}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(compile(c.text), "ok   ") << c.text;
        EXPECT_EQ(code(), c.code) << c.text;
        EXPECT_EQ(formula_state.leading_variable_count, c.leading) << c.text;
        for (std::size_t k = 0; k < c.constants.size(); ++k)
            EXPECT_EQ(formula_state.constant_pool(static_cast<long>(k) + 1), c.constants[k]) << c.text;
    }
}

TEST_F(Formula, PrecedenceAndAssociativity) {
    struct Case {
        const char* text;
        float t;
        float expected;
    };
    // Equal operators group from the left: 8/2/2 is 2, not 8, and 2-3-4 is -5, not 3. A leading
    // sign binds weaker than ^, so -t^2 at t = 3 is -9. A sign may follow * but not ^, hence the
    // parentheses in 2^(-1). The d in 3d-1 is a Fortran exponent, so 3d-1*10 is 0.3*10.
    const Case cases[] = {
        {"8/2/2", 0, 2.0f},
        {"2-3-4", 0, -5.0f},
        {"2+3*4", 0, 14.0f},
        {"(2+3)*4", 0, 20.0f},
        {"2*3^2", 0, 18.0f},
        {"-t^2", 3, -9.0f},
        {"-2^2", 0, -4.0f},
        {"t*-2", 3, -6.0f},
        {"2^(-1)", 0, 0.5f},
        {"2^3*2", 0, 16.0f},
        {"+t-1", 5, 4.0f},
        {"1-2*3+4/2", 0, -3.0f},
        {"t*(t*(t*t))", 2, 16.0f},
        {"t-(t-(t-(t-1)))", 7, 1.0f},
        {"sqrt(t)^2", 9, 9.0f},
        {"2^sqrt(t)", 9, 8.0f},
        {".5*4", 0, 2.0f},
        {"1e2+2.", 0, 102.0f},
        {"3d-1*10", 0, 3.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(value_of(c.text, c.t), c.expected) << c.text;
}

TEST_F(Formula, VariablesTakeTheirValues) {
    ASSERT_EQ(compile("-t+a0"), "ok   ");
    EXPECT_FLOAT_EQ(eval_at(2.0f, 5.0f), 3.0f);
    ASSERT_EQ(compile("a9*t+a1"), "ok   ");
    // a9 is the last name and so takes the last slot: 4*2 + 1 = 9.
    float v[11] = {2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4};
    EXPECT_FLOAT_EQ(eval_formula(v), 9.0f);
}

TEST_F(Formula, EveryFunctionAgainstTheLibrary) {
    struct Case {
        const char* name;
        float x;
        double expected;
    };
    const double d2r = 3.14159265358979 / 180.0;
    // The names ending in d take their argument in degrees.
    const Case cases[] = {
        {"sin", 0.7f, std::sin(0.7)},      {"cos", 0.7f, std::cos(0.7)},
        {"tan", 0.7f, std::tan(0.7)},      {"asin", 0.3f, std::asin(0.3)},
        {"acos", 0.3f, std::acos(0.3)},    {"atan", 2.0f, std::atan(2.0)},
        {"sinh", 1.5f, std::sinh(1.5)},    {"cosh", 1.5f, std::cosh(1.5)},
        {"tanh", 0.5f, std::tanh(0.5)},    {"sind", 30.0f, 0.5},
        {"cosd", 60.0f, 0.5},              {"tand", 45.0f, 1.0},
        {"sind", 123.0f, std::sin(123 * d2r)}, {"cosd", 200.0f, std::cos(200 * d2r)},
        {"tand", -20.0f, std::tan(-20 * d2r)}, {"log", 3.0f, std::log(3.0)},
        {"log10", 200.0f, std::log10(200.0)}, {"exp", 1.25f, std::exp(1.25)},
        {"sqrt", 2.0f, std::sqrt(2.0)},    {"abs", -3.5f, 3.5},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(compile(std::string(c.name) + "(t)"), "ok   ") << c.name;
        const float got = eval_at(c.x);
        // The tolerance is absolute for results up to 1 and relative above; 2e-7 is little more
        // than one single-precision step at 1 (1.2e-7).
        EXPECT_NEAR(got, c.expected, 2e-7 * std::max(1.0, std::fabs(c.expected))) << c.name;
    }
    EXPECT_FLOAT_EQ(value_of("sin(0)"), 0.0f);
    EXPECT_FLOAT_EQ(value_of("tand(45)"), 1.0f);
}

TEST_F(Formula, RoundingFunctions) {
    struct Case {
        const char* text;
        float expected;
    };
    // Halves round away from zero in nint and anint, aint cuts towards zero and floor goes down:
    // -2.5 gives -3 with nint and floor, while aint makes -2 even of -2.7.
    const Case cases[] = {
        {"nint(2.5)", 3.0f},   {"anint(2.5)", 3.0f},   {"nint(-2.5)", -3.0f},
        {"anint(-2.5)", -3.0f}, {"nint(2.49)", 2.0f},  {"aint(-2.7)", -2.0f},
        {"aint(2.7)", 2.0f},   {"floor(-2.5)", -3.0f}, {"floor(2.5)", 2.0f},
        {"floor(-3)", -3.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(value_of(c.text), c.expected) << c.text;
    // A value beyond the integer range converts as the processor does; anint keeps it.
    EXPECT_EQ(value_of("nint(1e10)"), -2147483648.0f);
    EXPECT_EQ(value_of("anint(1e10)"), 1e10f);
}

TEST_F(Formula, ErrorFunctionApproximation) {
    // The true erf(3) is 0.999978, so an exact 1 (and an exact 0 for erfc) shows that the
    // approximation is cut off at its limit there.
    EXPECT_EQ(value_of("erf(3)"), 1.0f);
    EXPECT_EQ(value_of("erfc(3)"), 0.0f);
    EXPECT_NEAR(value_of("erf(0)"), 0.0f, 3e-5);
    // The approximation is good to about 2.5e-5 everywhere.
    for (float x = -2.4f; x <= 2.4f; x += 0.2f) {
        // The two functions are compiled in turn within the loop because only one formula exists
        // at a time.
        ASSERT_EQ(compile("erf(t)"), "ok   ");
        EXPECT_NEAR(eval_at(x), std::erf(double(x)), 3e-5) << x;
        ASSERT_EQ(compile("erfc(t)"), "ok   ");
        EXPECT_NEAR(eval_at(x), std::erfc(double(x)), 3e-5) << x;
    }
    EXPECT_FLOAT_EQ(erf_approx(-1.0f), -erf_approx(1.0f));
}

// A value outside a function's domain does not stop the run: NaN or infinity comes back to the
// caller, and the samplers below have their own rule for NaN.
TEST_F(Formula, EvaluationFollowsFloatingPointRules) {
    EXPECT_TRUE(std::isnan(value_of("sqrt(t)", -1.0f)));
    EXPECT_TRUE(std::isnan(value_of("log(t)", -1.0f)));
    EXPECT_TRUE(std::isinf(value_of("1/t", 0.0f)));
}

TEST_F(Formula, ErrorsAreReportedInTheStatus) {
    const char* bad[] = {
        "sin(t",   // unbalanced
        "t)",      // unbalanced
        "(t)(t)",  // "(" right behind ")"
        "2^-1",    // sign as an exponent
        "--t",     // operator where an operand is expected
        "(t*)",
        "sin+1",   // function name followed by an operator
        "x",       // unknown name
        "2t",
        "sin2",
        "a10",
        "t#2",
        "1.2.3",
        "1e",
        "t+",      // ends after an operator
        "t+sin",
        "-",
        "",        // empty
        "t^2^3",   // tokens left after the expression
        "2(t)",
        "1e50",    // beyond single precision
    };
    // The caller has to look at the status: a refused formula evaluates to 0, which a valid one
    // may do as well.
    for (const char* text : bad) EXPECT_EQ(compile(text), "error") << "'" << text << "'";
    // A failed compile evaluates to 0 and stays within its arrays.
    ASSERT_EQ(compile("sin(t"), "error");
    EXPECT_EQ(formula_state.code_length, 0);
    EXPECT_EQ(eval_at(1.0f), 0.0f);
    ASSERT_EQ(compile("t+"), "error");
    EXPECT_EQ(eval_at(1.0f), 0.0f);
}

// The text is made lower case before names are looked up, the names are not: "X" in the list is
// never found, while "x" matches the text "X+1".
TEST_F(Formula, UpperCaseNamesCannotMatch) {
    free_formula();
    std::string t = "X+1";
    t.resize(275, ' ');
    std::string status;
    const std::vector<std::string> names = {"X"};
    parse_formula(t, names, status);
    EXPECT_EQ(status, "error");
    free_formula();
    // parse_formula rewrites its text, so the text is set anew before the second compile.
    t = "X+1";
    t.resize(275, ' ');
    const std::vector<std::string> lower = {"x"};
    parse_formula(t, lower, status);
    EXPECT_EQ(status, "ok   ");
    float v[1] = {2.0f};
    EXPECT_FLOAT_EQ(eval_formula(v), 3.0f);
}

TEST_F(Formula, FunctionNamesComeBeforeVariables) {
    free_formula();
    std::string t = "exp(1)";
    t.resize(275, ' ');
    std::string status;
    const std::vector<std::string> names = {"exp"};
    parse_formula(t, names, status);
    EXPECT_EQ(status, "ok   ");
    float v[1] = {100.0f};
    // The variable named exp holds 100, yet exp(1) gives 2.718: the function wins.
    EXPECT_FLOAT_EQ(eval_formula(v), std::exp(1.0f));
}

TEST_F(Formula, ReleaseResetsTheState) {
    ASSERT_EQ(compile("sin(t"), "error");
    free_formula();
    EXPECT_EQ(formula_state.status, "ok   ");
    EXPECT_FALSE(formula_state.code.allocated());
    EXPECT_FALSE(formula_state.token_list.allocated());
    EXPECT_FALSE(formula_state.variable_names.allocated());
    EXPECT_TRUE(formula_state.variables_only);
    EXPECT_EQ(formula_state.leading_variable_count, 0);
    EXPECT_EQ(formula_state.next_constant_index, 1);
    // A compile after a failed one (even without a release) starts afresh.
    std::string t = "t+1";
    t.resize(275, ' ');
    std::string status;
    parse_formula(t, kNames, status);
    EXPECT_EQ(status, "ok   ");
    t = "t*2";
    t.resize(275, ' ');
    // No release stands between these two compiles, so t*2 must fully replace t+1. At t = 3 the
    // old code would give 4 and the old constant 3, where 6 is right.
    parse_formula(t, kNames, status);
    EXPECT_EQ(status, "ok   ");
    EXPECT_EQ(formula_state.leading_variable_count, 1);
    EXPECT_FLOAT_EQ(eval_at(3.0f), 6.0f);
}

TEST_F(Formula, CompileWithoutTextPreparation) {
    free_formula();
    // The number is the length to compile: 4 characters are "t*a0", and "+junk" is never looked
    // at. The verdict is read from formula_state.
    parse_formula_alt_a("t*a0+junk", kNames, 4);
    EXPECT_EQ(formula_state.status, "ok   ");
    EXPECT_FLOAT_EQ(eval_at(2.0f, 3.0f), 6.0f);
    // This form is given no names and finds t and a0 through those stored by the compile before
    // it, so it has to come after one that had a list.
    parse_formula_alt_b("t+a0", 4);
    EXPECT_EQ(formula_state.status, "ok   ");
    EXPECT_FLOAT_EQ(eval_at(2.0f, 3.0f), 5.0f);
    parse_formula_alt_b("T+a0", 4);  // no case folding here
    EXPECT_EQ(formula_state.status, "error");
}

// The samplers hold each value within 0..1 and keep the largest in formula_max. A largest value of
// 0 is stored as 1e20, so that a later division by it gives about 0 instead of failing.
TEST_F(Formula, MaxUserFunctionSamplesTheDepthRange) {
    // t/1000 clamped to 1: reaches 1 inside 0..20000.
    ASSERT_EQ(compile("t/1000"), "ok   ");
    max_user_function(20000.0f, 50.0f);
    EXPECT_EQ(formula_values_state.formula_max, 1.0f);
    // 0.5*exp(-t/100): largest at t = 0.
    ASSERT_EQ(compile("0.5*exp(-t/100)"), "ok   ");
    max_user_function(20000.0f, 100.0f);
    EXPECT_FLOAT_EQ(formula_values_state.formula_max, 0.5f);
    // t/40000 on a grid of 1 + 20000/(100/10) = 2001 points with step 20000/2001: the last
    // point is 2000*20000/2001.
    ASSERT_EQ(compile("t/40000"), "ok   ");
    max_user_function(20000.0f, 100.0f);
    const float dt = 20000.0f / 2001.0f;
    // The grid starts at 0 and stops one step short of the full depth: the last point is 19990, so
    // the maximum is 0.49975 and not 0.5.
    EXPECT_FLOAT_EQ(formula_values_state.formula_max, 2000.0f * dt / 40000.0f);
    // Negative everywhere: clamped to 0, so the maximum becomes 1e20.
    ASSERT_EQ(compile("-1-t"), "ok   ");
    max_user_function(20000.0f, 100.0f);
    EXPECT_EQ(formula_values_state.formula_max, 1e20f);
    // NaN counts as 1.
    ASSERT_EQ(compile("sqrt(-1-t)*0.1"), "ok   ");
    // The factor 0.1 makes no difference: NaN times 0.1 is still NaN, and the rule applies to the
    // formula's final value.
    max_user_function(20000.0f, 100.0f);
    EXPECT_EQ(formula_values_state.formula_max, 1.0f);
    // Over the run's settings: 1 + 5000/(200/10) = 251 points up to 250*5000/251.
    ASSERT_EQ(compile("t/40000"), "ok   ");
    // The fixture does not reset fit_settings, so the test puts both values back itself for the
    // tests after it.
    const float mt = fit_settings.maxthick, xd = fit_settings.xdminx;
    fit_settings.maxthick = 5000.0f;
    fit_settings.xdminx = 200.0f;
    max_user_function();
    EXPECT_FLOAT_EQ(formula_values_state.formula_max, 250.0f * (5000.0f / 251.0f) / 40000.0f);
    fit_settings.maxthick = mt;
    fit_settings.xdminx = xd;
    // Nothing evaluated (n below 1).
    ASSERT_EQ(compile("t"), "ok   ");
    // A negative depth gives 1 - 20000/10 = -1999 points, so the maximum stays 0 and becomes 1e20.
    max_user_function(-20000.0f, 100.0f);
    EXPECT_EQ(formula_values_state.formula_max, 1e20f);
}

TEST_F(Formula, FormulaVariationOverOneSublayer) {
    ASSERT_EQ(compile("t/100"), "ok   ");
    // Set by hand in place of a max_user_function call; the variation is divided by it.
    formula_values_state.formula_max = 0.5f;
    // W = 50, param_min = 1: n = 50 points at x0 + (k - 1/2) h, h = 50/51.
    const float h = 50.0f / 51.0f;
    float t = 10.0f + h / 2.0f;
    const float first = t / 100.0f;
    // The depth is summed step by step in single precision, since a single product could round
    // differently.
    for (int k = 2; k <= 50; ++k) t += h;
    const float last = t / 100.0f;
    // From t = 10.49 to 58.53 the formula rises by 0.4804, and divided by 0.5 that is 0.961.
    EXPECT_FLOAT_EQ(formula_variation(10.0f, 50.0f, 1.0f), (last - first) / 0.5f);
    // Slot 0 is t, and after the call it still holds the last depth evaluated. The checks below
    // read the number of points from it.
    EXPECT_FLOAT_EQ(formula_values_state.formula_values[0], t);

    // A sub-layer thinner than ten minimum thicknesses still gets 10 points: h = W/11.
    const float h10 = 2.0f / 11.0f;
    float t10 = h10 / 2.0f;
    for (int k = 2; k <= 10; ++k) t10 += h10;
    // W/param_min would be 2 points; with 10 the last depth is 9.5 * 2/11 = 1.727.
    formula_variation(0.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(formula_values_state.formula_values[0], t10);
    // At most 100 points.
    const float h100 = 1000.0f / 101.0f;
    float t100 = h100 / 2.0f;
    for (int k = 2; k <= 100; ++k) t100 += h100;
    // 1000 points are cut to 100, so the last depth is 99.5 * 1000/101 = 985.1.
    formula_variation(0.0f, 1000.0f, 1.0f);
    EXPECT_FLOAT_EQ(formula_values_state.formula_values[0], t100);
    // A minimum thickness of 0 gives no usable quotient; the count is then the upper limit of 100.
    formula_variation(0.0f, 1000.0f, 0.0f);  // no minimum thickness
    EXPECT_FLOAT_EQ(formula_values_state.formula_values[0], t100);

    // All-zero formula: formula_max 1e20 and a variation near 0.
    ASSERT_EQ(compile("0*t"), "ok   ");
    max_user_function(20000.0f, 100.0f);
    EXPECT_EQ(formula_variation(0.0f, 50.0f, 1.0f), 0.0f);
    // NaN counts as 1: a formula NaN on part of the sub-layer varies by 1 (times 1/formula_max).
    ASSERT_EQ(compile("sqrt(5-t)*0"), "ok   ");
    // Replaces the 1e20 left by the call above, which would press the variation down to nearly 0.
    formula_values_state.formula_max = 1.0f;
    // Up to t = 5 the formula is 0, beyond it the root is NaN and counts as 1: (1 - 0)/1 = 1.
    EXPECT_EQ(formula_variation(0.0f, 10.0f, 1.0f), 1.0f);
}

}  // namespace
}  // namespace vyk
