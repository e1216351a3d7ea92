#pragma once
// One received IRC line: IRCv3 tags, prefix, command, parameters and its instant.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class IrcMessage
{
public:
    // Tags keep the order in which their keys first appeared.
    using Tags = QList<std::pair<QString, QString>>;

    IrcMessage() = default;
    // Without a time the message takes the current clock.
    IrcMessage(Tags tags, std::optional<QString> prefix, QString command, QStringList params,
               std::optional<qint64> timeMs = std::nullopt);

    // Without a valid time tag, the message takes the clock's current time...
    static IrcMessage parse(QStringView line);
    // ...or receivedMs: lines of one read arrived together, so the clock is read once per read.
    static IrcMessage parse(QStringView line, qint64 receivedMs);

    const Tags &tags() const { return _tags; }
    const std::optional<QString> &prefix() const { return _prefix; }
    const QString &command() const { return _command; }
    const QStringList &params() const { return _params; }
    // Milliseconds since the epoch (UTC): the server-time tag, else when the line was parsed.
    qint64 timeMs() const { return _timeMs; }
    QDateTime time() const { return QDateTime::fromMSecsSinceEpoch(_timeMs, Qt::UTC); }
    // The time came from a readable server-time tag.
    bool isStamped() const { return _stamped; }
    // History the server (or a bouncer) sends again, not said now; set by the connection.
    bool isReplay() const { return _replay; }
    // The connection's reading of the stamp (ServerClock).
    void setTiming(qint64 timeMs, bool replay)
    {
        _timeMs = timeMs;
        _replay = replay;
    }

    std::optional<QString> tag(QStringView key) const;
    std::optional<QString> nick() const;
    std::optional<QString> user() const;
    std::optional<QString> host() const;
    std::optional<QString> target() const;
    std::optional<QString> trailing() const;
    // The parameter at index, or an empty text past the end.
    QString param(qsizetype index) const { return _params.value(index); }

    QString toRaw() const;
    QString toString() const { return toRaw(); }

    // Parses the IRCv3 server-time form (and other ISO 8601 date-times) into UTC milliseconds.
    static std::optional<qint64> parseIsoTime(QStringView text);
    static QString unescapeTagValue(QStringView value);
    static QString escapeTagValue(const QString &value);

private:
    static IrcMessage _parse(QStringView line, std::optional<qint64> receivedMs);

    Tags _tags;
    std::optional<QString> _prefix;
    QString _command;
    QStringList _params;
    qint64 _timeMs = 0;
    bool _stamped = false;
    bool _replay = false;
};

Q_DECLARE_METATYPE(IrcMessage)
