#include "window_items.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *popupItem(QObject *popup)
{
    auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

bool isOpened(QObject *popup)
{
    return popup && popup->property("opened").toBool();
}

bool isClosed(QObject *popup)
{
    return popup && !popup->property("visible").toBool();
}

QString sourceNick(const QString &line)
{
    if (!line.startsWith(u':'))
        return {};
    const qsizetype end = line.indexOf(u'!');
    return end > 1 ? line.mid(1, end - 1) : QString();
}

void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

bool grabWindowTo(QQuickWindow *window, const QString &file)
{
    // Past the theme transition and a popup's enter animation.
    QTest::qWait(450);
    if (!window->grabWindow().save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}
