#pragma once
// Lines of the message store matching what the user typed: across every conversation,
// grouped by conversation, or within one, with a current match to step through.

#include "ui/timestamp_formatter.h"

#include "models/message.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AppState;

class MessageSearchModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppState *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // One conversation to search; empty for every conversation.
    Q_PROPERTY(QString serverId MEMBER _serverId NOTIFY scopeChanged)
    Q_PROPERTY(QString target MEMBER _target NOTIFY scopeChanged)
    Q_PROPERTY(int limit MEMBER _limit NOTIFY scopeChanged)
    // The background of a marked word.
    Q_PROPERTY(QString markColor MEMBER _markColor NOTIFY scopeChanged)
    Q_PROPERTY(int count READ count NOTIFY resultsChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QStringList terms READ terms NOTIFY resultsChanged)
    // The row of the current match, -1 for none; "3 of 17" counts from the newest.
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(QString currentMessageId READ currentMessageId NOTIFY currentChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY currentChanged)
    // While the index of an older store is built: the share done, from 0 to 1.
    Q_PROPERTY(bool indexing READ indexing NOTIFY indexProgressChanged)
    Q_PROPERTY(double indexProgress READ indexProgress NOTIFY indexProgressChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        ServerIdRole,
        TargetRole,
        IsChannelRole,
        // The conversation's heading, for sections: "#qt · Libera".
        ConversationRole,
        SenderRole,
        NickColorRole,
        TimeTextRole,
        // The text, escaped, with the matched words marked.
        HtmlRole,
        ContentRole,
    };

    static constexpr int debounceMs = 150;
    // The marked text of a row is cut to a window around its first match.
    static constexpr int snippetLength = 240;

    explicit MessageSearchModel(QObject *parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    AppState *app() const { return _app; }
    void setApp(AppState *app);
    const QString &query() const { return _query; }
    void setQuery(const QString &query);
    int count() const { return static_cast<int>(_rows.size()); }
    bool searching() const { return _searching; }
    const QStringList &terms() const { return _terms; }
    int current() const { return _current; }
    void setCurrent(int row);
    QString currentMessageId() const;
    QString positionText() const;
    bool indexing() const;
    double indexProgress() const;

    // Runs the search now instead of after the pause for typing.
    Q_INVOKABLE void searchNow();
    // The next older match, and the next newer one; both wrap around.
    Q_INVOKABLE void older();
    Q_INVOKABLE void newer();

    // Orders lines the store gave newest first into groups by conversation: the group of
    // the newest line first, each group newest first.
    static QList<ChatMessage> grouped(const QList<ChatMessage> &newestFirst);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void appChanged();
    void queryChanged();
    void scopeChanged();
    void resultsChanged();
    void searchingChanged();
    void currentChanged();
    void indexProgressChanged();

private:
    struct Row
    {
        ChatMessage message;
        QString html;
    };

    QCoro::Task<> _search();
    void _setSearching(bool searching);
    QString _serverName(const QString &serverId) const;

    QPointer<AppState> _app;
    QString _query;
    QString _serverId;
    QString _target;
    int _limit = 200;
    QString _markColor = QStringLiteral("#fff176");
    QList<Row> _rows;
    QStringList _terms;
    int _current = -1;
    bool _searching = false;
    bool _complete = false;
    // Each search gets a number; only the newest one's results are kept.
    int _generation = 0;
    QTimer _debounce;
    mutable TimestampFormatter _formatter;
};
