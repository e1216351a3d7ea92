#pragma once
// A server's channel list as the browser shows it: filtered by a search text and a minimum
// of users, sorted, and kept in step with the session's list snapshots as they stream in.

#include "models/channel_list_snapshot.h"

#include <QAbstractListModel>
#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <vector>

class IrcClient;

class ChannelBrowserModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ChannelBrowserViewModel")
    Q_PROPERTY(int count READ shownCount NOTIFY countsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
    Q_PROPERTY(bool listInProgress READ listInProgress NOTIFY countsChanged)

public:
    enum class SortOption { name, userCount, topic };
    enum Roles {
        NameRole = Qt::UserRole + 1,
        UserCountRole,
        TopicRole,
        JoinedRole,
        NameHtmlRole,
        TopicHtmlRole,
    };
    // Where the search text first occurs in a lower-cased text: {start, length}, or start -1.
    struct Span
    {
        qsizetype start = -1;
        qsizetype length = 0;
        bool operator==(const Span &) const = default;
    };

    explicit ChannelBrowserModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Follows the session's list, taking its snapshots at most once per frame.
    void setClient(IrcClient *client);
    // Takes the rows now: only the new ones when the same list has grown.
    void setRows(const ChannelListSnapshot &rows, bool inProgress);
    void setSearchText(const QString &text);
    void setSort(SortOption option, bool ascending);
    void setMinUsers(int minimum);
    // The lower-cased names of the channels the user is in.
    void setJoined(QSet<QString> lowerNames);
    void setHighlightColor(const QColor &color);

    int shownCount() const { return int(rowCount()); }
    int totalCount() const { return int(_rows.size()); }
    bool listInProgress() const { return _inProgress; }
    const QString &searchText() const { return _search; }
    const ChannelListEntry &entryAt(int row) const { return *_rows[size_t(_rowAt(row))].entry; }
    bool isJoined(const QString &name) const { return _joined.contains(name.toLower()); }

    // More insertions than this in one step reset the view instead.
    void setMaxInsertRuns(int runs) { _maxInsertRuns = runs; }
    void setFrameInterval(int ms) { _frameMs = ms; }

    static Span highlightSpan(const QString &lowerText, const QString &lowerSearch);
    // Escaped text, its first match in bold on the tint; empty when nothing matches.
    static QString highlightedHtml(const QString &text, const QString &lowerText,
                                   const QString &lowerSearch, const QColor &tint);

Q_SIGNALS:
    void countsChanged();

private:
    struct Row
    {
        const ChannelListEntry *entry;
        QString lowerName;
        QString lowerTopic;
        // The first eight UTF-16 units of each, as numbers that order as the texts do.
        std::array<quint64, 2> nameKey;
        std::array<quint64, 2> topicKey;
    };

    void _scheduleSync();
    void _sync();
    void _appendRows(qsizetype from);
    bool _passes(const Row &row) const;
    bool _less(int a, int b, SortOption key) const;
    void _sortOrder(SortOption key);
    void _mergeNew(std::vector<int> &order, int from, SortOption key) const;
    std::vector<int> _filteredOrder() const;
    void _refilter();
    void _publishInserts(std::vector<int> next);
    int _rowAt(int row) const;
    static quint64 _prefix(const QString &text, qsizetype from);
    static bool _contains(QStringView text, QStringView needle);

    QPointer<IrcClient> _client;
    QMetaObject::Connection _subscription;
    QTimer _frameTimer;
    QElapsedTimer _sinceSync;
    int _frameMs = 16;
    int _maxInsertRuns = 64;

    ChannelListSnapshot _snapshot;
    bool _inProgress = false;
    std::vector<Row> _rows;
    std::vector<char> _pass;
    // Every row in ascending order of each sort option made so far, ties by arrival.
    std::array<std::vector<int>, 3> _orders;
    std::array<bool, 3> _ordered{true, true, true};
    // The rows shown, in display order.
    std::vector<int> _shown;
    // While insertions are announced one run at a time: the rows before the run come from
    // _previous, the rest from _shown.
    std::vector<int> _previous;
    bool _splitting = false;
    int _splitPrevious = 0;
    int _splitNextFrom = 0;

    QString _search;
    SortOption _sort = SortOption::userCount;
    bool _ascending = false;
    int _minUsers = 0;
    QSet<QString> _joined;
    QColor _tint;
};
