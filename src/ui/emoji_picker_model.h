#pragma once
// The emoji panel's data: categories from the compiled-in emoji list, and the recent emoji.

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferencesStore;

// The emoji of one category at a time. The recent emoji are kept in the preferences store,
// most recent first, and read once the store has loaded.
class EmojiPickerModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application state")
    // An index into categories; 0 is the recent emoji.
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    // [{name, icon}]: the tabs, the recent emoji first; icon is a Material Icons ligature.
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(QStringList recents READ recents NOTIFY recentsChanged)

public:
    enum Role {
        EmojiRole = Qt::UserRole + 1,
        NameRole,
        VariantsRole, // the skin tones, lightest first; empty for an emoji without them
        VariantNamesRole,
    };
    Q_ENUM(Role)

    static constexpr int maxRecents = 28;
    static QString recentsKey() { return QStringLiteral("emoji_recents"); }

    // prefs may be null: the recent emoji are then not kept.
    explicit EmojiPickerModel(PreferencesStore *prefs, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int category() const { return _category; }
    void setCategory(int category);
    static QVariantList categories();
    bool isEmpty() const { return rowCount() == 0; }
    const QStringList &recents() const { return _recents; }
    // True once the stored recent emoji have been read (or found missing or unreadable).
    bool isLoaded() const { return _loaded; }

    // The panel calls this when it opens: it shows the recent emoji, in their latest order.
    Q_INVOKABLE void showRecents();
    Q_INVOKABLE void recordUse(const QString &emoji);

    // The recent emoji after one more use: it comes first, once, and the oldest go past the cap.
    static QStringList withUse(QStringList recents, const QString &emoji);

Q_SIGNALS:
    void categoryChanged();
    void isEmptyChanged();
    void recentsChanged();

private:
    QCoro::Task<> _load();
    static QStringList _readRecents(const std::optional<QString> &stored);
    void _save();
    void _select(int category);

    QPointer<PreferencesStore> _prefs;
    int _category = 0;
    QStringList _recents;
    // The recent emoji as the recent tab shows them; they keep their places while it is shown,
    // so that a second click on the same spot picks the same emoji.
    QStringList _shownRecents;
    bool _loaded = false;
    bool _usedBeforeLoad = false;
};
