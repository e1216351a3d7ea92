/*
 * Filters the conversation rows by name against the current query. The proxy asks
 * filterAcceptsRow() about each source row, and a new query makes it ask again; row changes from
 * either side are passed on as countChanged.
 */
#include "ui/conversation_search_model.h"

#include "ui/conversation_list_model.h"
#include "ui/conversation_rules.h"

ConversationSearchModel::ConversationSearchModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Only the name matters; a new message that changes nothing else need not re-filter.
    setFilterRole(ConversationListModel::NameRole);
    setDynamicSortFilter(true);
    connect(this, &QAbstractItemModel::rowsInserted, this, &ConversationSearchModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ConversationSearchModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ConversationSearchModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &ConversationSearchModel::countChanged);
}

void ConversationSearchModel::setQuery(const QString &query)
{
    if (query == _query)
        return;
    _query = query;
    // Runs before the signals so that their handlers already see the newly filtered rows.
    invalidateFilter();
    Q_EMIT queryChanged();
    Q_EMIT countChanged();
}

bool ConversationSearchModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // An empty query is contained in every name, so it keeps all rows.
    return ConversationRules::matches(index.data(ConversationListModel::NameRole).toString(),
                                      _query);
}
