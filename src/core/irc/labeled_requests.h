#pragma once
// Commands sent with a label (labeled-response) and the replies that answer them.

#include "irc/irc_message.h"

#include <QHash>
#include <QQueue>
#include <QString>
#include <optional>

class LabeledRequests
{
public:
    struct Request
    {
        QString label;
        // The conversation the command concerns (a channel or nick), if any.
        QString target;
        // The user's own line it carried, if it was one.
        QString ownId;
    };

    // Remembers a command about to be sent and returns the label to send it with.
    QString add(const QString &target, const QString &ownId = {});
    // The request a line answers: by its own label, else by the labeled batch it is in.
    std::optional<Request> requestOf(const IrcMessage &message) const;
    // Follows the response as it arrives: the request whose response this line ends
    // (a single labeled line, an ACK, the close of its batch).
    std::optional<Request> noteResponse(const IrcMessage &message);
    void clear();
    qsizetype size() const { return _requests.size(); }

    // A server that never answers must not grow this without end.
    static constexpr qsizetype maxOutstanding = 4096;

private:
    std::optional<QString> _labelOf(const IrcMessage &message) const;

    QHash<QString, Request> _requests;
    QQueue<QString> _order;
    // Open batches that answer a request, by reference: the label they carry.
    QHash<QString, QString> _batches;
    quint64 _next = 0;
};
