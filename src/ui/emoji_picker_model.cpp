/*
 * Serves one emoji category at a time as list rows: the recent tab from a snapshot of the recents,
 * other tabs straight from the compiled-in catalog. Uses go into `_recents` at once and are saved
 * as a JSON array, while the snapshot changes only in `_select`, so rows stay put under the
 * pointer. Reading the store is asynchronous; uses recorded before it ends are merged on top of
 * the stored list and written afterwards.
 */
#include "ui/emoji_picker_model.h"

#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "ui/emoji_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>

EmojiPickerModel::EmojiPickerModel(PreferencesStore *prefs, QObject *parent)
    : QAbstractListModel(parent)
    , _prefs(prefs)
{
    // Without a store there is nothing to wait for, so the model counts as loaded at once and
    // `_save` returns early.
    if (_prefs)
        _load();
    else
        _loaded = true;
}

int EmojiPickerModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The recent tab needs no parsing: opening the panel costs nothing until it is drawn.
    if (_category == EmojiCatalog::Recent)
        return int(_shownRecents.size());
    return int(EmojiCatalog::instance().emoji(_category).size());
}

QVariant EmojiPickerModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EmojiCatalog &catalog = EmojiCatalog::instance();
    QString text;
    QString name;
    const QStringList *variants = nullptr;
    const QStringList *variantNames = nullptr;
    if (_category == EmojiCatalog::Recent) {
        text = _shownRecents.at(index.row());
        // A recent emoji from a newer list than ours still shows, without a name.
        const EmojiCatalog::Found found = catalog.find(text);
        // Only a base emoji gets skin tones here. A recent that is itself a variant takes the name
        // at its variant index and leaves both lists empty.
        if (found.entry && found.variant < 0) {
            name = found.entry->name;
            variants = &found.entry->variants;
            variantNames = &found.entry->variantNames;
        } else if (found.entry) {
            name = found.entry->variantNames.at(found.variant);
        }
    } else {
        const EmojiEntry &entry = catalog.emoji(_category).at(index.row());
        text = entry.text;
        name = entry.name;
        variants = &entry.variants;
        variantNames = &entry.variantNames;
    }
    switch (role) {
    case Qt::DisplayRole:
    case EmojiRole:
        return text;
    case NameRole:
        return name;
    case VariantsRole:
        return variants ? *variants : QStringList();
    case VariantNamesRole:
        return variantNames ? *variantNames : QStringList();
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiPickerModel::roleNames() const
{
    return {
        {EmojiRole, "emoji"},
        {NameRole, "name"},
        {VariantsRole, "variants"},
        {VariantNamesRole, "variantNames"},
    };
}

void EmojiPickerModel::setCategory(int category)
{
    if (category < 0 || category >= EmojiCatalog::categoryCount)
        return;
    // Choosing the shown category again does nothing, except on the recent tab when uses have made
    // its snapshot stale; `showRecents` relies on this to bring in the latest order.
    if (category == _category && (category != EmojiCatalog::Recent || _shownRecents == _recents))
        return;
    _select(category);
}

QVariantList EmojiPickerModel::categories()
{
    static const QVariantList list = [] {
        QVariantList result;
        for (const EmojiCatalog::CategoryInfo &info : EmojiCatalog::categoryInfo())
            result.append(QVariantMap{{QStringLiteral("name"), info.name},
                                      {QStringLiteral("icon"), info.icon}});
        return result;
    }();
    return list;
}

void EmojiPickerModel::showRecents()
{
    setCategory(EmojiCatalog::Recent);
}

void EmojiPickerModel::recordUse(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    const QStringList recents = withUse(_recents, emoji);
    if (recents == _recents)
        return;
    // `_shownRecents` is left alone, so the recent tab keeps its rows until the next `_select`.
    _recents = recents;
    Q_EMIT recentsChanged();
    // Saving before the load has finished would overwrite stored recents not yet read, so the
    // write is left to `_load`.
    if (_loaded)
        _save();
    else
        _usedBeforeLoad = true;
}

QStringList EmojiPickerModel::withUse(QStringList recents, const QString &emoji)
{
    // Removing before prepending keeps each emoji once: using c in [a, b, c] gives [c, a, b]. A
    // new emoji on a full list of 28 makes 29, and the resize drops the last.
    recents.removeAll(emoji);
    recents.prepend(emoji);
    if (recents.size() > maxRecents)
        recents.resize(maxRecents);
    return recents;
}

QCoro::Task<> EmojiPickerModel::_load()
{
    QPointer<EmojiPickerModel> self(this);
    PreferencesStore *store = _prefs;
    co_await store->load();
    // The model or the store may be destroyed while the coroutine is suspended, so `self` is
    // tested before any member is touched.
    if (!self || !_prefs)
        co_return;
    // Early uses are replayed oldest first, so the newest ends up in front: stored [a, b] with
    // early uses [c, a] becomes [a, b], then [c, a, b].
    QStringList recents = _readRecents(_prefs->getString(recentsKey()));
    // Uses made while the store was being read are newer than any stored one.
    for (auto it = _recents.crbegin(); it != _recents.crend(); ++it)
        recents = withUse(recents, *it);
    _loaded = true;
    if (recents != _recents) {
        _recents = recents;
        Q_EMIT recentsChanged();
        if (_category == EmojiCatalog::Recent)
            _select(EmojiCatalog::Recent);
    }
    // Writes the merged list that `recordUse` held back.
    if (_usedBeforeLoad)
        _save();
}

QStringList EmojiPickerModel::_readRecents(const std::optional<QString> &stored)
{
    if (!stored)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        DebugLog::write(QStringLiteral("Recent emoji ignored: the stored value is not a JSON "
                                       "array of texts"));
        return {};
    }
    QStringList recents;
    qsizetype skipped = 0;
    // Keeps the first 28 distinct texts in stored order. `toString` gives an empty string for a
    // value that is no string, so those are counted as skipped together with empty texts;
    // duplicates and surplus entries are dropped uncounted.
    for (const QJsonValue &value : document.array()) {
        const QString emoji = value.toString();
        if (emoji.isEmpty())
            ++skipped;
        else if (!recents.contains(emoji) && recents.size() < maxRecents)
            recents.append(emoji);
    }
    if (skipped)
        DebugLog::write(QStringLiteral("Recent emoji: ") + QString::number(skipped) +
                        QStringLiteral(" stored values that are no text were ignored"));
    return recents;
}

void EmojiPickerModel::_save()
{
    if (!_prefs)
        return;
    const QByteArray json =
        QJsonDocument(QJsonArray::fromStringList(_recents)).toJson(QJsonDocument::Compact);
    // The store logs a failed write; the list in memory stays as it is.
    _prefs->setString(recentsKey(), QString::fromUtf8(json));
}

void EmojiPickerModel::_select(int category)
{
    // Read before the reset, because `isEmpty` depends on the category and snapshot replaced
    // below. The signals follow `endResetModel`, so their handlers see the new rows.
    const bool wasEmpty = isEmpty();
    const bool changed = category != _category;
    beginResetModel();
    _category = category;
    _shownRecents = category == EmojiCatalog::Recent ? _recents : QStringList();
    endResetModel();
    if (changed)
        Q_EMIT categoryChanged();
    if (isEmpty() != wasEmpty)
        Q_EMIT isEmptyChanged();
}
