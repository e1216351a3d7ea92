#include "services/sqlite_worker.h"

#include "services/sqlite_connection.h"

#include <QMetaObject>

namespace {
// Bounds the time between a job's end and its completion on the owner's thread.
constexpr size_t maxBatch = 4096;
} // namespace

SqliteWorker::SqliteWorker(QString filePath, SetUp setUp, QObject *owner)
    : _filePath(std::move(filePath))
    , _setUp(std::move(setUp))
    , _owner(owner)
    , _thread([this] { _loop(); })
{
}

SqliteWorker::~SqliteWorker()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

SqliteWorker::Awaiter SqliteWorker::run(Work work, bool batchable)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->batchable = batchable;
    return Awaiter(*this, std::move(job));
}

void SqliteWorker::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    _job->waiter = waiter;
    _worker._enqueue(_job);
}

void SqliteWorker::Awaiter::await_resume() const
{
    if (_job->error)
        std::rethrow_exception(_job->error);
}

void SqliteWorker::_enqueue(std::shared_ptr<Job> job)
{
    bool wasEmpty;
    {
        std::lock_guard lock(_mutex);
        wasEmpty = _queue.empty();
        _queue.push_back(std::move(job));
    }
    if (wasEmpty)
        _wake.notify_one();
}

void SqliteWorker::_loop()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty())
                break;
            const size_t count = std::min(_queue.size(), maxBatch);
            batch.assign(std::make_move_iterator(_queue.begin()),
                         std::make_move_iterator(_queue.begin() + count));
            _queue.erase(_queue.begin(), _queue.begin() + count);
        }
        _process(batch);
        QMetaObject::invokeMethod(
            _owner,
            [batch = std::move(batch)] {
                for (const auto &job : batch)
                    job->waiter.resume();
            },
            Qt::QueuedConnection);
    }
    _connection.reset();
}

void SqliteWorker::_process(Batch &batch)
{
    auto it = batch.begin();
    while (it != batch.end()) {
        if (!_open(**it)) {
            ++it;
            continue;
        }
        if ((*it)->batchable) {
            auto end = it;
            while (end != batch.end() && (*end)->batchable)
                ++end;
            _runTransaction(it, end);
            it = end;
            continue;
        }
        try {
            (*it)->work(*_connection);
        } catch (...) {
            (*it)->error = std::current_exception();
        }
        ++it;
    }
}

void SqliteWorker::_runTransaction(Batch::iterator begin, Batch::iterator end)
{
    if (begin == end)
        return;
    try {
        _connection->exec("BEGIN");
    } catch (...) {
        for (auto it = begin; it != end; ++it)
            (*it)->error = std::current_exception();
        return;
    }
    for (auto it = begin; it != end; ++it) {
        try {
            (*it)->work(*_connection);
        } catch (...) {
            (*it)->error = std::current_exception();
            if (!_connection->inTransaction()) {
                // SQLite rolled the whole transaction back: the earlier jobs lost their work.
                for (auto done = begin; done != it; ++done) {
                    if (!(*done)->error)
                        (*done)->error = (*it)->error;
                }
                _runTransaction(it + 1, end);
                return;
            }
        }
    }
    try {
        _connection->exec("COMMIT");
    } catch (...) {
        // Nothing of the transaction was kept: every job in it failed.
        const std::exception_ptr error = std::current_exception();
        for (auto it = begin; it != end; ++it) {
            if (!(*it)->error)
                (*it)->error = error;
        }
        try {
            _connection->exec("ROLLBACK");
        } catch (...) {
        }
    }
}

bool SqliteWorker::_open(Job &job)
{
    if (_connection)
        return true;
    try {
        auto connection = std::make_unique<SqliteConnection>(_filePath);
        _setUp(*connection);
        _connection = std::move(connection);
        return true;
    } catch (...) {
        job.error = std::current_exception();
        return false;
    }
}
