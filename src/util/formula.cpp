/*
 * Turns a formula given as text into a small stack program and runs it for given variable values.
 * The text is cut into tokens, a recursive descent over them emits postfix instructions, and
 * eval_formula carries these out on a float stack. Both halves share the one formula_state, so a
 * new compile replaces the held program, and compiling has to come before evaluating. The last two
 * functions sample the compiled formula over its first variable; formula_variation divides by the
 * maximum that max_user_function stores, so that one runs first.
 */
#include "util/formula.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "util/ftext.hpp"

namespace vyk {

FormulaState formula_state;
FormulaValues formula_values_state;

namespace {

// A longer token is stored cut to this length, but the scan still steps over the whole of it.
constexpr std::size_t token_max_length = 255;
constexpr std::size_t name_length = 10;
constexpr std::string_view operator_chars = "+-*/^()";

struct FunctionName {
    const char* name;
    int code;
};
// Names are compared with the whole token, so "sin" cannot match the start of "sinh" and the order
// of the entries does not matter. The names are in lower case, as parse_formula makes the text.
constexpr FunctionName function_names[] = {
    {"sin", fcode_sin},     {"cos", fcode_cos},     {"tan", fcode_tan},     {"asin", fcode_asin},
    {"acos", fcode_acos},   {"atan", fcode_atan},   {"sinh", fcode_sinh},   {"cosh", fcode_cosh},
    {"tanh", fcode_tanh},   {"sind", fcode_sind},   {"cosd", fcode_cosd},   {"tand", fcode_tand},
    {"log", fcode_log},     {"log10", fcode_log10}, {"nint", fcode_nint},   {"anint", fcode_anint},
    {"aint", fcode_aint},   {"exp", fcode_exp},     {"sqrt", fcode_sqrt},   {"abs", fcode_abs},
    {"floor", fcode_floor}, {"erf", fcode_erf},     {"erfc", fcode_erfc},
};

bool is_operator_char(char ch) { return operator_chars.find(ch) != std::string_view::npos; }
bool is_letter(char ch) { return ch >= 'a' && ch <= 'z'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// An error sticks: the descent carries on after it, and the status goes back to "ok   " only with
// the next compile_tokens or free_formula. The padding blanks belong to the value, since the tests
// compare it whole.
void set_error() { formula_state.status = "error"; }

// Steps to the next token; at the last one it stays there, marks the end passed and gives false.
bool step_token() {
    // The index stays on the last token, so past_end is what tells "last token used up" from "last
    // token still to be read". compile_tokens relies on this to find leftover tokens.
    FormulaState& s = formula_state;
    if (s.token_index < s.token_count) {
        ++s.token_index;
        s.current_token = s.token_list(s.token_index);
        return true;
    }
    s.past_end = true;
    return false;
}

// Advances to the next token. Past the last token the compile fails and the current token
// becomes empty, which no descent level takes for an operator, so every loop ends.
void advance() {
    if (step_token()) return;
    formula_state.current_token.clear();
    set_error();
}

// The advance after a variable, a number or a closing ")": at the last token it stays there.
void advance_after_operand() { step_token(); }

// During the compile code_length is the next free slot, counted from 1, not the number of
// instructions. Pushes of variables before the first other instruction are counted apart, so that
// eval_formula can do them as one block: "a*b" becomes push a, push b, multiply, with a leading
// count of 2.
void emit(int instruction) {
    FormulaState& s = formula_state;
    if (s.code_length > s.code.ubound(1)) {  // cannot happen for a well-formed token list
        set_error();
        return;
    }
    s.code(s.code_length) = instruction;
    ++s.code_length;
    if (instruction > fcode_variable_base) {
        if (s.variables_only) ++s.leading_variable_count;
    } else {
        s.variables_only = false;
    }
}

// Free-format reading of a real: optional sign, digits with an optional decimal point (at
// least one digit), an optional exponent of "e" or "d", optional sign and digits.
bool read_real(const std::string& token, float& value) {
    // Works on a copy, because strtof knows no "d" exponent: "1.5d-3" is rewritten to "1.5e-3"
    // before the conversion.
    std::string t = token;
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && is_digit(t[i])) { ++i; ++digits; }
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && is_digit(t[i])) { ++i; ++digits; }
    }
    // A lone "." ends here, and so does a name that matched no variable, since it starts with a
    // letter.
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'd')) {
        t[i] = 'e';
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && is_digit(t[i])) { ++i; ++exp_digits; }
        if (exp_digits == 0) return false;
    }
    // Characters left over make the token no number, as in "1.2.3".
    if (i != n) return false;
    errno = 0;
    const float v = std::strtof(t.c_str(), nullptr);
    if (std::isinf(v)) return false;  // beyond the single-precision range
    value = v;
    return true;
}

// Splits text(0 .. last) into tokens; with store false only counts them.
int scan_tokens(std::string_view text, bool store) {
    // Run twice over the same text: first to count, so that token_list can be sized, then to
    // store. Any character that starts neither a name nor a number, a blank included, becomes a
    // token of its own.
    FormulaState& s = formula_state;
    int count = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t j = i;  // last character of the token
        const char c0 = text[i];
        if (is_letter(c0)) {
            while (j + 1 < n && !is_operator_char(text[j + 1]) && text[j + 1] != ' ') ++j;
        } else if (is_digit(c0) || c0 == '.') {
            while (j + 1 < n) {
                const char next = text[j + 1];
                const char cur = text[j];
                const bool plain = !is_operator_char(next) && next != ' ';
                // Lets the sign of an exponent stay in the number: "2*1e-3" gives "2", "*",
                // "1e-3", because the character before "-" is "e". In "2-1" the "-" ends the
                // number.
                const bool exponent = next == 'e' || next == 'd' || cur == 'e' || cur == 'd';
                if (!plain && !exponent) break;
                ++j;
            }
        }
        ++count;
        if (store) {
            std::string_view tok = text.substr(i, j - i + 1);
            if (tok.size() > token_max_length) tok = tok.substr(0, token_max_length);
            s.token_list(count) = std::string(tok);
        }
        // Uses the full token length, not the stored one, so the tail of a cut token is not
        // scanned again.
        i = j + 1;
    }
    return count;
}

void copy_names(std::span<const std::string> names) {
    FormulaState& s = formula_state;
    // With no names this still leaves an allocated array of extent 0, which eval_formula reads as
    // "no variables needed".
    s.variable_names.allocate("variable_names", static_cast<long>(names.size()));
    for (std::size_t k = 0; k < names.size(); ++k)
        s.variable_names(static_cast<long>(k) + 1) = fixed(names[k], name_length);
}

// A compiled program is run only when it is well formed: no operation finds too few
// operands and exactly one value is left.
bool program_is_well_formed() {
    // Replays the program with a depth counter in place of values. For "a+2*b" the depth goes 1,
    // 2, 3 with the pushes, 2 after the multiply and 1 after the add, so it passes. eval_formula
    // does no stack or index checks in its loop and depends on this one.
    const FormulaState& s = formula_state;
    if (s.code_length < 1) return false;
    int depth = 0;
    int constants = 0;
    const int nvars = static_cast<int>(s.variable_names.size());
    for (int k = 1; k <= s.code_length; ++k) {
        const int op = s.code(k);
        if (op == fcode_push_constant) {
            ++depth;
            ++constants;
        } else if (op > fcode_variable_base) {
            // A variable number beyond the name list would read past the values in eval_formula.
            if (op - fcode_variable_base > nvars) return false;
            ++depth;
        } else if (op >= fcode_add && op <= fcode_power) {
            if (depth < 2) return false;
            --depth;
        } else {
            // The remaining instructions replace the top of the stack, so they need one operand
            // and leave the depth as it is.
            if (depth < 1) return false;
        }
    }
    // Constant pushes carry no index, so their number must equal the number of constants in the
    // pool.
    return depth == 1 && constants == s.next_constant_index - 1;
}

// Steps 4 to 7 of the compile: tokens, parenthesis balance, arrays, descent.
void compile_tokens(std::string_view text) {
    FormulaState& s = formula_state;
    s.status = "ok   ";
    s.leading_variable_count = 0;
    s.variables_only = true;
    s.past_end = false;
    s.stack_fill = 0;

    const std::size_t last = len_trim(text);
    const std::string_view body = text.substr(0, last);
    const int ntok = scan_tokens(body, false);
    s.token_list.allocate("token_list", ntok);
    s.token_count = ntok;
    scan_tokens(body, true);

    // The refusal below returns with this zero length, so no instructions of the previous formula
    // remain in use.
    s.code_length = 0;
    s.next_constant_index = 1;
    int opens = 0, closes = 0;
    // Only the totals are compared here; a wrong order such as ")(" passes and is caught in the
    // descent.
    for (int k = 1; k <= ntok; ++k) {
        if (s.token_list(k) == "(") ++opens;
        if (s.token_list(k) == ")") ++closes;
    }
    if (ntok == 0 || opens != closes) {
        // Nothing is compiled; the held program is empty.
        s.code.allocate("code", ntok);
        s.constant_pool.allocate("constant_pool", ntok);
        s.eval_stack.allocate("eval_stack", ntok);
        s.add_op_stack.allocate("add_op_stack", ntok > 2 ? ntok : 2);
        s.mul_op_stack.allocate("mul_op_stack", ntok > 2 ? ntok : 2);
        s.current_token.clear();
        s.token_index = 0;
        set_error();
        return;
    }

    s.token_index = 1;
    s.add_op_fill = 1;
    s.mul_op_fill = 1;
    s.code_length = 1;
    s.next_constant_index = 1;
    s.current_token = s.token_list(1);
    // One slot per token is enough for code, constants and stack: a name, number, function or
    // operator emits at most one instruction, and parentheses emit none.
    s.code.allocate("code", ntok);
    s.constant_pool.allocate("constant_pool", ntok);
    s.eval_stack.allocate("eval_stack", ntok);
    // The pending operators of nested parentheses can be as many as the tokens.
    s.add_op_stack.allocate("add_op_stack", ntok > 2 ? ntok : 2);
    s.mul_op_stack.allocate("mul_op_stack", ntok > 2 ? ntok : 2);

    compile_formula_expr();
    // Turns the next free slot into the number of instructions: "t^2" emits three and leaves
    // code_length at 4, which becomes 3.
    s.code_length -= 1;

    // Tokens after the end of the top-level expression ("t^2^3", "2(t)") would be silently
    // dropped; such a formula is refused.
    if (!s.past_end) set_error();
    if (s.status == "ok   " && !program_is_well_formed()) set_error();
}

// Term: signed factors joined by "*" and "/".
void compile_term();
// Signed factor: "-" power (negated), "+" power, or a power.
void compile_signed_factor();
// Power: primary, optionally "^" and a second primary.
void compile_power();

// Both sides are primaries without a sign, so "2^-3" is refused and has to be written "2^(-3)".
void compile_power() {
    compile_formula_function();
    if (formula_state.current_token == "^") {
        advance();
        compile_formula_function();
        emit(fcode_power);
    }
}

// The sign is applied after the power, so "-t^2" means -(t^2). Each operand of "*" and "/" comes
// through here, which makes "2*-3" valid, while a doubled sign as in "--t" is refused.
void compile_signed_factor() {
    FormulaState& s = formula_state;
    if (s.current_token == "-") {
        advance();
        compile_power();
        emit(fcode_negate);
    } else if (s.current_token == "+") {
        advance();
        compile_power();
    } else {
        compile_power();
    }
}

// One level of binary operators: operands joined left to right by op_a or op_b, each operator
// emitted (code_a or code_b) after its right operand. The pending operator waits on the level's
// own stack, since the right operand may hold a bracketed expression of the same level.
void compile_operator_chain(void (*compile_operand)(), Array1<char>& op_stack, int& op_fill,
                            const char* op_a, int code_a, const char* op_b, int code_b) {
    FormulaState& s = formula_state;
    compile_operand();
    while (s.current_token == op_a || s.current_token == op_b) {
        // The fill index stays raised while the right operand is compiled, so a nested bracket
        // uses the slots above. In "8/(4/2)" the outer "/" waits in slot 1 and the inner one in
        // slot 2.
        op_stack(op_fill) = s.current_token[0];
        ++op_fill;
        advance();
        compile_operand();
        --op_fill;
        // Emitting inside the loop makes the operators group from the left: "a-b-c" becomes a, b,
        // subtract, c, subtract.
        emit(op_stack(op_fill) == op_a[0] ? code_a : code_b);
    }
}

void compile_term() {
    FormulaState& s = formula_state;
    compile_operator_chain(compile_signed_factor, s.mul_op_stack, s.mul_op_fill, "*",
                           fcode_multiply, "/", fcode_divide);
}

inline int to_int32(float r) {
    // Out of range and NaN give the processor's "integer indefinite", as the conversion
    // instruction does.
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT_MIN;
    return static_cast<int>(r);
}

// NaN counts as 1, negative values as 0, and anything above 1, infinity included, as 1.
float clamp01(float v) {
    if (std::isnan(v)) return 1.0f;
    float r = v < 1.0f ? v : 1.0f;
    return r > 0.0f ? r : 0.0f;
}

}  // namespace

void remove_blanks(std::string& text) {
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (char ch : text)
        if (ch != ' ') out.push_back(ch);
    // The text keeps its length, with the blanks moved to the end: "a + b" becomes "a+b" and two
    // blanks.
    out.resize(n, ' ');
    text = std::move(out);
}

// Finds the first two numbers with a blank or tab between them and returns both and the text
// between, or empty views if there are none. It has to see the text before remove_blanks, which
// would join "1 2" into "12". The results are views into text and last only as long as its
// storage.
NumberGap formula_number_gap(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto number_start = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    // The end of the token at i: up to an operator or a blank; a sign right after the "e" or
    // "d" of a number's exponent stays in it ("1.5e-3").
    auto token_end = [&](std::size_t i) {
        const bool number = number_start(text[i]);
        std::size_t j = i + 1;
        while (j < text.size() && !blank(text[j]) && !(number && text[j] == ',')) {
            const bool exponent_sign = number && (text[j] == '+' || text[j] == '-') &&
                                       (text[j - 1] == 'e' || text[j - 1] == 'd');
            if (is_operator_char(text[j]) && !exponent_sign) break;
            ++j;
        }
        return j;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (blank(text[i]) || is_operator_char(text[i])) {
            ++i;
            continue;
        }
        const std::size_t end = token_end(i);
        if (number_start(text[i])) {
            // Blanks and tabs after the number, with one comma among them or not.
            std::size_t k = end;
            bool spaced = false;
            bool comma = false;
            for (; k < text.size(); ++k) {
                if (blank(text[k])) spaced = true;
                else if (text[k] == ',' && !comma) comma = true;
                else break;
            }
            // A comma alone is not enough: "2, 3" is reported with ", " between, "2,3" is not. In
            // "2 + 3" the scan stops at the "+", which starts no number.
            if (spaced && k < text.size() && number_start(text[k]))
                return {text.substr(i, end - i), text.substr(k, token_end(k) - k), text.substr(end, k - end)};
        }
        i = end;
    }
    return {};
}

// Puts the separator into words, so ", " gives "a comma and a blank". Text with no comma, tab or
// blank gives an empty string.
std::string number_gap_separator(std::string_view between) {
    const bool comma = between.find(',') != std::string_view::npos;
    const bool tab = between.find('\t') != std::string_view::npos;
    const bool blank = between.find(' ') != std::string_view::npos;
    const std::string space = tab && blank ? "blanks and tabs" : tab ? "a tab" : blank ? "a blank" : "";
    if (!comma) return space;
    return space.empty() ? "a comma" : "a comma and " + space;
}

// The lowest precedence level, used for the whole formula and again inside each pair of
// parentheses. Its operands are complete terms, so "a+b*c" becomes a, b, c, multiply, add.
void compile_formula_expr() {
    FormulaState& s = formula_state;
    compile_operator_chain(compile_term, s.add_op_stack, s.add_op_fill, "+", fcode_add, "-",
                           fcode_subtract);
}

// A function takes just the operand after it, so "sin(x)^2" squares the sine. Function names are
// tried before variables, so a variable with such a name cannot be reached.
void compile_formula_function() {
    FormulaState& s = formula_state;
    for (const FunctionName& f : function_names) {
        if (s.current_token == f.name) {
            advance();
            compile_formula_operand();
            emit(f.code);
            return;
        }
    }
    compile_formula_operand();
}

void compile_formula_operand() {
    FormulaState& s = formula_state;
    if (s.current_token == "(") {
        advance();
        compile_formula_expr();
        if (s.current_token != ")") {
            set_error();
            return;
        }
        advance_after_operand();
        // There is no implied multiplication: "(a)(b)" is refused here.
        if (!s.past_end && s.current_token == "(") set_error();
        return;
    }
    compile_formula_atom();
}

void compile_formula_atom() {
    FormulaState& s = formula_state;
    // This is a reference to the current token, so it changes with the next step; the steps below
    // therefore come after its last use.
    const std::string& tok = s.current_token;
    if (tok.empty() || (tok.size() == 1 && is_operator_char(tok[0]))) {
        set_error();
        return;
    }
    const long nvars = s.variable_names.allocated() ? s.variable_names.extent(1) : 0;
    // The first match wins if a name occurs twice. The instruction holds the variable's position
    // counted from 1.
    for (long i = 1; i <= nvars; ++i) {
        if (text_eq(tok, s.variable_names(i))) {
            emit(fcode_variable_base + static_cast<int>(i));
            advance_after_operand();
            return;
        }
    }
    float value = 0.0f;
    if (!read_real(tok, value)) {
        set_error();
        return;
    }
    if (s.next_constant_index <= s.constant_pool.ubound(1)) {
        // Constants are stored in the order of their push instructions, which is how eval_formula
        // finds them without an index.
        s.constant_pool(s.next_constant_index) = value;
        ++s.next_constant_index;
        emit(fcode_push_constant);
    } else {
        set_error();
    }
    advance_after_operand();
}

// Changes the caller's text as well: "T ** 2" comes back as "t^2" followed by blanks, at its old
// length.
void parse_formula(std::string& text, std::span<const std::string> names, std::string& status) {
    // 1. Lower case up to the last non-blank character, every "**" made "^".
    const std::size_t last = len_trim(text);
    for (std::size_t i = 0; i < last; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    for (std::size_t pos = text.find("**"); pos != std::string::npos && pos < last;
         pos = text.find("**")) {
        text.replace(pos, 2, "^");
        // Makes up for the character lost with "**", so the length stays the same.
        text.push_back(' ');
    }
    // 2. Left-justified, blanks removed.
    remove_blanks(text);
    // 3. Variable names.
    copy_names(names);
    // 4 to 7.
    compile_tokens(text);
    // 8.
    status = formula_state.status;
}

// Compiles the first length characters as they stand, without the lower-casing, "**" and blank
// handling of parse_formula, so the text must already be in that form. A length of 0 or less means
// an empty formula and ends in the error status, which is left in formula_state.
void parse_formula_alt_a(const std::string& text, std::span<const std::string> names, int length) {
    copy_names(names);
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    compile_tokens(std::string_view(text).substr(0, n < text.size() ? n : text.size()));
}

// Like parse_formula_alt_a, but keeps the variable names of the previous compile; if none are
// held, an empty list is set up.
void parse_formula_alt_b(const std::string& text, int length) {
    if (!formula_state.variable_names.allocated()) copy_names({});
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    compile_tokens(std::string_view(text).substr(0, n < text.size() ? n : text.size()));
}

float erf_approx(float x) {
    const float ax = std::fabs(x);
    float e = 1.0f;
    if (ax < 2.5f) {
        const float u = 1.0f / (1.0f + 0.47047f * ax);
        e = 1.0f - ((0.7478556f * u - 0.0958798f) * u + 0.3480242f) * u * std::exp(-x * x);
    }
    return x < 0.0f ? -e : e;
}

// values holds one value per variable name, in the same order. A failed or empty compile gives 0.
// For "a-2" with a = 5 the stack goes 5, then 5 and 2, then 3, and the result is left in st[0].
// The stack is part of the shared state, so two evaluations must not overlap.
float eval_formula(std::span<const float> values) {
    FormulaState& s = formula_state;
    if (s.status != "ok   " || s.code_length < 1) return 0.0f;
    const long nvars = s.variable_names.extent(1);
    if (static_cast<long>(values.size()) < nvars)
        array_index_failure("formula values", 1, nvars, 1, static_cast<long>(values.size()));

    constexpr float deg = 3.1415927f / 180.0f;
    // These pointers count from 0 while the arrays count from 1, hence the extra -1 when a
    // variable number is turned into an index.
    const int* code = s.code.data();
    const float* pool = s.constant_pool.data();
    const float* val = values.data();
    float* st = s.eval_stack.data();
    int top = -1;  // index of the top of the stack
    int next_constant = 0;

    // The leading variable pushes as one block.
    const int lead = s.leading_variable_count;
    for (int k = 0; k < lead; ++k) st[++top] = val[code[k] - fcode_variable_base - 1];

    const int n = s.code_length;
    for (int k = lead; k < n; ++k) {
        const int op = code[k];
        switch (op) {
        case fcode_push_constant: st[++top] = pool[next_constant++]; break;
        case fcode_negate: st[top] = -st[top]; break;
        case fcode_add: st[top - 1] = st[top - 1] + st[top]; --top; break;
        case fcode_subtract: st[top - 1] = st[top - 1] - st[top]; --top; break;
        case fcode_multiply: st[top - 1] = st[top - 1] * st[top]; --top; break;
        case fcode_divide: st[top - 1] = st[top - 1] / st[top]; --top; break;
        case fcode_power: st[top - 1] = std::pow(st[top - 1], st[top]); --top; break;
        case fcode_sin: st[top] = std::sin(st[top]); break;
        case fcode_cos: st[top] = std::cos(st[top]); break;
        case fcode_tan: st[top] = std::tan(st[top]); break;
        case fcode_asin: st[top] = std::asin(st[top]); break;
        case fcode_acos: st[top] = std::acos(st[top]); break;
        case fcode_atan: st[top] = std::atan(st[top]); break;
        case fcode_sinh: st[top] = std::sinh(st[top]); break;
        case fcode_cosh: st[top] = std::cosh(st[top]); break;
        case fcode_tanh: st[top] = std::tanh(st[top]); break;
        case fcode_sind: st[top] = std::sin(st[top] * deg); break;
        case fcode_cosd: st[top] = std::cos(st[top] * deg); break;
        case fcode_tand: st[top] = std::tan(st[top] * deg); break;
        case fcode_log: st[top] = std::log(st[top]); break;
        case fcode_log10: st[top] = std::log10(st[top]); break;
        // nint passes through a 32-bit integer and anint does not: for 3e9 nint gives -2147483648
        // and anint leaves 3e9. Halves round away from zero in both, so 2.5 gives 3.
        case fcode_nint: st[top] = static_cast<float>(to_int32(std::round(st[top]))); break;
        case fcode_anint: st[top] = std::round(st[top]); break;
        case fcode_aint: st[top] = std::trunc(st[top]); break;
        case fcode_exp: st[top] = std::exp(st[top]); break;
        case fcode_sqrt: st[top] = std::sqrt(st[top]); break;
        case fcode_abs: st[top] = std::fabs(st[top]); break;
        case fcode_floor: st[top] = static_cast<float>(to_int32(std::floor(st[top]))); break;
        case fcode_erf: st[top] = erf_approx(st[top]); break;
        case fcode_erfc: st[top] = 1.0f - erf_approx(st[top]); break;
        // Instructions without a case of their own are taken as variable pushes;
        // program_is_well_formed has checked their upper limit.
        default: st[++top] = val[op - fcode_variable_base - 1]; break;
        }
    }
    // A well-formed program uses up its whole pool, so this is the same value the compile left.
    s.next_constant_index = next_constant + 1;
    s.stack_fill = 0;
    return st[0];
}

// i counts from 1, in the order of the names given to the compile.
bool formula_uses_variable(int i) {
    const FormulaState& s = formula_state;
    if (!s.code.allocated()) return false;
    const int* code = s.code.data();
    for (int k = 0; k < s.code_length; ++k)
        if (code[k] == fcode_variable_base + i) return true;
    return false;
}

// Afterwards the status reads "ok   " although nothing is held; eval_formula then returns 0
// because code_length is 0.
void free_formula() {
    FormulaState& s = formula_state;
    s.token_list.release();
    s.add_op_stack.release();
    s.mul_op_stack.release();
    s.constant_pool.release();
    s.eval_stack.release();
    s.code.release();
    s.variable_names.release();
    s.token_count = 0;
    s.code_length = 0;
    s.current_token.clear();
    s.token_index = 0;
    s.add_op_fill = 1;
    s.mul_op_fill = 1;
    s.past_end = false;
    s.status = "ok   ";
    s.variables_only = true;
    s.leading_variable_count = 0;
    s.stack_fill = 0;
    s.next_constant_index = 1;
}

// Samples the formula from 0 in n equal steps, the end point maxthick left out. With maxthick 100
// and xdminx 10, q is 100, n is 101 and the step about 0.99. Only the first formula value is set
// here; the others must be filled in before the call.
void max_user_function(float maxthick, float xdminx) {
    FormulaValues& fv = formula_values_state;
    const float q = maxthick / (xdminx / 10.0f);
    // The whole part, kept within the integer range (a run's settings keep it far below).
    long n = 1;
    if (std::isnan(q)) n = 0;
    else if (q > 2.0e9f) n = 2000000001L;
    else if (q < -2.0e9f) n = -2000000000L;
    else n = 1 + static_cast<long>(q);
    const float dt = maxthick / static_cast<float>(n);
    float best = 0.0f;
    for (long k = 0; k < n; ++k) {
        fv.formula_values[0] = static_cast<float>(k) * dt;
        const float v = clamp01(eval_formula(fv.formula_values));
        if (v > best) best = v;
    }
    // The maximum serves as a divisor in formula_variation, so 0 is replaced by a huge number that
    // makes the quotient practically 0.
    fv.formula_max = best == 0.0f ? 1.0e20f : best;
}

// Gives the spread between the largest and smallest sampled value within the sublayer, as a
// fraction of formula_max. The first formula value is overwritten and stays at the last sample.
float formula_variation(float x0, float sublayer_width, float param_min) {
    FormulaValues& fv = formula_values_state;
    const float w = sublayer_width;
    const float q = w / param_min + 0.5f;
    int n;
    // The range is tested before the cast, since converting NaN or a value too large for an int is
    // undefined.
    if (std::isnan(q) || q >= 101.0f) n = 100;  // also a zero minimum thickness
    else if (q < 0.0f) n = 10;
    else n = static_cast<int>(q);
    if (n <= 10) n = 10;
    if (n > 100) n = 100;
    // With a width of 50 and param_min 2, q is 25.5, n is 25 and h is 50/26, about 1.92. The
    // samples then run from x0 + 0.96 to about x0 + 47.1.
    const float h = w / static_cast<float>(n + 1);
    fv.formula_values[0] = x0 + h / 2.0f;
    float v = clamp01(eval_formula(fv.formula_values));
    float vmin = v, vmax = v;
    for (int k = 2; k <= n; ++k) {
        fv.formula_values[0] += h;
        v = clamp01(eval_formula(fv.formula_values));
        if (v < vmin) vmin = v;
        if (v > vmax) vmax = v;
    }
    return std::fabs(vmax - vmin) / fv.formula_max;
}

}  // namespace vyk
