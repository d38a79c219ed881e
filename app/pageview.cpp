/*
 * Draws pages into the label through PageDecoder and keeps at most one held page until the frame
 * is shown again.
 */
#include "pageview.h"

#include "iconhelper.h"
#include "pagedecoder.h"

#include <QPixmap>
#include <QTransform>

void PageView::showPage(const QString &path, int angle)
{
    // A 90% margin, so an 800×600 view decodes into 720×540.
    const QSize area(static_cast<int>(0.9 * width()), static_cast<int>(0.9 * height()));
    setPixmap(QPixmap::fromImage(PageDecoder::read(path, area, angle)));
}

void PageView::holdPage(const QString &path, int angle)
{
    held = {path, angle};
}

void PageView::showHeldPage()
{
    if (held.path.isEmpty()) {
        return;
    }
    showPage(held.path, held.angle);
    // Cleared so that a later Show does not decode the same page again.
    held = {};
}

void PageView::turn()
{
    // Turns the pixmap on screen instead of decoding again; with no page shown, nothing is turned.
    const QPixmap shown = pixmap(Qt::ReturnByValue);
    if (!shown.isNull()) {
        setPixmap(shown.transformed(QTransform().rotate(90), Qt::SmoothTransformation));
    }
}

void PageView::clearPage()
{
    clear();
    // Without this, a held page would show when the frame comes back.
    held = {};
    IconHelper::instance()->setIcon(this, QChar(0xF03E), 100);
}

void PageView::showPreview(QWidget *parent, const QPoint &position) const
{
    auto *preview = new QLabel(parent);
    preview->setFixedSize(400, 300);
    preview->setStyleSheet(QString());
    preview->raise();
    preview->move(position);
    const QPixmap page = pixmap(Qt::ReturnByValue);
    if (!page.isNull()) {
        // The page is fitted into 360×270 with its aspect ratio kept.
        preview->setPixmap(page.scaled(static_cast<int>(preview->width() * 0.9),
                                       static_cast<int>(preview->height() * 0.9),
                                       Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    preview->show();
}
