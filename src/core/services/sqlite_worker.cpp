/*
 * Runs database jobs in order on one thread and resumes the coroutines awaiting them through the
 * owner's event loop. Awaiting what run returns queues the job; _loop opens the connection when
 * needed, gathers neighbouring batchable jobs into one transaction and runs the others alone.
 * Finished jobs pass through _deliver to _resumeDelivered, and await_resume rethrows a job's
 * stored error. A batched job is reported only after its transaction has ended, so success means
 * its work was committed. _mutex guards the queue and _deliveredMutex the results.
 */
#include "services/sqlite_worker.h"

#include "services/database_error.h"
#include "services/sqlite_connection.h"

#include <QMetaObject>

namespace {
// The most jobs one transaction holds: bounds the wait between an insert and its completion.
constexpr size_t maxBatch = 4096;
} // namespace

// The file is not opened here but by the first job, so that a failure to open reaches whoever
// awaits that job.
SqliteWorker::SqliteWorker(QString filePath, SetUp setUp, QObject *owner)
    : _filePath(std::move(filePath))
    , _setUp(std::move(setUp))
    , _owner(owner)
    , _thread([this] { _loop(); })
{
}

SqliteWorker::~SqliteWorker()
{
    shutdown();
}

void SqliteWorker::shutdown()
{
    if (_shutDown)
        return;
    // Set before the rest, so that a coroutine resumed below which awaits another job gets an
    // error instead of queueing it for a thread that has ended.
    _shutDown = true;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    // Returns only after the jobs still queued have run.
    _thread.join();
    // Their queued resumption may never run now that the owner is going: resume them here.
    _resumeDelivered();
}

SqliteWorker::Awaiter SqliteWorker::run(Work work, bool batchable)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->batchable = batchable;
    return Awaiter(*this, std::move(job));
}

bool SqliteWorker::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    if (_worker._shutDown) {
        _job->error =
            std::make_exception_ptr(DatabaseError(QStringLiteral("The message store is closed")));
        // Continues without suspending, and await_resume throws the error at once.
        return false;
    }
    // Must be set before queueing, as the worker may finish the job immediately.
    _job->waiter = waiter;
    _worker._enqueue(_job);
    return true;
}

void SqliteWorker::Awaiter::await_resume() const
{
    if (_job->error)
        std::rethrow_exception(_job->error);
}

void SqliteWorker::_enqueue(std::shared_ptr<Job> job)
{
    bool idle;
    {
        std::lock_guard lock(_mutex);
        // A busy worker looks at the queue again before it sleeps, so only an idle one needs
        // waking. Reading the flag under the lock of the push keeps a wake-up from being missed.
        idle = _idle;
        _queue.push_back(std::move(job));
    }
    if (idle)
        _wake.notify_one();
}

void SqliteWorker::_loop()
{
    Batch finished;
    Batch uncommitted;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(_mutex);
            if (_queue.empty()) {
                // Nothing more to add to the transaction: end it and hand the results back.
                lock.unlock();
                // Done without the lock, so that callers can queue jobs during the commit; the
                // wait below checks the queue again.
                _commit(uncommitted, finished);
                _deliver(finished);
                lock.lock();
                _idle = true;
                _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
                _idle = false;
                // Waking to an empty queue means stopping. Jobs queued before that are run first.
                if (_queue.empty())
                    break;
            }
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        // A failed open fails this job alone; the next one tries again.
        if (!_open(*job)) {
            finished.push_back(std::move(job));
            continue;
        }
        if (job->batchable) {
            _runInTransaction(std::move(job), uncommitted, finished);
            // A steady stream of jobs would never empty the queue, so size and age also end a
            // transaction.
            if (uncommitted.size() >= maxBatch ||
                (!uncommitted.empty() &&
                 std::chrono::steady_clock::now() - _transactionStarted >= maxTransactionAge)) {
                _commit(uncommitted, finished);
                _deliver(finished);
            }
            continue;
        }
        // A job that is not batchable runs outside the shared transaction and sees the earlier
        // jobs' work committed. Their results go out just ahead of its own.
        _commit(uncommitted, finished);
        try {
            job->work(*_connection);
        } catch (...) {
            job->error = std::current_exception();
        }
        finished.push_back(std::move(job));
        _deliver(finished);
    }
    // Closes the connection on the thread that opened and used it.
    _connection.reset();
}

void SqliteWorker::_runInTransaction(std::shared_ptr<Job> job, Batch &uncommitted, Batch &finished)
{
    if (uncommitted.empty()) {
        _transactionStarted = std::chrono::steady_clock::now();
        try {
            _connection->exec("BEGIN");
        } catch (...) {
            job->error = std::current_exception();
            finished.push_back(std::move(job));
            return;
        }
    }
    try {
        job->work(*_connection);
    } catch (...) {
        job->error = std::current_exception();
        if (!_connection->inTransaction()) {
            // SQLite rolled the whole transaction back: the earlier jobs lost their work.
            for (auto &done : uncommitted) {
                if (!done->error)
                    done->error = job->error;
                finished.push_back(std::move(done));
            }
            uncommitted.clear();
            finished.push_back(std::move(job));
            return;
        }
    }
    // A job that failed while the transaction stayed open also waits here with its error, which
    // keeps completions in order.
    uncommitted.push_back(std::move(job));
}

void SqliteWorker::_commit(Batch &uncommitted, Batch &finished)
{
    if (uncommitted.empty())
        return;
    try {
        _connection->exec("COMMIT");
    } catch (...) {
        // Nothing of the transaction was kept: every job in it failed.
        const std::exception_ptr error = std::current_exception();
        for (auto &job : uncommitted) {
            if (!job->error)
                job->error = error;
        }
        // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail. If
        // SQLite has already rolled back, this throws and is ignored.
        try {
            _connection->exec("ROLLBACK");
        } catch (...) {
        }
    }
    for (auto &job : uncommitted)
        finished.push_back(std::move(job));
    uncommitted.clear();
}

void SqliteWorker::_deliver(Batch &finished)
{
    if (finished.empty())
        return;
    bool first;
    {
        std::lock_guard lock(_deliveredMutex);
        // Only the batch that finds the list empty posts a call: three batches delivered before
        // the owner's event loop runs share one.
        first = _delivered.empty();
        for (auto &job : finished)
            _delivered.push_back(std::move(job));
    }
    finished.clear();
    if (first)
        QMetaObject::invokeMethod(
            _owner, [this] { _resumeDelivered(); }, Qt::QueuedConnection);
}

void SqliteWorker::_resumeDelivered()
{
    Batch batch;
    {
        std::lock_guard lock(_deliveredMutex);
        // Taken out under the lock and resumed without it, since a resumed coroutine may run for
        // long or queue more jobs.
        batch.swap(_delivered);
    }
    for (const auto &job : batch)
        job->waiter.resume();
}

bool SqliteWorker::_open(Job &job)
{
    if (_connection)
        return true;
    try {
        auto connection = std::make_unique<SqliteConnection>(_filePath);
        _setUp(*connection);
        // Kept only once set up, so a connection whose set-up threw is closed and the next job
        // starts afresh.
        _connection = std::move(connection);
        return true;
    } catch (...) {
        job.error = std::current_exception();
        return false;
    }
}
