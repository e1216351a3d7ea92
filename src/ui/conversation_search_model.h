/*
 * Puts a name filter over a source model and offers the query and the number of matches to QML.
 * Writing the query filters again.
 */
#pragma once
// The search page's rows: the conversations whose name holds the query, in list order.

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

class ConversationSearchModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversations screen")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit ConversationSearchModel(QObject *parent = nullptr);

    const QString &query() const { return _query; }
    void setQuery(const QString &query);
    // Read from the proxy's own rows, so no separate total has to be kept in step.
    int count() const { return rowCount(); }

Q_SIGNALS:
    void queryChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString _query;
};
