/*
 * Turns the request's pixels into a Qt image and paints it, scaled and centred, on one page of a
 * QPrinter. The target is settled first: a PDF when an output file is named, otherwise the default
 * printer or the one picked in a dialog. Both ways end in the same paint step. A failure is
 * reported before 0 is returned, while a cancelled dialog returns 0 silently.
 */
#include "src/ui/ui_print_image.h"

#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "src/ui/ui_dialog_box.h"

namespace {

constexpr const char* kPrintRoutine = "UIprintImage";

QImage picture_of(const kt::os::PrintImageRequest& r) {
    QImage image(r.width, r.height, QImage::Format_RGB32);
    for (int y = 0; y < r.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Rows are packed at four bytes a pixel, and byte 0 of each pixel is skipped. The factors
        // are widened first so that the product is not computed as an int.
        const unsigned char* p = r.argb + static_cast<size_t>(y) * static_cast<size_t>(r.width) * 4;
        for (int x = 0; x < r.width; ++x, p += 4) line[x] = qRgb(p[1], p[2], p[3]);
    }
    return image;
}

bool paint(QPrinter& printer, const QImage& image) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRect page = painter.viewport();
    QSize size = image.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    // The viewport becomes the scaled size, centred: a 400x200 image on a 1000x1000 page gets
    // 1000x500 at y offset 250. setWindow then maps image pixels onto it.
    painter.setViewport(page.x() + (page.width() - size.width()) / 2,
                        page.y() + (page.height() - size.height()) / 2, size.width(),
                        size.height());
    painter.setWindow(image.rect());
    painter.drawImage(0, 0, image);
    return painter.end();
}

}  // namespace

int UIprintImage(const kt::os::PrintImageRequest& r) {
    if (r.width <= 0 || r.height <= 0 || !r.argb) {
        ERRverror(kPrintRoutine, ERR_ERROR, "%s: the image has no pixels to print", r.caption.c_str());
        return 0;
    }
    const QImage image = picture_of(r);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(r.caption));
    if (!r.outputFile.empty()) {
        // The file takes its place only once the page is whole.
        kt::file::SafeOutput out;
        if (!out.open(r.outputFile, "wb")) {
            ERRverror(kPrintRoutine, ERR_ERROR, "cannot write \"%s\": %s", r.outputFile.c_str(),
                      std::strerror(errno));
            return 0;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The PDF is written through the descriptor that out already holds, so out must outlive
        // the painting.
        printer.setOutputFileName(QString("/proc/self/fd/%1").arg(out.descriptor()));
        // paint ends the painter, which completes the PDF, before commit runs.
        const bool painted = paint(printer, image);
        int err = 0;
        if (!out.commit(painted, &err)) {
            ERRverror(kPrintRoutine, ERR_ERROR, "could not write all of \"%s\": %s",
                      r.outputFile.c_str(), painted ? std::strerror(err) : "the page was not drawn");
            return 0;
        }
        return 1;
    }
    if (!r.defaultPrinter) {
        QPrintDialog dialog(&printer);
        dialog.setWindowTitle(QString::fromStdString("Print " + r.caption));
        if (UIrunDialog(dialog) != QDialog::Accepted) return 0;
    }
    if (!paint(printer, image)) {
        ERRverror(kPrintRoutine, ERR_ERROR, "cannot print %s on \"%s\"", r.caption.c_str(),
                  printer.printerName().toStdString().c_str());
        return 0;
    }
    return 1;
}
