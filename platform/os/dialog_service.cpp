#include "platform/os/dialog_service.h"

#include <strings.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/err.h"

namespace kt::os {

namespace {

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

bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

DialogState& state() {
    static DialogState s;
    return s;
}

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

int yesnoHandler(const char* caption, const char* format, va_list ap) {
    std::string text;
    if (format) {
        va_list copy;
        va_copy(copy, ap);
        int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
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

DialogAnswer defaultAnswer(const DialogRequest& request) {
    if (offers(request.buttons, request.defaultAnswer)) return request.defaultAnswer;
    switch (request.buttons) {
        case DialogButtons::Ok:
            return DialogAnswer::Ok;
        case DialogButtons::YesNo:
            return DialogAnswer::No;
        case DialogButtons::AbortRetryIgnore:
            return DialogAnswer::Abort;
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
    auto valid = [n](int i) { return i >= 0 && i < n ? i : -1; };
    if (n == 0) return -1;
    int answer = -1;
    if (scripted) {
        answer = valid(*scripted);
    } else if (handler) {
        return valid(handler(request));  // called without the lock, as ask() calls its handler
    } else {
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
