#pragma once
// Cuts message text into pieces that each fit one line as the server relays it to others.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace MessageSplitter {
// A cut goes at a blank when there is one within this many bytes of the budget's end.
constexpr qsizetype blankWindowBytes = 60;
// What a CTCP ACTION adds around each piece: U+0001 "ACTION " ... U+0001.
constexpr qsizetype actionWrapBytes = 9;

// UTF-8 length; a lone surrogate counts as the 3-byte replacement character it is sent as.
qsizetype utf8Length(QStringView text);

// Bytes left for the text in ":" source " " command " " target " :" text CR LF when the
// whole line may be lineLength bytes; source is nick!user@host as the receivers see it.
// Never below 1, so that a split always moves on.
qsizetype textBudget(qsizetype lineLength, QStringView source, QStringView command,
                     QStringView target, bool action = false);

// Pieces of at most maxBytes UTF-8 bytes each, in order. A cut goes at the last blank
// (U+0020) within blankWindowBytes of the budget's end, and that one blank is dropped;
// else at the last grapheme cluster boundary that fits. A single cluster larger than the
// budget is cut between code points, never inside one. Text that fits is one piece; empty
// text gives none.
QStringList split(const QString &text, qsizetype maxBytes);
} // namespace MessageSplitter
