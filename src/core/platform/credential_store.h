#pragma once
// The secure credential store: one secret text per server id and field name, kept by the
// Secret Service, or only in memory for this run when no Secret Service answers.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class CredentialStore : public QObject
{
    Q_OBJECT
public:
    explicit CredentialStore(QObject *parent = nullptr);
    explicit CredentialStore(const QString &service, QObject *parent = nullptr);

    // Empty when no entry exists.
    QCoro::Task<std::optional<QString>> read(QString serverId, QString field);
    // True once the secret is kept, in the Secret Service or, without one, in memory.
    QCoro::Task<bool> write(QString serverId, QString field, QString secret);
    QCoro::Task<> remove(QString serverId, QString field);

    // True after the Secret Service failed: secrets live in memory until the process ends.
    bool isMemoryOnly() const { return _memoryOnly; }

private:
    static QString _key(const QString &serverId, const QString &field);
    void _fallBackToMemory(const QString &reason);

    QString _service;
    QHash<QString, QString> _memory;
    bool _memoryOnly = false;
};
