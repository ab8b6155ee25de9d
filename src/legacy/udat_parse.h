// The scanner and parser of user data-type definitions ("typedef struct { int n; float v[3]; }
// name;"): each recognised piece goes at once to the geometry library's user-data type builder.
#pragma once

#include <cstdio>

enum : int {
    UDAT_LBRACE = 257,
    UDAT_RBRACE,
    UDAT_SEMICOLON,
    UDAT_COMMA,
    UDAT_LBRACKET,
    UDAT_RBRACKET,
    UDAT_TYPEDEF_STRUCT,
    UDAT_NUMBER,
    UDAT_TYPE,
    UDAT_NAME,
    UDAT_BAD,  // a character outside the token set; no rule of the grammar accepts it
};

// The definitions text the next parse reads: a text, or the rest of an open stream.
void udat_set_input(const char* text);
void udat_set_input_file(FILE* f);
// → 0 when the whole text was read as definitions (an empty text too), 1 on a syntax error.
int udat_yyparse();
// Reads the definitions of a file (path with platform variables) into the known types → 1, or
// 0 after one message naming the file when it cannot be opened (missing, a folder, a device or
// pipe). A syntax error is reported with its line, and the definitions before it are kept.
int UDATread_definitions(const char* path);
// The next token (0 at the end), its text (valid until the next token) and the rule that
// matched it.
int udat_yylex();
const char* udat_yytext();
int udat_yylook();
int udat_yywrap();
void udat_yyerror(const char* message);
// The line counter: 1 at the start of the process, not reset between parses.
int udat_yylineno();
