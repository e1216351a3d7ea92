#pragma once
// Cuts received bytes into lines at CR LF and decodes each line on its own:
// UTF-8, or Latin-1 when the line is not valid UTF-8.

#include <QByteArray>
#include <QString>
#include <cstring>

class IrcLineFramer
{
public:
    // A longer line (in bytes, without its CR LF) is dropped, however it arrives.
    static constexpr qsizetype maxLineBytes = 64 * 1024;
    // Held between reads: at most one line of the bound and the CR of its line end.
    static constexpr qsizetype maxPendingBytes = maxLineBytes + 1;

    // Calls onLine(QString) for each complete, non-empty line in order.
    template<typename OnLine> void feed(QByteArrayView bytes, OnLine &&onLine);

    void clear();
    qsizetype pendingBytes() const { return _buffer.size(); }

    static QString decode(QByteArrayView line);

private:
    template<typename OnLine>
    qsizetype _split(QByteArrayView data, qsizetype scanFrom, OnLine &onLine);
    void _keepTail(QByteArrayView tail);
    void _dropLine(qsizetype size);

    QByteArray _buffer;
    bool _discarding = false;
};

template<typename OnLine> void IrcLineFramer::feed(QByteArrayView bytes, OnLine &&onLine)
{
    if (_buffer.isEmpty()) {
        // Common case: lines are cut straight out of the read; only a partial tail is copied.
        const qsizetype consumed = _split(bytes, 0, onLine);
        _keepTail(bytes.sliced(consumed));
        return;
    }
    const qsizetype scanFrom = _buffer.size() - 1; // a CR may end the previous read
    _buffer.append(bytes.data(), bytes.size());
    const QByteArray data = std::exchange(_buffer, QByteArray());
    const qsizetype consumed = _split(data, scanFrom, onLine);
    _keepTail(QByteArrayView(data).sliced(consumed));
}

template<typename OnLine>
qsizetype IrcLineFramer::_split(QByteArrayView data, qsizetype scanFrom, OnLine &onLine)
{
    const char *base = data.data();
    const qsizetype size = data.size();
    qsizetype lineStart = 0;
    qsizetype pos = scanFrom;
    while (pos < size - 1) {
        const void *cr = std::memchr(base + pos, '\r', size_t(size - 1 - pos));
        if (!cr)
            break;
        const qsizetype at = static_cast<const char *>(cr) - base;
        if (base[at + 1] != '\n') {
            pos = at + 1;
            continue;
        }
        const qsizetype length = at - lineStart;
        if (_discarding)
            _discarding = false;
        else if (length > maxLineBytes)
            _dropLine(length);
        else if (length > 0)
            onLine(decode(QByteArrayView(base + lineStart, length)));
        lineStart = at + 2;
        pos = lineStart;
    }
    return lineStart;
}
