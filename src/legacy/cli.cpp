/*
 * Runs a small command interpreter: text lines are assembled, split into words, matched against
 * registered commands and handed to their handlers. CLIshell collects the lines and
 * CLIscript_process_line executes each one, expanding macros and redirecting output around the
 * handler call. What is read and printed goes through the channels of the current context, the top
 * of a process-wide stack where a new entry inherits from the one below whatever it is not given.
 * A command table must be created before commands are added, and a push needs a pop with the same
 * name.
 */
#include "src/legacy/cli.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "src/legacy/ziv_internal.h"

namespace {

// Tables live for the process (never destroyed, so that they outlast every static user).
std::vector<CLItable*>& tables() {
    static auto* list = new std::vector<CLItable*>;
    return *list;
}

// current is the index of the active context, -1 before the first push. Entries above it stay
// allocated for reuse. Each context is a separate heap object, so a CLIcontext pointer held across
// a nested push stays valid when the vector grows.
struct Stack {
    std::vector<std::unique_ptr<CLIcontext>> contexts;
    int current = -1;
    int next_id = 3;
};
Stack& stack() {
    static Stack s;
    return s;
}

CLImacro_hook g_macro_hook = nullptr;
CLIquote_hook g_quote_hook = nullptr;
CLIbuffer* g_std[4] = {nullptr, nullptr, nullptr, nullptr};
std::vector<char>& format_area() {
    static std::vector<char> area;
    return area;
}
char g_source_name[128] = "";
// A line of the shell, continued lines joined.
constexpr int kLineRoom = 32768;
// Words of one command line, the closing null included.
constexpr int kMaxLineWords = 400;

CLIcontext* current() {
    Stack& s = stack();
    return s.current >= 0 ? s.contexts[static_cast<size_t>(s.current)].get() : nullptr;
}

// The destination must have 64 bytes: longer names are cut to 63 characters, and null becomes an
// empty string.
void copy_name(char* dst, const char* src) {
    std::snprintf(dst, 64, "%s", src ? src : "");
}

// Formats in two passes: the first only measures, the second writes. The measuring pass consumes
// its argument list, hence the copy. For a 5 character result, 6 bytes are reserved for the
// closing null and the string is then trimmed to 5. An empty result or a format error gives an
// empty string.
std::string vformat(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, ap);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Appends a text to a channel: a stream gets it at once (the process's standard streams through
// the error layer, so that what they print can be captured), a memory channel keeps it.
void put_text(CLIbuffer* b, const std::string& text) {
    // A null channel means standard error, so messages printed before any context exists still
    // appear.
    if (!b) {
        ERRprint(2, "%s", text.c_str());
        return;
    }
    if (b->stream) {
        if (b->stream == stdout)
            ERRprint(1, "%s", text.c_str());
        else if (b->stream == stderr)
            ERRprint(2, "%s", text.c_str());
        else {
            std::fputs(text.c_str(), b->stream);
            std::fflush(b->stream);
        }
        return;
    }
    if (b->flags & CLI_DISCARD) return;
    const int len = static_cast<int>(text.size());
    // The spare two bytes leave room for the closing null. A fresh buffer with capacity 0 that
    // receives 5 characters grows to 0 + 5 + 1024 = 1029 bytes, so that small appends rarely
    // reallocate.
    if (b->capacity - b->used < len + 2) {
        const int room = b->capacity + len + 1024;
        char* grown = static_cast<char*>(std::malloc(static_cast<size_t>(room)));
        // When memory runs out the new text is dropped, but what the channel already holds stays
        // intact.
        if (!grown) {
            ZIVmessage_level4("Can't allocate new context buffer");
            return;
        }
        if (b->text && b->used > 0) std::memcpy(grown, b->text, static_cast<size_t>(b->used));
        std::free(b->text);
        b->text = grown;
        b->capacity = room;
    }
    std::memcpy(b->text + b->used, text.data(), static_cast<size_t>(len));
    b->used += len;
    b->text[b->used] = '\0';
}

void vprint(CLIbuffer* b, const char* format, va_list ap) {
    std::string text = vformat(format, ap);
    CLIprintf_test(static_cast<int>(text.size()) + 1);
    put_text(b, text);
}

// May return null when there is no context, which put_text turns into standard error.
CLIbuffer* error_channel() {
    CLIcontext* c = current();
    return c ? c->error : nullptr;
}

// Falls back to standard output only when there is no context at all. A context whose own output
// is null gives null, and its text then goes to standard error.
CLIbuffer* output_channel() {
    CLIcontext* c = current();
    return c ? c->output : CLIstdout();
}

const char* peer_name(const CLIpeer* p, const char* none) {
    return p && p->name ? p->name : none;
}

const char* stream_name(const FILE* f) {
    if (f == stdin) return "stdin";
    if (f == stdout) return "stdout";
    if (f == stderr) return "stderr";
    return "active";
}

// Bits of the command flags shown in the tags, in the order written.
std::string tags_of(int flags) {
    std::string t;
    if (flags & 2) t += "[UNSUP] ";
    if (flags & 1) t += "[ALIAS] ";
    if (flags & 4) t += "[OBSOLETE] ";
    return t;
}

// Filter -1 shows every command, 0 only those without flags, and other values those sharing a bit
// with it: flags 5 pass filter 4 and are tagged "[ALIAS] [OBSOLETE] ". Mode 0 prints the whole
// help text with usage, mode 1 only its first line, mode 2 the first line with usage.
void describe(const CLIcommand& c, int filter, int mode) {
    const bool shown = filter == -1 || (c.flags == 0 && filter == 0) || (c.flags & filter) != 0;
    if (!shown) return;
    CLIbuffer* out = output_channel();
    const std::string tags = tags_of(c.flags);
    const char* help = c.help ? c.help : "";
    if (mode == 0) {
        CLIprintf(out, "%s  %s%s\n", c.name, tags.c_str(), help);
    } else {
        std::string first(help, std::strcspn(help, "\n"));
        if (first.size() > 255) first.resize(255);
        // An entry without a name works as a text line inside the listing: it gets an empty line
        // before it and no usage line.
        if (!c.name || !*c.name) CLIprintf(out, "\n");
        CLIprintf(out, "   %-12s %s%s\n", c.name ? c.name : "", tags.c_str(), first.c_str());
    }
    if (c.name && *c.name && c.usage && *c.usage && mode != 1)
        CLIprintf(out, "     Usage: %s %s\n", c.name, c.usage);
    if (mode != 1) CLIprintf(out, "\n");
}

void describe_table(const CLItable& t, int filter, int mode) {
    CLIprintf(output_channel(), "\n%s %s\n", t.title ? t.title : "",
              (t.flags & 2) ? "[UNSUP]" : "");
    for (int i = 0; i < t.count; ++i) describe(t.commands[i], filter, mode);
}

// Tables without flags are listed under every filter, unlike commands without flags, which a
// nonzero filter hides.
bool table_selected(const CLItable& t, int filter) {
    return t.flags == 0 || (t.flags & filter) != 0;
}

}  // namespace

// The new table becomes the last in the list and thereby the target of the following CLIcmd_create
// calls. Returns 1 on success and 0 when memory runs out.
int CLIcmd_table_create(const char* name, const char* title) {
    auto* t = static_cast<CLItable*>(std::calloc(1, sizeof(CLItable)));
    if (!t) {
        ZIVmessage_level4("Can't allocate new command table");
        return 0;
    }
    t->name = ZIVstrdup(name ? name : "");
    t->title = ZIVstrdup(title ? title : "");
    tables().push_back(t);
    return 1;
}

// Adds to the most recently created table, so the order of registration decides the grouping. Null
// texts are stored as empty strings, which lets the search and help code read them without a test.
int CLIcmd_create(const char* name, const char* help, const char* usage, CLIhandler handler,
                  int min_args, int flags) {
    if (tables().empty()) {
        ZIVerror_message("CLIcmd_create: No command table yet defined");
        return 0;
    }
    CLItable* t = tables().back();
    if (t->count >= t->capacity) {
        // Grows by 20 entries at a time, 20 to 40 for example. realloc may move the array, so a
        // CLIcommand pointer from CLIcmd_find must not be kept while commands are still being
        // added.
        const int room = t->capacity + 20;
        auto* grown = static_cast<CLIcommand*>(
            std::realloc(t->commands, static_cast<size_t>(room) * sizeof(CLIcommand)));
        if (!grown) {
            ZIVmessage_level4("Can't allocate new command");
            return 0;
        }
        t->commands = grown;
        t->capacity = room;
    }
    CLIcommand& c = t->commands[t->count++];
    c.name = ZIVstrdup(name ? name : "");
    c.help = ZIVstrdup(help ? help : "");
    c.usage = ZIVstrdup(usage ? usage : "");
    c.handler = handler;
    c.min_args = min_args;
    c.flags = flags;
    return 1;
}

CLItable* CLIcmd_table_find(const char* name) {
    for (CLItable* t : tables())
        if (name && std::strcmp(t->name, name) == 0) return t;
    return nullptr;
}

// Searches the tables in order of creation and returns the first exact match, so a later command
// with the same name is never reached.
CLIcommand* CLIcmd_find(const char* name) {
    if (!name) return nullptr;
    for (CLItable* t : tables())
        for (int i = 0; i < t->count; ++i)
            if (std::strcmp(t->commands[i].name, name) == 0) return &t->commands[i];
    return nullptr;
}

void CLIset_macro_expander(CLImacro_hook hook) {
    g_macro_hook = hook;
}

void CLIset_quote_func(CLIquote_hook hook) {
    g_quote_hook = hook;
}

// calloc leaves the buffer with no text, no pending line and no redirection. A null stream makes
// it a memory channel, or a silent one when CLI_DISCARD is set.
CLIbuffer* CLIbuffer_create(FILE* stream, int flags) {
    auto* b = static_cast<CLIbuffer*>(std::calloc(1, sizeof(CLIbuffer)));
    if (!b) {
        ZIVmessage_level4("Can't allocate new context buffer");
        return nullptr;
    }
    b->stream = stream;
    b->flags = flags;
    return b;
}

// Gives an existing buffer a new stream and forgets any redirection. The old stream is not closed,
// so its owner must do that. Without drop_text the allocated memory is kept for reuse, but its
// content is emptied.
void CLIbuffer_reset(CLIbuffer* b, FILE* stream, int flags, int drop_text) {
    if (!b) return;
    b->stream = stream;
    b->flags = flags;
    b->saved = nullptr;
    b->redirected = 0;
    b->used = 0;
    std::free(b->pending);
    b->pending = nullptr;
    if (drop_text) {
        std::free(b->text);
        b->text = nullptr;
        b->capacity = 0;
    } else if (b->text) {
        b->text[0] = '\0';
    }
}

// Frees the buffer and its texts but leaves the stream open, since the stream belongs to whoever
// opened it.
void CLIbuffer_destroy(CLIbuffer* b) {
    if (!b) return;
    std::free(b->text);
    std::free(b->pending);
    std::free(b);
}

// Runs on first use, since every accessor below calls it. The third buffer has no stream, so that
// put_text reaches the CLI_DISCARD test and drops its text.
void CLIinit_buffers() {
    if (g_std[0]) return;
    g_std[0] = CLIbuffer_create(stdin, CLI_INTERACTIVE);
    g_std[1] = CLIbuffer_create(stdout, 0);
    g_std[2] = CLIbuffer_create(nullptr, CLI_DISCARD);
    g_std[3] = CLIbuffer_create(stderr, 0);
}

CLIbuffer* CLIstdin() {
    CLIinit_buffers();
    return g_std[0];
}
CLIbuffer* CLIstdout() {
    CLIinit_buffers();
    return g_std[1];
}
CLIbuffer* CLInull() {
    CLIinit_buffers();
    return g_std[2];
}
CLIbuffer* CLIstderr() {
    CLIinit_buffers();
    return g_std[3];
}

void CLIbuffer_print(const CLIbuffer* b) {
    if (!b) return;
    if (b->stream) ERRprint(1, "File: %s ", stream_name(b->stream));
    if (b->redirected) ERRprint(1, "Saved File: %s ", b->saved ? stream_name(b->saved) : "NULL");
    ERRprint(1, "buf_max %d buf_ptr %d\n", b->capacity, b->used);
    if (b->text)
        ERRprint(1, "%s\n", b->text);
    else
        ERRprint(1, "\n");
}

// Delivers one line from the first source that applies: the pending line, the stream, then the
// text in memory. Returns 1 with a line, possibly an empty one, and 0 at the end. Lines from a
// stream keep their newline and those from memory do not, so callers must accept both.
int CLIgets(char* buffer, int size) {
    CLIcontext* c = current();
    CLIbuffer* in = c ? c->input : nullptr;
    if (!in || size <= 0) return 0;
    // The pending text is handed out once and as a whole, cut to the buffer size, and is then
    // released.
    if (in->pending) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", in->pending);
        std::free(in->pending);
        in->pending = nullptr;
        return 1;
    }
    if (in->stream) {
        if (std::fgets(buffer, size, in->stream)) return 1;
        // At the end of input the stream is closed, except standard input or the stream of an
        // interactive context. Clearing the pointer keeps later calls from reading a closed file.
        if (!(c->flags & CLI_INTERACTIVE) && in->stream != stdin) std::fclose(in->stream);
        in->stream = nullptr;
        return 0;
    }
    // Here the used field is the read position, while put_text uses it as the append position. For
    // "ab\ncd" the first call returns "ab" and moves it to 3, the second returns "cd" and moves it
    // to 5, and the third finds nothing left.
    if (in->text && in->used < static_cast<int>(std::strlen(in->text))) {
        const char* from = in->text + in->used;
        const size_t len = std::strcspn(from, "\n");
        const size_t kept =
            len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
        std::memcpy(buffer, from, kept);
        buffer[kept] = '\0';
        // Advances by the full length of the line, not by what was copied, so the rest of a line
        // too long for the buffer is skipped and not returned as another line.
        in->used += static_cast<int>(len) + (from[len] == '\n' ? 1 : 0);
        return 1;
    }
    return 0;
}

// Channels passed as null come from the context below, as do sender and receiver. Inherited
// channels are shared, not copied, so redirecting one affects all contexts that use it. Returns
// the index of the new context.
int CLIcontext_push(const char* name, CLIbuffer* input, CLIbuffer* output, CLIbuffer* error,
                    int flags) {
    Stack& s = stack();
    // Contexts are created five at a time, and only when the next index does not exist yet; popped
    // ones are reused and reset.
    if (s.current + 1 >= static_cast<int>(s.contexts.size()))
        for (int i = 0; i < 5; ++i) s.contexts.push_back(std::make_unique<CLIcontext>());
    CLIcontext* prev = current();
    ++s.current;
    CLIcontext* c = current();
    *c = CLIcontext{};
    copy_name(c->name, name);
    c->sender = prev ? prev->sender : nullptr;
    c->receiver = prev ? prev->receiver : nullptr;
    c->input = input ? input : (prev ? prev->input : nullptr);
    c->output = output ? output : (prev ? prev->output : nullptr);
    c->error = error ? error : (prev ? prev->error : nullptr);
    c->flags = flags;
    // Two names have the fixed ids 1 and 2; other contexts are numbered from 3 upwards, and a
    // number is not reused after a pop.
    if (std::strcmp(c->name, "CLIlisten") == 0)
        c->id = 1;
    else if (std::strcmp(c->name, "CLIscript_process_line") == 0)
        c->id = 2;
    else
        c->id = s.next_id++;
    return s.current;
}

// A wrong name is reported and leaves the stack unchanged, so every path out of a function that
// pushed must pop with the name it pushed. A null name skips the check.
void CLIcontext_pop(const char* name) {
    Stack& s = stack();
    CLIcontext* c = current();
    if (!c) return;
    if (name && std::strcmp(name, c->name) != 0) {
        ERRprint(2, "CLIcontext_pop mispop (%s, expected %s)\n", name, c->name);
        return;
    }
    std::free(c->text);
    c->text = nullptr;
    // The bottom context is never removed: popping it releases only its text, and it stays
    // current.
    if (s.current > 0) --s.current;
}

CLIcontext* CLIcontext_current() {
    return current();
}

// The context owns its text, which is freed here on replacement and at the pop. Do not pass the
// pointer from CLIcontext_text, because the old text is released before the new one is read.
void CLIcontext_set_text(const char* text) {
    if (CLIcontext* c = current()) {
        std::free(c->text);
        c->text = ZIVstrdup(text);
    }
}

const char* CLIcontext_text() {
    CLIcontext* c = current();
    return c ? c->text : nullptr;
}

int CLIcontext_interactive() {
    CLIcontext* c = current();
    return c ? (c->flags & 1) : 0;
}

int CLIcontext_server() {
    CLIcontext* c = current();
    return c ? ((c->flags >> 1) & 1) : 0;
}

CLIpeer* CLIcontext_sender() {
    CLIcontext* c = current();
    return c ? c->sender : nullptr;
}

void CLIcontext_set_sender(CLIpeer* peer) {
    if (CLIcontext* c = current()) c->sender = peer;
}

CLIpeer* CLIcontext_receiver() {
    CLIcontext* c = current();
    return c ? c->receiver : nullptr;
}

void CLIcontext_set_receiver(CLIpeer* peer) {
    if (CLIcontext* c = current()) c->receiver = peer;
}

const char* CLIcontext_command() {
    CLIcontext* c = current();
    return c ? c->command : "";
}

// A sender's name takes precedence, then "server", then the id, as in "3: kernel". The result lies
// in one static buffer that the next call overwrites. Without a context the last name built is
// returned, empty at first.
const char* CLIcontext_source_name() {
    CLIcontext* c = current();
    if (!c) return g_source_name;
    if (c->sender)
        std::snprintf(g_source_name, sizeof g_source_name, "%s", peer_name(c->sender, ""));
    else if (c->flags & 2)
        std::snprintf(g_source_name, sizeof g_source_name, "server");
    else
        std::snprintf(g_source_name, sizeof g_source_name, "%d: kernel", c->id);
    return g_source_name;
}

void CLIcontext_dump() {
    Stack& s = stack();
    for (int i = 0; i <= s.current; ++i) {
        const CLIcontext& c = *s.contexts[static_cast<size_t>(i)];
        ERRprint(1, "%d) %s: (%s) Sender: %s Receiver: %s flags %d\n", i, c.name, c.command,
                 peer_name(c.sender, "Kernel"), peer_name(c.receiver, "Kernel"), c.flags);
        ERRprint(1, "  inbuf: ");
        CLIbuffer_print(c.input);
        ERRprint(1, "  outbuf: ");
        CLIbuffer_print(c.output);
        ERRprint(1, "  errbuf: ");
        CLIbuffer_print(c.error);
        ERRprint(1, "\n");
    }
}

CLIbuffer* CLIinput_buffer() {
    CLIcontext* c = current();
    return c ? c->input : nullptr;
}
FILE* CLIinput_file() {
    CLIbuffer* b = CLIinput_buffer();
    return b ? b->stream : nullptr;
}
CLIbuffer* CLIoutput_buffer() {
    CLIcontext* c = current();
    return c ? c->output : nullptr;
}
FILE* CLIoutput_file() {
    CLIbuffer* b = CLIoutput_buffer();
    return b ? b->stream : nullptr;
}
CLIbuffer* CLIerror_buffer() {
    return error_channel();
}

int CLIprintf(CLIbuffer* b, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint(b, format, ap);
    va_end(ap);
    return 1;
}

// Makes the shared area at least 10240 bytes: a length of 50 gives 10240 and a length of 20000
// gives 20128. It never shrinks.
int CLIprintf_test(int length) {
    std::vector<char>& area = format_area();
    if (static_cast<int>(area.size()) >= length && area.size() >= 10240) return 1;
    const size_t want = static_cast<size_t>(length) + 128;
    area.resize(want < 10240 ? 10240 : want);
    return 1;
}

// The format must take exactly one double. The finished text is passed on through "%s", so that a
// percent sign in it is not read as a conversion again. Results are cut to 4095 characters.
int CLIprintf_real(CLIbuffer* b, const char* format, double v) {
    char text[4096];
    std::snprintf(text, sizeof text, format, v);
    return CLIprintf(b, "%s", text);
}

int CLIprintf_real3(CLIbuffer* b, const char* format, double a, double c, double d) {
    char text[4096];
    std::snprintf(text, sizeof text, format, a, c, d);
    return CLIprintf(b, "%s", text);
}

int CLIoutput(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint(output_channel(), format, ap);
    va_end(ap);
    return 1;
}

int CLIoutput_real(const char* format, double v) {
    return CLIprintf_real(output_channel(), format, v);
}

int CLIoutput_real3(const char* format, double a, double b, double c) {
    return CLIprintf_real3(output_channel(), format, a, b, c);
}

int CLIerror(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint(error_channel(), format, ap);
    va_end(ap);
    return 1;
}

// Puts the name of the running command before the message; CLIscript_process_line records that
// name before it calls the handler.
int CLIerror_named(const char* format, ...) {
    CLIprintf(error_channel(), "%s: ", CLIcontext_command());
    va_list ap;
    va_start(ap, format);
    vprint(error_channel(), format, ap);
    va_end(ap);
    return 1;
}

int CLIerror_real3(const char* format, double a, double b, double c) {
    CLIprintf(error_channel(), "%s: ", CLIcontext_command());
    return CLIprintf_real3(error_channel(), format, a, b, c);
}

// Returns the text itself when it needs no quotes. Null gives $NULL and an empty text gives a pair
// of quotes, so the two stay distinguishable. Quotes inside get a backslash: a"b becomes "a\"b".
const char* CLIquote(const char* text) {
    if (text && *text && !std::strpbrk(text, " #\"")) return text;
    // Results rotate through eight strings, so that several calls can serve one print statement.
    // The ninth quoted result overwrites the first, so callers must copy what they want to keep.
    static std::string ring[8];
    static int next = 0;
    std::string& out = ring[next];
    next = (next + 1) % 8;
    if (!text) {
        out = "$NULL";
        return out.c_str();
    }
    out.assign(1, '"');
    for (const char* p = text; *p; ++p) {
        if (*p == '"') out += '\\';
        out += *p;
    }
    out += '"';
    return out.c_str();
}

// An installed hook replaces CLIquote completely; the three extra pointers matter only to the
// hook.
const char* CLIquote_value(const char* text, void* a, void* b, void* c) {
    return g_quote_hook ? g_quote_hook(text, a, b, c) : CLIquote(text);
}

void CLIprint_string(CLIbuffer* b, const char* text) {
    if (!text || !std::strchr(text, '\n')) {
        CLIprintf(b, "%s", CLIquote(text));
        return;
    }
    std::string quoted = CLIquote(text);
    size_t from = 0;
    for (size_t nl; (nl = quoted.find('\n', from)) != std::string::npos; from = nl + 1)
        CLIprintf(b, "%s\\n\\\n", quoted.substr(from, nl - from).c_str());
    CLIprintf(b, "%s", quoted.substr(from).c_str());
}

// The steady clock starts at an arbitrary point, so only the difference between two calls has a
// meaning.
float CLItime() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<float>(static_cast<double>(ms) * 0.001);
}

void CLIprint_time(const char* text, float seconds) {
    ERRprint(2, "[%3.5f sec] %-.70s\n", static_cast<double>(seconds), text ? text : "");
}

// Accepts the file joined to the sign as the last word, or as a word of its own after it; ">>"
// appends. The redirection words are removed, so the handler does not see them: "list >>log" goes
// from 2 words to 1, "list > log" from 3 to 1. Returns 1 also when there is nothing to redirect,
// and 0 on failure.
int CLIredirect_output(int* argc, char** argv, const char* command) {
    const int n = *argc;
    if (n < 1) return 1;
    const char* mode = "w";
    std::string file;
    const char* last = argv[n - 1];
    auto fail = [&](const char* format, const char* arg) {
        CLIprintf(error_channel(), "%s: ", command ? command : CLIcontext_command());
        CLIprintf(error_channel(), format, arg);
        return 0;
    };
    if (last[0] == '>') {
        const char* name = last + 1;
        if (*name == '>') {
            mode = "a";
            ++name;
        }
        if (!*name) return fail("%s", "Output redirection expected filename\n");
        file = name;
        argv[--*argc] = nullptr;
    } else if (n >= 3 && argv[n - 2][0] == '>') {
        mode = argv[n - 2][1] == '>' ? "a" : "w";
        file = last;
        *argc -= 2;
        argv[*argc] = nullptr;
    } else {
        return 1;
    }
    if (file == "$SCRIPT") return fail("%s", "Attempt to write to script output while not open\n");
    FILE* f = std::fopen(file.c_str(), mode);
    if (!f) return fail("Unable to open file %s\n", file.c_str());
    CLIbuffer* out = output_channel();
    if (!out) {
        std::fclose(f);
        return 0;
    }
    // The previous stream is kept for CLIredirect_end. For a memory channel it is null, and
    // restoring null makes the channel collect text in memory again.
    out->saved = out->stream;
    out->stream = f;
    out->redirected = 1;
    return 1;
}

void CLIredirect_end() {
    CLIbuffer* out = output_channel();
    if (!out || !out->redirected) return;
    if (out->stream) std::fclose(out->stream);
    out->stream = out->saved;
    out->saved = nullptr;
    out->redirected = 0;
}

// Returns the handler's result, 1 for a line without words, and 0 when the line is rejected before
// a handler runs.
int CLIscript_process_line(const char* line) {
    const char* text = line ? line : "";
    const size_t len = std::strlen(text);
    // Every word but the last takes at least two bytes of the line.
    std::vector<char*> argv(len / 2 + 3, nullptr);
    std::vector<char> work(len + 256, '\0');
    int argc = makeargv_buf(text, argv.data(), work.data());
    if (argc == 0) return 1;
    if (argc >= kMaxLineWords) {
        CLIerror("Too many words on a command line (%d, at most %d)\n", argc, kMaxLineWords - 1);
        return 0;
    }
    // Owns the words returned by the macro hook, which must be allocated with malloc because free
    // releases them. They live until this function returns, on every path, so a handler must copy
    // a word it wants to keep.
    std::vector<char*> expanded;
    struct Release {
        std::vector<char*>* list;
        ~Release() {
            for (char* p : *list) std::free(p);
        }
    } release{&expanded};
    for (int i = 0; i < argc; ++i) {
        if (!std::strchr(argv[static_cast<size_t>(i)], '$')) continue;
        if (!g_macro_hook) {
            CLIerror("Macro tokens not supported");
            return 0;
        }
        // A hook result of 0 abandons the line, while success with a null result leaves the word
        // as it was.
        char* result = nullptr;
        if (!g_macro_hook(argv[static_cast<size_t>(i)], &result)) return 0;
        if (result) {
            expanded.push_back(result);
            argv[static_cast<size_t>(i)] = result;
        }
    }
    // Turns the two characters \n into a real newline within the word itself. The text only gets
    // shorter, so writing never overtakes reading. Since this follows macro expansion, expanded
    // words are converted too.
    for (int i = 0; i < argc; ++i) {
        char* w = argv[static_cast<size_t>(i)];
        char* out = w;
        for (const char* p = w; *p; ++p) {
            if (p[0] == '\\' && p[1] == 'n') {
                *out++ = '\n';
                ++p;
            } else {
                *out++ = *p;
            }
        }
        *out = '\0';
    }
    const char* word = argv[0];
    CLIcommand* cmd = CLIcmd_find(word);
    CLIcontext* c = current();
    if (!cmd) {
        CLIerror("Unknown command: %s\n", word);
        if (c) copy_name(c->command, word);
        return 0;
    }
    if (argc - 1 < cmd->min_args) {
        CLIerror("%s command requires at least %d args\n", word, cmd->min_args);
        if (cmd->usage && *cmd->usage) CLIerror("Usage: %s\n", cmd->usage);
        return 0;
    }
    if (c) copy_name(c->command, word);
    // Redirection comes after the name and argument checks, so that a rejected line neither
    // creates nor empties a file.
    if (!CLIredirect_output(&argc, argv.data(), word)) return 0;
    CLIbuffer* out = output_channel();
    const bool redirected = out && out->redirected;
    const int result = cmd->handler ? cmd->handler(argc, argv.data()) : 0;
    // CLIredirect_end looks up the output channel again, so a handler must pop every context it
    // pushed, or the wrong channel would be examined.
    if (redirected) CLIredirect_end();
    return result;
}

// Reads lines until the input ends and runs each one. A failing line does not stop the loop, but
// makes the final result 0. The prompt is printed only in interactive mode, and not while a
// continued line is being completed.
int CLIshell(CLIpeer* sender, int interactive, CLIbuffer* input, CLIbuffer* output,
             CLIbuffer* error, const char* text) {
    static char line[kLineRoom];
    line[0] = '\0';
    CLIcontext_push("CLIshell", input, output, error, interactive ? 1 : 0);
    if (text) CLIcontext_set_text(text);
    if (sender) CLIcontext_set_sender(sender);
    CLIcontext* c = current();
    int result = 1;
    int lines = 0;
    bool continued = false;
    size_t text_pos = 0;
    for (;;) {
        if ((c->flags & 1) && !continued) CLIprintf(c->output, "%s+>", "ziv");
        size_t used = std::strlen(line);
        const int room = kLineRoom - static_cast<int>(used);
        char* piece = line + used;
        bool got = false;
        CLIbuffer* in = c->input;
        // The input buffer comes first; the context's own text is read only when that buffer has
        // no pending line, stream or text.
        if (in && (in->pending || in->stream || (in->text && *in->text))) {
            got = room > 1 && CLIgets(piece, room);
        } else if (c->text && text_pos < std::strlen(c->text)) {
            const char* from = c->text + text_pos;
            const size_t len = std::strcspn(from, "\n");
            const size_t kept =
                len < static_cast<size_t>(room - 1) ? len : static_cast<size_t>(room - 1);
            std::memcpy(piece, from, kept);
            piece[kept] = '\0';
            text_pos += len + (from[len] == '\n' ? 1 : 0);
            got = true;
        }
        if (!got) break;
        ++lines;
        // Cuts a comment at the first # outside quotes. Quotes are tracked anew for each line
        // read. The cut also removes a backslash at the end of the comment, so such a line does
        // not continue.
        bool quoted = false;
        for (char* p = piece; *p; ++p) {
            if (*p == '"') quoted = !quoted;
            if (*p == '#' && !quoted) {
                *p = '\0';
                break;
            }
        }
        used = std::strlen(line);
        if (used == 0) {
            continued = false;
            continue;
        }
        if (line[used - 1] == '\n') line[--used] = '\0';
        if (used > 0 && line[used - 1] == '\\') {
            // The backslash becomes a space and the next line is appended after it: "add\"
            // followed by "x" runs as "add x".
            line[used - 1] = ' ';
            continued = true;
            continue;
        }
        continued = false;
        if (!CLIscript_process_line(line)) {
            result = 0;
            if (!(c->flags & 1))
                CLIerror("Error Line %d: %-.55s%s\n", lines, line,
                         std::strlen(line) >= 55 ? "..." : "");
        }
        line[0] = '\0';
    }
    CLIcontext_pop("CLIshell");
    return result;
}

// Runs one line with output and errors on the standard channels, whatever the caller's context
// uses, while input stays that of the caller.
int CLIlocal_command(const char* line) {
    CLIcontext* prev = current();
    CLIcontext_push("CLIlocal_command", prev ? prev->input : nullptr, CLIstdout(), CLIstderr(), 0);
    const int r = CLIscript_process_line(line);
    CLIcontext_pop("CLIlocal_command");
    return r;
}

int CLIscript_mode1() {
    return 0;
}

int CLIscript_mode2() {
    return 0;
}

// Options may come in any order and the last word that is not an option is the topic. "-full" wins
// over "-usage" whichever comes first, and "-unsup" or "-ob" is enough to select those flags.
int CLIhelp(int argc, char** argv) {
    int filter = 0, mode = 1;
    bool all = false;
    const char* topic = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        if (std::strcmp(w, "-alias") == 0)
            filter |= 1;
        else if (std::strncmp(w, "-unsupported", 6) == 0)
            filter |= 2;
        else if (std::strncmp(w, "-obsolete", 3) == 0)
            filter |= 4;
        else if (std::strcmp(w, "-full") == 0)
            mode = 0;
        else if (std::strcmp(w, "-usage") == 0)
            mode = mode == 0 ? 0 : 2;
        else if (std::strcmp(w, "*") == 0)
            all = true;
        else
            topic = w;
    }
    CLIbuffer* out = output_channel();
    if (all) {
        for (CLItable* t : tables())
            if (table_selected(*t, filter)) describe_table(*t, filter, mode);
        return 1;
    }
    if (!topic) {
        CLIprintf(out, "%s",
                  "Help provides descriptions of the available commands in the ZIV command line\n"
                  "interpreter. You can get help on any individual command by name or show\n"
                  "related groups of commands (unique letters of topics below) or all commands\n"
                  "using *. Type \"help help\" for a more detailed description.");
        CLIprintf(out, "\n\n");
        for (CLItable* t : tables())
            if (table_selected(*t, filter))
                CLIprintf(out, "  %s %s\n", t->title, (t->flags & 2) ? "[UNSUP]" : "");
        return 1;
    }
    // A capital letter selects a table by its title. With titles "Display" and "Debug", created in
    // that order, "D" finds the first and "De" the second, while "Dx" falls back to the first
    // because no title matches both letters.
    if (std::isupper(static_cast<unsigned char>(topic[0]))) {
        CLItable* found = nullptr;
        for (CLItable* t : tables())
            if (t->title[0] == topic[0]) {
                found = t;
                break;
            }
        if (topic[1])
            for (CLItable* t : tables())
                if (t->title[0] == topic[0] && t->title[1] == topic[1]) found = t;
        if (!found) {
            CLIprintf(out, "%s is not a known command set\n", topic);
            return 1;
        }
        describe_table(*found, filter, mode);
        return 1;
    }
    // Only the part before the star counts, and the filter -1 also shows flagged commands, so
    // "cl*" lists every command that starts with "cl".
    if (const char* star = std::strchr(topic, '*')) {
        const size_t prefix = static_cast<size_t>(star - topic);
        for (CLItable* t : tables())
            for (int i = 0; i < t->count; ++i)
                if (std::strncmp(t->commands[i].name, topic, prefix) == 0)
                    describe(t->commands[i], -1, mode);
        return 1;
    }
    CLIcommand* c = CLIcmd_find(topic);
    if (!c) {
        CLIprintf(out, "%s is not a known topic\n", topic);
        return 1;
    }
    CLIprintf(out, "%s  %s%s\n", c->name, tags_of(c->flags).c_str(), c->help);
    if (*c->name && *c->usage) CLIprintf(out, "     Usage: %s %s\n", c->name, c->usage);
    CLIprintf(out, "\n");
    return 1;
}

// Prints the files in order and stops with 0 at the first one that cannot be opened; those before
// it have already been printed. The "%s" keeps percent signs in a file from being taken as
// conversions.
int CLIcat(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        FILE* f = std::fopen(argv[i], "r");
        if (!f) {
            CLIerror("Unable to open file %s\n", argv[i]);
            return 0;
        }
        char chunk[129];
        while (std::fgets(chunk, sizeof chunk, f)) CLIprintf(output_channel(), "%s", chunk);
        std::fclose(f);
    }
    return 1;
}
