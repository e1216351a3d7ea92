// Parses arbitrary lines; a parsed line with a command that toRaw() can write faithfully must
// read back the same.

#include "irc/irc_line_framer.h"
#include "irc/irc_message.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool sameMessage(const IrcMessage &a, const IrcMessage &b)
{
    return a.tags() == b.tags() && a.prefix() == b.prefix() && a.command() == b.command() &&
        a.params() == b.params();
}

// Control characters and anything outside ASCII as \u escapes, so a report shows every code unit.
QByteArray visible(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += char(c.unicode());
        else
            out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return out;
}

[[noreturn]] void fail(const char *what, const QString &line, const QString &raw)
{
    std::fprintf(stderr, "%s\n  line: %s\n  raw:  %s\n  again: %s\n", what,
                 visible(line).constData(), visible(raw).constData(),
                 visible(IrcMessage::parse(raw).toRaw()).constData());
    std::abort();
}

// The blanks the parser trims at the start of the line and of each parameter.
bool isBlank(QChar c)
{
    return c.isSpace() || c == u'\uFEFF';
}

// toRaw() marks the last parameter with ':' only when it holds a space or starts with ':',
// so an empty one or one starting with another blank does not read back the same.
bool writesFaithfully(const IrcMessage &m)
{
    if (m.command().isEmpty())
        return false;
    if (m.params().isEmpty())
        return true;
    const QString &last = m.params().last();
    return !last.isEmpty() && !isBlank(last.front());
}

void check(const QString &line)
{
    const IrcMessage message = IrcMessage::parse(line);
    // Every accessor must cope with whatever the parser made.
    (void)message.nick();
    (void)message.user();
    (void)message.host();
    (void)message.target();
    (void)message.trailing();
    for (const auto &[key, value] : message.tags()) {
        if (message.tag(key) != value)
            fail("tag() disagrees with tags()", line, message.toRaw());
    }

    if (!writesFaithfully(message))
        return;
    const QString raw = message.toRaw();
    const IrcMessage again = IrcMessage::parse(raw);
    if (!sameMessage(message, again))
        fail("parse(toRaw()) differs", line, raw);
    if (const auto time = message.tag(u"time"); time && IrcMessage::parseIsoTime(*time)) {
        if (message.timeMs() != again.timeMs())
            fail("server time changes on a round trip", line, raw);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    // As the connection hands lines over, and as any UTF-16 (lone surrogates included).
    check(IrcLineFramer::decode(bytes));
    check(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)));
    return 0;
}
