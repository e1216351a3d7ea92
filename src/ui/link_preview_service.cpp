/*
 * Supplies chat links with page cards and pictures, fetched through one LinkFetcher and cached. A
 * LinkMetadata asks for its URL's card and gets it through deliver. The engine asks for pictures
 * through the image provider: a ticket goes from the image thread to the application's thread,
 * where requestImage tries known failures, then the disk cache, then a fetch, and a pool thread
 * decodes the bytes. Waiters for one URL share a fetch, which is dropped when the last one leaves.
 * The pending tables have no lock, so they must be used from the application's thread only.
 */
#include "ui/link_preview_service.h"

#include "core/models/message.h"
#include "platform/debug_log.h"
#include "ui/fetch_policy.h"
#include "ui/link_preview_rules.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickImageProvider>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

using namespace Qt::StringLiterals;

class PreviewImageResponse;

// One image the engine asked for. Answered once, from whichever thread gets there first;
// the response may go away (engine shutting down) before that.
struct PreviewImageTicket
{
    QUrl url;
    QSize requestedSize;
    // Guards response, answered, image and error, which several threads use. The URL and the
    // requested size are set before the ticket is handed on and stay unchanged, so they are read
    // without it.
    QMutex mutex;
    // Not owned: the response enters itself here when constructed and clears the pointer when
    // destroyed, both under the mutex.
    PreviewImageResponse *response = nullptr;
    // The first answer wins and later ones are ignored, so a cancel may race with a decode that is
    // just ending.
    bool answered = false;
    QImage image;
    QString error;

    void answer(QImage decoded, QString failure);
};

class PreviewImageResponse : public QQuickImageResponse
{
public:
    PreviewImageResponse(std::shared_ptr<PreviewImageTicket> ticket,
                         QPointer<LinkPreviewService> service)
        : _ticket(std::move(ticket))
        , _service(std::move(service))
    {
        QMutexLocker lock(&_ticket->mutex);
        _ticket->response = this;
    }

    ~PreviewImageResponse() override
    {
        // Waits while another thread is emitting through this object. The ticket may live on
        // afterwards; a late answer then stores its result and signals nobody.
        QMutexLocker lock(&_ticket->mutex);
        _ticket->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        QMutexLocker lock(&_ticket->mutex);
        return QQuickTextureFactory::textureFactoryForImage(_ticket->image);
    }

    QString errorString() const override
    {
        QMutexLocker lock(&_ticket->mutex);
        return _ticket->error;
    }

    // The image left the screen: the fetch is dropped unless another view wants it.
    void cancel() override
    {
        // Posted to the same thread as the request, and after it, so the request runs first. If
        // the ticket was already answered by then, requestImage does not queue it, and this
        // release finds no such waiter and changes nothing.
        QMetaObject::invokeMethod(
            qApp,
            [service = _service, ticket = _ticket] {
                if (service)
                    service->releaseImage(ticket);
            },
            Qt::QueuedConnection);
        // Answers right away instead of waiting for the release to run, so the engine gets its
        // finished signal even when the application's thread is busy.
        _ticket->answer({}, QStringLiteral("cancelled"));
    }

private:
    std::shared_ptr<PreviewImageTicket> _ticket;
    QPointer<LinkPreviewService> _service;
};

void PreviewImageTicket::answer(QImage decoded, QString failure)
{
    QMutexLocker lock(&mutex);
    if (answered)
        return;
    answered = true;
    image = std::move(decoded);
    error = std::move(failure);
    // Emitted under the lock, so the response cannot be deleted in between.
    if (response)
        Q_EMIT response->finished();
}

namespace {

class PreviewImageProvider : public QQuickAsyncImageProvider
{
public:
    explicit PreviewImageProvider(LinkPreviewService *service)
        : _service(service)
    {
    }

    // Runs on the engine's image thread; the work is handed to the service's thread.
    QQuickImageResponse *requestImageResponse(const QString &id,
                                              const QSize &requestedSize) override
    {
        auto ticket = std::make_shared<PreviewImageTicket>();
        ticket->url = LinkPreviewService::urlFromImageId(id);
        ticket->requestedSize = requestedSize;
        auto *response = new PreviewImageResponse(ticket, _service);
        // The service is tested when the call runs, not here, because it may be destroyed in
        // between. The ticket has to be answered in that case too, or the engine would wait for a
        // finished signal that never comes.
        QMetaObject::invokeMethod(
            qApp,
            [service = _service, ticket] {
                if (service)
                    service->requestImage(ticket);
                else
                    ticket->answer({}, QStringLiteral("shutting down"));
            },
            Qt::QueuedConnection);
        return response;
    }

private:
    QPointer<LinkPreviewService> _service;
};

// QML's own loader would fetch http(s) with none of the checks; previews come through the
// image provider instead, so the engine's manager turns web URLs away.
class OfflineNetworkAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        const QString scheme = request.url().scheme();
        if (scheme == u"qrc" || scheme == u"file" || scheme == u"data")
            return QNetworkAccessManager::createRequest(op, request, data);
        DebugLog::write(u"QML tried to load a network URL directly; refused: "_s +
                        request.url().toDisplayString(QUrl::RemoveUserInfo));
        // The engine needs a reply object even for a refusal. A scheme the base class has no
        // handler for yields one that fails without touching the network.
        QNetworkRequest refused(request);
        refused.setUrl(QUrl(QStringLiteral("refused:")));
        return QNetworkAccessManager::createRequest(op, refused, data);
    }
};

class OfflineNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        return new OfflineNetworkAccessManager(parent);
    }
};

// Decodes the bytes, shrinking to fit the requested size but never enlarging. On failure the image
// is null and the error text is filled in; on success the error is left alone.
QImage decode(const QByteArray &bytes, const QSize &requestedSize, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling inside the reader lets formats that support it avoid a full-size decode. A 4000 by
    // 3000 picture requested at 400 by 400 becomes 400 by 300. When the format does not tell its
    // size in advance, the picture is read unscaled.
    if (size.isValid() && requestedSize.isValid() &&
        (size.width() > requestedSize.width() || size.height() > requestedSize.height()))
        reader.setScaledSize(size.scaled(requestedSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        *error = reader.errorString();
    return image;
}

void decodeInto(const std::shared_ptr<PreviewImageTicket> &ticket, QByteArray bytes)
{
    // Decoding can be slow, so it leaves the calling thread. The lambda holds its own reference to
    // the ticket and its own bytes, so neither depends on the service or the response still being
    // there.
    QThreadPool::globalInstance()->start([ticket, bytes = std::move(bytes)] {
        QString error;
        QImage image = decode(bytes, ticket->requestedSize, &error);
        if (image.isNull())
            DebugLog::write(u"Link preview image "_s + ticket->url.toDisplayString() +
                            u" could not be decoded: "_s + error);
        ticket->answer(std::move(image), image.isNull() ? error : QString());
    });
}

// A missing key or a value that is not a string gives an empty string.
QString jsonText(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

LinkPreviewService::LinkPreviewService(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
    , _network(new QNetworkAccessManager(this))
    , _images(new QNetworkDiskCache(this))
{
    // Must be settled before the image and page directories below are derived from it.
    if (_options.cacheDirectory.isEmpty())
        _options.cacheDirectory =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/link-previews"_s;
    _images->setCacheDirectory(_options.cacheDirectory + u"/images"_s);
    _images->setMaximumCacheSize(100 * 1024 * 1024);
    _pagesDirectory = _options.cacheDirectory + u"/pages"_s;
    // A few kilobytes can claim a picture of gigabytes; such a claim fails before decoding.
    // The limit is the process's: no picture of this application needs more.
    QImageReader::setAllocationLimit(FetchPolicy::imageAllocationLimitMb);
    // No cookie is ever sent or kept; the jar stays empty.
    _network->setCookieJar(nullptr);
    _fetcher = new LinkFetcher(_network, _options.fetch, this);
}

// The fetches are deleted here, while the fetcher, a child object, still exists and can take back
// their slots. Deleting a fetch emits nothing, so the waiting tickets are answered by hand.
LinkPreviewService::~LinkPreviewService()
{
    for (PendingPage &pending : _pendingPages)
        delete pending.fetch;
    for (PendingImage &pending : _pendingImages) {
        delete pending.fetch;
        for (const auto &ticket : pending.waiters)
            ticket->answer({}, QStringLiteral("shutting down"));
    }
}

void LinkPreviewService::installInto(QQmlEngine *engine)
{
    // The engine takes ownership of the provider and may keep it longer than this service lives,
    // which is why the provider holds a guarded pointer.
    engine->addImageProvider(QLatin1String(imageProviderId), new PreviewImageProvider(this));
    // The engine does not own its factory; this one holds no state, so one serves them all.
    static OfflineNetworkFactory offline;
    engine->setNetworkAccessManagerFactory(&offline);
}

QStringList LinkPreviewService::previewUrls(const QString &content, bool compactMode) const
{
    if (compactMode)
        return {};
    QStringList urls;
    auto it = ChatMessage::urlPattern().globalMatch(content);
    // Stops matching once enough URLs are found, so the rest of a long message is not scanned.
    while (it.hasNext() && urls.size() < LinkPreviewRules::maxPreviewsPerMessage)
        urls.append(it.next().captured(0));
    return LinkPreviewRules::previewUrls(urls, compactMode);
}

QString LinkPreviewService::kind(const QString &url) const
{
    switch (LinkPreviewRules::previewKind(url)) {
    case LinkPreviewRules::PreviewKind::Image:
        return QStringLiteral("image");
    case LinkPreviewRules::PreviewKind::Video:
        return QStringLiteral("video");
    case LinkPreviewRules::PreviewKind::Page:
        break;
    }
    return QStringLiteral("page");
}

QString LinkPreviewService::videoThumbnail(const QString &url) const
{
    // The thumbnail is wrapped as an image provider source as well, so it takes the same checked
    // and cached path as other previews.
    const std::optional<QString> thumbnail = LinkPreviewRules::_getVideoThumbnail(url);
    return thumbnail ? imageSourceFor(QUrl(*thumbnail)) : QString();
}

QString LinkPreviewService::videoHost(const QString &url) const
{
    return LinkPreviewRules::_getVideoHost(url);
}

QString LinkPreviewService::imageSource(const QString &url) const
{
    return imageSourceFor(QUrl(url));
}

// Without the scheme test, a chat message could make the desktop start whatever program is
// registered for some other scheme. Strict parsing turns a malformed URL into an empty one, which
// is dropped here.
void LinkPreviewService::launchUrl(const QString &url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!FetchPolicy::isAllowedScheme(parsed) || parsed.host().isEmpty())
        return;
    QDesktopServices::openUrl(parsed);
}

QString LinkPreviewService::imageSourceFor(const QUrl &url)
{
    // Base64url keeps the URL byte for byte through the engine's own URL handling.
    return u"image://"_s + QLatin1String(imageProviderId) + u'/' +
        QString::fromLatin1(url.toEncoded().toBase64(QByteArray::Base64UrlEncoding |
                                                     QByteArray::OmitTrailingEquals));
}

QUrl LinkPreviewService::urlFromImageId(const QString &id)
{
    // An id that is not valid base64url becomes an empty URL instead of a partly decoded one;
    // requestImage then answers it with an error.
    const auto decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QUrl::fromEncoded(*decoded, QUrl::StrictMode) : QUrl();
}

// The one clock for stamping and for checking age, so a replaced clock governs both alike.
QDateTime LinkPreviewService::_now() const
{
    return _options.now ? _options.now() : QDateTime::currentDateTimeUtc();
}

QString LinkPreviewService::_cardFile(const QString &url) const
{
    // The hash gives a file name of fixed length, 64 hex digits, with no characters from the URL
    // that could act as path separators.
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256);
    return _pagesDirectory + u'/' + QString::fromLatin1(hash.toHex()) + u".json"_s;
}

// Looks in memory first, then on disk, and copies a fresh card from disk into memory. Returns null
// when there is none. The pointer leads into _cards, so it holds only until that table next
// changes; LinkMetadata::deliver copies the data before it signals.
const LinkPreviewService::Card *LinkPreviewService::_knownCard(const QString &url)
{
    const auto fresh = [this](const Card &card) {
        const QDateTime now = _now();
        // A card stamped in the future, as after the clock was set back, counts as stale;
        // otherwise it might stay valid far too long. A card exactly at the maximum age is stale
        // too.
        return card.fetched <= now &&
            card.fetched.secsTo(now) < std::chrono::seconds(FetchPolicy::metadataMaxAge).count();
    };
    if (auto it = _cards.constFind(url); it != _cards.constEnd()) {
        if (fresh(*it))
            return &*it;
        _cards.erase(it);
    }
    QFile file(_cardFile(url));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonParseError error;
    // The read is bounded, so an oversized file is cut, fails to parse and is ignored like a
    // damaged one.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(256 * 1024), &error);
    const QJsonObject object = document.object();
    // The stored URL must equal the one asked for, so a file that belongs to another link is never
    // shown for this one.
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        jsonText(object, "url") != url) {
        DebugLog::write(u"Ignoring a damaged link preview cache file: "_s + file.fileName());
        return nullptr;
    }
    Card card;
    card.fetched = QDateTime::fromSecsSinceEpoch(object.value(u"fetched"_s).toInteger(), Qt::UTC);
    card.metadata.title = jsonText(object, "title");
    card.metadata.description = jsonText(object, "description");
    // The picture's URL comes from a file on disk, so its scheme is tested again; if refused, the
    // card simply has no picture.
    const QUrl image(jsonText(object, "image"), QUrl::StrictMode);
    if (FetchPolicy::isAllowedScheme(image))
        card.metadata.image = image;
    if (!fresh(card))
        return nullptr;
    return &*_cards.insert(url, card);
}

void LinkPreviewService::_storeCard(const QString &url, const Card &card)
{
    // Memory comes first, so a failure on disk costs only the copy that would outlast this run.
    _cards.insert(url, card);
    if (!QDir().mkpath(_pagesDirectory)) {
        DebugLog::write(u"Cannot create the link preview cache directory "_s + _pagesDirectory);
        return;
    }
    QJsonObject object{{u"url"_s, url},
                       {u"fetched"_s, card.fetched.toSecsSinceEpoch()},
                       {u"title"_s, card.metadata.title},
                       {u"description"_s, card.metadata.description},
                       {u"image"_s, QString::fromUtf8(card.metadata.image.toEncoded())}};
    // QSaveFile replaces the old file only on commit, so an interrupted write does not leave half
    // a card behind.
    QSaveFile file(_cardFile(url));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        DebugLog::write(u"Cannot write the link preview cache file "_s + file.fileName() + u": "_s +
                        file.errorString());
}

// Answers before returning when the card is known or the page has failed before; otherwise the
// caller waits in _pendingPages. A failed page is not fetched again on later requests.
void LinkPreviewService::requestMetadata(const QString &url, LinkMetadata *who)
{
    if (const Card *card = _knownCard(url))
        return who->deliver(&card->metadata);
    if (_failedPages.contains(url))
        return who->deliver(nullptr);
    _join(_pendingPages, url, who, QUrl(url, QUrl::StrictMode), LinkFetch::Kind::Page,
          &LinkPreviewService::_onPageFetched);
}

void LinkPreviewService::releaseMetadata(const QString &url, LinkMetadata *who)
{
    _leave(_pendingPages, url, who);
}

// Adds a waiter under the key and starts a fetch only for the first one; later waiters share it.
// The done method receives the key and the result and must take the entry out of the table.
template<typename Key, typename Waiter>
void LinkPreviewService::_join(QHash<Key, Pending<Waiter>> &pending, const Key &key,
                               const Waiter &waiter, const QUrl &url, LinkFetch::Kind kind,
                               void (LinkPreviewService::*done)(const Key &,
                                                                const LinkFetch::Result &))
{
    Pending<Waiter> &entry = pending[key];
    entry.waiters.append(waiter);
    if (entry.fetch)
        return;
    // Connecting after the call is in time, because the fetcher starts its work from the event
    // loop.
    entry.fetch = _fetcher->fetch(url, kind);
    connect(entry.fetch, &LinkFetch::finished, this,
            [this, key, done](const LinkFetch::Result &result) { (this->*done)(key, result); });
}

// Does nothing when the key is no longer pending, so a release that comes after the answer is
// harmless.
template<typename Key, typename Waiter>
void LinkPreviewService::_leave(QHash<Key, Pending<Waiter>> &pending, const Key &key,
                                const Waiter &waiter)
{
    auto it = pending.find(key);
    if (it == pending.end())
        return;
    it->waiters.removeOne(waiter);
    if (!it->waiters.isEmpty())
        return;
    // Nobody shows it any more: the fetch goes, and with it its place in the queue.
    delete it->fetch;
    pending.erase(it);
}

void LinkPreviewService::_onPageFetched(const QString &url, const LinkFetch::Result &result)
{
    // Taken out of the table before anyone is told, so a waiter that requests or releases from its
    // change signal does not alter the list being walked. The fetch is still emitting its signal,
    // hence deleteLater and not delete.
    const PendingPage pending = _pendingPages.take(url);
    pending.fetch->deleteLater();
    if (!result.ok) {
        DebugLog::write(u"Link preview of "_s + url + u" failed: "_s + result.error);
        // Recorded before the waiters hear of it, so one that asks again at once gets the
        // remembered failure and not a new fetch.
        _failedPages.insert(url);
        for (LinkMetadata *who : pending.waiters)
            who->deliver(nullptr);
        return;
    }
    Card card;
    // Parsed against the final URL after redirects, but stored under the URL from the message,
    // which is what later requests look up.
    card.metadata = PageMetadataParser::parse(result.body, result.finalUrl);
    card.fetched = _now();
    _storeCard(url, card);
    for (LinkMetadata *who : pending.waiters)
        who->deliver(&card.metadata);
}

void LinkPreviewService::requestImage(const std::shared_ptr<PreviewImageTicket> &ticket)
{
    {
        // The ticket may have been cancelled while this call was queued. The lock ends with this
        // block, because answer takes the same non-recursive mutex and would deadlock.
        QMutexLocker lock(&ticket->mutex);
        if (ticket->answered)
            return;
    }
    const QUrl url = ticket->url;
    if (!FetchPolicy::isAllowedScheme(url))
        return ticket->answer({}, QStringLiteral("not an http or https URL"));
    if (auto failed = _failedImages.constFind(url); failed != _failedImages.constEnd())
        return ticket->answer({}, *failed);
    const QNetworkCacheMetaData meta = _images->metaData(url);
    // The disk cache hands out expired entries as well, so the expiry date set by _onImageFetched
    // is compared here.
    if (meta.isValid() && meta.expirationDate() > _now()) {
        std::unique_ptr<QIODevice> cached(_images->data(url));
        if (cached)
            return decodeInto(ticket, cached->readAll());
    }
    _join(_pendingImages, url, ticket, url, LinkFetch::Kind::Image,
          &LinkPreviewService::_onImageFetched);
}

void LinkPreviewService::releaseImage(const std::shared_ptr<PreviewImageTicket> &ticket)
{
    _leave(_pendingImages, ticket->url, ticket);
}

void LinkPreviewService::_onImageFetched(const QUrl &url, const LinkFetch::Result &result)
{
    // Same order as for pages: the entry leaves the table first, and the fetch is deleted once its
    // signal has returned.
    const PendingImage pending = _pendingImages.take(url);
    pending.fetch->deleteLater();
    if (!result.ok) {
        DebugLog::write(u"Link preview image "_s + url.toDisplayString() + u" failed: "_s +
                        result.error);
        _failedImages.insert(url, result.error);
        for (const auto &ticket : pending.waiters)
            ticket->answer({}, result.error);
        return;
    }
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    // The disk cache's prepare returns null for an entry not marked for saving.
    meta.setSaveToDisk(true);
    meta.setLastModified(_now());
    meta.setExpirationDate(
        _now().addSecs(std::chrono::seconds(FetchPolicy::metadataMaxAge).count()));
    // A null device means the picture is not cached; the waiters still get it from the result
    // below. Inserting hands the device back to the cache.
    if (QIODevice *device = _images->prepare(meta)) {
        device->write(result.body);
        _images->insert(device);
    }
    // Decoded once per ticket, since each may ask for a different size.
    for (const auto &ticket : pending.waiters)
        decodeInto(ticket, result.body);
}

LinkMetadata::LinkMetadata(QObject *parent)
    : QObject(parent)
{
}

LinkMetadata::~LinkMetadata()
{
    // The service holds plain pointers to its waiters, so one that goes away while waiting has to
    // withdraw first.
    if (_service && !_requested.isEmpty())
        _service->releaseMetadata(_requested, this);
}

void LinkMetadata::setService(LinkPreviewService *service)
{
    if (_service == service)
        return;
    // Must come before the new service is set, because the open request has to be withdrawn from
    // the old one.
    _reset();
    _service = service;
    Q_EMIT serviceChanged();
    _request();
}

void LinkMetadata::setUrl(const QString &url)
{
    if (_url == url)
        return;
    _reset();
    _url = url;
    Q_EMIT urlChanged();
    _request();
}

void LinkMetadata::_request()
{
    if (!_service || _url.isEmpty())
        return;
    // Set before the call, because an immediate answer clears it in deliver; set afterwards, it
    // would mark a request as open that was already answered.
    _requested = _url;
    // May answer at once, from the cache.
    _service->requestMetadata(_url, this);
}

QString LinkMetadata::image() const
{
    return _metadata.image.isValid() ? LinkPreviewService::imageSourceFor(_metadata.image)
                                     : QString();
}

// Null stands for a failed page and is treated as empty metadata. A page that loaded but offers no
// card ends as "none" too, so the two look the same to QML.
void LinkMetadata::deliver(const PageMetadata *metadata)
{
    _requested.clear();
    _metadata = metadata ? *metadata : PageMetadata();
    _status = _metadata.hasCard() ? QStringLiteral("ready") : QStringLiteral("none");
    Q_EMIT changed();
}

// Withdraws an open request and returns to the loading state. While the status is already
// "loading" no answer has replaced the cleared metadata, so no change is signalled.
void LinkMetadata::_reset()
{
    if (_service && !_requested.isEmpty())
        _service->releaseMetadata(_requested, this);
    _requested.clear();
    _metadata = {};
    if (_status != u"loading") {
        _status = QStringLiteral("loading");
        Q_EMIT changed();
    }
}
