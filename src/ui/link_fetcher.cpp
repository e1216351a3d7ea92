#include "ui/link_fetcher.h"

#include "ui/fetch_policy.h"
#include "ui/page_metadata.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QHostAddress preferredAddress(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return addresses.first();
}

} // namespace

LinkFetch::LinkFetch(LinkFetcher *fetcher, const QUrl &url, Kind kind)
    : _fetcher(fetcher)
    , _url(url)
    , _kind(kind)
    , _current(url)
{
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, [this] { _fail(QStringLiteral("timed out")); });
}

LinkFetch::~LinkFetch()
{
    if (_lookupId >= 0)
        QHostInfo::abortHostLookup(_lookupId);
    _dropReply();
    if (_started && !_done && _fetcher)
        _fetcher->_release(this);
}

qint64 LinkFetch::_limit() const
{
    return _kind == Kind::Page ? FetchPolicy::maxHtmlBytes : FetchPolicy::maxImageBytes;
}

void LinkFetch::_start()
{
    _started = true;
    _deadline.start(_fetcher->_options.timeout);
    _hop(_url);
}

void LinkFetch::_hop(const QUrl &url)
{
    _current = url;
    if (!FetchPolicy::isAllowedScheme(url) || url.host().isEmpty())
        return _fail(QStringLiteral("not an http or https URL"));
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        if (!_fetcher->isAllowedAddress(literal))
            return _fail(QStringLiteral("refused a non-public address"));
        return _connect(url, literal);
    }
    const auto onAddresses = [this, url](const QList<QHostAddress> &addresses,
                                         const QString &error) {
        if (addresses.isEmpty())
            return _fail(QStringLiteral("name lookup failed: ") + error);
        // One private answer is enough to refuse: which one a connection would take is
        // not ours to choose.
        for (const QHostAddress &address : addresses) {
            if (!_fetcher->isAllowedAddress(address))
                return _fail(QStringLiteral("the name resolves to a non-public address"));
        }
        _connect(url, preferredAddress(addresses));
    };
    if (const auto &lookup = _fetcher->_options.lookupForTesting) {
        const QList<QHostAddress> addresses = lookup(url.host());
        QMetaObject::invokeMethod(
            this, [onAddresses, addresses] { onAddresses(addresses, {}); }, Qt::QueuedConnection);
        return;
    }
    _lookupId = QHostInfo::lookupHost(url.host(), this, [this, onAddresses](const QHostInfo &info) {
        _lookupId = -1;
        onAddresses(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>(),
                    info.errorString());
    });
}

void LinkFetch::_connect(const QUrl &url, const QHostAddress &address)
{
    // The connection goes to the address that was checked, never to a second lookup's
    // answer; the name still travels in Host and in the TLS name check.
    QUrl target(url);
    target.setUserInfo({});
    target.setFragment({});
    target.setHost(address.toString());
    QNetworkRequest request(target);
    request.setRawHeader("Host",
                         url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1());
    if (url.scheme() == u"https")
        request.setPeerVerifyName(url.host(QUrl::FullyEncoded));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(FetchPolicy::userAgent));
    request.setRawHeader("Accept",
                         _kind == Kind::Page ? "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1"
                                             : "image/*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // HTTP/2 would name the peer by the address in the URL; HTTP/1.1 sends Host as set.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(int(_fetcher->_options.timeout.count()));

    _body.clear();
    _headersChecked = false;
    _reply = _fetcher->_network->get(request);
    // Qt's network thread reads ahead of this one only up to the limit: a page whose head has
    // come is dropped, not downloaded meanwhile, however late this thread gets to it.
    _reply->setReadBufferSize(_limit() + 1);
    ++_fetcher->_requestsMade;
    connect(_reply, &QNetworkReply::metaDataChanged, this, &LinkFetch::_onHeaders);
    connect(_reply, &QNetworkReply::readyRead, this, &LinkFetch::_onData);
    connect(_reply, &QNetworkReply::finished, this, &LinkFetch::_onReplyFinished);
}

void LinkFetch::_onHeaders()
{
    if (!_reply || _headersChecked)
        return;
    const QVariant statusValue = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return;
    _headersChecked = true;
    const int status = statusValue.toInt();
    if (FetchPolicy::isRedirectStatus(status)) {
        const QByteArray location = _reply->rawHeader("Location");
        _dropReply();
        if (location.isEmpty())
            return _fail(QStringLiteral("a redirect without a Location"));
        if (++_redirects > FetchPolicy::maxRedirects)
            return _fail(QStringLiteral("too many redirects"));
        // Relative locations are read against the URL as the user saw it, not the address.
        return _hop(_current.resolved(QUrl::fromEncoded(location.trimmed())));
    }
    if (status < 200 || status > 299) {
        // Qt fails such a reply on its own; aborting it as well makes it report twice.
        _reply->disconnect(this);
        _reply->deleteLater();
        _reply = nullptr;
        return _fail(QStringLiteral("HTTP status ") + QString::number(status));
    }
    const QString type = _reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
    if (_kind == Kind::Page && !type.isEmpty() && !type.contains(u"html"))
        return _fail(QStringLiteral("not a web page: ") + type);
    const qint64 length = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (_kind == Kind::Image && length > FetchPolicy::maxImageBytes)
        return _fail(QStringLiteral("the image is too large"));
}

void LinkFetch::_onData()
{
    if (!_reply)
        return;
    const qint64 limit = _limit();
    const qsizetype before = _body.size();
    // Reading one byte past the limit tells a body at the limit from a longer one.
    _body += _reply->read(limit + 1 - before);
    const bool over = _body.size() > limit;
    if (_kind == Kind::Image) {
        if (over)
            _fail(QStringLiteral("the image is too large"));
        return;
    }
    // Whatever came in one piece, a head that ended within the limit is a whole page head.
    if (PageMetadataParser::headEnded(_body.first(qMin(_body.size(), limit)), before - 6)) {
        _body.truncate(limit);
        return _finish({});
    }
    if (over) {
        _body.truncate(limit);
        Result result;
        result.cut = true;
        _finish(std::move(result));
    }
}

void LinkFetch::_onReplyFinished()
{
    if (!_reply)
        return;
    // A reply can end without announcing its headers first (an error before any arrived).
    _onHeaders();
    if (!_reply || _done)
        return;
    if (_reply->error() != QNetworkReply::NoError)
        return _fail(_reply->errorString());
    _onData();
    if (!_done)
        _finish({});
}

void LinkFetch::_finish(Result result)
{
    if (_done)
        return;
    _done = true;
    _deadline.stop();
    _dropReply();
    result.ok = true;
    result.finalUrl = _current;
    result.body = std::move(_body);
    if (_fetcher)
        _fetcher->_release(this);
    Q_EMIT finished(result);
}

void LinkFetch::_fail(const QString &error)
{
    if (_done)
        return;
    _done = true;
    _deadline.stop();
    if (_lookupId >= 0) {
        QHostInfo::abortHostLookup(_lookupId);
        _lookupId = -1;
    }
    _dropReply();
    _body.clear();
    Result result;
    result.error = error;
    result.finalUrl = _current;
    if (_fetcher)
        _fetcher->_release(this);
    Q_EMIT finished(result);
}

void LinkFetch::_dropReply()
{
    if (!_reply)
        return;
    QNetworkReply *reply = std::exchange(_reply, nullptr);
    reply->disconnect(this);
    // A finished reply, or one that already failed, has nothing left to abort.
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    reply->deleteLater();
}

LinkFetcher::LinkFetcher(QNetworkAccessManager *network, Options options, QObject *parent)
    : QObject(parent)
    , _network(network)
    , _options(options)
{
}

LinkFetcher::~LinkFetcher() = default;

LinkFetch *LinkFetcher::fetch(const QUrl &url, LinkFetch::Kind kind)
{
    auto *fetch = new LinkFetch(this, url, kind);
    _queue.emplace_back(fetch);
    // Started from the event loop, so the caller connects to `finished` first.
    QMetaObject::invokeMethod(this, &LinkFetcher::_startNext, Qt::QueuedConnection);
    return fetch;
}

bool LinkFetcher::isAllowedAddress(const QHostAddress &address) const
{
    return FetchPolicy::isPublicAddress(address) ||
        (_options.allowLoopback && address.isLoopback());
}

void LinkFetcher::_release(LinkFetch *)
{
    --_inFlight;
    QMetaObject::invokeMethod(this, &LinkFetcher::_startNext, Qt::QueuedConnection);
}

void LinkFetcher::_startNext()
{
    while (_inFlight < FetchPolicy::maxInFlight && !_queue.empty()) {
        QPointer<LinkFetch> next = _queue.front();
        _queue.pop_front();
        if (!next || next->_started)
            continue;
        ++_inFlight;
        next->_start();
    }
}
