#pragma once
// The connection manager: owns every configured server, its connection and session,
// stores every message, keeps query history and unread counts, and raises notifications.

#include "irc/irc_client.h"
#include "irc/irc_connection.h"
#include "models/conversation.h"
#include "models/ordered_map.h"
#include "models/server_config.h"
#include "models/settings.h"
#include "providers/notification_rule.h"
#include "providers/reaction_book.h"
#include "providers/sts_policy_store.h"
#include "providers/typing_indicators.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

class CredentialStore;
class MessageDatabase;
class NotificationService;
class PreferencesStore;

class IrcProvider : public QObject
{
    Q_OBJECT
public:
    // The three secret fields of a server, as named in the credential store.
    static const QStringList &secretFields();

    // Starts loading at once; isInitialized() turns true (and changed() fires) when done.
    IrcProvider(PreferencesStore *prefs, CredentialStore *credentials, MessageDatabase *db,
                NotificationService *notifications, QObject *parent = nullptr);
    ~IrcProvider() override;

    bool isInitialized() const { return _isInitialized; }
    QList<ServerConfig> servers() const { return _servers.values(); }
    OrderedMap<IrcClient *> clients() const { return _clients; }
    IrcClient *client(const QString &serverId) const { return _clients.value(serverId); }
    IrcConnection *connection(const QString &serverId) const
    {
        return _connections.value(serverId);
    }
    bool isConnected(const QString &serverId) const;
    IrcConnectionState getConnectionState(const QString &serverId) const;
    QList<ChannelPtr> getChannels(const QString &serverId) const;
    // The server's host has an STS policy in force: it is reached only over TLS, on the
    // policy's port, whatever its configuration says.
    bool isTlsRequiredByServer(const QString &serverId);
    StsPolicyStore &stsPolicies() { return _stsPolicies; }

    QCoro::Task<> connect(QString serverId);
    QCoro::Task<> disconnect(QString serverId);
    QCoro::Task<> addServer(ServerConfig config);
    QCoro::Task<> removeServer(QString serverId);
    static ServerConfig createNewServerConfig(ServerConfig::Fields fields);
    void updateSettings(const AppSettings &settings) { _settings = settings; }
    const std::optional<AppSettings> &settings() const { return _settings; }
    void dispose();

    // Conversations and sending.
    QList<Conversation> allConversations() const;
    QCoro::Task<> setActiveConversation(QString serverId, QString target);
    // No conversation is on screen any more, if this one still was.
    void clearActiveConversation(const QString &serverId, const QString &target);
    QList<ChatMessage> getMessages(const QString &serverId, const QString &target) const;
    QList<IrcUser> getChannelUsers(const QString &serverId, const QString &channel) const;
    // replyTo: the msgid of the line the text answers (commands answer nothing).
    void sendMessage(const QString &serverId, const QString &target, const QString &text,
                     const QString &replyTo = {});
    // The user is typing to target, or stopped; nothing goes when the settings say not to.
    void setTyping(const QString &serverId, const QString &target, bool typing);
    bool canSendTyping(const QString &serverId) const;
    // Who is typing where.
    TypingIndicators &typing() { return _typing; }
    // Reacts to the line parentMsgid in target (added), or takes the reaction back.
    void react(const QString &serverId, const QString &target, const QString &parentMsgid,
               const QString &emoji, bool added);
    // Who reacted how to which line.
    ReactionBook &reactions() { return _reactions; }
    // How many lines sendMessage would send for this text now (line breaks, long lines cut);
    // 1 for a command that sends one line, 0 when nothing would be sent.
    int outgoingLineCount(const QString &serverId, const QString &target,
                          const QString &text) const;
    QCoro::Task<> leaveChannel(QString serverId, QString channel,
                               std::optional<QString> reason = std::nullopt);
    QCoro::Task<> clearConversationMessages(QString serverId, QString target);
    QCoro::Task<> clearAllMessages();

    // Scrolling back past the oldest stored line: asks the server for the lines before it.
    // False when nothing went (no chathistory, a request in flight, nothing stored to go
    // back from, or an earlier request brought nothing new); else olderHistoryStored follows.
    QCoro::Task<bool> fetchOlderHistory(QString serverId, QString target);
    // Whether fetchOlderHistory may ask the server now.
    bool canFetchOlderHistory(const QString &serverId, const QString &target) const;

    const std::optional<QString> &activeServerId() const { return _activeServerId; }
    const std::optional<QString> &activeChannel() const { return _activeChannel; }
    int unreadCount(const QString &serverId, const QString &target) const;
    // The newest stamp a private conversation has held; it never goes back.
    std::optional<QDateTime> queryLastActivity(const QString &serverId,
                                               const QString &target) const;
    QStringList joinedChannels(const QString &serverId) const
    {
        return _joinedChannels.value(serverId);
    }

    static bool _isMentioned(const QString &content, const QString &nick,
                             const QStringList &highlightWords)
    {
        return isMentioned(content, nick, highlightWords);
    }
    static QString _queryKey(const QString &serverId, const QString &target);

Q_SIGNALS:
    void changed();
    // The server's older lines of target came: stored of them were new to the store (0 ends
    // the fetching for target until the application starts again).
    void olderHistoryStored(const QString &serverId, const QString &target, int stored);
    // Releases a waiter for a server whose connect or disconnect has finished.
    void _serverReleased(const QString &serverId);

private:
    // Held while a connect or disconnect of one server runs; calls for the same server wait.
    class ServerLock
    {
    public:
        ServerLock(IrcProvider *provider, QString serverId)
            : _provider(provider)
            , _serverId(std::move(serverId))
        {
        }
        ServerLock(ServerLock &&other) noexcept
            : _provider(std::exchange(other._provider, nullptr))
            , _serverId(std::move(other._serverId))
        {
        }
        ServerLock &operator=(ServerLock &&) = delete;
        ~ServerLock();

    private:
        QPointer<IrcProvider> _provider;
        QString _serverId;
    };

    QCoro::Task<> _init();
    QCoro::Task<> _loadServers();
    void _loadJoinedChannels();
    QCoro::Task<> _loadQueryMessagesFromDb();
    QCoro::Task<> _saveServers();
    QCoro::Task<> _saveJoinedChannels();
    QCoro::Task<ServerLock> _lockServer(QString serverId);
    QCoro::Task<> _disconnect(QString serverId);
    void _onState(const QString &serverId, IrcConnectionState state);
    void _onChannelUpdate(const QString &serverId, const ChannelPtr &channel);
    QCoro::Task<> _finishChannelUpdate(QString serverId, ChannelPtr channel, bool save);
    QCoro::Task<> _onMessage(QString serverId, ChatMessage message);
    bool _viewing(const QString &serverId, const QString &target) const;
    // Read on another client of the user's, by the server's read marker.
    bool _readElsewhere(const QString &serverId, const ChatMessage &message) const;
    void _onReadMarker(const QString &serverId, const QString &target, const QDateTime &upTo);
    QCoro::Task<> _onMessageSent(QString serverId, ChatMessage message);
    QCoro::Task<> _onMessagesDropped(QString serverId, QList<ChatMessage> messages);
    NotificationKind _notificationKind(const QString &serverId, const ChatMessage &message,
                                       const QString &currentNick) const;
    QCoro::Task<> _handleNotification(QString serverId, QString serverName, ChatMessage message,
                                      QString currentNick);
    QCoro::Task<> _loadChannelMessages(QString serverId, QString channelName);
    // Asks the server for the lines of target after the newest one stored (before joinedAt,
    // when the conversation was just joined and lines of now may be stored already).
    QCoro::Task<> _catchUp(QString serverId, QString target, std::optional<QDateTime> joinedAt);
    // How many of the newest stored lines are searched for one the server knows.
    static constexpr int catchUpScanLines = 50;
    void _handleCommand(const QString &serverId, const QString &target, const QString &text);
    void _notify() { Q_EMIT changed(); }
    TypingIndicators _typing;
    ReactionBook _reactions;
    static bool _isChannelTarget(const QString &target) { return target.startsWith(u'#'); }

    OrderedMap<ServerConfig> _servers;
    OrderedMap<IrcConnection *> _connections;
    OrderedMap<IrcClient *> _clients;
    QHash<QString, QList<ChatMessage>> _queryMessages;
    QHash<QString, QDateTime> _queryLastActivity;
    void _noteQueryActivity(const QString &key, const QList<ChatMessage> &messages);
    OrderedMap<QStringList> _joinedChannels; // insertion-ordered sets of channel names
    QHash<QString, int> _unreadCounts;
    quint64 _localLines = 0; // lines made here, for their ids
    std::optional<QString> _activeServerId;
    std::optional<QString> _activeChannel;
    std::optional<AppSettings> _settings;
    bool _isInitialized = false;

    // Stored entries that could not be read are written back unchanged, never dropped.
    QJsonArray _unreadableServers;
    std::optional<QString> _unreadableServersText;
    QJsonObject _unreadableJoinedChannels;
    std::optional<QString> _unreadableJoinedChannelsText;
    QString _savedJoinedChannels;

    QSet<QString> _busyServers;
    QSet<QString> _loadingChannels;
    // Private conversations caught up since their server last connected (_queryKey).
    QSet<QString> _caughtUpQueries;
    QCoro::Task<> _storeOlder(QString serverId, QString target, QList<ChatMessage> messages);
    // Conversations (_queryKey) with a request for older lines out, and those with no more.
    QSet<QString> _olderInFlight;
    QSet<QString> _olderExhausted;
    QPointer<PreferencesStore> _prefs;
    StsPolicyStore _stsPolicies;
    QPointer<CredentialStore> _credentials;
    QPointer<MessageDatabase> _db;
    QPointer<NotificationService> _notificationService;
};
