/*
 * Keeps secrets in the system keychain through asynchronous jobs and switches to an in-memory hash
 * once the service fails. Each operation builds a key, awaits its job, checks that the store still
 * exists and then looks at the error. The switch lasts for the life of the object, and later calls
 * skip the keychain.
 */
#include "platform/credential_store.h"

#include "platform/debug_log.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {
// The coroutine resumes from the job's own finished signal, so deleting the job at once could
// destroy it while it is still emitting.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

template<typename Job> using JobPtr = std::unique_ptr<Job, DeleteLater>;

// Starts a job that stays alive until its coroutine frame ends, and waits for it.
template<typename Job> QCoro::Task<> run(Job *job)
{
    // By default a job deletes itself after finishing; JobPtr owns it here, and the callers still
    // read its error and text after the wait.
    job->setAutoDelete(false);
    // start() queues the work, so the wait below is in place before it can finish.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// A missing entry is a normal answer from a working service and must not trigger the switch to
// memory.
bool isServiceFailure(QKeychain::Error error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}
} // namespace

CredentialStore::CredentialStore(QObject *parent)
    : CredentialStore(QStringLiteral("Parlo"), parent)
{
}

CredentialStore::CredentialStore(const QString &service, QObject *parent)
    : QObject(parent)
    , _service(service)
{
}

// The texts are taken by value so that they live in the coroutine frame and outlast the caller's
// arguments across the wait.
QCoro::Task<std::optional<QString>> CredentialStore::read(QString serverId, QString field)
{
    const QString key = _key(serverId, field);
    if (!_memoryOnly) {
        // The store may be destroyed during the wait, so no member may be touched afterwards until
        // this pointer has been checked.
        QPointer<CredentialStore> self(this);
        JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(_service));
        job->setKey(key);
        co_await run(job.get());
        if (!self)
            co_return std::nullopt;
        if (job->error() == QKeychain::NoError)
            co_return job->textData();
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        _fallBackToMemory(job->errorString());
    }
    // Reached in memory mode, including just after a failed job. Only secrets written since the
    // switch are found here.
    const auto it = _memory.constFind(key);
    if (it == _memory.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> CredentialStore::write(QString serverId, QString field, QString secret)
{
    const QString key = _key(serverId, field);
    if (!_memoryOnly) {
        QPointer<CredentialStore> self(this);
        JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(_service));
        job->setKey(key);
        job->setTextData(secret);
        co_await run(job.get());
        if (!self)
            co_return false;
        if (!isServiceFailure(job->error()))
            co_return true;
        _fallBackToMemory(job->errorString());
    }
    // After a service failure the same call still keeps the secret, so the caller need not retry.
    _memory.insert(key, secret);
    co_return true;
}

QCoro::Task<> CredentialStore::remove(QString serverId, QString field)
{
    const QString key = _key(serverId, field);
    if (!_memoryOnly) {
        QPointer<CredentialStore> self(this);
        JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(_service));
        job->setKey(key);
        co_await run(job.get());
        if (!self)
            co_return;
        // CouldNotDeleteEntry concerns one entry, so it does not move the store to memory.
        if (isServiceFailure(job->error()) && job->error() != QKeychain::CouldNotDeleteEntry)
            _fallBackToMemory(job->errorString());
    }
    _memory.remove(key);
}

QString CredentialStore::_key(const QString &serverId, const QString &field)
{
    return serverId % u'/' % field;
}

void CredentialStore::_fallBackToMemory(const QString &reason)
{
    // Several jobs can be waiting when the service fails; only the first failure switches the mode
    // and writes the log line.
    if (_memoryOnly)
        return;
    _memoryOnly = true;
    DebugLog::write(u"Secure credential store unavailable (" % reason %
                    u"); keeping passwords in memory for this session");
}
