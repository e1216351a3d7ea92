#pragma once
// Runs jobs on one SQLite connection owned by a thread of its own, first in, first out;
// completions resume their coroutines on the owner's thread, in the same order.

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SqliteConnection;

class SqliteWorker
{
    struct Job;

public:
    static constexpr std::chrono::milliseconds maxTransactionAge{100};
    using Work = std::function<void(SqliteConnection &)>;
    using SetUp = std::function<void(SqliteConnection &)>;

    // The file is opened, and setUp run on it, before the first job; a failed opening is
    // retried by the next job.
    SqliteWorker(QString filePath, SetUp setUp, QObject *owner);
    // Runs what is queued, then closes the connection.
    ~SqliteWorker();
    // The same, at a time of the owner's choosing (before its own members go): every waiter
    // is resumed before this returns, and a job run later fails at once. Owner's thread only.
    void shutdown();
    SqliteWorker(const SqliteWorker &) = delete;
    SqliteWorker &operator=(const SqliteWorker &) = delete;

    // Queued when awaited; the await rethrows what the work threw.
    class Awaiter
    {
    public:
        Awaiter(SqliteWorker &worker, std::shared_ptr<Job> job)
            : _worker(worker)
            , _job(std::move(job))
        {
        }
        bool await_ready() const noexcept { return false; }
        // Does not suspend once the worker is shut down: the job fails at once.
        bool await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const;

    private:
        SqliteWorker &_worker;
        std::shared_ptr<Job> _job;
    };

    // Consecutive batchable jobs share one transaction, kept open while more of them are queued
    // (at most maxTransactionAge, so that a crash in a flood loses little); each completes
    // once it is committed.
    Awaiter run(Work work, bool batchable = false);

private:
    struct Job
    {
        Work work;
        bool batchable = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    using Batch = std::vector<std::shared_ptr<Job>>;

    void _enqueue(std::shared_ptr<Job> job);
    void _loop();
    // Runs a batchable job in the open transaction, beginning one when none is open.
    void _runInTransaction(std::shared_ptr<Job> job, Batch &uncommitted, Batch &finished);
    void _commit(Batch &uncommitted, Batch &finished);
    void _deliver(Batch &finished);
    void _resumeDelivered();
    bool _open(Job &job);

    const QString _filePath;
    const SetUp _setUp;
    QObject *const _owner;
    std::unique_ptr<SqliteConnection> _connection;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<Job>> _queue;
    bool _stopping = false;
    bool _idle = false;
    bool _shutDown = false; // owner's thread only
    std::chrono::steady_clock::time_point _transactionStarted;
    // Finished jobs whose waiters the owner's thread has yet to resume.
    std::mutex _deliveredMutex;
    Batch _delivered;
    std::thread _thread;
};
