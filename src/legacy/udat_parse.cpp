/*
 * Turns the text of struct typedefs into calls on the user-data type builder. The input setters
 * load the whole text into one buffer, the scanner walks it by position, and the parser pulls one
 * token at a time, passing each name, size and keyword on while its text is current. Buffer,
 * position, line counter and token text are shared by the process, so one parse has to finish
 * before the next input is set.
 */
#include "src/legacy/udat_parse.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "src/geom/ziv_udata.h"

namespace {

// The scanner's state: the whole text, the place of the next unread character, the line counter,
// and the rule and text of the last match.
std::string g_text;
size_t g_pos = 0;
int g_line = 1;
int g_rule = 0;
std::string g_token;
// Longest token text kept.
constexpr size_t kTokenRoom = 200;

bool at_line_start(size_t pos) {
    return pos == 0 || g_text[pos - 1] == '\n';
}

// A carriage return is not a blank here and falls to the catch-all rule 17.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

size_t blanks_from(size_t pos) {
    size_t n = 0;
    while (pos + n < g_text.size() && blank(g_text[pos + n])) ++n;
    return n;
}

// A position equal to the text's length is allowed and matches no word; one beyond it would make
// compare throw, so callers pass only places within the text or its end.
bool starts(size_t pos, const char* word) {
    return g_text.compare(pos, std::strlen(word), word) == 0;
}

// Skips a comment after its opening "/*": once a '*' has been read, the comment ends at the
// next '/', whatever lies between; the end of the text ends it too.
void skip_comment() {
    bool star = false;
    while (g_pos < g_text.size()) {
        const char c = g_text[g_pos++];
        // The comment's body never goes through keep, so its newlines are counted here.
        if (c == '\n') ++g_line;
        if (star && c == '/') return;
        if (c == '*') star = true;
    }
}

// The stored text is cut at kTokenRoom, but newlines are counted over the full match, so a long
// blank run still moves the line counter correctly.
void keep(size_t from, size_t len) {
    g_token = g_text.substr(from, len < kTokenRoom ? len : kTokenRoom);
    for (size_t i = from; i < from + len; ++i)
        if (g_text[i] == '\n') ++g_line;
}

}  // namespace

void udat_set_input(const char* text) {
    g_text = text ? text : "";
    g_pos = 0;
}

// Reads from the stream's present position and leaves closing it to the caller; a null stream
// gives an empty text.
void udat_set_input_file(FILE* f) {
    g_text.clear();
    g_pos = 0;
    char chunk[4096];
    size_t n;
    while (f && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) g_text.append(chunk, n);
}

int udat_yylex() {
    for (;;) {
        if (g_pos >= g_text.size()) {
            g_token.clear();
            g_rule = 0;
            return 0;
        }
        const size_t p = g_pos;
        const char c = g_text[p];
        // Every rule's match length here, then the longest (the earlier rule on a tie).
        size_t len[18] = {};
        // Only the two opening characters are matched here; the body is consumed by skip_comment
        // once the rule has won.
        if (starts(p, "/*")) len[1] = 2;
        if (c == '{') len[2] = 1;
        if (c == '}') len[3] = 1;
        if (c == ';') len[4] = 1;
        if (c == ',') len[5] = 1;
        if (c == '[') len[6] = 1;
        {
            // Blanks before the bracket belong to the token: for " ]" this rule matches 2
            // characters and beats the single blank of rule 16.
            size_t n = 0;
            while (p + n < g_text.size() && (g_text[p + n] == ' ' || g_text[p + n] == '\t')) ++n;
            if (p + n < g_text.size() && g_text[p + n] == ']') len[7] = n + 1;
        }
        // Both words form one token: with two blanks between them the length is 7 + 2 + 6 = 15,
        // longer than the 7 that rule 15 finds for the first word.
        if (starts(p, "typedef")) {
            const size_t b = blanks_from(p + 7);
            if (b > 0 && starts(p + 7 + b, "struct")) len[8] = 7 + b + 6;
        }
        // The newline is left out of the match, so rule 16 takes it next and it is counted there.
        if (c == '#' && at_line_start(p)) {
            const size_t nl = g_text.find('\n', p);
            len[9] = (nl == std::string::npos ? g_text.size() : nl) - p;
        }
        {
            size_t n = 0;
            while (p + n < g_text.size() && std::isdigit(static_cast<unsigned char>(g_text[p + n])))
                ++n;
            len[10] = n;
        }
        static const char* const kTypes[4] = {"int", "float", "double", "char"};
        // A type word counts only with a blank after it: "int n" gives 4 for rule 11 against 3 for
        // the name rule, while "integer" stays a name. The token text keeps the trailing blanks.
        for (int k = 0; k < 4; ++k) {
            const size_t w = std::strlen(kTypes[k]);
            if (!starts(p, kTypes[k])) continue;
            const size_t b = blanks_from(p + w);
            if (b > 0) len[11 + k] = w + b;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t n = 1;
            while (p + n < g_text.size()) {
                const char d = g_text[p + n];
                if (!std::isalnum(static_cast<unsigned char>(d)) && d != '_' && d != '$') break;
                ++n;
            }
            len[15] = n;
        }
        len[16] = blanks_from(p);
        // Together with rule 16, which takes newlines, this gives every character a match of at
        // least 1, so each turn of the loop advances.
        if (c != '\n') len[17] = 1;
        int rule = 0;
        for (int r = 1; r <= 17; ++r)
            if (len[r] > len[rule]) rule = r;
        g_rule = rule;
        keep(p, len[rule]);
        g_pos = p + len[rule];
        switch (rule) {
            case 1:
                skip_comment();
                continue;
            case 2:
                return UDAT_LBRACE;
            case 3:
                return UDAT_RBRACE;
            case 4:
                return UDAT_SEMICOLON;
            case 5:
                return UDAT_COMMA;
            case 6:
                return UDAT_LBRACKET;
            case 7:
                return UDAT_RBRACKET;
            case 8:
                return UDAT_TYPEDEF_STRUCT;
            case 9:
            case 16:
                continue;
            case 10:
                return UDAT_NUMBER;
            case 11:
            case 12:
            case 13:
            case 14:
                return UDAT_TYPE;
            case 15:
                return UDAT_NAME;
            // The character is reported here, and the parser then reports a syntax error on
            // UDAT_BAD as well.
            default:
                UDATsyntax_error(g_line, g_token.c_str());
                return UDAT_BAD;
        }
    }
}

const char* udat_yytext() {
    return g_token.c_str();
}

int udat_yylook() {
    return g_rule;
}

int udat_yywrap() {
    return 1;
}

int udat_yylineno() {
    return g_line;
}

void udat_yyerror(const char* message) {
    UDATsyntax_error(g_line, message);
}

namespace {

// The grammar, one token of lookahead; each action runs as soon as its token is recognised,
// before the next token is scanned.
struct Parser {
    // The lookahead token. Each grammar method starts with its first token here and, on success,
    // leaves the token after its construct.
    int tok = 0;

    void next() { tok = udat_yylex(); }
    bool fail() {
        udat_yyerror("syntax error");
        return false;
    }
    // Checks without consuming, so the caller can still read the token's text.
    bool expect(int t) { return tok == t ? true : fail(); }

    bool declarator() {
        if (!expect(UDAT_NAME)) return false;
        // The text has to be handed over before next(), which overwrites it. For "v[2][3]" the
        // builder gets v, then 2, then 3.
        UDATadd_entry(udat_yytext());
        next();
        while (tok == UDAT_LBRACKET) {
            next();
            if (!expect(UDAT_NUMBER)) return false;
            UDATadd_array_size(udat_yytext());
            next();
            if (!expect(UDAT_RBRACKET)) return false;
            next();
        }
        return true;
    }

    bool member() {
        // One keyword serves the whole list: "int a, b;" gives one keyword call and two entries.
        UDATmatch_keyword(udat_yytext());
        next();
        if (!declarator()) return false;
        while (tok == UDAT_COMMA) {
            next();
            if (!declarator()) return false;
        }
        if (!expect(UDAT_SEMICOLON)) return false;
        next();
        return true;
    }

    bool type_name() {
        if (!expect(UDAT_NAME)) return false;
        // Runs once for each name after the closing brace, so "} A, B;" completes the definition
        // twice.
        UDATcomplete_definition(udat_yytext());
        next();
        return true;
    }

    bool definition() {
        next();
        // A tag between struct and the brace is accepted and dropped.
        if (tok == UDAT_NAME) next();
        if (!expect(UDAT_LBRACE)) return false;
        next();
        while (tok == UDAT_TYPE)
            if (!member()) return false;
        if (!expect(UDAT_RBRACE)) return false;
        next();
        if (!type_name()) return false;
        while (tok == UDAT_COMMA) {
            next();
            if (!type_name()) return false;
        }
        if (!expect(UDAT_SEMICOLON)) return false;
        next();
        return true;
    }

    int parse() {
        next();
        while (tok == UDAT_TYPEDEF_STRUCT)
            if (!definition()) return 1;
        // Success needs the end of the text; a leftover token is a syntax error.
        return tok == 0 ? 0 : (fail(), 1);
    }
};

}  // namespace

int udat_yyparse() {
    Parser p;
    return p.parse();
}

int UDATread_definitions(const char* path) {
    std::string name;
    if (!path || !kt::file::expand_name(path, name)) {
        ERRverror("UDATread_definitions", ERR_ERROR, "cannot read user data definitions from %s",
                  path ? path : "(no name)");
        return 0;
    }
    FILE* f = kt::file::open_input(name);
    if (!f) {
        // Saved at once, before later calls can change errno.
        const int err = errno;
        ERRverror("UDATread_definitions", ERR_ERROR, "cannot read user data definitions from %s: %s",
                  name.c_str(), kt::file::why_unopened(name, err).c_str());
        return 0;
    }
    udat_set_input_file(f);
    // The text is already in memory, so the stream can be closed before parsing.
    std::fclose(f);
    udat_yyparse();
    // Says that the file was opened; the parse result does not change it, since syntax errors have
    // been reported by then.
    return 1;
}
