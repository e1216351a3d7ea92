#pragma once
// Cuts received bytes into lines at CR LF and decodes each line on its own:
// UTF-8, or Latin-1 when the line is not valid UTF-8.

#include <QByteArray>
#include <QString>
#include <cstring>

class IrcLineFramer
{
public:
    // Text pending without a CR LF beyond this is dropped up to the next CR LF.
    static constexpr qsizetype maxPendingBytes = 64 * 1024;

    // Calls onLine(QString) for each complete, non-empty line in order.
    template<typename OnLine> void feed(QByteArrayView bytes, OnLine &&onLine);

    void clear();
    qsizetype pendingBytes() const { return _buffer.size(); }

    static QString decode(QByteArrayView line);

private:
    template<typename OnLine>
    qsizetype _split(QByteArrayView data, qsizetype scanFrom, OnLine &onLine);
    void _keepTail(QByteArrayView tail);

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
        if (_discarding)
            _discarding = false;
        else if (at > lineStart)
            onLine(decode(QByteArrayView(base + lineStart, at - lineStart)));
        lineStart = at + 2;
        pos = lineStart;
    }
    return lineStart;
}
