#include "src/ui/ui_loop.h"

#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <vector>

#include "platform/ev/ev.h"
#include "src/ui/ui_work.h"

namespace {

// How often the watched descriptors are looked at by the platform's own pass.
constexpr int64_t kDescriptorCheckMs = 250;
// How soon a pass put off by work running is tried again.
constexpr int kHeldRetryMs = 50;

// Qt's loop with the platform's registrations on it: one timer set to when the next platform
// timer is due (at once while idle work is registered), and one notifier per watched
// descriptor. Each of them runs one pass of the platform's loop without waiting.
class UIloopDriver final : public QObject {
  public:
    UIloopDriver() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { pass(); });
    }

    int run() {
        QEventLoop loop;
        loop_ = &loop;
        reschedule();
        int status = 0;
        if (!EVquit_requested(&status)) loop.exec();
        loop_ = nullptr;
        timer_.stop();
        notifiers_.clear();
        status = 0;
        EVquit_requested(&status);
        return status;
    }

    // The registrations changed, or the loop is asked to end.
    void reschedule() {
        int status = 0;
        if (EVquit_requested(&status)) {
            if (loop_) loop_->quit();
            return;
        }
        if (!loop_) return;
        std::vector<int> fds;
        EVread_descriptors(&fds);
        for (auto it = notifiers_.begin(); it != notifiers_.end();) {
            if (std::find(fds.begin(), fds.end(), it->first) == fds.end()) {
                // It may be the notifier whose signal runs now: it goes once that is over.
                it->second->setEnabled(false);
                it->second.release()->deleteLater();
                it = notifiers_.erase(it);
            } else {
                ++it;
            }
        }
        for (int fd : fds) {
            if (notifiers_.count(fd)) continue;
            auto n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(n.get(), &QSocketNotifier::activated, this, [this] { pass(); });
            notifiers_.emplace(fd, std::move(n));
        }
        int64_t due = EVnext_due_ms();
        // Qt's notifiers never report a descriptor closed behind the watch's back; a pass of
        // the platform's own now and then finds it, tells it and drops the watch.
        if (!fds.empty()) due = due < 0 ? kDescriptorCheckMs : std::min(due, kDescriptorCheckMs);
        if (due < 0) {
            timer_.stop();
        } else {
            timer_.start(static_cast<int>(std::min<int64_t>(due, INT_MAX)));
        }
    }

  private:
    void pass() {
        // The platform's callbacks (V commands read, timers of interactions and animations)
        // wait while the windows' events are handled from inside long work: they would run
        // under it.
        if (UIwork_events()) {
            timer_.start(kHeldRetryMs);
            return;
        }
        EVrun_once(0);
        reschedule();
    }

    QEventLoop* loop_ = nullptr;
    QTimer timer_;
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers_;
};

std::unique_ptr<UIloopDriver> g_driver;

int driver_run(void* self) {
    return static_cast<UIloopDriver*>(self)->run();
}

void driver_wake(void* self) {
    static_cast<UIloopDriver*>(self)->reschedule();
}

}  // namespace

void UIinstall_loop_driver() {
    if (!g_driver) g_driver = std::make_unique<UIloopDriver>();
    const EVdriver d{driver_run, driver_wake, nullptr, nullptr, g_driver.get()};
    EVset_driver(&d);
}

void UIremove_loop_driver() {
    EVset_driver(nullptr);
    g_driver.reset();
}
