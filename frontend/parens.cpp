// parens.cpp - warnings about operators whose grouping is easily misread, in the words
// of C compilers (-Wparentheses): "h & 1023 + t * 8" adds before it masks, "a << b + c"
// adds before it shifts, "a && b || c" needs no parentheses but is often meant otherwise.
//
// The source is read once, on its own, before the passes change it: each expression is
// parsed by precedence (the operators of opTable, as the expression compiler groups
// them) into a tree of which only the top operator of each operand is kept. An operand
// in parentheses has no top operator, so writing them says the grouping is meant. A
// named expression stands for its body in parentheses, so a use of its name is one
// operand; its body is read where it is defined. The text is never changed.
#include <cstdint>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

// What an operand is, as far as the warnings care: its top operator, or none.
enum Code : uint8_t {
    kNone, // a name, a number, a call, anything in parentheses
    kPlus,
    kMinus,
    kBitAnd,
    kBitXor,
    kBitOr,
    kShift,
    kRelational, // < > <= >=
    kEquality,   // == !=
    kAnd,        // &&
    kOr,         // ||
    kNot,        // prefix !
    kOther,      // any other operator
};

constexpr uint32_t bit(Code c) {
    return 1u << c;
}
constexpr uint32_t kComparison = bit(kRelational) | bit(kEquality);

// The infix operators that the warnings tell apart; every other one is kOther.
struct CodeRow {
    const char* text;
    Code code;
};
constexpr CodeRow kCodes[] = {
    {"+", kPlus},       {"-", kMinus},       {"&", kBitAnd},      {"^", kBitXor},
    {"|", kBitOr},      {"<<", kShift},      {">>", kShift},      {"<", kRelational},
    {">", kRelational}, {"<=", kRelational}, {">=", kRelational}, {"==", kEquality},
    {"!=", kEquality},  {"&&", kAnd},        {"||", kOr},
};

// One warning: an operator `outer` with an operand whose top operator is one of
// `inner`, the left operand first, then the right one (rows in the order C compilers
// try them: "+" on either side before "-"). A rule with `notLeft` is the "!x & y" one:
// a left operand under "!" and a right one that is no truth value. In the words, "@o"
// stands for the outer operator. For each operator the first rule that holds is said,
// once, at the operand's operator.
struct Rule {
    Code outer;
    uint32_t inner;
    bool notLeft;
    const char* words;
};
constexpr Rule kRules[] = {
    {kOr, bit(kAnd), false, "suggest parentheses around '&&' within '||'"},
    {kShift, bit(kPlus), false, "suggest parentheses around '+' inside '@o'"},
    {kShift, bit(kMinus), false, "suggest parentheses around '-' inside '@o'"},
    {kBitOr, bit(kBitAnd) | bit(kBitXor) | bit(kPlus) | bit(kMinus), false,
     "suggest parentheses around arithmetic in operand of '|'"},
    {kBitOr, kComparison, false, "suggest parentheses around comparison in operand of '|'"},
    {kBitOr, 0, true,
     "suggest parentheses around operand of '!' or change '|' to '||' or '!' to '~'"},
    {kBitXor, bit(kBitAnd) | bit(kPlus) | bit(kMinus), false,
     "suggest parentheses around arithmetic in operand of '^'"},
    {kBitXor, kComparison, false, "suggest parentheses around comparison in operand of '^'"},
    {kBitAnd, bit(kPlus), false, "suggest parentheses around '+' in operand of '&'"},
    {kBitAnd, bit(kMinus), false, "suggest parentheses around '-' in operand of '&'"},
    {kBitAnd, kComparison, false, "suggest parentheses around comparison in operand of '&'"},
    {kBitAnd, 0, true,
     "suggest parentheses around operand of '!' or change '&' to '&&' or '!' to '~'"},
    {kEquality, kComparison, false, "suggest parentheses around comparison in operand of '@o'"},
    {kRelational, bit(kRelational), false,
     "comparisons like 'X<=Y<=Z' do not have their mathematical meaning"},
};

// An operand: its top operator and that operator's token, whether it is a truth value
// (a comparison, && || or !, or a constant 0 or 1, also in parentheses), and whether it
// is made of literals alone (a constant, which has no place of its own in C compilers:
// a warning about it is said at the outer operator), with its value when it is an
// integer that C compilers compute.
struct Value {
    Code code;
    const char* at;
    int len;
    bool truth;
    bool constant;
    bool known;
    int32_t value;
};

// An entry of the operator stack: an infix or prefix operator, or an open parenthesis
// (`call`: the arguments of a call, or the condition of an if or loop, whose value is
// the name before it). `values` is the value stack's height when a parenthesis opened.
struct Op {
    const char* at;
    int len;
    int prec; // infix: binding strength; 0 a prefix operator, -1 a parenthesis
    int assoc;
    bool call;
    int values;
};

constexpr int kDepth = 512; // deeper than the expression compiler accepts

struct Parser {
    Op ops[kDepth];
    Value values[kDepth];
    int opCount = 0;
    int valueCount = 0;
    bool expectOperand = true;
    bool lastWasName = false; // the last token was a name: "(" after it opens a call
};

Code codeOf(const char* tok, int len) {
    for (const CodeRow& row : kCodes)
        if (tokenIs(tok, len, row.text)) return row.code;
    return kOther;
}

void warn(const Rule& rule, const Value& operand, const Op& outer) {
    char text[160];
    size_t n = 0;
    for (const char* w = rule.words; *w && n + 4 < sizeof text; ++w) {
        if (w[0] == '@' && w[1] == 'o') {
            for (int i = 0; i < outer.len && i < 3; ++i) text[n++] = outer.at[i];
            ++w;
        } else {
            text[n++] = *w;
        }
    }
    text[n] = 0;
    diag::reportAt(diag::kWarning, operand.constant ? outer.at : operand.at, "%s [-Wparentheses]",
                   text);
}

// The opTable row of kind `kind` (1 prefix, 2 infix, 3 increment) for the token, or null.
const OpRow* rowOf(const char* tok, int len, int kind) {
    for (const OpRow* row = opTable; row->kind > 0; ++row)
        if (row->kind == kind && tokenIs(tok, len, row->text)) return row;
    return nullptr;
}

// The value of a constant integer operation as C compilers compute it, or false where
// they do not (a division by 0, a shift count outside 0 to 31, a negative number shifted
// left): such an operation is no constant for them.
bool fold(const Op& op, int32_t a, int32_t b, int32_t* v) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    const char* t = op.at;
    bool wide = op.len == 2;
    if ((t[0] == '/' || t[0] == '%') && (b == 0 || (a == INT32_MIN && b == -1))) return false;
    if ((t[0] == '<' || t[0] == '>') && t[1] == t[0] && (b < 0 || b > 31 || (t[0] == '<' && a < 0)))
        return false;
    switch (t[0]) {
    case '+': *v = static_cast<int32_t>(ua + ub); return true;
    case '-': *v = static_cast<int32_t>(ua - ub); return true;
    case '*': *v = static_cast<int32_t>(ua * ub); return true;
    case '/': *v = a / b; return true;
    case '%': *v = a % b; return true;
    case '^': *v = a ^ b; return true;
    case '&': *v = wide ? (a && b) : (a & b); return true;
    case '|': *v = wide ? (a || b) : (a | b); return true;
    case '=': *v = a == b; return wide;
    case '!': *v = a != b; return wide;
    case '<':
        *v = t[1] == '<' ? static_cast<int32_t>(ua << b) : t[1] == '=' ? a <= b : a < b;
        return true;
    case '>': *v = t[1] == '>' ? a >> b : t[1] == '=' ? a >= b : a > b; return true;
    }
    return false; // an assignment
}

// The warnings of infix operator `op` over its two operands.
void check(const Op& op, const Value& left, const Value& right) {
    Code outer = codeOf(op.at, op.len);
    for (const Rule& rule : kRules) {
        if (rule.outer != outer) continue;
        if (rule.notLeft) {
            if (left.code == kNot && !right.truth) return warn(rule, left, op);
            continue;
        }
        if (rule.inner & bit(left.code)) return warn(rule, left, op);
        if (rule.inner & bit(right.code)) return warn(rule, right, op);
    }
}

// The innermost open parenthesis, or -1.
int openParen(const Parser& p) {
    for (int i = p.opCount - 1; i >= 0; --i)
        if (p.ops[i].prec < 0) return i;
    return -1;
}

// Applies the operator on top of the stack to its operands (an operator whose operands
// are missing, in a malformed statement, only goes).
void reduce(Parser& p) {
    Op op = p.ops[--p.opCount];
    int open = openParen(p);
    int operands = p.valueCount - (open < 0 ? 0 : p.ops[open].values);
    if (op.prec == 0) {
        if (operands < 1) return;
        const Value& a = p.values[p.valueCount - 1];
        bool bang = tokenIs(op.at, op.len, "!");
        bool constant = a.constant && !rowOf(op.at, op.len, 3);
        uint32_t u = static_cast<uint32_t>(a.value);
        bool known = constant && a.known && std::strchr("!~-+", op.at[0]) && op.len == 1;
        int32_t v = bang              ? !a.value
                    : op.at[0] == '~' ? static_cast<int32_t>(~u)
                    : op.at[0] == '-' ? static_cast<int32_t>(0u - u)
                                      : a.value;
        p.values[p.valueCount - 1] = {bang ? kNot : kOther,
                                      op.at,
                                      op.len,
                                      bang || (known && (v == 0 || v == 1)),
                                      constant,
                                      known,
                                      v};
        return;
    }
    if (operands < 2) return;
    Value right = p.values[--p.valueCount];
    Value left = p.values[p.valueCount - 1];
    check(op, left, right);
    Code code = codeOf(op.at, op.len);
    bool truth = code == kRelational || code == kEquality || code == kAnd || code == kOr;
    bool constant = left.constant && right.constant && op.prec > 1; // no assignment
    int32_t v = 0;
    bool known = constant && left.known && right.known;
    if (known && !fold(op, left.value, right.value, &v)) constant = known = false;
    truth = truth || (known && (v == 0 || v == 1));
    p.values[p.valueCount - 1] = {code, op.at, op.len, truth, constant, known, v};
}

// Ends the expression that runs since the innermost open parenthesis (at ";" and ",",
// and where one expression follows another without a ";").
void finish(Parser& p) {
    int open = openParen(p);
    while (p.opCount > open + 1) reduce(p);
    int base = open < 0 ? 0 : p.ops[open].values;
    if (p.valueCount > base) p.valueCount = base;
    p.expectOperand = true;
}

void reset(Parser& p) {
    p.opCount = p.valueCount = 0;
    p.expectOperand = true;
}

void pushValue(Parser& p, const Value& v) {
    if (p.valueCount == kDepth) return reset(p);
    p.values[p.valueCount++] = v;
    p.expectOperand = false;
}

void pushOp(Parser& p, const Op& op) {
    if (p.opCount == kDepth) reset(p);
    p.ops[p.opCount++] = op;
}

void closeParen(Parser& p) {
    int open = openParen(p);
    if (open < 0) return reset(p); // closes nothing: the statement pass says so
    while (p.opCount > open + 1) reduce(p);
    const Op paren = p.ops[--p.opCount];
    bool has = p.valueCount > paren.values;
    Value inner =
        has ? p.values[p.valueCount - 1] : Value{kNone, nullptr, 0, false, false, false, 0};
    p.valueCount = paren.values;
    if (paren.call) { // the name before it stays the operand
        p.expectOperand = p.valueCount == 0;
        return;
    }
    pushValue(p, {kNone, nullptr, 0, has && inner.truth, has && inner.constant, has && inner.known,
                  inner.value});
}

bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           (c >= '0' && c <= '9') || c == '#';
}

bool isName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// "int" converts only before an operand, as the expression compiler reads it.
bool intConverts(const char* after) {
    int len;
    const char* t = scanToken(after, &len);
    return len > 0 && (tokenIs(t, len, "(") || tokenIs(t, len, "~") || tokenIs(t, len, "!") ||
                       isWordStart(*t));
}

void token(Parser& p, const char* t, int len) {
    bool name = isName(*t);
    bool afterName = p.lastWasName;
    p.lastWasName = false;
    if (tokenIs(t, len, "(")) {
        if (!p.expectOperand && !afterName) finish(p); // "(a) (b)": a second expression
        pushOp(p, {t, len, -1, 0, !p.expectOperand, p.valueCount});
        p.expectOperand = true;
        return;
    }
    if (tokenIs(t, len, ")")) return closeParen(p);
    if (tokenIs(t, len, ";") || tokenIs(t, len, ",")) return finish(p);
    if (p.expectOperand) {
        const OpRow* prefix = rowOf(t, len, 1);
        if (tokenIs(t, len, "int") && !intConverts(t + len)) prefix = nullptr;
        if (prefix || rowOf(t, len, 3)) return pushOp(p, {t, len, 0, 0, false, 0});
    } else {
        if (rowOf(t, len, 3)) { // postfix ++ or --
            if (p.valueCount > 0)
                p.values[p.valueCount - 1] = {kOther, t, len, false, false, false, 0};
            return;
        }
        if (const OpRow* infix = rowOf(t, len, 2)) {
            // Prefix operators bind tighter than any infix one; an infix operator on the
            // stack goes first unless this one belongs to its right operand, which takes
            // operators of its strength plus its associativity and above.
            while (p.opCount > 0) {
                const Op& top = p.ops[p.opCount - 1];
                if (top.prec < 0) break;
                if (top.prec > 0 && infix->prec >= top.prec + top.assoc) break;
                reduce(p);
            }
            pushOp(p, {t, len, infix->prec, infix->assoc, false, 0});
            p.expectOperand = true;
            return;
        }
        if (isWordStart(*t) || rowOf(t, len, 1)) { // "x = 1 y = 2": a second expression
            finish(p);
            return token(p, t, len);
        }
    }
    if (!isWordStart(*t) || tokenIs(t, len, "asm")) return reset(p); // no part of an expression
    int32_t v = 0;
    bool literal = readIntLiteral(t, &v) != 0;
    double d;
    bool constant = literal || readDoubleLiteral(t, &d) != 0;
    pushValue(p, {kNone, nullptr, 0, literal && (v == 0 || v == 1), constant, literal, v});
    p.lastWasName = name;
}

} // namespace

void lintParentheses(const char* src) {
    Parser p;
    for (const char* r = src;;) {
        int len;
        const char* t = scanToken(r, &len);
        if (len == 0) return;
        r = t + len;
        // A line of typed IR is not the language's words, and neither are C's #include and
        // #define lines (a #define's body is text until its uses).
        if (tokenIs(t, len, "asm") || tokenIs(t, len, "#include") || tokenIs(t, len, "#define")) {
            reset(p);
            const char* eol = std::strchr(t, '\n');
            if (!eol) return;
            r = eol + 1;
            continue;
        }
        token(p, t, len);
    }
}

} // namespace frontend
