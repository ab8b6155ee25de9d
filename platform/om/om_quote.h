// A string's V literal, as the expression printer writes a string, appended to a buffer the
// caller keeps: writers that quote many short texts build no expression for each.
#pragma once

#include <string>
#include <string_view>

void OMexpr_append_quoted(std::string& out, std::string_view text);
// The same literal written in place, into room for 2 * text.size() + 2 characters → past its
// end: a writer that builds its line in an output buffer quotes straight into it.
char* OMexpr_put_quoted(char* out, std::string_view text);
