// What the journal object needs from the runtime: whether a journal runs, and operations that
// group the changes made inside them.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/start/start.h"
#include "platform/start/start_internal.h"

namespace {

struct JournalState {
    int style = 0;
    int control = 0;
    // One entry per open operation, innermost last; no text for operations started without.
    std::vector<std::optional<std::string>> ops;
};

JournalState& journal() {
    static JournalState j;
    return j;
}

int open_op(std::optional<std::string> text) {
    JournalState& j = journal();
    OMbegin_op();
    j.ops.push_back(std::move(text));
    return static_cast<int>(j.ops.size());
}

}  // namespace

int OMget_journal_style(int) {
    return journal().style;
}

int OMget_journal_control(int) {
    return journal().control;
}

int OMset_journal_style(int style) {
    journal().style = style;
    return 1;
}

int OMset_journal_control(int control) {
    journal().control = control;
    return 1;
}

int OMstart_journal_op_exec(const char* v_text, int) {
    open_op(v_text ? std::optional<std::string>(v_text) : std::nullopt);
    return 1;
}

int OMstart_journal_op(int, OMjournal_op* op) {
    int level = open_op(std::nullopt);
    if (op) op->level = level;
    return 1;
}

int OMend_journal_op(OMjournal_op* op) {
    JournalState& j = journal();
    if (j.ops.empty()) {
        ERRerror("OMend_journal_op", 0, ERR_ERROR, "no journal operation is open");
        return 0;
    }
    int innermost = static_cast<int>(j.ops.size());
    if (op && op->level != innermost) {
        // Closing another operation's bracket would end an outer operation early.
        ERRerror("OMend_journal_op", 2, ERR_ERROR,
                 "the operation ended (level %d) is not the innermost open one (level %d)",
                 op->level, innermost);
        return 0;
    }
    j.ops.pop_back();
    if (op) op->level = 0;
    OMend_op();
    return 1;
}

const char* OMcurrent_journal_op_text() {
    for (const std::optional<std::string>& t : journal().ops)
        if (t) return t->c_str();
    return nullptr;
}

void kt_start::reset_journal() {
    journal() = JournalState{};
}
