/*
 * Owns a connection and a client for each connected IRC server and keeps conversations, unread
 * counts and saved state in step with them. Start-up reads the joined channels and TLS policies
 * before the servers, since loading a server may connect it at once. Client signals then run
 * handlers that store a line, update the query lists held here and call _notify; channel lines are
 * held by the client's channels. Most of the work is done in coroutines, which test a QPointer to
 * the provider after a wait before they use members again. Connecting, disconnecting and removing
 * take a per-server lock, and _disconnect relies on its caller holding it.
 */
#include "providers/irc_provider.h"

#include "irc/irc_commands.h"
#include "models/json_read_error.h"
#include "platform/credential_store.h"
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/slash_command.h"
#include "services/message_database.h"
#include "services/notification_service.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace {

// Keys in the preferences store. The same keys with ".unreadable" appended receive a copy of text
// that could not be parsed, before the main key is overwritten.
const QString serversKey = QStringLiteral("servers");
const QString joinedChannelsKey = QStringLiteral("joinedChannels");

// Maps a name from secretFields() to its field, by reference so that a caller can fill it in. A
// name other than the first two falls through to nickservPassword, so a further secret needs a
// branch here as well as an entry in that list.
std::optional<QString> &secretField(ServerConfig::Fields &f, const QString &name)
{
    if (name == u"password")
        return f.password;
    if (name == u"saslPassword")
        return f.saslPassword;
    return f.nickservPassword;
}

// Compact JSON text of any value, for writing back entries that could not be read.
QByteArray jsonValueText(const QJsonValue &value)
{
    // A QJsonDocument holds an array or an object at its top, not a bare value, so the value is
    // wrapped in an array and the brackets are cut off again: 5 becomes "[5]", and mid(1, 1) gives
    // "5".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// A null provider marks a lock that owns nothing, such as the one _lockServer returns when the
// provider went away during the wait.
IrcProvider::ServerLock::~ServerLock()
{
    if (!_provider)
        return;
    // The id must be free before the waiters hear of it: they test this set again and would go on
    // waiting if it were still there. The queued call has the provider as its context, so Qt drops
    // it if the provider is destroyed first, and it copies the id because the lock is gone by
    // then.
    _provider->_busyServers.remove(_serverId);
    // Waiters resume from the event loop, not inside the finishing coroutine.
    QMetaObject::invokeMethod(
        _provider, [provider = _provider, id = _serverId] { Q_EMIT provider->_serverReleased(id); },
        Qt::QueuedConnection);
}

// The names double as the keys under which the credential store holds each server's secrets.
// Renaming one would leave the value stored under the old name unread.
const QStringList &IrcProvider::secretFields()
{
    static const QStringList fields = {QStringLiteral("password"), QStringLiteral("saslPassword"),
                                       QStringLiteral("nickservPassword")};
    return fields;
}

IrcProvider::IrcProvider(PreferencesStore *prefs, CredentialStore *credentials, MessageDatabase *db,
                         NotificationService *notifications, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
    , _stsPolicies(prefs)
    , _credentials(credentials)
    , _db(db)
    , _notificationService(notifications)
{
    // Starts a coroutine and does not wait for it: the constructor returns while loading may still
    // be under way, and _isInitialized turns true at its end.
    _init();
}

IrcProvider::~IrcProvider()
{
    dispose();
}

QCoro::Task<> IrcProvider::_init()
{
    QPointer<IrcProvider> self(this);
    if (_prefs) {
        // Must finish before anything is read from the store: until then getString() yields
        // nullopt, and saved servers and channels would look as if there were none.
        QCoro::Task<> loading = _prefs->load();
        co_await loading;
        if (!self)
            co_return;
    }
    if (_notificationService) {
        // An exception here is logged and start-up goes on, so servers are loaded and connected
        // even where desktop notifications do not work. The answer to the permission request does
        // not change what follows.
        try {
            QCoro::Task<> initializing = _notificationService->initialize();
            co_await initializing;
            QCoro::Task<bool> permission = _notificationService->requestPermissions();
            co_await permission;
        } catch (const std::exception &e) {
            DebugLog::write(u"Notifications unavailable: " + exceptionText(e));
        }
        if (!self)
            co_return;
    }
    // Before any server can connect: one that registers at once must find its channels, and
    // a host that asked for TLS gets it from the first connection on.
    _loadJoinedChannels();
    _stsPolicies.load();
    QCoro::Task<> servers = _loadServers();
    co_await servers;
    if (!self)
        co_return;
    // Needs _servers to be filled, as the server ids to look up in the database are its keys.
    QCoro::Task<> queries = _loadQueryMessagesFromDb();
    co_await queries;
    if (!self)
        co_return;
    _isInitialized = true;
    _notify();
}

// Fills _servers from a JSON array in the preferences. Text that does not parse is held whole in
// _unreadableServersText and a single bad entry in _unreadableServers; _saveServers writes both
// back, so that saving does not lose what could not be read here.
QCoro::Task<> IrcProvider::_loadServers()
{
    const std::optional<QString> text = _prefs ? _prefs->getString(serversKey) : std::nullopt;
    if (!text)
        co_return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Valid JSON can still be an object instead of an array. The parser reports no error then, so
    // the log needs a text of its own for that case.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        DebugLog::write(u"Failed to load servers: " +
                        (error.error != QJsonParseError::NoError
                             ? error.errorString()
                             : QStringLiteral("not a JSON array")));
        _unreadableServersText = *text;
        co_return;
    }
    QPointer<IrcProvider> self(this);
    const QJsonArray entries = doc.array();
    for (const QJsonValue &entry : entries) {
        ServerConfig config;
        try {
            if (!entry.isObject())
                throw JsonReadError(QStringLiteral("a server entry is not a JSON object"));
            config = ServerConfig::fromJson(entry.toObject());
        } catch (const std::exception &e) {
            // Skip only this entry, and keep it to be written back as it was.
            DebugLog::write(u"Failed to load servers: " + exceptionText(e));
            _unreadableServers.append(entry);
            continue;
        }
        ServerConfig::Fields fields = config.fields();
        if (_credentials) {
            for (const QString &name : secretFields()) {
                std::optional<QString> &value = secretField(fields, name);
                // A secret found in the preferences text itself wins; the credential store is
                // asked just for those that are missing there.
                if (!value) {
                    QCoro::Task<std::optional<QString>> reading =
                        _credentials->read(fields.id, name);
                    value = co_await reading;
                }
                if (!self)
                    co_return;
            }
        }
        // The fields are a copy, so the secrets read above reach the config only by building it
        // again from them.
        config = ServerConfig(fields);
        _servers.insert(config.id(), config);
        // Comes after the insert, because connect() returns at once for an id that is not in
        // _servers. The task is not awaited: the loop reads the next server while this one is
        // still connecting.
        if (config.autoConnect())
            connect(config.id());
    }
}

// Reads an object of server ids, each with an array of channel names. As with the servers, text or
// entries that cannot be understood are set aside for _saveJoinedChannels to preserve.
void IrcProvider::_loadJoinedChannels()
{
    const std::optional<QString> text =
        _prefs ? _prefs->getString(joinedChannelsKey) : std::nullopt;
    if (!text)
        return;
    // Kept exactly as stored: _saveJoinedChannels compares its own output with this text and
    // writes nothing when the two are equal.
    _savedJoinedChannels = *text;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        DebugLog::write(u"Failed to load joined channels: " +
                        (error.error != QJsonParseError::NoError
                             ? error.errorString()
                             : QStringLiteral("not a JSON object")));
        _unreadableJoinedChannelsText = *text;
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        QStringList channels;
        // An entry is taken whole or not at all: ["#a", 5] is set aside, not loaded as "#a" alone.
        // For a value that is no array, toArray() gives an empty one, so the loop does not run and
        // the flag stays false.
        bool readable = it.value().isArray();
        for (const QJsonValue &name : it.value().toArray()) {
            if (!name.isString()) {
                readable = false;
                break;
            }
            // A repeated name is kept once, in its first place. The comparison is case-sensitive,
            // so "#Qt" and "#qt" count as two names.
            if (!channels.contains(name.toString()))
                channels.append(name.toString());
        }
        if (!readable) {
            DebugLog::write(u"Failed to load joined channels: the entry of " + it.key() +
                            u" is not a list of channel names");
            _unreadableJoinedChannels.insert(it.key(), it.value());
            continue;
        }
        _joinedChannels.insert(it.key(), channels);
    }
}

// Brings stored private conversations into memory for the known servers. A database error ends the
// whole pass; what was read before it stays, and setActiveConversation reads a query that is still
// empty when it is opened.
QCoro::Task<> IrcProvider::_loadQueryMessagesFromDb()
{
    if (!_db)
        co_return;
    QPointer<IrcProvider> self(this);
    // A copy of the ids, since servers may be added or removed while the loop waits for the
    // database.
    const QStringList serverIds = _servers.keys();
    try {
        for (const QString &serverId : serverIds) {
            QCoro::Task<QStringList> reading = _db->getTargetsForServer(serverId);
            const QStringList targets = co_await reading;
            if (!self)
                co_return;
            for (const QString &target : targets) {
                // Channel histories are not read here: _loadChannelMessages does that once the
                // client knows the channel.
                if (_isChannelTarget(target))
                    continue;
                QCoro::Task<QList<ChatMessage>> recent = _db->getRecentMessages(serverId, target);
                QList<ChatMessage> messages = co_await recent;
                if (!self)
                    co_return;
                if (!messages.isEmpty()) {
                    _queryMessages.insert(_queryKey(serverId, target), messages);
                    _noteQueryActivity(_queryKey(serverId, target), messages);
                }
            }
        }
    } catch (const std::exception &e) {
        DebugLog::write(u"Failed to load query messages: " + exceptionText(e));
    }
}

// Secrets go to the credential store first, then the server list goes to the preferences. Either
// store may be null, in which case its part is skipped.
QCoro::Task<> IrcProvider::_saveServers()
{
    QPointer<IrcProvider> self(this);
    const QList<ServerConfig> servers = _servers.values();
    if (_credentials) {
        for (const ServerConfig &server : servers) {
            ServerConfig::Fields fields = server.fields();
            for (const QString &name : secretFields()) {
                const std::optional<QString> &value = secretField(fields, name);
                // A secret without a value is removed from the store. Otherwise a password that
                // the user has cleared would be found by _loadServers at the next start and filled
                // in again.
                if (value) {
                    QCoro::Task<bool> writing = _credentials->write(server.id(), name, *value);
                    co_await writing;
                } else {
                    QCoro::Task<> removing = _credentials->remove(server.id(), name);
                    co_await removing;
                }
                if (!self)
                    co_return;
            }
        }
    }
    if (!_prefs)
        co_return;
    if (_unreadableServersText) {
        // Never overwrite a list we could not read without keeping a copy of it.
        QCoro::Task<bool> keeping =
            _prefs->setString(serversKey + u".unreadable", *_unreadableServersText);
        co_await keeping;
        if (!self)
            co_return;
        DebugLog::write(
            QStringLiteral("Kept the unreadable server list under \"servers.unreadable\""));
        // The copy is made once. From here on the main key is written by this code, and copying
        // again would serve no purpose.
        _unreadableServersText.reset();
    }
    // The array is put together as text. A size above 1 means that something already follows the
    // bracket, so the first entry gets no comma and later ones do; with no entries the result is
    // "[]".
    QByteArray text = "[";
    // Reads _servers again instead of using the list copied at the start, so that a server added
    // or removed during the waits above is reflected in what is written.
    for (const ServerConfig &server : _servers.values()) {
        if (text.size() > 1)
            text += ',';
        text += server.toJson().toJsonText();
    }
    // Entries that could not be read follow the readable ones, whatever their place in the loaded
    // list was.
    for (const QJsonValue &entry : std::as_const(_unreadableServers)) {
        if (text.size() > 1)
            text += ',';
        text += jsonValueText(entry);
    }
    text += ']';
    QCoro::Task<bool> writing = _prefs->setString(serversKey, QString::fromUtf8(text));
    co_await writing;
}

QCoro::Task<> IrcProvider::_saveJoinedChannels()
{
    if (!_prefs)
        co_return;
    OrderedJsonObject object;
    for (const QString &serverId : _joinedChannels.keys())
        object.insert(serverId, QJsonArray::fromStringList(_joinedChannels.value(serverId)));
    // An unreadable entry is carried along until its server has a list of its own in
    // _joinedChannels, which then takes its place.
    for (auto it = _unreadableJoinedChannels.begin(); it != _unreadableJoinedChannels.end(); ++it) {
        if (!_joinedChannels.contains(it.key()))
            object.insert(it.key(), it.value());
    }
    const QString text = QString::fromUtf8(object.toJsonText());
    // Every channel message updates its channel: skip writing what is stored already.
    if (text == _savedJoinedChannels)
        co_return;
    QPointer<IrcProvider> self(this);
    if (_unreadableJoinedChannelsText) {
        QCoro::Task<bool> keeping =
            _prefs->setString(joinedChannelsKey + u".unreadable", *_unreadableJoinedChannelsText);
        co_await keeping;
        if (!self)
            co_return;
        _unreadableJoinedChannelsText.reset();
    }
    // Set before the wait, so that another save which starts while this one is being written
    // compares with the newest text and not with the one before.
    _savedJoinedChannels = text;
    QCoro::Task<bool> writing = _prefs->setString(joinedChannelsKey, text);
    co_await writing;
}

// True when a policy is remembered for the server's host, which connect() then puts above the
// configured port and TLS setting. An unknown server id gives false.
bool IrcProvider::isTlsRequiredByServer(const QString &serverId)
{
    if (!_servers.contains(serverId))
        return false;
    return _stsPolicies.policy(_servers.value(serverId).host()).has_value();
}

bool IrcProvider::isConnected(const QString &serverId) const
{
    return getConnectionState(serverId) == IrcConnectionState::connected;
}

IrcConnectionState IrcProvider::getConnectionState(const QString &serverId) const
{
    // A server without a connection object counts as disconnected: one is entered by connect() and
    // taken out again by _disconnect().
    IrcConnection *connection = _connections.value(serverId);
    return connection ? connection->state() : IrcConnectionState::disconnected;
}

QList<ChannelPtr> IrcProvider::getChannels(const QString &serverId) const
{
    IrcClient *client = _clients.value(serverId);
    return client ? client->channels().values() : QList<ChannelPtr>();
}

// Waits until the id is not in _busyServers, then claims it. Nothing suspends between the last
// test and the insert, so of two waiters woken by one release the first gets the lock and the
// second finds the id taken and waits again. The signal is also sent for other servers, which is
// another reason for the loop. If the provider is gone, the lock returned owns nothing.
QCoro::Task<IrcProvider::ServerLock> IrcProvider::_lockServer(QString serverId)
{
    QPointer<IrcProvider> self(this);
    while (self && _busyServers.contains(serverId)) {
        auto released = qCoro(this, &IrcProvider::_serverReleased);
        co_await released;
    }
    if (self)
        _busyServers.insert(serverId);
    co_return ServerLock(self ? this : nullptr, serverId);
}

// Replaces whatever connection the server has with a new one made from its current config. The
// lock is held to the end, so this must call _disconnect and not disconnect(), which would wait
// for the same lock without end. The id is tested again after each wait up to the set-up, since
// removeServer may have run meanwhile.
QCoro::Task<> IrcProvider::connect(QString serverId)
{
    if (!_servers.contains(serverId))
        co_return;
    QPointer<IrcProvider> self(this);
    QCoro::Task<ServerLock> locking = _lockServer(serverId);
    ServerLock lock = co_await locking;
    if (!self || !_servers.contains(serverId))
        co_return;
    QCoro::Task<> disconnecting = _disconnect(serverId);
    co_await disconnecting;
    if (!self || !_servers.contains(serverId))
        co_return;

    // Read after the waits, so that a config changed in the meantime is the one used.
    const ServerConfig server = _servers.value(serverId);
    IrcConnectionConfig config;
    config.id = serverId;
    config.host = server.host();
    config.port = server.port();
    config.useSsl = server.useSsl();
    config.nickname = server.nickname();
    config.username = server.username();
    config.realname = server.realname();
    config.password = server.password();
    config.saslUsername = server.saslUsername();
    config.saslPassword = server.saslPassword();
    config.clientCertificatePath = server.clientCertificate();
    config.autoReconnect = server.autoReconnect();
    // A remembered policy overrides the user's settings and must be applied before the config is
    // handed to the connection. With port 6667 without TLS configured and a policy for port 6697,
    // the connection goes to 6697 with TLS. The log line is written just when this changes
    // something.
    if (const std::optional<StsPolicyStore::Policy> policy = _stsPolicies.policy(server.host())) {
        if (!config.useSsl || config.port != policy->port)
            DebugLog::write(QStringLiteral("%1 asked for TLS: connecting on port %2")
                                .arg(server.host())
                                .arg(policy->port));
        config.useSsl = true;
        config.port = policy->port;
    }
    auto *connection = new IrcConnection(config, this);
    auto *client = new IrcClient(connection, this);
    // Lines of the conversation on screen are read as they come, in this session too.
    if (_activeServerId == serverId && _activeChannel)
        client->setActiveChannel(*_activeChannel);
    _connections.insert(serverId, connection);
    _clients.insert(serverId, client);
    if (!_joinedChannels.contains(serverId))
        _joinedChannels.insert(serverId, {});

    // The signals are wired before connection->connect() is called below, so that the first states
    // and lines are not missed. The handlers capture the server id and look the objects up by it,
    // because the pair may have been replaced by the time a handler resumes.
    QObject::connect(connection, &IrcConnection::states, this,
                     [this, serverId](IrcConnectionState state) { _onState(serverId, state); });
    QObject::connect(connection, &IrcConnection::stsPolicyReceived, this,
                     [this](const QString &host, int port, qint64 durationSeconds, bool preload) {
                         _stsPolicies.remember(host, port, durationSeconds, preload);
                         _notify();
                     });
    QObject::connect(connection, &IrcConnection::errors, this, [serverId](const QString &text) {
        DebugLog::write(u"Connection error for " + serverId + u": " + text);
    });
    QObject::connect(
        client, &IrcClient::channelUpdates, this,
        [this, serverId](const ChannelPtr &channel) { _onChannelUpdate(serverId, channel); });
    QObject::connect(client, &IrcClient::queryUpdates, this, [this] { _notify(); });
    QObject::connect(client, &IrcClient::olderHistory, this,
                     [this, serverId](const QString &target, const QList<ChatMessage> &messages) {
                         _storeOlder(serverId, target, messages);
                     });
    QObject::connect(client, &IrcClient::channelJoined, this,
                     [this, serverId](const QString &name, const QDateTime &at) {
                         _catchUp(serverId, name, at);
                     });
    QObject::connect(client, &IrcClient::channelRemoved, this, [this] { _notify(); });
    // _onMessage is a coroutine that nobody awaits. It takes its arguments by value, because
    // references to the signal's arguments could dangle after its first wait.
    QObject::connect(
        client, &IrcClient::messageReceived, this,
        [this, serverId](const ChatMessage &message) { _onMessage(serverId, message); });
    QObject::connect(
        client, &IrcClient::messageSent, this,
        [this, serverId](const ChatMessage &message) { _onMessageSent(serverId, message); });
    QObject::connect(
        client, &IrcClient::typingChanged, this,
        [this, serverId](const QString &conversation, const QString &nick, bool typing) {
            _typing.set(serverId, conversation, nick, typing);
        });
    QObject::connect(client, &IrcClient::readMarkerChanged, this,
                     [this, serverId](const QString &target, const QDateTime &upTo) {
                         _onReadMarker(serverId, target, upTo);
                     });
    QObject::connect(client, &IrcClient::reactionChanged, this,
                     [this, serverId](const QString &conversation, const QString &msgid,
                                      const QString &nick, const QString &emoji, bool added) {
                         _reactions.apply(serverId, conversation, msgid, nick, emoji, added);
                     });
    QObject::connect(client, &IrcClient::messagesDropped, this,
                     [this, serverId](const QList<ChatMessage> &messages) {
                         _onMessagesDropped(serverId, messages);
                     });

    // The lock is still held while this is awaited, so a disconnect or removal asked for in the
    // meantime waits its turn.
    QCoro::Task<> connecting = connection->connect();
    co_await connecting;
    if (!self)
        co_return;
    _notify();
}

QCoro::Task<> IrcProvider::disconnect(QString serverId)
{
    QPointer<IrcProvider> self(this);
    QCoro::Task<ServerLock> locking = _lockServer(serverId);
    ServerLock lock = co_await locking;
    if (!self)
        co_return;
    QCoro::Task<> disconnecting = _disconnect(serverId);
    co_await disconnecting;
}

// The caller must hold the server's lock. The two pointers are read before the wait and used after
// it, and the lock is what keeps another connect or disconnect from replacing or deleting these
// objects in between.
QCoro::Task<> IrcProvider::_disconnect(QString serverId)
{
    QPointer<IrcProvider> self(this);
    IrcConnection *connection = _connections.value(serverId);
    IrcClient *client = _clients.value(serverId);
    if (connection) {
        // Errors that come from closing on purpose are not logged. The other signals stay
        // connected, so that a change of state still reaches _onState, which clears typing marks
        // and open history requests.
        QObject::disconnect(connection, &IrcConnection::errors, this, nullptr);
        QCoro::Task<> disconnecting = connection->disconnect();
        co_await disconnecting;
        if (!self)
            co_return;
    }
    if (client)
        client->dispose();
    // Taken out of the maps first, so that lookups no longer find them, and deleted later from the
    // event loop, because code further up the call stack may still be inside one of these objects.
    _connections.remove(serverId);
    _clients.remove(serverId);
    if (connection)
        connection->deleteLater();
    if (client)
        client->deleteLater();
    _notify();
}

// A known id has its config replaced, so this serves for editing as well as adding. It neither
// connects nor reconnects: a changed host, port or TLS setting is read at the next connect().
QCoro::Task<> IrcProvider::addServer(ServerConfig config)
{
    QPointer<IrcProvider> self(this);
    _servers.insert(config.id(), config);
    QCoro::Task<> saving = _saveServers();
    co_await saving;
    if (self)
        _notify();
}

QCoro::Task<> IrcProvider::removeServer(QString serverId)
{
    QPointer<IrcProvider> self(this);
    {
        // The lock covers the teardown and the removal from _servers together. A connect() that
        // was waiting for it then finds the id gone and returns without making a connection.
        QCoro::Task<ServerLock> locking = _lockServer(serverId);
        ServerLock lock = co_await locking;
        if (!self)
            co_return;
        QCoro::Task<> disconnecting = _disconnect(serverId);
        co_await disconnecting;
        if (!self)
            co_return;
        _servers.remove(serverId);
        _reactions.clearServer(serverId);
    }
    // _saveServers walks just the servers still in _servers and would pass over this one, so its
    // secrets have to be removed here.
    if (_credentials) {
        for (const QString &name : secretFields()) {
            QCoro::Task<> removing = _credentials->remove(serverId, name);
            co_await removing;
            if (!self)
                co_return;
        }
    }
    QCoro::Task<> saving = _saveServers();
    co_await saving;
    if (self)
        _notify();
}

// Overwrites an id passed in with a new UUID, so the result cannot replace an existing server by
// accident. Nothing is stored until the config is given to addServer.
ServerConfig IrcProvider::createNewServerConfig(ServerConfig::Fields fields)
{
    fields.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return ServerConfig(std::move(fields));
}

// Ends the sessions without waiting, as the destructor needs. Each object is cut off from the
// provider before it is told to close, so that closing cannot call back into a provider being
// destroyed; the task of connection->disconnect() is started and not awaited.
void IrcProvider::dispose()
{
    for (IrcConnection *connection : _connections.values()) {
        QObject::disconnect(connection, nullptr, this, nullptr);
        connection->disconnect();
    }
    for (IrcClient *client : _clients.values()) {
        QObject::disconnect(client, nullptr, this, nullptr);
        client->dispose();
    }
}

void IrcProvider::_onState(const QString &serverId, IrcConnectionState state)
{
    _notify();
    if (state != IrcConnectionState::connected) {
        // A closed connection can bring no word that someone stopped typing, so the marks would
        // stay on screen if they were not cleared here.
        _typing.clearServer(serverId);
        // Their answers went with the connection; the next scroll may ask again.
        const QString prefix = _queryKey(serverId, QString());
        // Loops over a copy, as the set itself is changed inside. For server "s1" the prefix is
        // "s1:", so the key "s1:#qt" is reported as "#qt", in the lower case of the key, with 0
        // lines stored. Listeners that wait for an answer are released this way, and the target is
        // not marked as exhausted.
        for (const QString &key : QSet<QString>(_olderInFlight)) {
            if (key.startsWith(prefix)) {
                _olderInFlight.remove(key);
                Q_EMIT olderHistoryStored(serverId, key.sliced(prefix.size()), 0);
            }
        }
        return;
    }
    // Lines may have been missed while away: each query catches up again when opened.
    const QString prefix = _queryKey(serverId, QString());
    for (auto it = _caughtUpQueries.begin(); it != _caughtUpQueries.end();)
        it = it->startsWith(prefix) ? _caughtUpQueries.erase(it) : std::next(it);
    IrcConnection *connection = _connections.value(serverId);
    if (!connection)
        return;
    const ServerConfig server = _servers.value(serverId);
    const QStringList &autoJoin = server.autoJoinChannels();
    for (const QString &channel : autoJoin)
        connection->send(IrcCommands::join(channel));
    // Channels of the last session follow the configured ones, leaving out those already asked
    // for: with "#a" configured and "#a" and "#b" remembered, one join is sent for each of the
    // two.
    for (const QString &channel : _joinedChannels.value(serverId)) {
        if (!autoJoin.contains(channel))
            connection->send(IrcCommands::join(channel));
    }
    // An empty password counts as none, so no identify is sent for a field left blank.
    if (server.nickservPassword() && !server.nickservPassword()->isEmpty()) {
        if (IrcClient *client = _clients.value(serverId))
            client->identify(*server.nickservPassword());
    }
}

void IrcProvider::_onChannelUpdate(const QString &serverId, const ChannelPtr &channel)
{
    QStringList joined = _joinedChannels.value(serverId);
    // The server sends a channel's lines until it has seen our PART: they must not put a
    // channel the user left back into the set joined again on the next connect.
    const bool added = !channel->isLeaving() && !joined.contains(channel->name());
    // The list changes in memory here, before any wait, so a second update for the same channel
    // finds the name and does not start another save.
    if (added) {
        joined.append(channel->name());
        _joinedChannels.insert(serverId, joined);
    }
    // Most updates are channel messages: no new name to save and the history in place.
    if (!added && channel->messagesLoaded()) {
        _notify();
        return;
    }
    _finishChannelUpdate(serverId, channel, added);
}

// The slower rest of a channel update: saves the list when a name was added, and loads the stored
// history when the channel does not have it yet.
QCoro::Task<> IrcProvider::_finishChannelUpdate(QString serverId, ChannelPtr channel, bool save)
{
    QPointer<IrcProvider> self(this);
    if (save) {
        QCoro::Task<> saving = _saveJoinedChannels();
        co_await saving;
        if (!self)
            co_return;
    }
    // If another update is already loading this channel, the call below returns at once, and that
    // other load hands over the history and notifies when it is done.
    if (!channel->messagesLoaded()) {
        try {
            QCoro::Task<> loading = _loadChannelMessages(serverId, channel->name());
            co_await loading;
        } catch (const std::exception &e) {
            DebugLog::write(u"Failed to load messages of " + channel->name() + u": " +
                            exceptionText(e));
            // The channel still does not count as loaded, so its next update tries again.
            co_return;
        }
        if (!self)
            co_return;
    }
    _notify();
}

// Joins the stored history with the lines that came in while it was being read and gives the
// result to the channel. It does nothing without a client, a database or a known channel, or when
// the history is already there. A database error is passed on, so callers have to catch it.
QCoro::Task<> IrcProvider::_loadChannelMessages(QString serverId, QString channelName)
{
    IrcClient *client = _clients.value(serverId);
    if (!client || !_db)
        co_return;
    const QString key = channelName.toLower();
    ChannelPtr channel = client->channels().value(key);
    const QString loadingKey = _queryKey(serverId, key);
    // One load per channel at a time: a busy channel updates on every message.
    if (!channel || channel->messagesLoaded() || _loadingChannels.contains(loadingKey))
        co_return;
    _loadingChannels.insert(loadingKey);
    QPointer<IrcProvider> self(this);
    QList<ChatMessage> history;
    try {
        QCoro::Task<QList<ChatMessage>> recent = _db->getRecentMessages(serverId, channelName);
        history = co_await recent;
    } catch (...) {
        // The mark has to go before the error is passed on. Otherwise the channel would count as
        // being loaded for good, and no later call could load it.
        if (self)
            _loadingChannels.remove(loadingKey);
        throw;
    }
    if (!self)
        co_return;
    _loadingChannels.remove(loadingKey);
    if (channel->messagesLoaded())
        co_return;
    // Messages that arrived while the history was read are not in it yet: keep them, but a
    // replayed line that the history holds already only once.
    QSet<QString> ids;
    for (const ChatMessage &m : std::as_const(history))
        ids.insert(m.id());
    // The history grows in the loop below. This bound limits the comparison to what came from the
    // database: with 100 stored lines it covers indexes 0 to 99, not the lines just appended.
    const qsizetype stored = history.size();
    for (const ChatMessage &m : channel->messages()) {
        if (ids.contains(m.id()))
            continue;
        // Just a replayed line may be dropped for looking like a stored one. A live line with the
        // same text as an earlier one was really said again and is kept.
        if (m.isReplay() &&
            std::any_of(history.cbegin(), history.cbegin() + stored,
                        [&m](const ChatMessage &h) { return m.isSameLineAs(h); }))
            continue;
        history.append(m);
    }
    channel->loadMessages(history);
    _notify();
}

// Asks the server for what was said since the newest usable line stored here. After a channel
// join, joinedAt is the time of the join; for a query it is nullopt. Without a database, or
// without a usable line, the request goes out with the reference left as constructed, while a
// database error ends the attempt.
QCoro::Task<> IrcProvider::_catchUp(QString serverId, QString target,
                                    std::optional<QDateTime> joinedAt)
{
    IrcClient *client = _clients.value(serverId);
    if (!client || !client->canFetchHistory())
        co_return;
    QPointer<IrcProvider> self(this);
    IrcClient::HistoryRef ref;
    if (_db) {
        try {
            // One page is scanned and no more. If none of its lines qualifies, the search does not
            // go further back.
            QCoro::Task<MessageDatabase::Page> reading =
                _db->olderMessages(serverId, target, QString(), catchUpScanLines);
            const MessageDatabase::Page page = co_await reading;
            // The newest line the server keeps history of; lines made here (ours, events
            // without a msgid) may be stamped by our clock, and name no line of the server's.
            for (auto it = page.messages.crbegin(); it != page.messages.crend(); ++it) {
                const MessageType type = it->type();
                if (type != MessageType::privmsg && type != MessageType::action &&
                    type != MessageType::notice)
                    continue;
                // Lines said after the join may have been stored while this waited. Starting from
                // one of them would skip the gap before it: with a join at 12:00 and stored lines
                // of 11:40 and 12:01, the reference must be the one of 11:40.
                if (joinedAt && it->timestamp() >= *joinedAt)
                    continue;
                ref.msgid = it->tag(u"msgid").value_or(QString());
                ref.time = it->timestamp();
                break;
            }
        } catch (const std::exception &e) {
            DebugLog::write(u"Failed to read the newest stored line of " + target + u": " +
                            exceptionText(e));
            co_return;
        }
        if (!self)
            co_return;
        // Looked up again, because a reconnect during the wait may have replaced the client and
        // deleted the one read at the start.
        client = _clients.value(serverId);
        if (!client)
            co_return;
    }
    client->fetchHistory(target, IrcClient::HistoryDirection::latest, ref);
}

// Besides what the server and client can do, two conditions change over time: a request for the
// target may be under way, or an earlier answer may have stored nothing new, which marks the
// target as exhausted.
bool IrcProvider::canFetchOlderHistory(const QString &serverId, const QString &target) const
{
    const QString key = _queryKey(serverId, target);
    const IrcClient *client = _clients.value(serverId);
    return client && _db && client->canFetchHistory() && !IrcClient::isServerTarget(target) &&
        !_olderInFlight.contains(key) && !_olderExhausted.contains(key);
}

// Yields whether a request was sent; the lines themselves arrive later through _storeOlder. The
// target is marked as in flight before the first wait, so a second call in the meantime is
// refused. The mark is removed by _storeOlder, by _onState when the connection is lost, or below
// when nothing was sent.
QCoro::Task<bool> IrcProvider::fetchOlderHistory(QString serverId, QString target)
{
    const QString key = _queryKey(serverId, target);
    if (!canFetchOlderHistory(serverId, target))
        co_return false;
    _olderInFlight.insert(key);
    QPointer<IrcProvider> self(this);
    MessageDatabase::Page first;
    try {
        // A single line is enough: the oldest one stored is the point before which the server is
        // asked for more.
        QCoro::Task<MessageDatabase::Page> reading =
            _db->newerMessages(serverId, target, QString(), 1);
        first = co_await reading;
    } catch (const std::exception &e) {
        DebugLog::write(u"Failed to read the oldest stored line of " + target + u": " +
                        exceptionText(e));
    }
    if (!self)
        co_return false;
    IrcClient *client = _clients.value(serverId);
    bool sent = false;
    // Without a stored line there is no point to ask from, so nothing is sent and the caller gets
    // false. The client is looked up after the wait, as it may have been replaced.
    if (client && !first.messages.isEmpty()) {
        const ChatMessage &oldest = first.messages.constFirst();
        sent = client->fetchHistory(target, IrcClient::HistoryDirection::before,
                                    {oldest.tag(u"msgid").value_or(QString()), oldest.timestamp()});
    }
    if (!sent)
        _olderInFlight.remove(key);
    co_return sent;
}

QCoro::Task<> IrcProvider::_storeOlder(QString serverId, QString target,
                                       QList<ChatMessage> messages)
{
    QPointer<IrcProvider> self(this);
    const QString key = _queryKey(serverId, target);
    // Counts the lines that were new to the database. It stays 0 for an empty answer and for one
    // whose lines were all stored before.
    int stored = 0;
    if (_db && !messages.isEmpty()) {
        try {
            QCoro::Task<int> storing = _db->insertOlderMessagesUnlessStored(messages);
            stored = co_await storing;
        } catch (const std::exception &e) {
            DebugLog::write(u"Failed to store older lines of " + target + u": " + exceptionText(e));
        }
        if (!self)
            co_return;
    }
    _olderInFlight.remove(key);
    // Never asked again: the next request would bring the same.
    if (stored == 0)
        _olderExhausted.insert(key);
    // Comes after the in-flight mark is removed, so that a listener can ask for the next older
    // lines right from its slot.
    Q_EMIT olderHistoryStored(serverId, target, stored);
}

// The server has to match too, as two servers can each have a channel of the same name. Names are
// compared in lower case, like those in _queryKey.
bool IrcProvider::_viewing(const QString &serverId, const QString &target) const
{
    return _activeServerId == serverId && _activeChannel &&
        _activeChannel->toLower() == target.toLower();
}

// A line stamped exactly at the marker counts as read: with a marker at 12:00, a line of 12:00
// gives true and one of 12:01 false. Without a client or a marker nothing counts as read
// elsewhere.
bool IrcProvider::_readElsewhere(const QString &serverId, const ChatMessage &message) const
{
    const IrcClient *client = _clients.value(serverId);
    const std::optional<QDateTime> marker =
        client ? client->readMarker(message.target()) : std::nullopt;
    return marker && message.timestamp() <= *marker;
}

void IrcProvider::_onReadMarker(const QString &serverId, const QString &target,
                                const QDateTime &upTo)
{
    const QString key = _queryKey(serverId, target);
    const auto unread = _unreadCounts.find(key);
    // Channels end here: _unreadCounts has entries for queries, while a channel keeps its own
    // count.
    if (unread == _unreadCounts.end() || *unread == 0)
        return;
    // Only the lines after the marker stay unread, and never more than were.
    int later = 0;
    // Counts back from the newest line until the marker or the old count is reached, passing over
    // own lines and events. With 3 unread lines of 10:01, 10:02 and 10:03 and a marker at 10:02,
    // the count becomes 1.
    const QList<ChatMessage> held = _queryMessages.value(key);
    for (auto it = held.crbegin(); it != held.crend() && later < *unread; ++it) {
        if (it->timestamp() <= upTo)
            break;
        if (!it->isOwnMessage() && !isEventLine(it->type()))
            ++later;
    }
    *unread = later;
    _notify();
}

// Takes in a line that arrived, or one of the user's own that is still pending. It goes to the
// database first, then for a query into the list and the unread count, and last to a possible
// notification. For channels the list and the count are kept by the client, so just storing and
// notifying happen here.
QCoro::Task<> IrcProvider::_onMessage(QString serverId, ChatMessage message)
{
    QPointer<IrcProvider> self(this);
    // A line that arrives on screen is read, here and on the user's other clients.
    if (!message.isPending() && _viewing(serverId, message.target())) {
        if (IrcClient *reader = _clients.value(serverId))
            reader->markRead(message.target(), message.timestamp());
    }
    // Whoever says something has stopped typing it; whoever left types no more.
    const MessageType type = message.type();
    // Own and replayed lines are left out: a replay was said some time ago and tells nothing about
    // who is typing now.
    if (!message.isOwnMessage() && !message.isReplay() &&
        (type == MessageType::privmsg || type == MessageType::action ||
         type == MessageType::notice || type == MessageType::part || type == MessageType::quit))
        _typing.set(serverId, message.target(), message.sender(), false);
    if (_db) {
        try {
            if (message.isPending()) {
                // Stored once it is written (_onMessageSent), so that a line never sent is
                // never kept and a sent one is kept once. It only waits its turn behind the
                // lines being stored, so that the conversation keeps the order of arrival.
                QCoro::Task<> turn = _db->database();
                co_await turn;
            } else if (message.isReplay()) {
                // A bouncer replays its buffer on every connect: keep each line once.
                QCoro::Task<bool> storing = _db->insertMessageUnlessStored(message);
                const bool stored = co_await storing;
                if (!stored)
                    co_return;
            } else {
                QCoro::Task<> storing = _db->insertMessage(message);
                co_await storing;
            }
        } catch (const std::exception &e) {
            DebugLog::write(u"Failed to store a message: " + exceptionText(e));
            // A pending line goes on after an error, since nothing was to be stored for it here.
            // Another line stops at this point and reaches neither the query list nor the unread
            // count.
            if (!message.isPending())
                co_return;
        }
        if (!self)
            co_return;
    }
    if (!_isChannelTarget(message.target())) {
        const QString key = _queryKey(serverId, message.target());
        // Makes an empty list for the first line of a query. The reference is used up to the
        // append below with no wait in between, during which the container could change and leave
        // it dangling.
        QList<ChatMessage> &held = _queryMessages[key];
        if (message.isReplay() && std::any_of(held.cbegin(), held.cend(), [&](const auto &m) {
                return message.isSameLineAs(m);
            }))
            co_return;
        held.append(message);
        _noteQueryActivity(key, {message});
        // The server's own conversation counts what is addressed to the user: its notices
        // and its errors, not the MOTD or the replies to commands.
        const bool counts = IrcClient::isServerTarget(message.target())
            ? message.type() == MessageType::notice || message.type() == MessageType::error
            : !isEventLine(message.type());
        if (!message.isOwnMessage() && !message.isReplay() && counts &&
            !_viewing(serverId, message.target()) && !_readElsewhere(serverId, message))
            ++_unreadCounts[key];
    }
    IrcClient *client = _clients.value(serverId);
    const QString nick = client ? client->currentNick() : QString();
    try {
        // Most messages notify nobody: decide before starting a coroutine for it.
        if (_notificationKind(serverId, message, nick) != NotificationKind::none) {
            const QString serverName = _servers.value(serverId).name();
            QCoro::Task<> notifying = _handleNotification(serverId, serverName, message, nick);
            co_await notifying;
        }
    } catch (const std::exception &e) {
        // The line is held all the same: its screen must still hear of it.
        DebugLog::write(u"Failed to show a notification: " + exceptionText(e));
    }
    if (self)
        _notify();
}

// Stores a line once it has been sent and puts it in the place of its pending copy, found by the
// id they share, so that the conversation keeps its order. A failed insert is logged and the swap
// still takes place; otherwise the line would go on looking as if it were pending.
QCoro::Task<> IrcProvider::_onMessageSent(QString serverId, ChatMessage message)
{
    QPointer<IrcProvider> self(this);
    if (_db) {
        // In turn with the pending copy's _onMessage, which waits on the store as well.
        try {
            QCoro::Task<> storing = _db->insertMessage(message);
            co_await storing;
        } catch (const std::exception &e) {
            DebugLog::write(u"Failed to store a message: " + exceptionText(e));
        }
        if (!self)
            co_return;
    }
    if (!_isChannelTarget(message.target())) {
        const auto held = _queryMessages.find(_queryKey(serverId, message.target()));
        if (held != _queryMessages.end()) {
            // Searches from the end, where a line that was just sent is most likely to be.
            for (qsizetype i = held->size() - 1; i >= 0; --i) {
                if (held->at(i).id() == message.id()) {
                    (*held)[i] = message;
                    break;
                }
            }
        }
    }
    _notify();
}

// Takes pending lines that were not sent out of the query lists again. The database needs no
// change, because _onMessage does not store a line while it is pending.
QCoro::Task<> IrcProvider::_onMessagesDropped(QString serverId, QList<ChatMessage> messages)
{
    QPointer<IrcProvider> self(this);
    if (_db) {
        // In turn with the pending copies' _onMessage, which waits on the store as well.
        try {
            QCoro::Task<> turn = _db->database();
            co_await turn;
        } catch (const std::exception &e) {
            DebugLog::write(u"The message store failed: " + exceptionText(e));
        }
        if (!self)
            co_return;
    }
    for (const ChatMessage &message : std::as_const(messages)) {
        // Channel lines are held by the client's channels and not in _queryMessages.
        if (_isChannelTarget(message.target()))
            continue;
        const auto held = _queryMessages.find(_queryKey(serverId, message.target()));
        if (held != _queryMessages.end())
            held->removeIf([&message](const ChatMessage &m) { return m.id() == message.id(); });
    }
    _notify();
}

// Decides without side effects, so it can be asked twice: _onMessage uses it to avoid starting a
// coroutine for nothing, and _handleNotification to choose which notification to show.
NotificationKind IrcProvider::_notificationKind(const QString &serverId, const ChatMessage &message,
                                                const QString &currentNick) const
{
    // What the server says is never a desktop notification.
    if (IrcClient::isServerTarget(message.target()))
        return NotificationKind::none;
    NotificationContext context;
    // Read on another of the user's clients before it came here (a replay, or a bouncer).
    if (_readElsewhere(serverId, message))
        return NotificationKind::none;
    context.viewing = _viewing(serverId, message.target());
    context.enabled = _settings && _settings->notificationsEnabled() && _notificationService;
    if (_settings) {
        context.notifyOnPrivateMessage = _settings->notifyOnPrivateMessage();
        context.notifyOnMention = _settings->notifyOnMention();
        context.highlightWords = _settings->highlightWords();
    }
    context.currentNick = currentNick;
    return notificationKindOf(message, context);
}

QCoro::Task<> IrcProvider::_handleNotification(QString serverId, QString serverName,
                                               ChatMessage message, QString currentNick)
{
    const NotificationKind kind = _notificationKind(serverId, message, currentNick);
    if (kind == NotificationKind::none)
        co_return;
    // Settings and service are used without a test from here on. This relies on _notificationKind,
    // which reports notifications as enabled just when both are there.
    const AppSettings settings = *_settings;
    if (kind == NotificationKind::privateMessage) {
        QCoro::Task<> showing = _notificationService->showPrivateMessageNotification(
            message.sender(), message.content(), serverName, settings.soundEnabled(),
            settings.vibrateEnabled());
        co_await showing;
    } else {
        QCoro::Task<> showing = _notificationService->showMentionNotification(
            message.target(), message.sender(), message.content(), serverName,
            settings.soundEnabled(), settings.vibrateEnabled());
        co_await showing;
    }
}

// Makes one key for all spellings of a name: "s1" and "Bob" give "s1:bob". An empty target gives
// "s1:", the prefix by which _onState finds the entries of a server. The sets of running channel
// loads and history requests use the same keys.
QString IrcProvider::_queryKey(const QString &serverId, const QString &target)
{
    return serverId + u':' + target.toLower();
}

int IrcProvider::unreadCount(const QString &serverId, const QString &target) const
{
    // A target without an entry gives 0, which includes channels, as their count is kept by the
    // channel itself.
    return _unreadCounts.value(_queryKey(serverId, target));
}

QList<Conversation> IrcProvider::allConversations() const
{
    QList<Conversation> list;
    for (const QString &serverId : _clients.keys()) {
        if (!_servers.contains(serverId))
            continue;
        IrcClient *client = _clients.value(serverId);
        const auto channels = client->channels();
        for (const QString &key : channels.keys()) {
            const ChannelPtr channel = channels.value(key);
            list.append(Conversation(serverId + u':' + channel->name(), serverId, channel->name(),
                                     true, channel->messages(), channel->unreadCount(),
                                     channel->hasMention(), channel->lastActivity()));
        }
        const auto queries = client->queries();
        for (const QString &key : queries.keys()) {
            // Built without _queryKey, so the lookups below find their entries as long as the
            // client's own query keys are in lower case.
            const QString queryKey = serverId + u':' + key;
            list.append(Conversation(queryKey, serverId, queries.value(key).nick(), false,
                                     _queryMessages.value(queryKey), _unreadCounts.value(queryKey),
                                     false, queryLastActivity(serverId, key)));
        }
    }
    // Newest activity first, and conversations without any at the end: 12:00, none, 12:05 becomes
    // 12:05, 12:00, none. Two without a time compare as equal, which a valid ordering requires,
    // and the stable sort leaves them in their order.
    std::stable_sort(list.begin(), list.end(), [](const Conversation &a, const Conversation &b) {
        if (!a.lastActivity() || !b.lastActivity())
            return a.lastActivity().has_value() && !b.lastActivity().has_value();
        return *a.lastActivity() > *b.lastActivity();
    });
    return list;
}

QCoro::Task<> IrcProvider::setActiveConversation(QString serverId, QString target)
{
    QPointer<IrcProvider> self(this);
    // Set before the first wait, so that lines which arrive while the history is loading already
    // count as being on screen.
    _activeServerId = serverId;
    _activeChannel = target;
    // Only one conversation is on screen: other servers count all their lines again.
    for (const QString &key : _clients.keys())
        _clients.value(key)->setActiveChannel(key == serverId ? target : QString());
    if (_isChannelTarget(target)) {
        try {
            QCoro::Task<> loading = _loadChannelMessages(serverId, target);
            co_await loading;
        } catch (const std::exception &e) {
            DebugLog::write(u"Failed to load messages of " + target + u": " + exceptionText(e));
        }
        if (!self)
            co_return;
        if (IrcClient *client = _clients.value(serverId)) {
            if (ChannelPtr channel = client->channels().value(target.toLower())) {
                channel->markAsRead();
                if (!channel->messages().isEmpty())
                    client->markRead(target, channel->messages().constLast().timestamp());
            }
        }
    } else {
        const QString key = _queryKey(serverId, target);
        // Reads the database just when the query holds no lines. If that fails, the conversation
        // still opens, with nothing in it, and the steps below are carried out.
        if (_queryMessages.value(key).isEmpty() && _db) {
            try {
                QCoro::Task<QList<ChatMessage>> recent = _db->getRecentMessages(serverId, target);
                QList<ChatMessage> messages = co_await recent;
                if (!self)
                    co_return;
                // Tested again after the wait: a line may have arrived meanwhile, and the insert
                // would replace it with the list read before.
                if (_queryMessages.value(key).isEmpty()) {
                    _queryMessages.insert(key, messages);
                    _noteQueryActivity(key, messages);
                }
            } catch (const std::exception &e) {
                DebugLog::write(u"Failed to load messages of " + target + u": " + exceptionText(e));
            }
            if (!self)
                co_return;
        }
        _unreadCounts.insert(key, 0);
        IrcClient *fetcher = _clients.value(serverId);
        if (fetcher && fetcher->canFetchHistory() && !IrcClient::isServerTarget(target) &&
            isConnected(serverId) && !_caughtUpQueries.contains(key)) {
            // Marked before the request, so that opening the query again does not send another.
            // _onState removes the mark on the next connect, when lines may have been missed
            // again.
            _caughtUpQueries.insert(key);
            _catchUp(serverId, target, std::nullopt);
        }
        const QList<ChatMessage> held = _queryMessages.value(key);
        if (IrcClient *client = _clients.value(serverId); client && !held.isEmpty())
            client->markRead(target, held.constLast().timestamp());
    }
    _notify();
}

// Acts just on the conversation that is still the active one. If another was opened first, a late
// call for the old one must not reset the new one.
void IrcProvider::clearActiveConversation(const QString &serverId, const QString &target)
{
    if (_activeServerId != serverId || !_activeChannel ||
        _activeChannel->toLower() != target.toLower())
        return;
    _activeServerId.reset();
    _activeChannel.reset();
    if (IrcClient *client = _clients.value(serverId))
        client->setActiveChannel(QString());
}

std::optional<QDateTime> IrcProvider::queryLastActivity(const QString &serverId,
                                                        const QString &target) const
{
    const auto found = _queryLastActivity.constFind(_queryKey(serverId, target));
    return found == _queryLastActivity.cend() ? std::nullopt : std::optional(*found);
}

// Moves the time forward and not back: with 12:05 held, a replayed line of 11:50 changes nothing.
// A new entry starts with an invalid time and takes that of the first line.
void IrcProvider::_noteQueryActivity(const QString &key, const QList<ChatMessage> &messages)
{
    QDateTime &last = _queryLastActivity[key];
    for (const ChatMessage &message : messages) {
        if (!last.isValid() || last < message.timestamp())
            last = message.timestamp();
    }
}

// Without a client the result is empty, even for a query whose lines are in memory. Channel lines
// come from the client and query lines from _queryMessages.
QList<ChatMessage> IrcProvider::getMessages(const QString &serverId, const QString &target) const
{
    IrcClient *client = _clients.value(serverId);
    if (!client)
        return {};
    if (_isChannelTarget(target)) {
        const ChannelPtr channel = client->channels().value(target.toLower());
        return channel ? channel->messages() : QList<ChatMessage>();
    }
    return _queryMessages.value(_queryKey(serverId, target));
}

QList<IrcUser> IrcProvider::getChannelUsers(const QString &serverId, const QString &channel) const
{
    IrcClient *client = _clients.value(serverId);
    if (!client)
        return {};
    const ChannelPtr found = client->channels().value(channel.toLower());
    return found ? found->users() : QList<IrcUser>();
}

// The setting holds back the start of typing but not its end. If it is switched off while the user
// is typing, the others still hear that the typing stopped.
void IrcProvider::setTyping(const QString &serverId, const QString &target, bool typing)
{
    IrcClient *client = _clients.value(serverId);
    if (!client || (typing && _settings && !_settings->sendTypingNotifications()))
        return;
    client->setTyping(target, typing);
}

// Passes the request on and leaves _reactions as it is; that changes when the client reports a
// reaction through reactionChanged.
void IrcProvider::react(const QString &serverId, const QString &target, const QString &parentMsgid,
                        const QString &emoji, bool added)
{
    IrcClient *client = _clients.value(serverId);
    if (!client)
        return;
    if (added)
        client->react(target, parentMsgid, emoji);
    else
        client->unreact(target, parentMsgid, emoji);
}

bool IrcProvider::canSendTyping(const QString &serverId) const
{
    const IrcClient *client = _clients.value(serverId);
    return client && client->canSendTyping();
}

void IrcProvider::sendMessage(const QString &serverId, const QString &target, const QString &text,
                              const QString &replyTo)
{
    IrcClient *client = _clients.value(serverId);
    if (!client)
        return;
    // Tested first, so that commands work in the server's own conversation as well. The line made
    // for plain text there has an id of time and running number, so that two made in the same
    // millisecond still differ.
    if (text.startsWith(u'/'))
        _handleCommand(serverId, target, text);
    else if (IrcClient::isServerTarget(target))
        // Text here has nobody to go to: say so where it was typed, send nothing.
        _onMessage(serverId,
                   ChatMessage(u"local_" + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                   u'_' + QString::number(++_localLines),
                               serverId, target, QStringLiteral("*"),
                               QStringLiteral("Only commands go to the server from here, "
                                              "such as /join #channel or /motd"),
                               QDateTime::currentDateTime(), MessageType::error));
    else
        client->sendMessage(target, text, replyTo);
}

// Predicts how many lines sendMessage would send for this text, so its cases have to follow those
// of _handleCommand. Text that starts with a slash but does not parse gives 0, since no command
// would run for it.
int IrcProvider::outgoingLineCount(const QString &serverId, const QString &target,
                                   const QString &text) const
{
    IrcClient *client = _clients.value(serverId);
    if (!client)
        return 0;
    if (!text.startsWith(u'/'))
        return int(client->outgoingLines(target, text).size());
    const std::optional<SlashCommand> command = SlashCommand::parse(text);
    if (!command)
        return 0;
    // Message and action are counted by the client, because their text may need several lines.
    // Clearing happens locally and sends nothing; the other commands are counted as one line
    // without a closer look.
    switch (command->kind) {
    case SlashCommand::Kind::message:
        return int(client->outgoingLines(command->arg(0), command->restFrom(1).value_or(QString()))
                       .size());
    case SlashCommand::Kind::action:
        return int(
            client->outgoingLines(target, command->restFrom(0).value_or(QString()), true).size());
    case SlashCommand::Kind::clear:
        return 0;
    default:
        return 1;
    }
}

// The target is the conversation in which the command was typed, and topic, kick and the mode
// commands act on it. Both the client and the connection must be there, as some commands go
// through the one and some straight to the other.
void IrcProvider::_handleCommand(const QString &serverId, const QString &target,
                                 const QString &text)
{
    IrcClient *client = _clients.value(serverId);
    IrcConnection *connection = _connections.value(serverId);
    if (!client || !connection)
        return;
    const std::optional<SlashCommand> command = SlashCommand::parse(text);
    if (!command)
        return;
    const QString first = command->arg(0);
    using Kind = SlashCommand::Kind;
    switch (command->kind) {
    case Kind::join:
        client->joinChannel(first, command->optionalArg(1));
        break;
    case Kind::part:
        // Without an argument the current conversation is left. "/part #a bye" leaves "#a" and
        // gives "bye" as the reason. A query can be the target too, as leaveChannel handles both.
        leaveChannel(serverId, command->args.isEmpty() ? target : first, command->restFrom(1));
        break;
    case Kind::message:
        client->sendMessage(first, command->restFrom(1).value_or(QString()));
        break;
    case Kind::action:
        client->sendAction(target, command->restFrom(0).value_or(QString()));
        break;
    case Kind::nick:
        connection->send(IrcCommands::nick(first));
        break;
    case Kind::topic:
        client->setTopic(target, command->restFrom(0).value_or(QString()));
        break;
    case Kind::kick:
        client->kickUser(target, first, command->restFrom(1));
        break;
    case Kind::op:
        client->opUser(target, first);
        break;
    case Kind::deop:
        client->deopUser(target, first);
        break;
    case Kind::voice:
        client->voiceUser(target, first);
        break;
    case Kind::devoice:
        client->devoiceUser(target, first);
        break;
    case Kind::ban:
        client->banUser(target, first);
        break;
    case Kind::unban:
        client->unbanUser(target, first);
        break;
    case Kind::whois:
        client->whois(first);
        break;
    case Kind::away:
        client->setAway(command->restFrom(0));
        break;
    case Kind::identify:
        client->identify(first, command->optionalArg(1));
        break;
    case Kind::clear:
        clearConversationMessages(serverId, target);
        break;
    case Kind::raw:
        connection->send(command->rawLine);
        break;
    }
}

QCoro::Task<> IrcProvider::leaveChannel(QString serverId, QString channel,
                                        std::optional<QString> reason)
{
    IrcClient *client = _clients.value(serverId);
    if (!client)
        co_return;
    // A query is closed and its unread count forgotten. Its lines stay in _queryMessages and in
    // the database, so they are there when the conversation is opened again.
    if (!_isChannelTarget(channel)) {
        client->closeQuery(channel);
        _unreadCounts.remove(_queryKey(serverId, channel));
        _notify();
        co_return;
    }
    client->partChannel(channel, reason);
    QStringList joined = _joinedChannels.value(serverId);
    // Takes the channel out of those joined again on the next connect. One that is listed for
    // auto-join in the server's config is still joined, as _onState reads that list separately.
    if (joined.removeOne(channel))
        _joinedChannels.insert(serverId, joined);
    QPointer<IrcProvider> self(this);
    QCoro::Task<> saving = _saveJoinedChannels();
    co_await saving;
    if (self)
        _notify();
}

// The database is cleared before the lines in memory. If it throws, the coroutine ends there and
// the conversation keeps its lines, instead of looking empty until the next start brings them
// back.
QCoro::Task<> IrcProvider::clearConversationMessages(QString serverId, QString target)
{
    QPointer<IrcProvider> self(this);
    if (_db) {
        QCoro::Task<> clearing = _db->clearMessages(serverId, target);
        co_await clearing;
        if (!self)
            co_return;
    }
    _reactions.clearConversation(serverId, target);
    if (_isChannelTarget(target)) {
        if (IrcClient *client = _clients.value(serverId)) {
            if (ChannelPtr channel = client->channels().value(target.toLower()))
                channel->clearMessages();
        }
    } else {
        // The activity time goes with the lines, which moves the conversation to the end of
        // allConversations until something new is said.
        const QString key = _queryKey(serverId, target);
        _queryMessages.remove(key);
        _queryLastActivity.remove(key);
        _unreadCounts.remove(key);
    }
    _notify();
}

QCoro::Task<> IrcProvider::clearAllMessages()
{
    QPointer<IrcProvider> self(this);
    if (_db) {
        QCoro::Task<> clearing = _db->clearAllMessages();
        co_await clearing;
        if (!self)
            co_return;
    }
    // Channels stay joined and lose just their lines. The query maps are emptied whole, which also
    // covers servers that have no client at the moment.
    for (IrcClient *client : _clients.values()) {
        for (const ChannelPtr &channel : client->channels().values())
            channel->clearMessages();
    }
    _queryMessages.clear();
    _queryLastActivity.clear();
    _unreadCounts.clear();
    _notify();
}
