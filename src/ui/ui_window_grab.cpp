/*
 * Renders the widget of a window object into a PNG file, singly or for a list read from the
 * environment. The list function splits its text into entries, looks each object up under the
 * instance root and passes it on with its file name. The single-window function answers with
 * success or a reason, which the list function reports before it goes on, so one failed entry does
 * not stop the rest.
 */
#include "src/ui/ui_window_grab.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/image.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_window.h"

bool UIgrab_window(OMobj_id obj, const std::string& file, std::string* why) {
    UIwindow* w = OMis_null_obj(obj) ? nullptr : UIgetCxxHandle(obj);
    if (!w) {
        *why = "it has no window";
        return false;
    }
    QWidget* widget = w->widget();
    if (!widget) {
        *why = "its window shows nothing (no display)";
        return false;
    }
    const QImage image = widget->grab().toImage();
    if (image.isNull()) {
        *why = "its window could not be drawn";
        return false;
    }
    // Through the program's own image writer, so that a picture that cannot be written leaves an
    // older file of that name as it was, and a pipe or folder given as the name is refused.
    const int dims[2] = {image.width(), image.height()};
    // Four bytes a pixel, in the order alpha, red, green, blue, rows from the top; the casts make
    // the product size_t, not int.
    std::vector<unsigned char> argb(static_cast<size_t>(dims[0]) * static_cast<size_t>(dims[1]) * 4);
    unsigned char* out = argb.data();
    for (int y = 0; y < dims[1]; ++y)
        for (int x = 0; x < dims[0]; ++x) {
            const QRgb c = image.pixel(x, y);
            *out++ = static_cast<unsigned char>(qAlpha(c));
            *out++ = static_cast<unsigned char>(qRed(c));
            *out++ = static_cast<unsigned char>(qGreen(c));
            *out++ = static_cast<unsigned char>(qBlue(c));
        }
    if (UTILwrite_image_as(dims, argb.data(), file.c_str(), 0, "png") != 1) {
        why->clear();  // the writer has said why, naming the file
        return false;
    }
    return true;
}

void UIgrab_windows_from_env() {
    const char* list = std::getenv("KT_GRAB_WINDOWS");
    if (!list || !*list) return;
    const std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(';', start);
        const std::string item = all.substr(start, end == std::string::npos ? end : end - start);
        // Past the last entry start becomes size + 1, which ends the loop: "a=1.png;b=2.png" has
        // 15 characters, so start goes 0, 8, 16. A trailing ";" gives one empty entry, skipped
        // below.
        start = end == std::string::npos ? all.size() + 1 : end + 1;
        if (item.empty()) continue;
        // The first "=" divides the entry, so a file name may contain "=" but an object path may
        // not.
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) {
            ERRerror("UIgrab_windows_from_env", 1, ERR_ERROR,
                     "KT_GRAB_WINDOWS: \"%s\" is not object=file.png", item.c_str());
            continue;
        }
        const std::string path = item.substr(0, eq), file = item.substr(eq + 1);
        std::string why;
        // A null object from the lookup needs no test here: UIgrab_window answers it with a
        // reason.
        if (!UIgrab_window(OMfind_str_subobj(OMinst_obj, path.c_str(), 1), file, &why) &&
            !why.empty())
            ERRerror("UIgrab_windows_from_env", 2, ERR_ERROR,
                     "the picture of \"%s\" was not written to %s: %s", path.c_str(), file.c_str(),
                     why.c_str());
    }
}
