/*
 * Translates ABAP conditions and lists of assignments into pieces of SQL for SQLite. Both entry
 * points split the text into tokens first. For a condition, a Parser then descends from OR through
 * AND and NOT to single comparisons, writing SQL and parameters into one shared SqlCondition.
 * Literals become ? placeholders and columns must be in the given field list, so the order of the
 * parameters has to match that of the placeholders throughout. On the way back up, the parser
 * collects the bounds that comparisons imply for a field and writes some of them beside an OR.
 */
#include "condition.h"
#include "compared_value.h"
#include "sql_identifier.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace sapsim {

namespace {

enum class Tok
{
    End,
    Name,
    String,
    Number,
    Op,
    LParen,
    RParen,
    Comma
};

struct Token
{
    Tok kind;
    std::string text; // a name as written, a literal's value, a number, an operator
};

bool isNameStart(char c)
{
    // The slash belongs to names because SAP namespaces are written with it, as in /ABC/FIELD. The
    // cast matters: isalpha() is undefined for a negative char.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '/';
}

bool isNameChar(char c)
{
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// Splits the text into tokens and returns false at the first character that fits none, with the
// tokens so far left in the vector. FLD >= 'A' becomes Name, Op, String and End.
bool tokenize(std::string_view s, std::vector<Token> &tokens)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '\'') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == '\'') {
                    // A doubled quote stands for one quote inside the literal: 'it''s' gives it's.
                    // A single one ends it.
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        value += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += s[i++];
            }
            if (!closed)
                return false;
            tokens.push_back({Tok::String, value});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+') && i + 1 < s.size() &&
                    std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A sign is part of the number only when a digit follows directly. There is no
            // arithmetic, so a sign standing alone is refused.
            std::size_t j = i + 1;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            // The point is taken only with a digit behind it. In 5. it is left over, and the next
            // round refuses it.
            if (j + 1 < s.size() && s[j] == '.' &&
                std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
                ++j;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
            if (j < s.size() && isNameChar(s[j]))
                return false; // 12AB is neither a number nor a name
            tokens.push_back({Tok::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (isNameStart(c)) {
            std::size_t j = i;
            while (j < s.size() && isNameChar(s[j]))
                ++j;
            tokens.push_back({Tok::Name, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '(') {
            tokens.push_back({Tok::LParen, "("});
            ++i;
        } else if (c == ')') {
            tokens.push_back({Tok::RParen, ")"});
            ++i;
        } else if (c == ',') {
            tokens.push_back({Tok::Comma, ","});
            ++i;
        } else if (c == '<' || c == '>' || c == '=') {
            std::string op(1, c);
            // The second character is joined before the check below, so that =< is refused as a
            // whole instead of being read as two operators.
            if (i + 1 < s.size() && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) {
                op += s[i + 1];
                ++i;
            }
            ++i;
            if (op == "=<" || op == "=>" || op == "==")
                return false;
            tokens.push_back({Tok::Op, op});
        } else {
            return false;
        }
    }
    // The closing End token lets the parser look ahead without testing for the end of the vector.
    tokens.push_back({Tok::End, ""});
    return true;
}

// Only the token is converted to upper case, so the word must be passed in upper case. The last
// check refuses longer names: ORDER is not OR.
bool keyword(const Token &t, const char *word)
{
    if (t.kind != Tok::Name)
        return false;
    std::size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= t.text.size() || std::toupper(static_cast<unsigned char>(t.text[i])) != word[i])
            return false;
    }
    return i == t.text.size();
}

// The comparison operators, words and symbols, as SQL.
std::optional<std::string> comparison(const Token &t)
{
    static const struct
    {
        const char *abap;
        const char *sql;
    } ops[] = {{"=", "="}, {"EQ", "="}, {"<>", "<>"}, {"NE", "<>"}, {"<", "<"},   {"LT", "<"},
               {">", ">"}, {"GT", ">"}, {"<=", "<="}, {"LE", "<="}, {">=", ">="}, {"GE", ">="}};
    for (const auto &op : ops) {
        if ((t.kind == Tok::Op && t.text == op.abap) || keyword(t, op.abap))
            return std::string(op.sql);
    }
    return std::nullopt;
}

// These words cannot name a field, even if the field list contains one of them.
bool isReserved(const Token &t)
{
    static const char *words[] = {"AND",  "OR", "NOT", "LIKE", "IN", "BETWEEN", "IS",
                                  "NULL", "EQ", "NE",  "LT",   "GT", "LE",      "GE"};
    for (const char *w : words) {
        if (keyword(t, w))
            return true;
    }
    return false;
}

// Removes blanks only, as RTRIM does on the column side of a comparison.
std::string rtrim(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Handles one condition per object. It keeps references to the tokens, fields and result, which
// must outlive it, and relies on the token list ending with End.
class Parser
{
public:
    Parser(const std::vector<Token> &tokens, const std::vector<ConditionField> &fields,
           SqlCondition &out)
        : tokens_(tokens), fields_(fields), out_(out)
    {}

    bool parse()
    {
        // An empty condition is valid and leaves the SQL empty.
        if (peek().kind == Tok::End)
            return true;
        // The bounds of the whole condition are not needed here: those worth writing were added
        // where their OR was read.
        Bounds implied;
        if (!condition(0, implied))
            return false;
        // Anything left over, such as a closing bracket too many, makes the condition invalid.
        return peek().kind == Tok::End;
    }

private:
    // Limits the recursion for brackets and NOTs. 64 nested brackets are accepted, the 65th is
    // refused.
    static constexpr int kMaxDepth = 64;

    const Token &peek(std::size_t ahead = 0) const
    {
        const std::size_t i = pos_ + ahead;
        return tokens_[i < tokens_.size() ? i : tokens_.size() - 1];
    }
    // Stays on the End token once it is reached, so taking more tokens than there are returns End
    // again.
    const Token &take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

    // What a part of the condition implies for one field: a lower or an upper bound (an SQL
    // value and its parameters).
    struct Bound
    {
        // Points into the caller's field list. The SQL below may contain placeholders, so it must
        // be copied together with its parameters.
        const ConditionField *field;
        bool lower;
        std::string sql;
        std::vector<SqlParameter> parameters;
    };
    using Bounds = std::vector<Bound>;

    bool condition(int depth, Bounds &implied)
    {
        if (depth > kMaxDepth)
            return false;
        const std::size_t start = out_.sql.size();
        std::vector<std::string> terms;
        std::vector<Bounds> termBounds;
        for (;;) {
            // Each term is written to the shared SQL, cut out and kept, so that the chain can be
            // put together in another shape. Its parameters stay where they are, which is right
            // because the terms keep their order.
            const std::size_t at = out_.sql.size();
            termBounds.emplace_back();
            if (!conjunction(depth, termBounds.back()))
                return false;
            terms.push_back(out_.sql.substr(at));
            out_.sql.resize(at);
            if (!keyword(peek(), "OR"))
                break;
            take();
        }
        out_.sql += balanced(terms, 0, terms.size(), " OR ");
        if (terms.size() == 1) {
            implied = std::move(termBounds.front());
            return true;
        }
        implyBounds(termBounds, implied);
        if (implied.empty())
            return true;
        // The bounds follow from the OR, so adding them with AND changes no result, even below a
        // NOT; the outer bracket keeps both parts together. For a numeric field A, A > 5 OR A = 3
        // becomes ((A > ?) OR (A = ?)) AND A >= min(?,?), with the parameters 5, 3, 5, 3. The
        // copies go to the end because their placeholders come last.
        std::string sql = '(' + out_.sql.substr(start);
        for (const Bound &b : implied) {
            sql += " AND " + valueOf(*b.field) + (b.lower ? " >= " : " <= ") + b.sql;
            out_.parameters.insert(out_.parameters.end(), b.parameters.begin(), b.parameters.end());
        }
        out_.sql.resize(start);
        out_.sql += sql + ')';
        return true;
    }

    // A field that every term of an OR bounds from below (or above) is bounded by the
    // weakest of those bounds. Written beside the OR, it lets an index on the field answer
    // it: a date and time window (CPUDT > d OR ( CPUDT = d AND CPUTM >= t )) is read from an
    // index on its date.
    static void implyBounds(const std::vector<Bounds> &terms, Bounds &implied)
    {
        // SQLite's min() takes at most 127 values; a longer OR is a list, not a window.
        if (terms.size() > 100)
            return;
        // Looking at the first term's bounds is enough: a field it does not bound cannot be
        // bounded by every term.
        for (const Bound &first : terms.front()) {
            Bound weakest{first.field, first.lower, {}, {}};
            std::string values;
            bool everyTerm = true;
            for (const Bounds &term : terms) {
                const Bound *b = nullptr;
                for (const Bound &candidate : term) {
                    if (candidate.field == first.field && candidate.lower == first.lower) {
                        // One bound per term will do, since each of a term's bounds holds for the
                        // whole term.
                        b = &candidate;
                        break;
                    }
                }
                if (!b) {
                    everyTerm = false;
                    break;
                }
                values += (values.empty() ? "" : ",") + b->sql;
                weakest.parameters.insert(weakest.parameters.end(), b->parameters.begin(),
                                          b->parameters.end());
            }
            // The first term may bound a field twice from the same side, as in A > 1 AND A > 2.
            // Only one combined bound is written.
            const bool known = std::any_of(implied.begin(), implied.end(), [&](const Bound &b) {
                return b.field == first.field && b.lower == first.lower;
            });
            if (!everyTerm || known)
                continue;
            // SQLite's min() and max() of several values order them as its comparisons do.
            weakest.sql = std::string(first.lower ? "min(" : "max(") + values + ")";
            // From below the smallest value is the weakest: A >= 5 OR A >= 3 gives min(5,3), so A
            // >= 3 holds for both terms. From above it is the largest.
            implied.push_back(std::move(weakest));
        }
    }

    // An AND implies what each of its terms implies.
    bool conjunction(int depth, Bounds &implied)
    {
        std::vector<std::string> terms;
        for (;;) {
            const std::size_t at = out_.sql.size();
            if (!negation(depth, implied))
                return false;
            terms.push_back(out_.sql.substr(at));
            out_.sql.resize(at);
            // The AND inside a BETWEEN does not arrive here, because predicate() has already taken
            // it.
            if (!keyword(peek(), "AND"))
                break;
            take();
        }
        out_.sql += balanced(terms, 0, terms.size(), " AND ");
        return true;
    }

    // A chain of terms as a balanced tree. SQLite limits how deep an expression nests, and
    // a OR b OR c ... nests as deep as the chain is long; balanced, 1,000 terms nest ten
    // deep. The terms keep their order, and with it the order of their parameters.
    static std::string balanced(const std::vector<std::string> &terms, std::size_t begin,
                                std::size_t end, const char *op)
    {
        // Ends the recursion. The range must hold at least one term, which both callers ensure by
        // reading one before they look for an operator.
        if (end - begin == 1)
            return terms[begin];
        // Four terms become ((a OR b) OR (c OR d)); five are split into two and three.
        const std::size_t middle = begin + (end - begin) / 2;
        return '(' + balanced(terms, begin, middle, op) + op + balanced(terms, middle, end, op) +
               ')';
    }

    bool negation(int depth, Bounds &implied)
    {
        if (depth > kMaxDepth)
            return false;
        if (keyword(peek(), "NOT")) {
            take();
            out_.sql += "NOT ";
            // They are dropped, because NOT ( A > 5 ) does not bound A from below. The added depth
            // limits a long row of NOTs like nested brackets.
            Bounds negated; // bounds of what NOT leaves out
            return negation(depth + 1, negated);
        }
        if (peek().kind == Tok::LParen) {
            take();
            out_.sql += '(';
            Bounds inner;
            if (!condition(depth + 1, inner) || take().kind != Tok::RParen)
                return false;
            implied.insert(implied.end(), inner.begin(), inner.end());
            out_.sql += ')';
            return true;
        }
        // The bracket around a single comparison keeps the AND of a BETWEEN apart from the chain
        // around it and gives a preceding NOT a clear operand.
        out_.sql += '(';
        if (!predicate(implied))
            return false;
        out_.sql += ')';
        return true;
    }

    // Finds a field regardless of case. The SQL is then written with the name from the list, not
    // as spelled in the condition. The pointer is valid as long as the list is unchanged.
    const ConditionField *field(const Token &t) const
    {
        if (t.kind != Tok::Name || isReserved(t))
            return nullptr;
        for (const ConditionField &f : fields_) {
            if (f.name.size() == t.text.size() && keywordEquals(f.name, t.text))
                return &f;
        }
        return nullptr;
    }

    static bool keywordEquals(const std::string &a, const std::string &b)
    {
        // Reads b up to the length of a, so the caller compares the sizes first.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(a[i])) !=
                std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }

    // The column as compared: its initial value stands in for NULL.
    static std::string valueOf(const ConditionField &f) { return comparedValue(f.name, f.type); }

    // The column as characters, for LIKE.
    static std::string textOf(const ConditionField &f)
    {
        // GLOB works on characters, so a number is cast to text here instead of using its numeric
        // form.
        if (isNumericType(f.type))
            return "COALESCE(CAST(" + quoteIdentifier(f.name) + " AS TEXT),'')";
        return valueOf(f);
    }

    void bindText(std::string text)
    {
        SqlParameter p;
        p.kind = SqlParameter::Kind::Text;
        p.text = std::move(text);
        out_.parameters.push_back(std::move(p));
    }

    // One operand compared with a field of type `type`: a literal, a number or a field.
    bool operand(const ConditionField &left)
    {
        const Token &t = take();
        if (t.kind == Tok::String || t.kind == Tok::Number) {
            if (isNumericType(left.type)) {
                if (t.kind == Tok::Number) {
                    // A whole number beyond 64 bits is a real, as SQLite reads such a number.
                    SqlParameter p;
                    // strtoll() sets errno only on overflow and does not clear it, so an old
                    // ERANGE would turn a small number into a real.
                    errno = 0;
                    const long long integer = std::strtoll(t.text.c_str(), nullptr, 10);
                    // 9223372036854775807 is still bound as an integer; one more overflows and is
                    // bound as a real, as is any number with a point.
                    if (t.text.find('.') == std::string::npos && errno != ERANGE) {
                        p.kind = SqlParameter::Kind::Integer;
                        p.integer = integer;
                    } else {
                        p.kind = SqlParameter::Kind::Real;
                        p.real = std::strtod(t.text.c_str(), nullptr);
                    }
                    out_.parameters.push_back(p);
                    out_.sql += '?';
                } else {
                    // The literal as compared, in the field's own form. A bare cast would
                    // carry NUMERIC affinity into the comparison and keep SQLite from using
                    // the field's expression as a range of the key index; the COALESCE has
                    // none. Both sides are numbers already, so the comparison is the same.
                    bindText(t.text);
                    out_.sql += "COALESCE(CAST(? AS NUMERIC),0)";
                }
            } else {
                // The column side is trimmed too, so 'AB  ' finds a stored AB. A number compared
                // with a text field is bound as its characters.
                bindText(rtrim(t.text));
                out_.sql += '?';
            }
            return true;
        }
        if (const ConditionField *other = field(t)) {
            // The other field is cast to the kind of the left one, so that both sides compare as
            // numbers or both as text.
            out_.sql += "CAST(" + valueOf(*other) +
                        (isNumericType(left.type) ? " AS NUMERIC)" : " AS TEXT)");
            return true;
        }
        return false;
    }

    // A bound of `f` that the operand just written gives, unless it is another field.
    void addBound(Bounds &implied, const ConditionField *f, bool lower, std::size_t sqlAt,
                  std::size_t parameterAt) const
    {
        // Only a literal adds a parameter. An unchanged count means that the operand was a field,
        // whose value differs from row to row.
        if (out_.parameters.size() == parameterAt)
            return;
        implied.push_back(
            {f,
             lower,
             out_.sql.substr(sqlAt),
             {out_.parameters.begin() + std::ptrdiff_t(parameterAt), out_.parameters.end()}});
    }

    // Reads a field followed by IS [NOT] NULL, by [NOT] LIKE, IN or BETWEEN, or by a comparison
    // operator. On failure, part of the SQL may already be written; translateCondition() discards
    // it.
    bool predicate(Bounds &implied)
    {
        const ConditionField *f = field(take());
        if (!f)
            return false;
        if (keyword(peek(), "IS")) {
            take();
            bool negated = false;
            if (keyword(peek(), "NOT")) {
                take();
                negated = true;
            }
            if (!keyword(take(), "NULL"))
                return false;
            // Tests the bare column, because the compared form replaces NULL and would never
            // match.
            out_.sql += quoteIdentifier(f->name) + (negated ? " IS NOT NULL" : " IS NULL");
            return true;
        }
        bool negated = false;
        if (keyword(peek(), "NOT")) {
            take();
            negated = true;
        }
        if (keyword(peek(), "LIKE")) {
            take();
            const Token &pattern = take();
            if (pattern.kind != Tok::String)
                return false;
            // GLOB is used because SQLite's own LIKE ignores the case of ASCII letters by default.
            out_.sql += textOf(*f) + (negated ? " NOT GLOB ?" : " GLOB ?");
            bindText(globPattern(rtrim(pattern.text)));
            return true;
        }
        const std::string value = valueOf(*f);
        if (keyword(peek(), "IN")) {
            take();
            if (take().kind != Tok::LParen)
                return false;
            out_.sql += value + (negated ? " NOT IN (" : " IN (");
            // An operand is required before the closing bracket is looked for, so an empty list is
            // refused. Lists add no bounds.
            for (bool first = true;; first = false) {
                if (!first)
                    out_.sql += ',';
                if (!operand(*f))
                    return false;
                const Token &next = take();
                if (next.kind == Tok::RParen)
                    break;
                if (next.kind != Tok::Comma)
                    return false;
            }
            out_.sql += ')';
            return true;
        }
        if (keyword(peek(), "BETWEEN")) {
            take();
            out_.sql += value + (negated ? " NOT BETWEEN " : " BETWEEN ");
            Bounds between;
            // Marks where the operand begins in the SQL and in the parameters, so that addBound()
            // copies exactly what it wrote.
            std::size_t sqlAt = out_.sql.size(), parameterAt = out_.parameters.size();
            if (!operand(*f))
                return false;
            addBound(between, f, true, sqlAt, parameterAt);
            if (!keyword(take(), "AND"))
                return false;
            out_.sql += " AND ";
            sqlAt = out_.sql.size();
            parameterAt = out_.parameters.size();
            if (!operand(*f))
                return false;
            addBound(between, f, false, sqlAt, parameterAt);
            // A BETWEEN 1 AND 5 bounds A on both sides, while NOT BETWEEN accepts values outside
            // the range and so bounds neither.
            if (!negated)
                implied.insert(implied.end(), between.begin(), between.end());
            return true;
        }
        // A NOT behind the field needs LIKE, IN or BETWEEN; A NOT = 5 is refused.
        if (negated)
            return false;
        const std::optional<std::string> op = comparison(take());
        if (!op)
            return false;
        out_.sql += value + ' ' + *op + ' ';
        const std::size_t sqlAt = out_.sql.size(), parameterAt = out_.parameters.size();
        if (!operand(*f))
            return false;
        // An equality bounds the field on both sides. A strict > is passed on as >=, which is
        // looser but still implied; <> gives no bound.
        if (*op == "=" || *op == ">" || *op == ">=")
            addBound(implied, f, true, sqlAt, parameterAt);
        if (*op == "=" || *op == "<" || *op == "<=")
            addBound(implied, f, false, sqlAt, parameterAt);
        return true;
    }

    // ABAP's LIKE (% and _) as a case-sensitive GLOB pattern.
    static std::string globPattern(const std::string &like)
    {
        std::string glob;
        for (char c : like) {
            switch (c) {
            case '%':
                glob += '*';
                break;
            case '_':
                glob += '?';
                break;
            case '*':
                // GLOB has no escape character, so a literal wildcard is written as a set of one
                // character. The pattern A_%* becomes A?*[*].
                glob += "[*]";
                break;
            case '?':
                glob += "[?]";
                break;
            case '[':
                glob += "[[]";
                break;
            default:
                glob += c;
            }
        }
        return glob;
    }

    const std::vector<Token> &tokens_;
    const std::vector<ConditionField> &fields_;
    SqlCondition &out_;
    std::size_t pos_ = 0;
};

// A literal as a value of a field: numbers as numbers for a numeric field, text otherwise.
bool literalValue(const Token &t, const ConditionField &field, SqlParameter &out)
{
    out = {};
    if (t.kind != Tok::String && t.kind != Tok::Number)
        return false;
    // A quoted literal stays text even for a numeric field, and is then not trimmed. No cast is
    // added here, unlike in operand().
    if (!isNumericType(field.type) || t.kind == Tok::String) {
        out.kind = SqlParameter::Kind::Text;
        out.text = isNumericType(field.type) ? t.text : rtrim(t.text);
        return true;
    }
    errno = 0;
    const long long integer = std::strtoll(t.text.c_str(), nullptr, 10);
    if (t.text.find('.') == std::string::npos && errno != ERANGE) {
        out.kind = SqlParameter::Kind::Integer;
        out.integer = integer;
    } else {
        out.kind = SqlParameter::Kind::Real;
        out.real = std::strtod(t.text.c_str(), nullptr);
    }
    return true;
}

bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// Reads a list such as A = 1, B = 'X', where each value must be a literal. When it returns false,
// out may still hold the assignments read before the failure.
bool translateAssignments(std::string_view text, const std::vector<ConditionField> &fields,
                          std::vector<SqlAssignment> &out)
{
    out.clear();
    std::vector<Token> tokens;
    // An empty text yields only the End token and is refused, unlike an empty condition.
    if (!tokenize(text, tokens) || tokens.size() < 2)
        return false;
    std::size_t i = 0;
    for (;;) {
        if (tokens[i].kind != Tok::Name || isReserved(tokens[i]))
            return false;
        std::size_t field = 0;
        while (field < fields.size() && !sameName(fields[field].name, tokens[i].text))
            ++field;
        if (field == fields.size())
            return false;
        // Assigning the same field twice is refused, also when its name is spelled in a different
        // case.
        for (const SqlAssignment &a : out) {
            if (a.field == field)
                return false;
        }
        SqlAssignment assignment{field, {}};
        if (tokens[i + 1].kind != Tok::Op || tokens[i + 1].text != "=" ||
            !literalValue(tokens[i + 2 < tokens.size() ? i + 2 : i + 1], fields[field],
                          assignment.value))
            return false;
        out.push_back(std::move(assignment));
        // Steps over name, = and literal. None of them is End, so a token is sure to follow.
        i += 3;
        if (tokens[i].kind == Tok::End)
            return true;
        if (tokens[i].kind != Tok::Comma)
            return false;
        // After a comma the loop expects a name again, so a comma at the end of the list is
        // refused.
        ++i;
    }
}

bool translateCondition(std::string_view condition, const std::vector<ConditionField> &fields,
                        SqlCondition &out)
{
    out = {};
    std::vector<Token> tokens;
    if (!tokenize(condition, tokens))
        return false;
    Parser parser(tokens, fields, out);
    if (!parser.parse()) {
        // Clears the SQL and parameters written before the failure, so that the caller does not
        // receive half a condition.
        out = {};
        return false;
    }
    return true;
}

} // namespace sapsim
