/*
 * Ties server replies to the labeled commands they answer. add() files a request under a fresh
 * label; requestOf() only looks it up, while noteResponse() follows batches opening and closing
 * and removes the request once its response ends. For a line that ends a response, requestOf()
 * therefore has to be asked before noteResponse().
 */
#include "irc/labeled_requests.h"

#include <algorithm>

QString LabeledRequests::add(const QString &target, const QString &ownId)
{
    // Counts in base 36: "p1" first, "p10" as the 36th. clear() leaves the counter alone, so a
    // late reply to an old label can't match a newer request.
    const QString label = u'p' + QString::number(++_next, 36);
    _requests.insert(label, Request{label, target, ownId});
    _order.enqueue(label);
    // Answered labels stay in the queue too, so the 4097th label pushes out the first whether or
    // not it was answered; removing an absent one does nothing.
    while (_order.size() > maxOutstanding)
        _requests.remove(_order.dequeue());
    return label;
}

std::optional<QString> LabeledRequests::_labelOf(const IrcMessage &message) const
{
    if (std::optional<QString> label = message.tag(u"label"); label && _requests.contains(*label))
        return label;
    if (std::optional<QString> ref = message.tag(u"batch")) {
        const auto batch = _batches.constFind(*ref);
        if (batch != _batches.cend())
            return *batch;
    }
    return std::nullopt;
}

std::optional<LabeledRequests::Request> LabeledRequests::requestOf(const IrcMessage &message) const
{
    const std::optional<QString> label = _labelOf(message);
    if (!label)
        return std::nullopt;
    const auto request = _requests.constFind(*label);
    if (request == _requests.cend())
        return std::nullopt;
    return *request;
}

std::optional<LabeledRequests::Request> LabeledRequests::noteResponse(const IrcMessage &message)
{
    if (_requests.isEmpty() && _batches.isEmpty())
        return std::nullopt;
    const std::optional<QString> ownLabel = message.tag(u"label");
    if (message.command() == u"BATCH") {
        const QString ref = message.param(0);
        if (ref.size() < 2)
            return std::nullopt;
        const QString id = ref.sliced(1);
        if (ref.front() == u'+') {
            // A batch nested in a labeled one answers the same request.
            if (const std::optional<QString> label = _labelOf(message))
                _batches.insert(id, *label);
            return std::nullopt;
        }
        const auto batch = _batches.constFind(id);
        if (batch == _batches.cend())
            return std::nullopt;
        // Copied out first, because erasing the entry invalidates the iterator.
        const QString label = *batch;
        _batches.erase(batch);
        // Only the outermost batch ends the response; nested ones close inside it.
        if (std::any_of(_batches.cbegin(), _batches.cend(),
                        [&label](const QString &open) { return open == label; }))
            return std::nullopt;
        return _requests.take(label);
    }
    if (!ownLabel || !_requests.contains(*ownLabel))
        return std::nullopt;
    return _requests.take(*ownLabel);
}

void LabeledRequests::clear()
{
    _requests.clear();
    _order.clear();
    _batches.clear();
}
