/*
 * Keeps the listeners in one process-wide list without duplicates and calls them in turn when a
 * gesture ends.
 */
#include "src/app/gesture_end.h"

#include <algorithm>
#include <vector>

namespace {

// Made on first use and never deleted, so it stays usable while static objects are destroyed.
std::vector<KTgesture_end_func>& listeners() {
    static auto* list = new std::vector<KTgesture_end_func>;
    return *list;
}

}  // namespace

int KTgesture_end_listen(KTgesture_end_func fn) {
    if (!fn) return 0;
    auto& l = listeners();
    if (std::find(l.begin(), l.end(), fn) == l.end()) l.push_back(fn);
    return 1;
}

int KTgesture_end_forget(KTgesture_end_func fn) {
    auto& l = listeners();
    const auto it = std::find(l.begin(), l.end(), fn);
    if (it == l.end()) return 0;
    l.erase(it);
    return 1;
}

void KTgesture_ended(int kind, bool changed) {
    // A listener may add or remove listeners: the ones present now are told.
    const std::vector<KTgesture_end_func> now = listeners();
    // A listener removed during this round is still called in it.
    for (KTgesture_end_func fn : now) fn(kind, changed);
}
