/*
 * Registers the object as Qt's handler for http and https URLs for as long as it lives, so that an
 * opened URL lands in a list QML can watch.
 */
#include "browser_recorder.h"

#include <QDesktopServices>

BrowserRecorder::BrowserRecorder(QObject *parent)
    : QObject(parent)
{
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

BrowserRecorder::~BrowserRecorder()
{
    for (const char *scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void BrowserRecorder::clear()
{
    _opened.clear();
    Q_EMIT openedChanged();
}

void BrowserRecorder::open(const QUrl &url)
{
    _opened.append(url.toString());
    Q_EMIT openedChanged();
}
