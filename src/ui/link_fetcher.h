#pragma once
// Fetches what strangers link to, within the fetch policy: http(s) GET only, no cookies,
// every redirect hop checked again, connections only to the public address that was
// checked, bounded bodies, a deadline, and a few fetches at a time.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class LinkFetcher;

class LinkFetch : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Page, Image };
    struct Result
    {
        bool ok = false;
        // For the debug log; never shown as it stands.
        QString error;
        QUrl finalUrl;
        QByteArray body;
        // A page longer than the limit is cut, not failed: the head is what counts.
        bool cut = false;
    };

    // Deleting a fetch aborts it; `finished` is not emitted then.
    ~LinkFetch() override;

    QUrl url() const { return _url; }
    Kind kind() const { return _kind; }
    bool isRunning() const { return _started && !_done; }

Q_SIGNALS:
    void finished(const LinkFetch::Result &result);

private:
    friend class LinkFetcher;
    LinkFetch(LinkFetcher *fetcher, const QUrl &url, Kind kind);

    void _start();
    void _hop(const QUrl &url);
    void _connect(const QUrl &url, const QHostAddress &address);
    void _onHeaders();
    void _onData();
    void _onReplyFinished();
    void _finish(Result result);
    void _fail(const QString &error);
    void _dropReply();
    qint64 _limit() const;

    QPointer<LinkFetcher> _fetcher;
    QUrl _url;
    Kind _kind;
    QUrl _current;
    int _redirects = 0;
    int _lookupId = -1;
    QNetworkReply *_reply = nullptr;
    QByteArray _body;
    QTimer _deadline;
    bool _started = false;
    bool _done = false;
    // Status and headers of the current hop are read once.
    bool _headersChecked = false;
};

class LinkFetcher : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        std::chrono::milliseconds timeout{std::chrono::seconds(10)};
        // Only the tests' own loopback servers; nothing in the application sets it.
        bool allowLoopback = false;
        // Tests answer name lookups themselves, so no query leaves the machine.
        std::function<QList<QHostAddress>(const QString &)> lookupForTesting;
    };

    LinkFetcher(QNetworkAccessManager *network, Options options, QObject *parent = nullptr);
    ~LinkFetcher() override;

    // Queued behind the fetches in flight; the caller owns the result and deletes it when done
    // (or to cancel).
    LinkFetch *fetch(const QUrl &url, LinkFetch::Kind kind);

    int inFlight() const { return _inFlight; }
    // Requests put on the wire, redirect hops included.
    int requestsMade() const { return _requestsMade; }

    bool isAllowedAddress(const QHostAddress &address) const;

private:
    friend class LinkFetch;
    void _release(LinkFetch *fetch);
    void _startNext();

    QNetworkAccessManager *_network;
    Options _options;
    std::deque<QPointer<LinkFetch>> _queue;
    int _inFlight = 0;
    int _requestsMade = 0;
};
