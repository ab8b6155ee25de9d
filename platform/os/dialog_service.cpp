/*
 * Answers the program's questions (message boxes, list choices, files to open) and prints images.
 * Each question takes a scripted answer if one is queued, else calls the installed handler, else
 * settles the answer itself and reports it through ERRprint_once. Scripts and handlers live in one
 * DialogState behind a mutex, which is held just long enough to take an answer or copy a handler.
 * Printing has its own handler and mutex; files named as PostScript or PDF are written here
 * directly, through a SafeOutput that is committed at the end.
 */
#include "platform/os/dialog_service.h"

#include <strings.h>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"

#include <zlib.h>

namespace kt::os {

namespace {

// The mutex guards all the other fields. Each script is a queue whose front entry is used up by
// one question of its kind; a handler is reached once its queue is empty.
struct DialogState {
    std::mutex mutex;
    DialogHandler handler;
    std::deque<DialogAnswer> script;
    ChoiceHandler choice_handler;
    std::deque<int> choice_script;
    OpenFileHandler open_file_handler;
    std::deque<std::string> open_file_script;
    bool offscreen = false;
};

// A variable set to the empty string counts as unset.
bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Built on the first call, which C++11 makes safe between threads, so the setters also work when
// called from another unit's static initialisation.
DialogState& state() {
    static DialogState s;
    return s;
}

// None belongs to no set of buttons, so it is refused for every question; the callers rely on that
// to turn "no answer" into the default.
bool offers(DialogButtons buttons, DialogAnswer answer) {
    using A = DialogAnswer;
    switch (buttons) {
        case DialogButtons::Ok:
            return answer == A::Ok;
        case DialogButtons::OkCancel:
            return answer == A::Ok || answer == A::Cancel;
        case DialogButtons::YesNo:
            return answer == A::Yes || answer == A::No;
        case DialogButtons::YesNoCancel:
            return answer == A::Yes || answer == A::No || answer == A::Cancel;
        case DialogButtons::YesCancel:
            return answer == A::Yes || answer == A::Cancel;
        case DialogButtons::RetryCancel:
            return answer == A::Retry || answer == A::Cancel;
        case DialogButtons::AbortRetryIgnore:
            return answer == A::Abort || answer == A::Retry || answer == A::Ignore;
    }
    return false;
}

// A missing variable and an unknown word both give None, which ask() turns into the default answer
// and askChoice() into a cancel.
DialogAnswer parseAnswer(const char* word) {
    static const struct {
        const char* name;
        DialogAnswer answer;
    } names[] = {{"ok", DialogAnswer::Ok},        {"cancel", DialogAnswer::Cancel},
                 {"yes", DialogAnswer::Yes},      {"no", DialogAnswer::No},
                 {"retry", DialogAnswer::Retry},  {"abort", DialogAnswer::Abort},
                 {"ignore", DialogAnswer::Ignore}};
    if (!word) return DialogAnswer::None;
    for (const auto& n : names) {
        if (::strcasecmp(word, n.name) == 0) return n.answer;
    }
    return DialogAnswer::None;
}

// Adapter from the printf-style callback to ask(): formats the text, puts a YesNo question and
// returns 1 for Yes, otherwise 0. A null format, or one that fails to format, leaves the text
// empty but the question is still asked.
int yesnoHandler(const char* caption, const char* format, va_list ap) {
    std::string text;
    if (format) {
        va_list copy;
        // Measuring uses up an argument list, so it runs on a copy and leaves ap intact for the
        // real formatting.
        va_copy(copy, ap);
        int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            // vsnprintf also writes a terminating zero: for "abc" n is 3, the string grows to 4
            // and is then cut back to 3.
            text.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(text.data(), text.size(), format, ap);
            text.resize(static_cast<size_t>(n));
        }
    }
    DialogRequest r;
    r.buttons = DialogButtons::YesNo;
    r.icon = DialogIcon::Question;
    r.caption = caption ? caption : "";
    r.text = std::move(text);
    r.defaultAnswer = DialogAnswer::No;
    return ask(r) == DialogAnswer::Yes ? 1 : 0;
}

}  // namespace

// A default that the question does not offer is treated like None: YesNo with a default of Ok
// gives No. The result is therefore one of the question's own buttons.
DialogAnswer defaultAnswer(const DialogRequest& request) {
    if (offers(request.buttons, request.defaultAnswer)) return request.defaultAnswer;
    switch (request.buttons) {
        case DialogButtons::Ok:
            return DialogAnswer::Ok;
        case DialogButtons::YesNo:
            return DialogAnswer::No;
        case DialogButtons::AbortRetryIgnore:
            return DialogAnswer::Abort;
        // The sets left over are OkCancel, YesNoCancel, YesCancel and RetryCancel, which all have
        // Cancel. A new set without it needs a case of its own.
        default:
            return DialogAnswer::Cancel;
    }
}

const char* dialogAnswerName(DialogAnswer answer) {
    switch (answer) {
        case DialogAnswer::None:
            return "none";
        case DialogAnswer::Ok:
            return "ok";
        case DialogAnswer::Cancel:
            return "cancel";
        case DialogAnswer::Yes:
            return "yes";
        case DialogAnswer::No:
            return "no";
        case DialogAnswer::Retry:
            return "retry";
        case DialogAnswer::Abort:
            return "abort";
        case DialogAnswer::Ignore:
            return "ignore";
    }
    return "none";
}

// Takes a scripted answer or a copy of the handler under the lock, then works without it. A
// handler's answer is checked against the buttons and returned without a printed line; the other
// answers are printed.
DialogAnswer ask(const DialogRequest& request) {
    DialogState& s = state();
    DialogHandler handler;
    bool scripted = false;
    DialogAnswer answer = DialogAnswer::None;
    {
        std::lock_guard lock(s.mutex);
        if (!s.script.empty()) {
            scripted = true;
            answer = s.script.front();
            s.script.pop_front();
        } else {
            handler = s.handler;
        }
    }
    if (handler) {
        // Called without the lock: a dialog may ask a question of its own.
        answer = handler(request);
        return offers(request.buttons, answer) ? answer : defaultAnswer(request);
    }
    // The flag is needed because a scripted None is still a scripted answer: it leads to the
    // default and must not let the environment variable in.
    if (!scripted) answer = parseAnswer(std::getenv("KT_DIALOG_ANSWER"));
    if (!offers(request.buttons, answer)) answer = defaultAnswer(request);
    ERRprint_once(2, "%s: %s [%s]\n", ERRone_line(request.caption).c_str(),
                  ERRone_line(request.text).c_str(), dialogAnswerName(answer));
    return answer;
}

DialogAnswer ask(DialogButtons buttons, std::string_view caption, std::string_view text) {
    DialogRequest r;
    r.buttons = buttons;
    r.caption = caption;
    r.text = text;
    return ask(r);
}

// An ask() already under way has its own copy of the old handler and finishes with it; the new one
// counts from the next question.
void setDialogHandler(DialogHandler handler) {
    std::lock_guard lock(state().mutex);
    state().handler = std::move(handler);
}

void installDialogService() {
    ERRset_yesno_dialog_handler(&yesnoHandler);
}

bool hasMessageWindow() {
    {
        std::lock_guard lock(state().mutex);
        if (state().offscreen) return false;
    }
    return set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY");
}

void setOffscreen(bool offscreen) {
    std::lock_guard lock(state().mutex);
    state().offscreen = offscreen;
}

// Follows the same order as ask(), but an index outside the list counts as a cancel, as there is
// no default to fall back on. A scripted index is taken from the queue before the list is looked
// at, so a request with no items uses one up too.
int askChoice(const ChoiceRequest& request) {
    DialogState& s = state();
    ChoiceHandler handler;
    std::optional<int> scripted;
    {
        std::lock_guard lock(s.mutex);
        if (!s.choice_script.empty()) {
            scripted = s.choice_script.front();
            s.choice_script.pop_front();
        } else {
            handler = s.choice_handler;
        }
    }
    const int n = static_cast<int>(request.items.size());
    // With three items, 0 to 2 pass through, while 3 and -5 both become -1.
    auto valid = [n](int i) { return i >= 0 && i < n ? i : -1; };
    // With nothing to choose from, the handler is not called and nothing is printed.
    if (n == 0) return -1;
    int answer = -1;
    if (scripted) {
        answer = valid(*scripted);
    } else if (handler) {
        return valid(handler(request));  // called without the lock, as ask() calls its handler
    } else {
        // Words other than "ok" and "yes" leave -1. With "ok" and three items, a current of 2
        // gives 2, while -1 or 7 gives 0.
        const DialogAnswer word = parseAnswer(std::getenv("KT_DIALOG_ANSWER"));
        if (word == DialogAnswer::Ok || word == DialogAnswer::Yes)
            answer = request.current >= 0 && request.current < n ? request.current : 0;
    }
    ERRprint_once(2, "%s: %s [%s]\n", ERRone_line(request.caption).c_str(),
                  ERRone_line(request.text).c_str(),
                  answer >= 0 ? ERRone_line(request.items[size_t(answer)]).c_str() : "cancel");
    return answer;
}

void setChoiceHandler(ChoiceHandler handler) {
    std::lock_guard lock(state().mutex);
    state().choice_handler = std::move(handler);
}

// Replaces whatever is left of the earlier script instead of adding to it.
void setChoiceTestAnswers(std::vector<int> answers) {
    std::lock_guard lock(state().mutex);
    state().choice_script.assign(answers.begin(), answers.end());
}

void setDialogTestAnswers(std::vector<DialogAnswer> answers) {
    std::lock_guard lock(state().mutex);
    state().script.assign(answers.begin(), answers.end());
}

std::string askOpenFile(const OpenFileRequest& request) {
    DialogState& s = state();
    OpenFileHandler handler;
    // The optional keeps a scripted empty path, meaning cancel, apart from having no script at
    // all.
    std::optional<std::string> scripted;
    {
        std::lock_guard lock(s.mutex);
        if (!s.open_file_script.empty()) {
            scripted = std::move(s.open_file_script.front());
            s.open_file_script.pop_front();
        } else {
            handler = s.open_file_handler;
        }
    }
    // The handler's path is returned as it is, without a check or a printed line.
    if (!scripted && handler) return handler(request);  // called without the lock
    const std::string answer = scripted ? *scripted : std::string();
    ERRprint_once(2, "%s: %s [%s]\n", ERRone_line(request.caption).c_str(),
                  ERRone_line(request.folder).c_str(),
                  answer.empty() ? "cancel" : ERRone_line(answer).c_str());
    return answer;
}

void setOpenFileHandler(OpenFileHandler handler) {
    std::lock_guard lock(state().mutex);
    state().open_file_handler = std::move(handler);
}

void setOpenFileTestAnswers(std::vector<std::string> answers) {
    std::lock_guard lock(state().mutex);
    state().open_file_script.assign(std::make_move_iterator(answers.begin()),
                                    std::make_move_iterator(answers.end()));
}

}  // namespace kt::os

namespace kt::os {

namespace {

// Guards g_print_handler alone; it is separate from the mutex in DialogState.
std::mutex g_print_mutex;
PrintImageHandler g_print_handler;

// Both writers call this first: place_on_a4 divides by the width and height, and a refused image
// must not get as far as opening the file.
bool has_pixels(const PrintImageRequest& r, const std::string& path) {
    if (r.width > 0 && r.height > 0 && r.argb) return true;
    ERRverror("printImage", ERR_ERROR, "cannot print into \"%s\": the image has no pixels",
              path.c_str());
    return false;
}

// Where a printed picture lies on its page, in points: A4 with a margin of 36 points, the
// picture centred and keeping its proportions (the same on a PostScript and a PDF page).
struct PagePlace {
    // The picture's size, then its lower left corner, as both page formats count upwards from the
    // bottom of the page.
    double w, h, x0, y0;
};
// The smaller of the two ratios makes the picture fit both ways, and small pictures are enlarged.
// For 1000 x 500 pixels the area is 523 x 770, the scale 0.523 and the size 523 x 261.5, placed at
// x0 = 36 and y0 = 36 + 508.5 / 2 = 290.25.
PagePlace place_on_a4(const PrintImageRequest& r) {
    const double page_w = 595 - 72, page_h = 842 - 72;
    const double scale = std::min(page_w / r.width, page_h / r.height);
    const double w = r.width * scale, h = r.height * scale;
    return {w, h, 36 + (page_w - w) / 2, 36 + (page_h - h) / 2};
}

// A printed page takes the place of the old file only when all of it was written.
bool commit_page(kt::file::SafeOutput& out, const std::string& path) {
    int err = 0;
    if (out.commit(true, &err)) return true;
    ERRverror("printImage", ERR_ERROR, "could not write all of \"%s\": %s", path.c_str(),
              std::strerror(err));
    return false;
}

// The length is compared first, since for a name shorter than the tail the pointer would start
// before the string.
bool ends_with_ci(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

// Writes the header, the image set-up and then the pixels as hex digits, row by row, straight into
// the output. The results of the single writes are not looked at; success is what commit_page
// reports.
bool writeImagePostScript(const PrintImageRequest& r, const std::string& path) {
    const char* kRoutine = "printImage";
    if (!has_pixels(r, path)) return false;
    kt::file::SafeOutput out;
    FILE* fp = out.open(path, "w");
    if (!fp) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const auto [w, h, x0, y0] = place_on_a4(r);
    // The box takes whole numbers, so the lower corner is cut down and the upper one gets 1 added
    // before cutting. A picture from 290.25 to 551.75 gives 290 and 552, so no edge falls outside.
    std::fprintf(fp, "%%!PS-Adobe-3.0\n%%%%Creator: Keltrova\n%%%%Title: %s\n%%%%Pages: 1\n"
                     "%%%%BoundingBox: %d %d %d %d\n%%%%EndComments\n%%%%Page: 1 1\n",
                 ERRone_line(r.caption).c_str(), static_cast<int>(x0), static_cast<int>(y0),
                 static_cast<int>(x0 + w + 1), static_cast<int>(y0 + h + 1));
    // The image fills a unit square that translate and scale put in place. The negative height in
    // the matrix sets row 0 at the top. The string row holds one row of 3 * width bytes, which
    // must match the three colours written per pixel below.
    std::fprintf(fp, "gsave\n%.3f %.3f translate\n%.3f %.3f scale\n/row %d string def\n"
                     "%d %d 8 [%d 0 0 -%d 0 %d]\n{currentfile row readhexstring pop} false 3 colorimage\n",
                 x0, y0, w, h, 3 * r.width, r.width, r.height, r.width, r.height, r.height);
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    for (int y = 0; y < r.height; ++y) {
        // Widened before multiplying, because the byte offset in a large image can exceed the
        // range of int.
        const unsigned char* p = r.argb + static_cast<size_t>(y) * static_cast<size_t>(r.width) * 4;
        line.clear();
        // Starting at 1 skips alpha, so transparency has no effect on the printed colours.
        for (int x = 0; x < r.width; ++x, p += 4)
            for (int c = 1; c < 4; ++c) {
                line += kHex[p[c] >> 4];
                line += kHex[p[c] & 15];
                // Digits come in pairs, so a line breaks at exactly 72 digits, or 12 pixels. The
                // line breaks mean nothing to readhexstring.
                if (line.size() >= 72) {
                    line += '\n';
                    std::fputs(line.c_str(), fp);
                    line.clear();
                }
            }
        // Writes the rest of a row: 13 pixels leave 6 digits here, 12 leave none.
        if (!line.empty()) {
            line += '\n';
            std::fputs(line.c_str(), fp);
        }
    }
    std::fprintf(fp, "grestore\nshowpage\n%%%%EOF\n");
    return commit_page(out, path);
}

namespace {

// A PDF string literal of text: the characters that end or escape one escaped, controls dropped.
std::string pdf_text(const std::string& text) {
    // A caption of A (1) becomes (A \(1\)). With every parenthesis escaped, an unbalanced one in
    // the caption cannot end the string early.
    std::string out = "(";
    for (const char c : ERRone_line(text)) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

}  // namespace

// Builds the whole document in memory, as its cross-reference table needs the byte position of
// each object, and opens the output last. A failed compression thus returns before the file is
// touched.
bool writeImagePdf(const PrintImageRequest& r, const std::string& path) {
    const char* kRoutine = "printImage";
    if (!has_pixels(r, path)) return false;
    // The pixels as rows of red, green and blue, top row first, compressed as one stream.
    const size_t count = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
    std::string rgb(3 * count, '\0');
    // Drops alpha: for i = 2, source bytes 9, 10 and 11 go to 6, 7 and 8.
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<char>(r.argb[4 * i + 1 + c]);
    // packed_size goes in as the room available, here zlib's upper bound, and comes back as the
    // bytes used. The string is then cut to that, because /Length is taken from its size.
    uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(rgb.data()), static_cast<uLong>(rgb.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": out of memory", path.c_str());
        return false;
    }
    packed.resize(packed_size);
    const auto [w, h, x0, y0] = place_on_a4(r);
    char draw[160];
    // The matrix stretches the image's unit square to w by h at (x0, y0). A PDF image has its
    // first row at the top already, so nothing is flipped as it is for PostScript; q and Q keep
    // the change local.
    std::snprintf(draw, sizeof draw, "q %.3f 0 0 %.3f %.3f %.3f cm /Im0 Do Q\n", w, h, x0, y0);

    std::string doc = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    // Numbers the objects by order of call, from 1, and notes where each starts before adding it.
    // The references in the bodies are fixed text (pages 2, page 3, image 4, drawing 5, title 6),
    // so moving or inserting a call means changing them as well.
    const auto object = [&](const std::string& body) {
        offsets.push_back(doc.size());
        doc += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 "
           "4 0 R >> >> /Contents 5 0 R >>");
    object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(r.width) + " /Height " +
           std::to_string(r.height) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
           std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream");
    // draw ends with its own line break, which /Length counts, so endstream follows directly. The
    // image stream above adds a line break that its length leaves out.
    object("<< /Length " + std::to_string(std::strlen(draw)) + " >>\nstream\n" + draw +
           "endstream");
    object("<< /Title " + pdf_text(r.caption) + " /Creator (Keltrova) >>");
    const size_t xref = doc.size();
    // The table begins with the reserved entry 0, so six objects make a count of 7, the same as
    // /Size in the trailer.
    doc += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t at : offsets) {
        char entry[24];
        // Each entry must be exactly 20 bytes, as readers find object n by multiplying: ten
        // digits, a space, five digits, a space, the letter, a space and the line break.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        doc += entry;
    }
    doc += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    kt::file::SafeOutput out;
    FILE* fp = out.open(path, "wb");
    if (!fp) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    std::fwrite(doc.data(), 1, doc.size(), fp);
    return commit_page(out, path);
}

// Decides by the file name first: .ps, .eps and .pdf never reach the handler, even when one is
// installed. Other names, and requests without a file, go to the handler, whose result is returned
// unchanged.
int printImage(const PrintImageRequest& request) {
    if (!request.outputFile.empty() &&
        (ends_with_ci(request.outputFile, ".ps") || ends_with_ci(request.outputFile, ".eps")))
        return writeImagePostScript(request, request.outputFile) ? 1 : 0;
    if (!request.outputFile.empty() && ends_with_ci(request.outputFile, ".pdf"))
        return writeImagePdf(request, request.outputFile) ? 1 : 0;
    PrintImageHandler handler;
    {
        std::lock_guard lock(g_print_mutex);
        handler = g_print_handler;
    }
    if (handler) return handler(request);  // called without the lock
    // Without a handler, a name such as "picture.png" is reported as an error, while a request
    // with no file counts as a cancelled dialog.
    if (!request.outputFile.empty()) {
        ERRverror("printImage", ERR_ERROR,
                  "cannot print into \"%s\" without windows: name a PostScript (.ps) or PDF "
                  "(.pdf) file",
                  request.outputFile.c_str());
        return 0;
    }
    ERRprint_once(2, "%s: print [cancel]\n", ERRone_line(request.caption).c_str());
    return 0;
}

void setPrintImageHandler(PrintImageHandler handler) {
    std::lock_guard lock(g_print_mutex);
    g_print_handler = std::move(handler);
}

}  // namespace kt::os
