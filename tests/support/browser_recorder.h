#pragma once
// Stands in for the system browser in tests: while installed, what the application asks
// QDesktopServices to open for http and https is recorded instead of opened.

#include <QObject>
#include <QStringList>
#include <QUrl>

class BrowserRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList opened READ opened NOTIFY openedChanged)

public:
    explicit BrowserRecorder(QObject *parent = nullptr);
    ~BrowserRecorder() override;

    QStringList opened() const { return _opened; }
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void openedChanged();

public Q_SLOTS:
    void open(const QUrl &url);

private:
    QStringList _opened;
};
