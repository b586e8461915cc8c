// User formulas: a small expression language in the depth variable t and the parameters a0 to
// a9 (operators + - * / ^, parentheses, numbers and 23 functions), compiled once to a stack
// program and evaluated many times during every simulation.
//
// One compiled formula is held at a time in the run-wide formula_state. Calling order:
// free_formula, parse_formula, then any number of eval_formula and sampler calls, and
// free_formula again before the next compile or at the sample's release.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "util/farray.hpp"

namespace vyk {

// Instruction codes of the stack program.
enum FormulaCode : int {
    fcode_push_constant = 1,
    fcode_negate = 2,
    fcode_add = 3,
    fcode_subtract = 4,
    fcode_multiply = 5,
    fcode_divide = 6,
    fcode_power = 7,
    fcode_sin = 8,
    fcode_cos = 9,
    fcode_tan = 10,
    fcode_asin = 11,
    fcode_acos = 12,
    fcode_atan = 13,
    fcode_sinh = 14,
    fcode_cosh = 15,
    fcode_tanh = 16,
    fcode_sind = 17,
    fcode_cosd = 18,
    fcode_tand = 19,
    fcode_log = 20,
    fcode_log10 = 21,
    fcode_nint = 22,
    fcode_anint = 23,
    fcode_aint = 24,
    fcode_exp = 25,
    fcode_sqrt = 26,
    fcode_abs = 27,
    fcode_floor = 28,
    fcode_erf = 29,
    fcode_erfc = 30,
    fcode_variable_base = 30,  // 30 + i pushes variable i (i from 1)
};

// The compiler's and the evaluator's state. Every array has one slot per token of the
// prepared formula text (each token yields at most one instruction, constant or stack slot).
struct FormulaState {
    std::string status = "ok   ";          // "ok   " or "error"
    Array1<std::string> variable_names;    // 10-character names, variable i is name i
    Array1<std::string> token_list;        // tokens of the prepared text (at most 255 characters)
    int token_count = 0;
    Array1<int> code;                      // the compiled instructions
    int code_length = 0;                   // instructions; while compiling the next free slot
    Array1<float> constant_pool;           // numbers in the order of their push instructions
    Array1<float> eval_stack;              // operand stack of the evaluator
    int stack_fill = 0;
    Array1<char> add_op_stack;             // pending "+"/"-" while the right operand compiles
    Array1<char> mul_op_stack;             // pending "*"/"/"
    int add_op_fill = 1;                   // next free entry of each operator stack
    int mul_op_fill = 1;
    std::string current_token;             // token under examination ("" past the end)
    int token_index = 0;
    int next_constant_index = 1;           // next pool slot (compile) or next push (evaluation)
    int leading_variable_count = 0;        // instructions at the start that are variable pushes
    bool variables_only = true;            // every instruction so far is a variable push
    bool past_end = false;                 // an advance was asked for at the last token
};
extern FormulaState formula_state;

// Values used with the formula: formula_values holds t, a0 to a9 in this order (the structure
// reader compiles with the 11 names "t", "a0" .. "a9"; the samplers set t); formula_max is set
// by max_user_function.
struct FormulaValues {
    std::array<float, 11> formula_values{};
    float formula_max = 0.0f;
};
extern FormulaValues formula_values_state;

// Compiles text (changed in place: lower case, "**" made "^", blanks removed) with the given
// variable names into formula_state; copies the state's status ("ok   " or "error") to status.
void parse_formula(std::string& text, std::span<const std::string> names, std::string& status);
// Compiles the first length characters of text without the text preparation: with names
// copied first (alt_a) or with the names already held (alt_b). The status stays in the state.
void parse_formula_alt_a(const std::string& text, std::span<const std::string> names, int length);
void parse_formula_alt_b(const std::string& text, int length);

// Value of the held formula, value i for variable i (values must hold at least one value per
// variable name). A formula whose compile failed evaluates to 0.
float eval_formula(std::span<const float> values);

// True when the held formula reads variable i (from 1, in the order of the names it was
// compiled with): its code pushes the variable's value.
bool formula_uses_variable(int i);

// Releases every array of formula_state and resets it (status "ok   ").
void free_formula();

// Removes every blank (code 32) from text, closing the gaps and filling the end with blanks.
void remove_blanks(std::string& text);

// The first two numbers of a formula text that only blanks or tabs part, with a comma among
// them or not ("0.5" and "0" of "0.5 0 1 1" or of "0.5, 0, 1, 1"), and the text that parts
// them; all empty when there are none. The compile squeezes the blanks out, which would make
// the two one number ("0.501 1"): a reader refuses such a formula instead.
struct NumberGap {
    std::string_view first, second;
    std::string_view between;
};
// The words a message gives the text between the two numbers of a gap: "a blank", "a tab",
// "blanks and tabs", "a comma and a blank" ...
std::string number_gap_separator(std::string_view between);
NumberGap formula_number_gap(std::string_view text);

// Largest value of the formula, clamped to [0, 1], over the depths 0 .. maxthick in steps of
// about xdminx/10; sets formula_max (1e20 when every clamped value is 0).
void max_user_function(float maxthick, float xdminx);
// Relative variation of the formula (clamped to [0, 1]) over a sub-layer that starts at depth
// x0 and is sublayer_width thick, sampled at 10 to 100 points depending on param_min (the
// structure's minimum layer thickness); divided by formula_max.
float formula_variation(float x0, float sublayer_width, float param_min);

// The error-function approximation the formula language uses (codes 29 and 30).
float erf_approx(float x);

// The descent levels of the compiler (they work on formula_state).
void compile_formula_expr();
void compile_formula_function();
void compile_formula_operand();
void compile_formula_atom();

}  // namespace vyk
