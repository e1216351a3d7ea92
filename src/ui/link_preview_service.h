#pragma once
// Link previews for the chat: which URLs get one and of what kind, page cards from the
// pages' metadata (kept on disk for 7 days), and images for QML through an image provider,
// so every picture a preview shows is fetched within the fetch policy.

#include "ui/link_fetcher.h"
#include "ui/page_metadata.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QQmlEngine;
class LinkMetadata;
struct PreviewImageTicket;

class LinkPreviewService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application state")

public:
    struct Options
    {
        // Empty: the user's cache directory.
        QString cacheDirectory;
        LinkFetcher::Options fetch;
        // Null: the system clock.
        std::function<QDateTime()> now;
    };

    explicit LinkPreviewService(Options options, QObject *parent = nullptr);
    ~LinkPreviewService() override;

    // The scheme QML images use to come through here: "image://linkpreview/<id>".
    static constexpr char imageProviderId[] = "linkpreview";

    // Gives the engine the preview image provider, and a network manager that refuses
    // every http(s) load, so no QML item can fetch a stranger's URL around the checks.
    void installInto(QQmlEngine *engine);

    Q_INVOKABLE QStringList previewUrls(const QString &content, bool compactMode) const;
    // "image", "video" or "page".
    Q_INVOKABLE QString kind(const QString &url) const;
    // The image source of a video's thumbnail, or empty.
    Q_INVOKABLE QString videoThumbnail(const QString &url) const;
    Q_INVOKABLE QString videoHost(const QString &url) const;
    Q_INVOKABLE QString imageSource(const QString &url) const;
    // Opens a valid http(s) URL in the system browser; anything else does nothing.
    Q_INVOKABLE void launchUrl(const QString &url) const;

    static QString imageSourceFor(const QUrl &url);
    static QUrl urlFromImageId(const QString &id);

    LinkFetcher *fetcher() const { return _fetcher; }

    // A card for the URL: at once when known, otherwise when its fetch ends.
    void requestMetadata(const QString &url, LinkMetadata *who);
    void releaseMetadata(const QString &url, LinkMetadata *who);

    // Main thread only. The ticket is answered exactly once, from any thread.
    void requestImage(const std::shared_ptr<PreviewImageTicket> &ticket);
    void releaseImage(const std::shared_ptr<PreviewImageTicket> &ticket);

private:
    struct Card
    {
        PageMetadata metadata;
        QDateTime fetched;
    };
    // One fetch for everyone who wants the same URL; it goes when the last of them leaves.
    template<typename Waiter> struct Pending
    {
        LinkFetch *fetch = nullptr;
        QList<Waiter> waiters;
    };
    using PendingPage = Pending<LinkMetadata *>;
    using PendingImage = Pending<std::shared_ptr<PreviewImageTicket>>;

    template<typename Key, typename Waiter>
    void _join(QHash<Key, Pending<Waiter>> &pending, const Key &key, const Waiter &waiter,
               const QUrl &url, LinkFetch::Kind kind,
               void (LinkPreviewService::*done)(const Key &, const LinkFetch::Result &));
    template<typename Key, typename Waiter>
    static void _leave(QHash<Key, Pending<Waiter>> &pending, const Key &key, const Waiter &waiter);

    QDateTime _now() const;
    const Card *_knownCard(const QString &url);
    void _storeCard(const QString &url, const Card &card);
    QString _cardFile(const QString &url) const;
    void _onPageFetched(const QString &url, const LinkFetch::Result &result);
    void _onImageFetched(const QUrl &url, const LinkFetch::Result &result);

    Options _options;
    QNetworkAccessManager *_network;
    QNetworkDiskCache *_images;
    LinkFetcher *_fetcher;
    QString _pagesDirectory;
    QHash<QString, Card> _cards;
    // Pages that failed this run: not asked again until restart, not kept on disk.
    QSet<QString> _failedPages;
    QHash<QString, PendingPage> _pendingPages;
    QHash<QUrl, PendingImage> _pendingImages;
    // Pictures that could not be fetched this run: a row scrolled back into view does not
    // ask again.
    QHash<QUrl, QString> _failedImages;
};

// One page card's state for QML; asks the service when both inputs are set and lets go when
// it goes, so a row that leaves the screen does not keep a fetch alive.
class LinkMetadata : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LinkPreviewService *service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    // "loading", "ready" (a card to show) or "none".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // An image source for QML, or empty.
    Q_PROPERTY(QString image READ image NOTIFY changed)

public:
    explicit LinkMetadata(QObject *parent = nullptr);
    ~LinkMetadata() override;

    LinkPreviewService *service() const { return _service; }
    void setService(LinkPreviewService *service);
    QString url() const { return _url; }
    void setUrl(const QString &url);
    QString status() const { return _status; }
    QString title() const { return _metadata.title; }
    QString description() const { return _metadata.description; }
    QString image() const;

    void deliver(const PageMetadata *metadata);

Q_SIGNALS:
    void serviceChanged();
    void urlChanged();
    void changed();

private:
    void _request();
    void _reset();

    QPointer<LinkPreviewService> _service;
    QString _url;
    QString _requested;
    QString _status = QStringLiteral("loading");
    PageMetadata _metadata;
};
