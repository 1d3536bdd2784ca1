// tovek.h - the front end: source text to generic IR (chain/ runs its passes and the
// middle end's in order).
//
// Table of contents
//   scan.cpp      the text helpers every pass shares (tokens and the scanner: base/words.h)
//   stream.cpp    rewrites that stream: a piece read once and its new text written behind it
//   macro.cpp     tovek_macroPass: named expressions (NAME :== expr)
//   funcs.cpp     tovek_funcPass: function definitions lifted into labelled blocks
//   loops.cpp     tovek_whilePass, tovek_doPass: loops to labels and jumps
//   bodies.cpp    statement extents, braces around bodies of one statement
//   ifpass.cpp    tovek_ifPass: if blocks and else branches to conditional jumps
//   logic.cpp     && || ! and c ? a : b: short-circuit jumps in conditions and values
//   stmt.cpp      tovek_statementPass: statements to generic IR
//   expr.cpp      compileExpression, compileOperand (over base::opTable)
//   cond.cpp      compileCondJump: "if (c) goto L" to an ifgoto line
//   calls.cpp     tovek_params: calls of built-ins
//   fold.cpp      normalisation of literals and constant folding (readers: base/number.h)
//   lint.cpp      warnings about source tokens that are almost surely a mistake
//   parens.cpp    warnings about operators whose grouping is easily misread
//   arrays.cpp    declarations of arrays, element reads and writes
//   casts.cpp     C's casts as the language's conversions
//   switch.cpp    C's switch statement as labels and jumps
//   qualifiers.cpp C's const and static before a type
//   chars.cpp     C's character literals as their codes
//   arrayparams.cpp C's array parameters as copies of their functions
//   initializers.cpp C's array initializers: lengths from the values, rows in braces
//
// Every pass has one shape: input text, output buffer, its end (one past the last
// byte), context; the result is >= 0 on success or a negative code. No pass writes
// at or past the output end, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/diag.h"
#include "base/errors.h"
#include "base/number.h"
#include "base/tovekctx.h"
#include "base/words.h"

namespace runtime {
struct Builtin;
}

namespace frontend {

// Result of any front-end pass whose output would not fit its buffer.
constexpr int kOverflow = base::kTextOverflow;
// Result of the control-flow passes on a malformed construct (see flowError for the
// ones they go on past).
constexpr int kMalformed = base::kMalformed;

// The context record of the passes lives in base/tovekctx.h: the middle end's passes
// take it too.
using base::FlowErrors;
using base::LintState;
using base::LoweredNames;
using base::PendingEntry;
using base::StatementState;
using base::TovekContext;
// The words, tokens and literals of the language, shared with the middle end.
using base::isKeyword;
using base::OpRow;
using base::opTable;
using base::readDoubleLiteral;
using base::readIntLiteral;
using base::scanToken;
using base::skipBlanks;
using base::skipWord;
using base::startsWith;
using base::tokenIs;
using base::tokenLen;

// ---- scan.cpp ----

// False for a token that no row of opTable has: a word, a number or a bracket, other than the
// conversions "int" and "double" (the searches of opTable for a token end here most often).
inline bool mayBeOperator(const char* tok, int len) {
    constexpr unsigned char kNoOperator =
        base::kScanWordStart | base::kScanWordPart | base::kScanPunct;
    return !(base::kScanBytes.of[static_cast<unsigned char>(*tok)] & kNoOperator) ||
           tokenIs(tok, len, "int") || tokenIs(tok, len, "double");
}

// Token-wise search for the closer matching `open` from `start` (depth 0 or 1);
// null when there is none.
const char* findCloser(const char* start, const char* open, const char* close, int depth);
// Moves the text from pos to its NUL, terminator included, by n places: n > 0 opens a
// gap of n characters at pos; n < 0 moves it onto the -n characters before pos, which
// disappear. Returns false and changes nothing when the text would reach `end`.
bool shiftText(char* pos, int n, const char* end);
// Replaces the oldLen characters at pos by the newLen characters of piece (no NUL is
// written); the rest of the text moves along. False, with nothing changed, when the
// text would reach `end`.
bool replaceText(char* pos, int oldLen, const char* piece, int newLen, const char* end);
// True when the token begins as a name does (a letter or "_") and is no keyword: a
// variable, a function or an array, for the rewrites of C's forms.
bool isWordToken(const char* t, int len);
// Copies the text `in` with its terminator to out; false when it would reach `end`.
bool copyText(const char* in, char* out, const char* end);
// The control-flow passes rewrite a copy of their input in place: copies `in` to `out`,
// or gives kOverflow (with stmtStart at out) when it does not fit. 0 on success.
int beginRewrite(const char* in, char* out, char* outEnd, TovekContext* ctx);
// A control-flow pass that rewrites its text piece by piece: each piece is a run of whole
// statements, copied behind the text written so far and rewritten there, so that a change
// moves only the rest of its own piece. `piece` rewrites the text from `from` to its NUL
// (the end of the text at `text`; `from` stands behind the last token before the piece,
// where a search of the whole text would stand when it reaches the piece); `end` keeps the room for
// the input still to come, so that a piece fails for want of room exactly where the whole text
// would. It gives 0, or a negative code (then the rest of the input is put behind the text, as a
// pass working on the whole text would leave it, and the code is returned). The result: the text's
// length.
using PieceFn = int (*)(char* text, char* from, char* end, TovekContext* ctx);
int rewriteInPieces(const char* in, char* out, char* outEnd, TovekContext* ctx, PieceFn piece);
// Where the piece of text from p ends: behind the first ";" outside parentheses and braces,
// or "}" that closes them, that no "else" or "while" follows, when every "if", "while" and "for"
// before it opens its "(" at once and every "do" its "{"; else (a construct of another form, or one
// of these words used as a name) at the text's NUL: the rest is one piece.
const char* pieceEnd(const char* p);
// The next token of a pass that searches for its keyword: stmtStart marks where the
// search stands, so that a failure quotes the text from there.
char* searchToken(char* p, int* len, TovekContext* ctx);
// Searches token by token from p for the word; returns its start, or the text's NUL.
char* findKeyword(char* p, const char* word, TovekContext* ctx);
// The failure of a control-flow pass: reports WHAT as an error at the token at `at`
// (on stderr, in the programmer's words) and returns kMalformed.
int malformed(const char* at, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// After malformed: the pass repairs the construct in its text and goes on. Notes the error
// (the first one's stdout text is taken from stmtStart); `cascades` when the repair may
// leave a text that the stages after the control-flow passes would misread.
void flowError(TovekContext* ctx, bool cascades);
// The end of a control-flow pass whose text is `length` long: kMalformed, with the text
// marked finished and stmtStart at the first error's text as it was, when the pass noted
// errors since the count was `before`; else length.
int flowEnd(TovekContext* ctx, int length, int before);

// ---- stream.cpp ----

// A rewrite of the piece [from, its NUL) that streams: it reads the piece once, front to back,
// and writes the new text behind the piece's NUL (up to `end`), so that an insertion never
// moves the rest of the text. The piece stays as it is until streamFinish moves the new text
// over it; a pass that meets a construct it does not stream just drops the stream and takes
// the old way.
struct Stream {
    char* from;      // the piece
    char* inEnd;     // its NUL
    char* base;      // the new text, behind inEnd
    char* w;         // where the next byte of the new text goes
    char* end;       // the end of the room
    const char* r;   // how far the piece is read
    size_t inserted; // bytes written that no copy brought
    bool full;       // the new text would reach end
};
void streamBegin(Stream* s, char* from, char* end);
// Copies the piece from where reading stands up to upTo, with its origins.
void streamCopy(Stream* s, const char* upTo);
// Writes n bytes of text, all of origin o; reading stays where it is.
void streamPut(Stream* s, const char* text, size_t n, diag::Origin o);
// Writes n bytes of text in place of the next n bytes of the piece, keeping their origins.
void streamPutOver(Stream* s, const char* text, size_t n);
// Copies the rest and moves the new text over the piece: false, with the piece unchanged,
// when it does not fit, or when the old way, from the same piece and its insertions, could
// have reached the end of its room on the way. stmtStart ends behind the last token, where
// the pass's search ends.
bool streamFinish(Stream* s, TovekContext* ctx);
// Writes the n bytes at src (anywhere in the piece) with their origins; reading stays.
void streamPutCopy(Stream* s, const char* src, size_t n);
// A "{" and the "}" that closes it (null when none does), as findCloser pairs them.
struct BracePair {
    const char* open;
    const char* close;
};
// Every "{" of the text from p with its "}", in the order of the "{"s, in one reading.
void pairBraces(const char* p, std::vector<BracePair>* pairs);
// The pair of the "{" at open, or null.
const BracePair* pairOf(const std::vector<BracePair>& pairs, const char* open);
// Writes "$L" and the eight hexadecimal digits of n (the form of the passes' labels) at p;
// returns the end.
char* formatLabel(char* p, uint32_t n);

// ---- bodies.cpp ----

// The end of the statement that starts at p (after its ";" where it has one), or null
// when no statement starts there; then *deep (when given) is the statement nested past
// the limit of 1001 levels, when that is why, else null.
const char* statementEnd(const char* p, const char** deep = nullptr);
// The error of a statement nested past that limit, at `at`: kMalformed.
int nestingTooDeep(const char* at);
// Puts braces around the statement [start, end): "{ " before, " } " after. 0, or
// kOverflow with nothing changed past the text.
int braceBody(char* start, char* end, char* outEnd);
// True when the token at t (in text) is an "else" that begins a statement: one that no
// if statement took, since the if before it renamed its own.
bool isStrayElse(const char* text, const char* t, int len);
// Braces around the bodies of the if statement at ifTok and "else" renamed "$els".
int braceIfBodies(char* ifTok, char* outEnd, TovekContext* ctx);
// The condition of the if or while (`what`) whose keyword is [kw, kw+len) must open
// with the "(" right after it (after one "!"), or "if x == (0) { ... }" would take
// "(0)" for the whole condition. 0 when it does or when no "(" follows at all (which
// the passes report as a missing condition); else the error, said where the "(" belongs,
// and the tokens before the "(" are blanked when a "{", ";" or "goto" follows its ")"
// (then 0: the pass goes on with "if (0) { ... }"), else kMalformed.
int checkConditionOpens(char* kw, int len, const char* what, TovekContext* ctx);
// The condition of the do loop whose "while" is [kw, kw+len) ends the loop: an operator
// that only joins two operands cannot follow its ")" ("} while (a) && (b);" would run
// "(a)" alone as the condition). 0, or kMalformed said at that operator.
int checkDoCondition(const char* kw, int len);
// True for an operator that stands only between two operands ("&&", "*", "=="): no
// statement begins with one.
bool isInfixOnly(const char* t, int len);
// Warns when the body of an if, while or for (`what`) is a lone ";" on the line of the
// ")" at close that ends its condition ("while (x > 5);"): almost surely a mistake.
void warnEmptyBody(const char* close, const char* body, int len, const char* what);

// ---- logic.cpp ----

// Splits every conditional jump over && || and a leading ! into plain ones (the if
// pass's last step). Result: the text's length, kOverflow, or kMalformed for an
// && or || without an operand on one side.
int splitConditions(char* text, char* outEnd, TovekContext* ctx);

// ---- lint.cpp ----

// Warnings about a source token that is legal but almost surely a mistake (a stray
// bracket or byte, an unknown operator, a literal that does not fit, a name of the
// compiler's own form). The macro pass calls it once for every source token.
void lintToken(const char* tok, int len, TovekContext* ctx);
// Before the first token of a source.
void lintBegin(TovekContext* ctx);
// True for a token that lintToken names as no part of the language (a bracket, ':'
// alone, an unknown operator, a word with a stray byte): the statements around it
// need no warning of their own.
bool isStrayToken(const char* tok, int len);
// At the end of the source, with the text behind its last token: a comment never closed.
void lintEnd(const char* rest);
// Warnings about a definition "NAME :== ...": a keyword or built-in as NAME, or a NAME
// that is defined already (`again`).
void lintDefinition(const char* name, int len, bool again);
// The expression compiler calls it for every name it takes as an operand: a name that
// a "(" follows and that is no built-in is a call of an unknown function (a warning).
void lintOperand(const char* tok, int len, TovekContext* ctx);
// The name whose unknown call opens with the "(" at paren, or null.
const char* unknownCallAt(const char* paren, int* len, const TovekContext* ctx);

// ---- parens.cpp ----

// Warnings about operators whose grouping is easily misread ("a & b + c", "a << b + c",
// "a && b || c", "a < b < c"), in C compilers' words, over the whole source. The macro
// pass calls it once, before it reads the source's tokens.
void lintParentheses(const char* src);

// ---- the passes ----

int tovek_macroPass(const char* in, char* out, char* outEnd, TovekContext* ctx);
// The next token of the macro pass's text from p, past the asm lines (the assembler's own
// text, which C's words in the rewrites below never touch); *len is 0 at the end.
const char* textToken(const char* p, int* len);
// C's casts "( int ) x" and "( double ) x" in the macro pass's text as the language's
// conversions "int ( x )", in place (casts.cpp). A cast's operand may begin with "+" or
// "-" unless the source assigns its word as a variable (`int = 2;`: "( int ) - 1" is a
// difference there, as before casts were read): read off `source` at the first cast.
struct CastWords {
    const char* source;
    bool known, signInt, signDouble;
};
void rewriteCasts(char* text, CastWords* words);
// True when a cast's "( int )" or "( double )" begins between from and to.
bool hasCast(const char* from, const char* to);
// C's character literals (chars.cpp): the length of the one at p ('a', '\n', '\x41',
// '\101') with its code in *code (when code is not null), or 0 when none begins there;
// and every one in the macro pass's text replaced in place by its code.
int charLiteralAt(const char* p, int* code);
void rewriteCharLiterals(char* text);
// C's `const` and `static` before a type blanked in the macro pass's text, in place
// (qualifiers.cpp).
void dropQualifiers(char* text);
// C's array initializers in the macro pass's text (initializers.cpp): a length left to the
// values written in, rows in braces of their own flattened with their missing values as
// 0; 0 or kOverflow.
int rewriteArrayInitializers(char* text, char* end);
// C's array parameters (`void sort(int a[], int n)`) as one copy of the function for each
// array its calls pass, in the macro pass's text (arrayparams.cpp): 0, kOverflow, or
// kMalformed for a call that passes no array where one is taken.
int rewriteArrayParams(char* text, char* end, TovekContext* ctx);
// C's switch statements in the macro pass's text as ifs, gotos and labels (switch.cpp):
// 0, kOverflow, or kMalformed for a switch that is not whole.
int rewriteSwitches(char* text, char* end, TovekContext* ctx);
// Lifts the definitions of functions out of the program text (funcs.cpp).
int tovek_funcPass(const char* in, char* out, char* outEnd, TovekContext* ctx);
// Notes the functions that the source defines in ctx->functions, reporting nothing, so
// that a named expression's body may call them (the macro pass runs before the
// function pass).
void noteFunctions(const char* src, TovekContext* ctx);
int tovek_whilePass(const char* in, char* out, char* outEnd, TovekContext* ctx);
int tovek_doPass(const char* in, char* out, char* outEnd, TovekContext* ctx);
int tovek_ifPass(const char* in, char* out, char* outEnd, TovekContext* ctx);
int tovek_statementPass(const char* in, char* out, char* outEnd, TovekContext* ctx);

// ---- expression compiler (expr.cpp, cond.cpp, calls.cpp) ----

void compileExpression(int minPrec, TovekContext* ctx);
void compileOperand(TovekContext* ctx);
int compileCondJump(TovekContext* ctx);
// Between the if pass and the statement pass: every "if" must be a conditional jump by
// now; one that is not ends the process with the statement pass's syntax error.
void checkConditionalJumps(const char* text, TovekContext* ctx);
// A call of a built-in at `entry`, or of the program's function at "$L<label>" (label
// >= 0; entry unused).
void tovek_params(TovekContext* ctx, int nameLen, const char* open, const char* close,
                  const char* signature, uint32_t entry, int resultKind, int32_t label = -1);

// True for the rows of "&&" and "||", which compileLogical compiles (logic.cpp).
bool isLogical(const OpRow& row);
// Compiles "&&" or "||" (row) whose left operand is on top of the operand stack, which
// holds base + 1 entries: its right operand, and the value 1 or 0 in a new slot. The
// pending increments from pendingBase on belong to the left operand.
void compileLogical(const OpRow& row, int base, int pendingBase, TovekContext* ctx);

// True for the row of "?", which compileConditional compiles (logic.cpp).
bool isConditional(const OpRow& row);
// Compiles "c ? a : b" (row: the "?", just read) whose condition is on top of the
// operand stack, which holds base + 1 entries: the value of the side chosen, in a new
// slot. The pending increments from pendingBase on belong to the condition.
void compileConditional(const OpRow& row, int base, int pendingBase, TovekContext* ctx);

// Helpers shared by the statement pass and the expression compiler.
// Appends one formatted line at the end of the text that starts at outPos. A line that
// would not fit before outEnd is not written and sets ctx->error to kOverflow; once
// that is set nothing more is written. Returns the line written, or null.
char* appendLine(TovekContext* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Gives field `field` (from 0, fields are separated by one blank) of `line`, which
// appendLine wrote, the origin of the input token `from`, so that a message about that
// operand points at it rather than at the line's operator. Nothing happens when either
// is unknown (a slot, a literal made by folding).
void markOperand(char* line, int field, const char* from);
// "tovek: WHAT : " and at most 30 characters of the current statement from its first
// token; ends the process. syntaxError is the "syntax error" one. Both also report the
// error on stderr at the token at inPos, in the words of `plain` when given.
[[noreturn]] void statementError(const TovekContext* ctx, const char* what,
                                 const char* plain = nullptr);
[[noreturn]] void syntaxError(const TovekContext* ctx, const char* plain = nullptr);
// What statementError throws while ctx->goOn is set: the stdout line that the error
// would end the process with.
struct StatementFailed {
    char line[96];
};
// A statement's error that a control-flow stage went on past (a named expression's body,
// an if that is no conditional jump): noted as flowError does, with `failed`'s line as the
// chain's stdout line when it is the first error.
void flowStatementError(TovekContext* ctx, const StatementFailed& failed, bool cascades);
// Writes the pending postfix increments ("=1 OP OPERAND" each, in order) and empties
// the list.
void writePending(TovekContext* ctx);
// The place of a pending increment's line: its operand's, or its operator's when the
// operand has none (a literal that folding made).
const char* pendingPlace(const PendingEntry& e);
// The newline that starts the last line of the current statement's output (the text
// from outPos on), or null when the statement has written nothing.
char* lastLineStart(TovekContext* ctx);
// Length of the operand token that starts at text.
int operandLength(const char* text);
// Names a new expression slot and returns its name (an entry of slotNames).
const char* newSlot(TovekContext* ctx);
// Forgets what the expression compiler knows about the statement compiled so far
// (whether it called a built-in, how many slots it used). Called at every statement.
void beginStatementState(TovekContext* ctx);
// Records that the current statement calls a built-in, which lowers its slot limit.
void noteBuiltinCall(TovekContext* ctx);
// At the end of a statement: refuses it when its lines name a slot at or above the
// limit (one that no assignment took over), at the place where that slot was made.
void checkSlotLimit(TovekContext* ctx);
// A call result that waits on the operand stack while a jump may skip the code after it
// ("abs(3) + (d || abs(d))": the jump on d skips abs(d)). A call in the skipped code
// copies the waiting result out of its cell into a slot; that copy must happen on every
// path, so it is moved before the jump. waitingResult notes the result below stack
// entry `below` and the jump that the last line is; keepWaitingResult, after the code
// that the jump may skip, moves the copy that a call there wrote before that jump.
struct WaitingResult {
    int index;          // the stack entry holding the result, or -1
    const char* result; // kResultInt or kResultDouble
    size_t jumpAt;      // the jump line's offset from outPos
};
WaitingResult waitingResult(TovekContext* ctx, int below);
void keepWaitingResult(TovekContext* ctx, const WaitingResult& w);
// Fixed operand texts of call results: an integer result, a double one, and none.
extern const char kResultInt[];
extern const char kResultDouble[];
extern const char kResultNone[];
// The built-in that the token [tok, tok+len) calls, or null: a name of builtinTable is
// always a call; one of valueBuiltins only when "(" follows, and is a variable
// otherwise (as it was before these built-ins existed).
const runtime::Builtin* builtinCalled(const char* tok, int len);
// The function of the program that the name at tok calls ("(" follows), or null (funcs.cpp).
const base::UserFunction* userFunction(const TovekContext* ctx, const char* tok, int len);

// ---- arrays.cpp ----

using base::ElementRef;
// The statement at ctx->inPos when it declares an array ("int a[10];", "double
// v[2][3] = {...};"): enters it in ctx->arrays, writes the stores of its initial values
// and returns true. False, with nothing read, for any other statement.
bool compileDeclaration(TovekContext* ctx);
// The operand token [tok, tok+len) when it names an array: compiles the element "a[i]"
// ("g[i][j]") that follows into a read into a new slot, pushed on the operand stack,
// and returns true. A name that "[" follows and that is no array, and an array without
// an index, are errors. False for every other token.
bool compileElement(const char* tok, int len, TovekContext* ctx);
// The element that the statement read into `slot`, or null when it is no such slot.
const ElementRef* elementOf(const TovekContext* ctx, const char* slot);
// After a line that wrote `slot`: writes it back to its element (nothing for another slot).
void storeElement(TovekContext* ctx, const char* slot);
// A plain "=" to the element of `slot` reads nothing: its read line is taken out.
void dropElementRead(TovekContext* ctx, const char* slot);

// ---- fold.cpp ----

// Appends a constant to the pool and returns its text (the compiler's own form).
const char* poolPut(TovekContext* ctx, bool isInt, int32_t iv, double dv);

// buf must hold at least 32 bytes.
const char* normalizeLiteral(const char* text, char* buf);
int foldInfix(const char* op, TovekContext* ctx);
int foldPrefix(const char* op, TovekContext* ctx);

} // namespace frontend
