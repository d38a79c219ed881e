#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Keeps the desktop's file browser out of the run: while it lives, the file URLs the client asks
// the desktop to open are only kept here.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    UrlSink() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlSink() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    UrlSink(const UrlSink &) = delete;
    UrlSink &operator=(const UrlSink &) = delete;

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};
