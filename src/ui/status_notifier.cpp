/*
 * Puts a tray icon and its menu on the session bus and announces them to the desktop's registry.
 * componentComplete() watches the registry's name and calls _register(), which exports two
 * objects, takes a bus name and announces it; a restarted registry, a new host and the retry timer
 * lead back there. Calls from the tray reach the two objects, which pass them on as signals or
 * through menuEvent(). A non-empty _serviceName marks a finished export, for _register() as well
 * as the destructor.
 */
#include "ui/status_notifier.h"

#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
const QString iconName = QStringLiteral("io.github.parlo_irc.Parlo");

using ToolTip = std::tuple<QString, QString, QString>;

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayout &layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // A D-Bus signature cannot contain itself, so nested entries travel as variants, each holding
    // a whole layout structure.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QVariant &child : layout.children)
        argument << QDBusVariant(child);
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayout &layout)
{
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    argument.beginArray();
    // Cleared first, so a layout that is read into twice does not keep its earlier children.
    layout.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // A structure read off the bus is still a QDBusArgument inside this variant; it takes a
        // qdbus_cast to become a DBusMenuLayout.
        layout.children.append(child.variant());
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

// org.kde.StatusNotifierItem on /StatusNotifierItem.
class StatusNotifierItemObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ icon)
    Q_PROPERTY(QString AttentionIconName READ icon)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit StatusNotifierItemObject(StatusNotifier *owner)
        : QObject(owner)
        , _owner(owner)
    {
    }
    QString category() const { return QStringLiteral("Communications"); }
    QString id() const { return QStringLiteral("parlo"); }
    QString title() const { return QStringLiteral("Parlo"); }
    QString status() const
    {
        // Computed at each read from the owner's flag, so there is no second copy to keep in step.
        return _owner->attention() ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
    }
    QString icon() const { return iconName; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public Q_SLOTS:
    void Activate(int, int) { Q_EMIT _owner->activated(); }
    // A secondary click does the same as a primary one; the click position is ignored in both.
    void SecondaryActivate(int, int) { Q_EMIT _owner->activated(); }
    void ContextMenu(int, int) { }
    void Scroll(int, const QString &) { }

Q_SIGNALS:
    void NewStatus(const QString &status);
    void NewIcon();
    void NewTitle();

private:
    StatusNotifier *_owner;
};

// com.canonical.dbusmenu on /MenuBar: "Show" and "Quit".
class StatusNotifierMenuObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit StatusNotifierMenuObject(StatusNotifier *owner)
        : QObject(owner)
        , _owner(owner)
    {
    }
    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus sends the return value first and the non-const reference after it, so the reply is
    // the revision followed by the layout. The depth and the property filter are ignored, and the
    // full entries are sent.
    uint GetLayout(int parentId, int, const QStringList &, DBusMenuLayout &layout)
    {
        layout = StatusNotifier::menuLayout();
        // Id 0 is the root. Id 2 narrows the reply to the "Quit" entry, while an id that matches
        // no entry, such as 7, leaves the whole menu in place.
        if (parentId != 0) {
            for (const QVariant &child : std::as_const(layout.children)) {
                if (child.value<DBusMenuLayout>().id == parentId) {
                    layout = child.value<DBusMenuLayout>();
                    break;
                }
            }
        }
        // The revision is constant because the menu's content is fixed.
        return 1;
    }
    QList<DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids, const QStringList &)
    {
        QList<DBusMenuItemProperties> items;
        for (const QVariant &child : StatusNotifier::menuLayout().children) {
            const DBusMenuLayout entry = child.value<DBusMenuLayout>();
            // An empty id list selects both entries. The root is not among the children, so asking
            // for id 0 alone gives an empty list.
            if (ids.isEmpty() || ids.contains(entry.id))
                items.append({entry.id, entry.properties});
        }
        return items;
    }
    QDBusVariant GetProperty(int id, const QString &name)
    {
        for (const QVariant &child : StatusNotifier::menuLayout().children) {
            const DBusMenuLayout entry = child.value<DBusMenuLayout>();
            if (entry.id == id)
                return QDBusVariant(entry.properties.value(name));
        }
        return QDBusVariant(QVariant());
    }
    void Event(int id, const QString &eventId, const QDBusVariant &, uint)
    {
        _owner->menuEvent(id, eventId);
    }
    // False tells the tray that the layout it has already read is still current.
    bool AboutToShow(int) { return false; }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);

private:
    StatusNotifier *_owner;
};

StatusNotifier::StatusNotifier(QObject *parent)
    : QObject(parent)
{
    // QtDBus can only marshal types it knows, so these are registered before _register() exports
    // the menu object whose slots use them. The list needs its own registration besides its
    // element type.
    qDBusRegisterMetaType<DBusMenuLayout>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
}

StatusNotifier::~StatusNotifier()
{
    // The name is set only after both objects and the service were registered; a failed attempt
    // has already withdrawn its objects, which leaves nothing to undo here.
    if (!_serviceName.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(itemPath);
        bus.unregisterObject(menuPath);
        bus.unregisterService(_serviceName);
    }
}

DBusMenuLayout StatusNotifier::menuLayout()
{
    DBusMenuLayout root;
    // Marks the root, which keeps the default id 0, as a container whose children are to be shown.
    root.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    for (const auto &[id, label] :
         {std::pair{showId, QStringLiteral("Show")}, std::pair{quitId, QStringLiteral("Quit")}}) {
        DBusMenuLayout entry;
        entry.id = id;
        entry.properties.insert(QStringLiteral("label"), label);
        entry.properties.insert(QStringLiteral("enabled"), true);
        entry.properties.insert(QStringLiteral("visible"), true);
        root.children.append(QVariant::fromValue(entry));
    }
    return root;
}

void StatusNotifier::menuEvent(int id, const QString &eventId)
{
    // The tray also reports events such as hovering or opening; only a click may trigger an entry.
    if (eventId != u"clicked")
        return;
    if (id == showId)
        Q_EMIT activated();
    else if (id == quitId)
        Q_EMIT quitRequested();
}

void StatusNotifier::componentComplete()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // A panel that starts (or restarts) after us finds the item again.
    _watcher = new QDBusServiceWatcher(watcherService, bus,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                // An empty new owner means the registry has left the bus. A pending retry would
                // have nobody to talk to, so it is stopped.
                if (owner.isEmpty()) {
                    _retry->stop();
                    _setAvailable(false);
                } else {
                    // Allows 12 further attempts, 250 ms apart: about 3 seconds, besides the time
                    // the calls take, for a new registry to begin answering. The count starts at
                    // 0, so a failure of the very first registration at startup is not retried.
                    _retriesLeft = 12;
                    _register();
                }
            });
    // The tray's panel may come after the registry.
    bus.connect(watcherService, watcherPath, watcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(_hostRegistered()));
    _retry = new QTimer(this);
    _retry->setSingleShot(true);
    _retry->setInterval(250);
    connect(_retry, &QTimer::timeout, this, &StatusNotifier::_register);
    _register();
}

void StatusNotifier::_hostRegistered()
{
    // Once the item is exported, this only repeats the announcement and reads the host property
    // again, which is how available can turn true when the panel arrives late.
    _register();
}

void StatusNotifier::_register()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.interface()->isServiceRegistered(watcherService)) {
        _setAvailable(false);
        return;
    }
    // The export happens once; later runs skip it and announce the same name to whichever registry
    // is there now.
    if (_serviceName.isEmpty()) {
        // The process id keeps names of parallel processes apart: process 4242 gets
        // "org.kde.StatusNotifierItem-4242-1".
        const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-1")
                                 .arg(QCoreApplication::applicationPid());
        _item = new StatusNotifierItemObject(this);
        _menu = new StatusNotifierMenuObject(this);
        const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
            QDBusConnection::ExportAllProperties;
        // The name comes last, so the objects can already be reached once it is visible. The chain
        // stops at the first failure, and the cleanup below covers both paths however far it got.
        if (!bus.registerObject(itemPath, _item, exported) ||
            !bus.registerObject(menuPath, _menu, exported) || !bus.registerService(name)) {
            DebugLog::write(u"The tray icon could not be put on the session bus: " +
                            bus.lastError().message());
            bus.unregisterObject(itemPath);
            bus.unregisterObject(menuPath);
            _setAvailable(false);
            return;
        }
        _serviceName = name;
    }
    QDBusInterface watcher(watcherService, watcherPath, watcherService, bus);
    const QDBusReply<void> registered =
        watcher.call(QStringLiteral("RegisterStatusNotifierItem"), _serviceName);
    if (!registered.isValid()) {
        _setAvailable(false);
        // Each failure uses up one attempt and starts the single-shot timer again; the error is
        // logged only when none are left.
        if (_retriesLeft > 0) {
            --_retriesLeft;
            _retry->start();
        } else {
            DebugLog::write(u"The tray did not take the icon: " + registered.error().message());
        }
        return;
    }
    // Success drops the remaining attempts, so a later failure is logged at once unless the
    // registry has changed owner in between.
    _retriesLeft = 0;
    // A watcher without a host shows nothing: closing the window would lose it.
    const QVariant host = watcher.property("IsStatusNotifierHostRegistered");
    // A registry that does not offer the property yields an invalid value, which counts as having
    // a host. Only a value that reads as false makes the tray unavailable.
    _setAvailable(!host.isValid() || host.toBool());
}

void StatusNotifier::_setAvailable(bool available)
{
    if (available == _available)
        return;
    _available = available;
    Q_EMIT availableChanged();
}

void StatusNotifier::setAttention(bool attention)
{
    if (attention == _attention)
        return;
    // Stored before the signals go out, because status() reads it for the NewStatus argument.
    _attention = attention;
    Q_EMIT attentionChanged();
    // Before the first export _item is null and the cast gives null, so only the local signal is
    // sent; the tray reads the current status later.
    if (auto *item = qobject_cast<StatusNotifierItemObject *>(_item))
        Q_EMIT item->NewStatus(item->status());
}

#include "status_notifier.moc"
