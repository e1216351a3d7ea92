/*
 * Most properties are worked out on reading, from a few fields and the owned list model, so their
 * signals are what keeps QML right. filterChanged covers the search, sort and minimum;
 * stateChanged covers what depends on the servers or the counts. A change that touches both groups
 * has to send both signals.
 */
#pragma once
// The channel browser: the server chosen among the connected ones, its channel list with the
// search, minimum and sort, and the actions on it. Reads the connection manager and calls the
// chosen session's operations.

#include "ui/channel_browser_model.h"
#include "ui/coalesced_call.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AppState;

// Made from QML; as a QQmlParserStatus it learns through componentComplete when its initial
// properties are set, and starts work only then.
class ChannelBrowserViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY appChanged)
    Q_PROPERTY(QString serverId READ serverId WRITE setServerId NOTIFY serverIdChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filterChanged)
    Q_PROPERTY(QString sortOption READ sortOption NOTIFY filterChanged)
    Q_PROPERTY(bool ascending READ ascending NOTIFY filterChanged)
    Q_PROPERTY(int minUsers READ minUsers NOTIFY filterChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY
                   highlightColorChanged)
    Q_PROPERTY(ChannelBrowserModel *channels READ channels CONSTANT)
    Q_PROPERTY(QVariantList servers READ servers NOTIFY stateChanged)
    Q_PROPERTY(int serverIndex READ serverIndex NOTIFY stateChanged)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY stateChanged)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY stateChanged)
    Q_PROPERTY(bool listInProgress READ listInProgress NOTIFY stateChanged)
    Q_PROPERTY(QString countsText READ countsText NOTIFY stateChanged)
    Q_PROPERTY(QString minimumText READ minimumText NOTIFY filterChanged)
    Q_PROPERTY(QString listCase READ listCase NOTIFY stateChanged)

public:
    explicit ChannelBrowserViewModel(QObject *parent = nullptr);

    // Nothing to prepare: the field defaults are valid before QML assigns the properties.
    void classBegin() override { }
    void componentComplete() override;

    const QString &serverId() const { return _serverId; }
    void setServerId(const QString &serverId);
    const QString &searchText() const { return _searchText; }
    void setSearchText(const QString &text);
    QString sortOption() const { return sortOptionName(_sort); }
    bool ascending() const { return _ascending; }
    int minUsers() const { return _minUsers; }
    const QColor &highlightColor() const { return _highlightColor; }
    void setHighlightColor(const QColor &color);
    ChannelBrowserModel *channels() const { return _channels; }
    // {id, name} of each connected server, in the manager's order.
    const QVariantList &servers() const { return _servers; }
    int serverIndex() const;
    // Tells only that a server is chosen; refresh() itself looks for the session and does nothing
    // without one.
    bool canRefresh() const { return !_serverId.isEmpty(); }
    // Counts the rows before filtering. With 40 channels and a search that hides them all, this is
    // true while listCase says "noMatches".
    bool hasRows() const { return _channels->totalCount() > 0; }
    bool listInProgress() const { return _channels->listInProgress(); }
    QString countsText() const
    {
        return countsTextOf(_channels->shownCount(), _channels->totalCount());
    }
    QString minimumText() const { return minimumTextOf(_minUsers); }
    QString listCase() const
    {
        return listCaseOf(!_servers.isEmpty(), listInProgress(), _channels->shownCount(),
                          _searchText.isEmpty());
    }

    Q_INVOKABLE void refresh();
    // Joins when the chosen server has a session; the snack bar's text either way.
    Q_INVOKABLE QString join(const QString &name);
    // Upper and lower case don't matter, as the model lower-cases the name before looking it up.
    Q_INVOKABLE bool isJoined(const QString &name) const { return _channels->isJoined(name); }
    // {name, userCount, topic, joined} of a shown row.
    Q_INVOKABLE QVariantMap channelAt(int row) const;
    Q_INVOKABLE void applyFilter(const QString &sortOption, bool ascending, int minUsers);
    // Passes the current sort and direction back in, so only the minimum changes. The name from
    // sortOption() is one that sortOptionFrom accepts, so the call is not turned away.
    Q_INVOKABLE void clearMinimum() { applyFilter(sortOption(), _ascending, 0); }

    static QString countsTextOf(int shown, int total);
    static QString minimumTextOf(int minimum);
    // "noServer", "loading", "noChannels", "noMatches" or "list".
    static QString listCaseOf(bool anyConnected, bool inProgress, int shown, bool searchEmpty);
    static QString sortOptionName(ChannelBrowserModel::SortOption option);
    static std::optional<ChannelBrowserModel::SortOption> sortOptionFrom(const QString &name);

Q_SIGNALS:
    void appChanged();
    void serverIdChanged();
    void filterChanged();
    void highlightColorChanged();
    void stateChanged();

private:
    // Used for the provider's changes; a new server id and completion call _refresh directly.
    void _scheduleRefresh() { _refreshSoon.schedule(); }
    void _refresh();

    // Turns null by itself when the app state is destroyed, hence the checks before each use.
    QPointer<AppState> _app;
    // Empty when no server is chosen. It may name a server that is missing from _servers.
    QString _serverId;
    QString _searchText;
    // This default and the two below equal those in ChannelBrowserModel. The constructor doesn't
    // pass them on, so a change here must be made there as well.
    ChannelBrowserModel::SortOption _sort = ChannelBrowserModel::SortOption::userCount;
    bool _ascending = false;
    int _minUsers = 0;
    QColor _highlightColor;
    // A child of this object, made in the constructor and never replaced, so the getters use it
    // without a null check.
    ChannelBrowserModel *_channels;
    QVariantList _servers;
    bool _complete = false;
    // Declared last, so it is destroyed before the fields that _refresh uses.
    CoalescedCall _refreshSoon{this, [this] { _refresh(); }};
};
