// Entry points of the V reader: texts, files, expressions bound to objects, and defines.
#include <cstdio>
#include <string>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/v/apply.h"
#include "platform/v/parser.h"
#include "platform/v/v.h"

namespace {

kt_v::Defines& defines() {
    static kt_v::Defines table;
    return table;
}

int run(OMobj_id ctx, std::string_view text, const std::string& source, bool replace,
        int first_line = 1, OMparse_guard* guard = nullptr, bool dry = false) {
    if (!OMis_valid_obj(ctx)) {
        kt_v::report_text(source + ": no object to read into", ERR_ERROR);
        return 0;
    }
    // A text may connect to objects it declares further on: what is still missing at its end
    // is reported then.
    struct HoldMissing {
        HoldMissing() { OMhold_missing_reports(1); }
        ~HoldMissing() { OMhold_missing_reports(0); }
    } hold;
    kt_v::Parser parser(text, source, &defines(), first_line);
    kt_v::ApplyState st;
    st.source = source;
    st.replace = replace;
    st.guard = guard;
    st.dry = dry;
    kt_v::Stmt s;
    for (;;) {
        kt_v::Parser::Result r = parser.next(s);
        if (r == kt_v::Parser::Result::End) break;
        if (r == kt_v::Parser::Result::Failed) {
            // A broken statement applies nothing; the ones after it still run.
            st.ok = false;
            if (!dry) kt_v::report_text(parser.error(), ERR_ERROR);
            continue;
        }
        kt_v::apply_top(s, ctx, st);
    }
    kt_v::apply_finish(st);
    return st.ok ? 1 : 0;
}

// No V text this program reads by name (object definitions, sessions, journals, scripts) comes
// near this size: a larger file is no V file, and reading it would only fill the memory.
constexpr unsigned long long kMaxVFileBytes = 512ULL << 20;

int read_file(OMobj_id obj, const char* path, bool replace, OMparse_guard* guard = nullptr) {
    if (!path || !*path) {
        kt_v::report_text("no file name to read", ERR_ERROR);
        return 0;
    }
    std::string name;
    if (!kt::file::expand_name(path, name)) return 0;  // the bad variable is reported
    std::string text;
    std::string why;
    if (!kt::file::read_whole(name, kMaxVFileBytes, text, &why)) {
        kt_v::report_text(std::string("cannot read file \"") + path + "\": " + why, ERR_ERROR);
        return 0;
    }
    return run(obj, text, path, replace, 1, guard);
}

}  // namespace

int OMparse_buffer(OMobj_id ctx, const char* text, int flags) {
    return OMparse_buffer_named(ctx, text, flags, "buffer");
}

int OMparse_buffer_named(OMobj_id ctx, const char* text, int flags, const char* source_name) {
    return OMparse_buffer_at(ctx, text, flags, source_name, 1);
}

int OMparse_buffer_at(OMobj_id ctx, const char* text, int flags, const char* source_name,
                      int first_line) {
    if (!text) return 1;  // no text: nothing to do
    return run(ctx, text, source_name && *source_name ? source_name : "buffer", false,
               first_line > 0 ? first_line : 1);
}

int OMparse_buffer_guarded(OMobj_id ctx, const char* text, const char* source_name,
                           OMparse_guard* guard) {
    if (!text) return 1;
    return run(ctx, text, source_name && *source_name ? source_name : "buffer", false, 1, guard);
}

int OMcheck_buffer_guarded(OMobj_id ctx, const char* text, const char* source_name,
                           OMparse_guard* guard) {
    if (!text || !guard) return 1;
    return run(ctx, text, source_name && *source_name ? source_name : "buffer", false, 1, guard,
               true);
}

int OMread_desc_guarded(OMobj_id obj, const char* path, int mode, OMparse_guard* guard) {
    return read_file(obj, path, mode == 0, guard);
}

int OMcheck_buffer(const char* text, const char* source_name, std::string* error) {
    if (!text) return 1;
    kt_v::Parser parser(text, source_name && *source_name ? source_name : "buffer", &defines());
    kt_v::Stmt s;
    for (;;) {
        const kt_v::Parser::Result r = parser.next(s);
        if (r == kt_v::Parser::Result::End) return 1;
        if (r == kt_v::Parser::Result::Failed) {
            if (error) *error = parser.error();
            return 0;
        }
    }
}

int OMopen_file(OMobj_id parent, const char* path, int mode) {
    return read_file(parent, path, false);
}

int OMread_desc(OMobj_id obj, const char* path, int mode) {
    return read_file(obj, path, mode == 0);
}

int OMparse_obj_ref(OMobj_id target, const char* text) {
    // Texts bound by modules come from no file: their errors name the object they were for.
    char path[512];
    const char* where = OMret_obj_path(target, path, sizeof path);
    const std::string source = where ? std::string("expression for ") + where : "expression";
    kt_v::Parser parser(text ? text : "", source, &defines());
    OMexpr_ptr e = parser.expression_only();
    if (!e) {
        kt_v::report_text(parser.error(), ERR_ERROR);
        return 0;
    }
    int r = OMassign_expr(target, e, true);
    if (r < 1)
        kt_v::report_text(std::string("cannot connect to \"") + (text ? text : "") + "\"",
                          ERR_ERROR);
    return r;
}

int OMadd_define(const char* name, const char* value) {
    if (!name || !kt_v::is_name(name) || !value) {
        kt_v::report_text(std::string("bad define \"") + (name ? name : "") + "\"", ERR_ERROR);
        return 0;
    }
    defines()[name] = value;
    return 1;
}

void OMclear_defines() {
    defines().clear();
}

OMexpr_ptr OMparse_expr(const char* text, std::string* error) {
    kt_v::Parser parser(text ? text : "", "expression", &defines());
    OMexpr_ptr e = parser.expression_only();
    if (!e && error) *error = parser.error();
    return e;
}
