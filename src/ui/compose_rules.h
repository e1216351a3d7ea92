#pragma once
// The compose bar's text rules: nick and command completion, and emoji insertion.

#include "models/user.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ComposeRules {

// The slash commands offered while the first word is typed, in this order.
const QStringList &commands();

// The last piece of the text split at white space, commas and colons.
QString lastWord(const QString &before);

struct Suggestions
{
    bool show = false;
    QStringList items;
    int start = 0;
};

// What the strip offers after an edit, with the cursor at the given UTF-16 offset.
Suggestions suggestionsFor(const QString &text, int cursor, const QList<IrcUser> &users);

struct Edit
{
    QString text;
    int cursor = 0;
};

// The text after choosing a suggestion that completes the word starting at start.
Edit applySuggestion(const QString &text, int cursor, const QString &suggestion, int start);

// The text with an emoji put in at the cursor, or at the end when there is no cursor.
Edit insertEmoji(const QString &text, int cursor, const QString &emoji);

} // namespace ComposeRules
