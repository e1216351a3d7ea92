/*
 * Keeps preferences in a JSON object in memory and saves the whole object to one file after each
 * change. File work runs on a pool thread with copied data, and coroutines await its result before
 * they touch the members. A change made before the file is read waits in _pending, and load()
 * applies it over the values read. Until then getString() finds nothing.
 */
#include "platform/preferences_store.h"

#include "platform/debug_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <qcoro/qcorofuture.h>

namespace {
// Turns a pool job into a future that a coroutine can await. The promise is shared because
// QPromise can only be moved, while the pool may need a copyable function.
template<typename T, typename Fn> QFuture<T> runOn(QThreadPool &pool, Fn fn)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool.start([promise, fn = std::move(fn)] {
        promise->addResult(fn());
        promise->finish();
    });
    return future;
}
} // namespace

PreferencesStore::PreferencesStore(QObject *parent)
    : PreferencesStore(defaultFilePath(), parent)
{
}

PreferencesStore::PreferencesStore(QString filePath, QObject *parent)
    : QObject(parent)
    , _filePath(std::move(filePath))
{
    // With one thread, jobs run one at a time in the order queued, so an older save cannot
    // overwrite a newer one.
    _io.setMaxThreadCount(1);
}

PreferencesStore::~PreferencesStore()
{
    // Blocks until queued jobs end, so a save already handed to the pool still reaches the file.
    _io.waitForDone();
}

QString PreferencesStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
        QStringLiteral("/preferences.json");
}

QCoro::Task<> PreferencesStore::load()
{
    // Callers share one future, so the file is read once however many of them wait.
    if (!_loading) {
        _loading = runOn<LoadResult>(_io, [path = _filePath] { return _read(path); });
    }
    const LoadResult result = co_await *_loading;
    // Only the first caller to resume takes the result; a second would put the file's old values
    // over changes made since.
    if (_loaded)
        co_return;
    _loaded = true;
    _values = result.values;
    _writable = result.writable;
    if (!result.error.isEmpty())
        DebugLog::write(result.error);
    for (const auto &[key, value] : std::exchange(_pending, {}))
        _apply(key, value);
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    // A missing key gives undefined and is silent, but a stored null is a value of the wrong kind
    // and gets logged.
    const QJsonValue value = _values.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString()) {
        DebugLog::write(QStringLiteral("Preferences: the value of \"") + key +
                        QStringLiteral("\" is not a text"));
        return std::nullopt;
    }
    return value.toString();
}

QCoro::Task<bool> PreferencesStore::setString(QString key, QString value)
{
    return _change(std::move(key), std::move(value));
}

QCoro::Task<bool> PreferencesStore::remove(QString key)
{
    return _change(std::move(key), std::nullopt);
}

QCoro::Task<bool> PreferencesStore::_change(QString key, std::optional<QString> value)
{
    if (_loaded) {
        _apply(key, value);
    } else {
        // Changes made before the file is read are applied in call order once it is read.
        _pending.append({std::move(key), std::move(value)});
        // Once this returns, the queued change is in _values, applied here or by another waiting
        // caller, so the save below includes it.
        co_await load();
    }
    co_return co_await _save();
}

void PreferencesStore::_apply(const QString &key, const std::optional<QString> &value)
{
    if (value)
        _values.insert(key, *value);
    else
        _values.remove(key);
}

QCoro::Task<bool> PreferencesStore::_save()
{
    // Refusing here keeps an unreadable file that could not be moved; the change still holds in
    // memory.
    if (!_writable) {
        DebugLog::write(QStringLiteral("Preferences not written: ") + _filePath +
                        QStringLiteral(" could not be read or set aside"));
        co_return false;
    }
    // The text is made before the await, so changes made during the write go into their own later
    // save.
    const QByteArray contents = QJsonDocument(_values).toJson(QJsonDocument::Indented);
    // A named future: g++ 12 mishandles temporaries with captures inside a co_await expression.
    QFuture<WriteResult> writing =
        runOn<WriteResult>(_io, [path = _filePath, contents] { return _write(path, contents); });
    const WriteResult result = co_await writing;
    if (!result.ok)
        DebugLog::write(QStringLiteral("Failed to write preferences: ") + result.error);
    co_return result.ok;
}

PreferencesStore::LoadResult PreferencesStore::_read(const QString &filePath)
{
    LoadResult result;
    QFile file(filePath);
    // No file is not an error: the values stay empty and nothing is logged.
    if (!file.exists())
        return result;
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        file.close();
        if (parseError.error != QJsonParseError::NoError)
            problem = parseError.errorString() + QStringLiteral(" at offset ") +
                QString::number(parseError.offset);
        else if (!document.isObject())
            problem = QStringLiteral("not a JSON object");
        else
            result.values = document.object();
    }
    if (problem.isEmpty())
        return result;

    // Keep the unreadable file for the user instead of overwriting it with the next write.
    const QString aside = filePath + QStringLiteral(".bad");
    // QFile::rename does not replace an existing file, so an earlier .bad file must go first; only
    // the latest is kept.
    QFile::remove(aside);
    result.writable = QFile::rename(filePath, aside);
    result.error = QStringLiteral("Failed to read preferences from ") + filePath +
        QStringLiteral(": ") + problem +
        (result.writable ? QStringLiteral("; starting empty, the file was moved to ") + aside
                         : QStringLiteral("; starting empty, changes will not be saved"));
    return result;
}

PreferencesStore::WriteResult PreferencesStore::_write(const QString &filePath,
                                                       const QByteArray &contents)
{
    if (!QDir().mkpath(QFileInfo(filePath).absolutePath()))
        return {false, QStringLiteral("cannot create the directory of ") + filePath};
    // QSaveFile writes a temporary file and renames it over the old one only when complete.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return {false, file.errorString()};
    // A short write counts as failure, and cancelling makes sure the old file is not replaced by a
    // partial one.
    if (file.write(contents) != contents.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error};
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {true, QString()};
}
