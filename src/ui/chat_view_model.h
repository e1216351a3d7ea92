#pragma once
// One open conversation as the chat screen sees it: its rows, title, members and actions.
// Reads the connection manager and calls its operations; never talks to a connection.

#include "ui/chat_message_model.h"
#include "ui/coalesced_call.h"
#include "ui/member_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AppState;
class Channel;
class IrcClient;

class ChatViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY inputsChanged)
    Q_PROPERTY(QString serverId MEMBER _serverId NOTIFY inputsChanged)
    Q_PROPERTY(QString target MEMBER _target NOTIFY inputsChanged)
    Q_PROPERTY(bool isChannel MEMBER _isChannel NOTIFY inputsChanged)
    Q_PROPERTY(ChatMessageModel *messages READ messages CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY inputsChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY stateChanged)
    Q_PROPERTY(QString ownNick READ ownNick NOTIFY stateChanged)
    Q_PROPERTY(bool hasClient READ hasClient NOTIFY stateChanged)
    // "alice is typing…" while others type here; the server must carry typing at all.
    Q_PROPERTY(QString typingText READ typingText NOTIFY typingChanged)
    Q_PROPERTY(bool typingSupported READ typingSupported NOTIFY stateChanged)
    // A query partner's "Online", "Away" or "Offline"; empty when not known or a channel.
    Q_PROPERTY(QString presence READ presence NOTIFY stateChanged)
    Q_PROPERTY(QColor presenceColor READ presenceColor NOTIFY stateChanged)
    // Whether the conversation is on screen: it is then the active one and counts nothing
    // unread.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    // The first line that was unread when the conversation first came on screen.
    Q_PROPERTY(QString firstUnreadId READ firstUnreadId NOTIFY firstUnreadIdChanged)
    // An older page is being read from the store.
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY loadingOlderChanged)

public:
    explicit ChatViewModel(QObject *parent = nullptr);
    ~ChatViewModel() override;

    void classBegin() override { }
    void componentComplete() override;

    ChatMessageModel *messages() const { return _messages; }
    // The server's own conversation is titled with the server's name.
    QString title() const;
    QString emptyText() const;
    const QString &subtitle() const { return _subtitle; }
    int memberCount() const { return _memberCount; }
    const QString &ownNick() const { return _ownNick; }
    bool hasClient() const { return _hasClient; }
    const QString &typingText() const { return _typingText; }
    bool typingSupported() const { return _typingSupported; }
    // The compose field's text changed by the user's hand: tells the others we type.
    Q_INVOKABLE void noteComposing(const QString &text);
    const QString &presence() const { return _presence; }
    QColor presenceColor() const { return presenceColorOf(_presence); }
    static QString presenceOf(const IrcUser &partner);
    // The member sheet's colours: green present, amber away, grey gone.
    static QColor presenceColorOf(const QString &presence);
    bool isActive() const { return _active; }
    void setActive(bool active);
    const QString &firstUnreadId() const { return _messages->firstUnreadId(); }

    // The oldest of the last `unread` lines that count as unread (other people's chat lines).
    static QString firstUnreadIdOf(const QList<ChatMessage> &messages, int unread);

    // A channel drops its first "#" only: ##ops reads #ops.
    static QString titleOf(const QString &target, bool isChannel);

    bool loadingOlder() const { return _loadingOlder; }
    // Reads the next older page from the store and puts it in front of the rows; nothing when
    // one is being read or the rows reach the first stored line.
    Q_INVOKABLE void loadOlder();
    // Reads older pages until the line is held (at most maxReach lines back), and a page
    // more for the lines above it, then tells the screen with messageShown.
    Q_INVOKABLE void showMessage(const QString &messageId);
    // Marks the find bar's words in the rows; no terms for none.
    Q_INVOKABLE void setFindTerms(const QStringList &terms, const QString &markColor)
    {
        _messages->setFindTerms(terms, markColor);
    }
    static constexpr int maxReach = 50000;
    // Lets go of the pages read back, once the user is at the end again.
    Q_INVOKABLE void releaseHistory() { _messages->releaseHistory(); }

    // replyToId: the id of the row the text answers, if any.
    Q_INVOKABLE void send(const QString &text, const QString &replyToId = {});
    // Whether a row can be answered: it has the server's id and the server carries replies.
    Q_INVOKABLE bool canReplyTo(const QString &messageId) const;
    // Whether a row takes reactions: it has the server's id and the server carries them.
    Q_INVOKABLE bool canReactTo(const QString &messageId) const;
    // Adds the user's reaction to a row (nothing when it is there already).
    Q_INVOKABLE void react(const QString &messageId, const QString &emoji);
    // Adds the user's reaction, or takes it back when it is there: a chip's click.
    Q_INVOKABLE void toggleReaction(const QString &messageId, const QString &emoji);
    // How many lines send(text) would put on the wire: more than a few deserve a question.
    Q_INVOKABLE int outgoingLineCount(const QString &text) const;
    Q_INVOKABLE void leave();
    // The Join action of an invitation; a name a JOIN cannot carry as it is goes nowhere.
    Q_INVOKABLE void joinInvited(const QString &channel);
    Q_INVOKABLE QString currentTopic() const;
    Q_INVOKABLE void setTopic(const QString &topic);
    Q_INVOKABLE void clearMessages();
    // The sheet's snapshot of the members, for the member list.
    Q_INVOKABLE MemberListModel *membersSnapshot();
    // Whether the user's own record in the channel is an owner, admin or op.
    Q_INVOKABLE bool canOperate() const;
    Q_INVOKABLE void kick(const QString &nick, const QString &reason);
    Q_INVOKABLE void ban(const QVariantMap &member);
    Q_INVOKABLE void setOp(const QString &nick, bool give);
    Q_INVOKABLE void setVoice(const QString &nick, bool give);
    Q_INVOKABLE static QString banMaskOf(const QVariantMap &member);
    Q_INVOKABLE static QColor nickColor(const QString &nick);
    // A message's full local date and time, for a tooltip.
    Q_INVOKABLE QString fullTimeText(double msecsSinceEpoch) const;
    Q_INVOKABLE static void copyToClipboard(const QString &text);
    // Suggestions for the compose bar at this cursor: {show, suggestions, start}.
    Q_INVOKABLE QVariantMap suggestionsFor(const QString &text, int cursor) const;
    // {text, cursor} after choosing a suggestion or an emoji.
    Q_INVOKABLE static QVariantMap applySuggestion(const QString &text, int cursor,
                                                   const QString &suggestion, int start);
    Q_INVOKABLE static QVariantMap insertEmoji(const QString &text, int cursor,
                                               const QString &emoji);

Q_SIGNALS:
    void typingChanged();
    void inputsChanged();
    void stateChanged();
    void activeChanged();
    void firstUnreadIdChanged();
    void loadingOlderChanged();
    // The line is among the rows now; found is false when it could not be reached.
    void messageShown(const QString &messageId, bool found);

private:
    void _scheduleRefresh() { _refreshSoon.schedule(); }
    void _refresh();
    void _applySettings();
    void _activate();
    int _unreadCount() const;
    QCoro::Task<> _loadOlder();
    // Past the oldest stored line: the server's older lines, stored, then paged in.
    QCoro::Task<> _loadFromServer();
    void _onOlderHistoryStored(const QString &serverId, const QString &target, int stored);
    QCoro::Task<> _showMessage(QString messageId);
    // Puts the next older page in front; false when nothing more can be read (the start was
    // reached, the rows were rebuilt meanwhile, or the store failed).
    QCoro::Task<bool> _readOlderPage();
    void _setLoadingOlder(bool loading);
    IrcClient *_client() const;
    void _sendReaction(const QString &messageId, const QString &emoji, bool toggle);
    std::shared_ptr<Channel> _channel() const;

    QPointer<AppState> _app;
    QString _serverId;
    QString _target;
    bool _isChannel = false;
    bool _complete = false;
    CoalescedCall _refreshSoon{this, [this] { _refresh(); }};
    ChatMessageModel *_messages;
    QString _subtitle;
    QString _presence;
    int _memberCount = 0;
    QString _ownNick;
    bool _hasClient = false;
    QString _typingText;
    bool _typingSupported = false;
    void _refreshTyping();
    bool _active = false;
    bool _activatedOnce = false;
    bool _loadingOlder = false;
    bool _awaitingServer = false;
    mutable TimestampFormatter _fullTimeFormatter;
};
