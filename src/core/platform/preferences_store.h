#pragma once
// The preferences store: text values by key, kept in one JSON file written atomically.

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferencesStore : public QObject
{
    Q_OBJECT

public:
    // The file "preferences.json" in the application's config directory.
    explicit PreferencesStore(QObject *parent = nullptr);
    explicit PreferencesStore(QString filePath, QObject *parent = nullptr);
    // Waits for writes still under way.
    ~PreferencesStore() override;

    static QString defaultFilePath();
    const QString &filePath() const { return _filePath; }

    // Reads the file once; callers that come while it is being read share that read.
    // An unreadable file is logged, kept aside as "<file>.bad", and the store starts empty.
    QCoro::Task<> load();
    bool isLoaded() const { return _loaded; }

    // Served from memory; nullopt before load, for a missing key, or a value that is no text.
    std::optional<QString> getString(const QString &key) const;

    // The value is in memory once the file is loaded; the task yields whether the file was
    // written. Arguments are taken by value: the coroutine outlives the caller's temporaries.
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<bool> remove(QString key);

private:
    struct LoadResult
    {
        QJsonObject values;
        QString error;
        bool writable = true;
    };
    struct WriteResult
    {
        bool ok = false;
        QString error;
    };

    static LoadResult _read(const QString &filePath);
    static WriteResult _write(const QString &filePath, const QByteArray &contents);
    QCoro::Task<bool> _change(QString key, std::optional<QString> value);
    void _apply(const QString &key, const std::optional<QString> &value);
    QCoro::Task<bool> _save();

    QString _filePath;
    QJsonObject _values;
    bool _loaded = false;
    bool _writable = true;
    std::optional<QFuture<LoadResult>> _loading;
    QList<std::pair<QString, std::optional<QString>>> _pending;
    // One thread: writes reach the file in the order they were made.
    QThreadPool _io;
};
