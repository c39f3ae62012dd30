// toml_walk.cpp: a walk through the text of a design file, byte by byte,
// that follows its strings, comments, keys and brackets far enough to find
// what the TOML library (toml++ 3.3) cannot read safely. It is no TOML
// reader: everything else is left to the library and its own errors.
//
// What the library stumbles on:
// - It asks whether a character that is not ASCII is whitespace wherever
//   whitespace may come: outside strings and comments, after a backslash in
//   a multi-line basic string, and at each character of a number or a date
//   while it scans for the value's end. For most such characters that
//   question runs into code the library marks unreachable: undefined
//   behaviour in the library as shipped (reported upstream to
//   marzer/tomlplusplus, numbers 190 and 295). Outside strings and comments
//   TOML allows only ASCII anyway. The scan of a number or a date reads on
//   through quotes (to it, 1"x" is one bare value), so a quote there opens
//   no string.
// - It reads each level of nesting (a segment of a dotted key or of a table
//   header, an array, an inline table) by a call of its own: tens of
//   thousands of levels, a line of 64 KiB, overflow a stack of 1 MB.
#include "design/toml_walk.h"

#include <algorithm>
#include <vector>

namespace tavro::design {

namespace {

constexpr unsigned char FIRST_NON_ASCII = 0x80;

bool non_ascii(char c) { return static_cast<unsigned char>(c) >= FIRST_NON_ASCII; }

class Walk {
public:
    explicit Walk(const std::string &text) : text_(text), n_(text.size()) {
        const std::string bom = "\xEF\xBB\xBF";  // a byte-order mark the library skips
        i_ = text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    }

    // Each state's step sees the byte at i_ and may move i_ past what it
    // consumed.
    bool find(Diagnostic &out) {
        for (; i_ < n_; i_++) {
            const char c = text_[i_];
            if (c == '\n') {
                line_++;
                // A line end closes a comment, and a one-line string that
                // lacks its closing quote (the library's error).
                if (state_ != ML_BASIC && state_ != ML_LITERAL) {
                    state_ = NORMAL;
                    line_end();
                    continue;
                }
            }
            bool found = false;
            switch (state_) {
                case NORMAL: found = normal(c, out); break;
                case COMMENT: break;
                case BASIC: basic(c); break;
                case LITERAL: if (c == '\'') state_ = NORMAL; break;
                case ML_BASIC: found = multi_line_basic(c, out); break;
                case ML_LITERAL: multi_line_literal(c); break;
            }
            if (found) return true;
        }
        return false;
    }

private:
    enum State { NORMAL, COMMENT, BASIC, LITERAL, ML_BASIC, ML_LITERAL };

    // An open array or inline table, and the level it was opened at.
    struct Open {
        char bracket;  // '[' or '{'
        int level;
    };

    char at(size_t k) const { return k < n_ ? text_[k] : '\0'; }
    size_t run_of(size_t k, char c) const {
        size_t r = 0;
        while (k + r < n_ && text_[k + r] == c) r++;
        return r;
    }

    bool too_deep(int levels, Diagnostic &out) const {
        if (levels <= MAX_NESTING) return false;
        out = Diagnostic{line_, "",
                         "keys, tables and arrays nested more than " + std::to_string(MAX_NESTING) +
                             " levels deep (a design nests 5 at most); the TOML library cannot read them safely"};
        return true;
    }

    // Outside strings and comments: no byte beyond ASCII; a quote or a #
    // opens what follows, except for a quote within a bare value.
    bool normal(char c, Diagnostic &out) {
        if (non_ascii(c)) {
            out = Diagnostic{line_, "", "a character that is not ASCII outside a string or a comment"};
            return true;
        }
        const bool in_bare_value = bare_;
        bare_ = false;
        switch (c) {
            case ' ':
            case '\t':
            case '\r': return false;
            case '#': state_ = COMMENT; return false;
            case '"':
            case '\'':
                if (in_bare_value) bare_ = true;
                else open_string(c);
                return false;
            default: break;
        }
        if (header_) return header(c, out);
        if (line_start_ && stack_.empty() && c == '[') {
            // [a.b] or [[a.b]]: each segment a level, an array of tables one more.
            header_ = true;
            header_levels_ = 1;
            if (at(i_ + 1) == '[') header_levels_++, i_++;
            return false;
        }
        line_start_ = false;
        if (c == ',' || c == ']' || c == '}') {
            close_or_next(c);
            return false;
        }
        return in_key_ ? key(c, out) : value(c, out);
    }

    void open_string(char quote) {
        const size_t run = run_of(i_, quote);
        if (run >= 3) {
            state_ = quote == '"' ? ML_BASIC : ML_LITERAL;
            i_ += 2;
        } else {
            state_ = quote == '"' ? BASIC : LITERAL;
        }
    }

    bool header(char c, Diagnostic &out) {
        if (c == '.') return too_deep(++header_levels_, out);
        if (c == ']') header_ = false;
        return false;
    }

    // A key's segments each nest a level.
    bool key(char c, Diagnostic &out) {
        if (c == '.') return too_deep(++level_, out);
        if (c == '=') {
            in_key_ = false;
            return too_deep(++level_, out);
        }
        return false;
    }

    // An array's elements are a level below it; an inline table's keys
    // count their own levels.
    bool value(char c, Diagnostic &out) {
        if (c == '[') {
            stack_.push_back(Open{'[', level_});
            return too_deep(++level_, out);
        }
        if (c == '{') {
            stack_.push_back(Open{'{', level_});
            in_key_ = true;
            return false;
        }
        bare_ = true;
        return false;
    }

    // The next element of an array or inline table, or its end.
    void close_or_next(char c) {
        if (stack_.empty()) return;
        const Open top = stack_.back();
        if (c == ',') {
            level_ = top.level + (top.bracket == '[' ? 1 : 0);
            in_key_ = top.bracket == '{';
            return;
        }
        stack_.pop_back();
        level_ = top.level;
        in_key_ = false;
    }

    // An array goes on over lines; anything else ends with its line.
    void line_end() {
        bare_ = false;
        header_ = false;
        if (!stack_.empty() && stack_.back().bracket == '[') return;
        stack_.clear();
        level_ = header_levels_;
        in_key_ = true;
        line_start_ = true;
    }

    void basic(char c) {
        if (c == '\\' && at(i_ + 1) != '\n') i_++;
        else if (c == '"') state_ = NORMAL;
    }

    // The library skips the whitespace after a backslash and looks at the
    // first character beyond.
    bool multi_line_basic(char c, Diagnostic &out) {
        if (c == '\\') {
            size_t k = i_ + 1;
            while (k < n_ && (text_[k] == ' ' || text_[k] == '\t' || text_[k] == '\r' || text_[k] == '\n')) {
                if (text_[k] == '\n') line_++;
                k++;
            }
            if (non_ascii(at(k))) {
                out = Diagnostic{line_, "",
                                 "in a multi-line string, the first character after a backslash is not "
                                 "ASCII, which the TOML library (toml++ 3.3) cannot read safely; write it "
                                 "as a \\u escape"};
                return true;
            }
            i_ = k == i_ + 1 ? k : k - 1;  // an escaped character is skipped; after whitespace, read on
        } else if (c == '"' && run_of(i_, '"') >= 3) {
            i_ += std::min<size_t>(run_of(i_, '"'), 5) - 1;  // up to two quotes end the content
            state_ = NORMAL;
        }
        return false;
    }

    void multi_line_literal(char c) {
        if (c == '\'' && run_of(i_, '\'') >= 3) {
            i_ += std::min<size_t>(run_of(i_, '\''), 5) - 1;
            state_ = NORMAL;
        }
    }

    const std::string &text_;
    const size_t n_;
    size_t i_ = 0;  // the byte being looked at
    int line_ = 1;
    State state_ = NORMAL;

    // Where a byte outside strings and comments stands.
    bool line_start_ = true;  // nothing but whitespace before it on its line
    bool header_ = false;     // within a table header
    bool in_key_ = true;      // in a key (before its '='), else in a value
    bool bare_ = false;       // the byte before it continues a bare value (a number, a date)
    int header_levels_ = 0;   // levels of the last table header
    int level_ = 0;           // levels down to the key or value being read
    std::vector<Open> stack_;  // the arrays and inline tables open around it
};

}  // namespace

bool toml_hazard(const std::string &text, Diagnostic &out) { return Walk(text).find(out); }

}  // namespace tavro::design
