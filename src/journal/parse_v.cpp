// Modules that hand V text to the object manager: the text of "v_commands" parsed into an
// object, and a V file read into one.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/start/start.h"
#include "platform/v/v.h"
#include "src/journal/journal.h"

namespace {

// An int sub-object; false when it cannot be read.
bool int_of(OMobj_id obj, const char* name, int* value) {
    return OMget_name_int_val(obj, OMstr_to_name(name), value) == 1;
}

// The object "relative" refers to, or the application.
OMobj_id target_of(OMobj_id obj) {
    OMobj_id rel = OMfind_subobj(obj, OMstr_to_name("relative"), 0);
    OMobj_id target = OMnull_obj;
    if (!OMis_null_obj(rel) && OMget_obj_val(rel, &target) == 1 && !OMis_null_obj(target) &&
        target != rel)
        return target;
    return OMinst_obj;
}

// "active" 0, or the instancing call with "on_inst" 0: nothing to do.
bool idle(OMobj_id obj, int event, bool exact_inst) {
    int v = 1;
    if (int_of(obj, "active", &v) && v == 0) return true;
    const bool inst = exact_inst ? event == OM_EVENT_INST : (event & OM_EVENT_INST) != 0;
    return inst && int_of(obj, "on_inst", &v) && v == 0;
}

// Command by command: each command up to its ';' runs in a context of its own. The text after
// the last ';' is no command, and an empty command ends the run. A command of any length runs.
void parse_commands(OMobj_id obj, OMobj_id target, char* text) {
    char* pos = text;
    while (*pos) {
        char* end = std::strchr(pos, ';');
        if (!end || end == pos) break;
        // The command with its ';' stands where it is: cut after the ';' for the parser.
        const char kept = end[1];
        end[1] = '\0';
        OMpush_ctx(obj, 4, 0, 8);
        OMparse_buffer(target, pos, 0);
        OMpop_ctx(obj);
        end[1] = kept;
        pos = end + 1;
    }
}

}  // namespace

int GMODparse_v(OMobj_id obj, int event, int) {
    if (idle(obj, event, true)) return 1;
    char* raw = nullptr;
    OMobj_id cmds = OMfind_subobj(obj, OMstr_to_name("v_commands"), 0);
    const int got = OMis_null_obj(cmds) ? 0 : OMget_str_val(cmds, &raw, 0);
    if (OMis_null_obj(cmds) || got < 0) {
        std::fputs("[parse_v]: Unable to find v_commands to parse\n", stderr);
        return 0;
    }
    const OMobj_id target = target_of(obj);
    int mode = 0, no_errors = 0;
    if (!int_of(obj, "mode", &mode)) mode = 0;
    if (!int_of(obj, "no_errors", &no_errors)) no_errors = 0;
    if (got != 1 || !raw) {
        std::free(raw);
        return 1;
    }
    if (mode != 0) {
        // Out of memory is told and the text left unparsed: the session goes on.
        const size_t size = std::strlen(raw) + 1;
        auto* copy = static_cast<char*>(kt::alloc_bytes(size, "the commands of parse_v", kt::Fill::none));
        if (!copy) {
            std::fprintf(stderr, "[parse_v]: can't malloc %zu bytes\n", size);
            std::free(raw);
            return 0;
        }
        std::memcpy(copy, raw, size);
        parse_commands(obj, target, copy);
        std::free(copy);
        std::free(raw);
        return 1;
    }
    int sync = 0;
    if (!int_of(obj, "sync", &sync)) sync = 0;
    OMpush_ctx(obj, 4, sync == 0 ? 1 : 0, 8);
    if (no_errors) {
        ++ERRerror_squashed;
    } else {
        char path[64] = "";
        OMret_obj_path_to(obj, OMinst_obj, path, sizeof path);
        const std::string context = std::string("parse_v obj: ") + path;
        ERRpush_error_ctx(0, context.c_str(), 0);
    }
    OMparse_buffer(target, raw, 0);
    if (no_errors)
        --ERRerror_squashed;
    else
        ERRpop_error_ctx(0, 0);
    OMpop_ctx(obj);
    std::free(raw);
    return 1;
}

int load_script(OMobj_id obj, int event, int) {
    if (idle(obj, event, false)) return 1;
    int replace = 1;
    if (!int_of(obj, "replace", &replace)) replace = 1;
    char* name = nullptr;
    OMobj_id file = OMfind_subobj(obj, OMstr_to_name("filename"), 0);
    if (OMis_null_obj(file) || OMget_str_val(file, &name, 0) != 1 || !name) {
        std::free(name);
        std::fputs("[load_script]: Unable to get filename string\n", stderr);
        return 0;
    }
    const std::string path = name;
    std::free(name);
    const OMobj_id target = target_of(obj);
    OMpush_ctx(obj, 0, 0, 0);
    OMjournal_op op;
    OMstart_journal_op(0, &op);
    OMread_desc(target, path.c_str(), replace ? 0 : 2);
    OMend_journal_op(&op);
    OMpop_ctx(obj);
    return 1;
}
