/*
 * Carries the client's side of a SASL login. chooseMechanism() picks from the advertised
 * capabilities, begin() resets the exchange for that choice, and respond() then takes one
 * challenge per call, with _step telling it where the exchange stands. PLAIN and EXTERNAL have one
 * answer to give, SCRAM three. A step with an error text means abort; an empty response without
 * one is a valid answer.
 */
#include "irc/sasl_handler.h"

#include <QByteArray>
#include <QStringList>

SaslHandler::SaslHandler(QString saslUsername, QString saslPassword)
    : _saslUsername(std::move(saslUsername))
    , _saslPassword(std::move(saslPassword))
{
}

SaslHandler SaslHandler::forCertificate()
{
    SaslHandler handler({}, {});
    handler._certificate = true;
    return handler;
}

QByteArray SaslHandler::_plainMessage() const
{
    // The NULs are separators: "bob" with "pw" gives 7 bytes, NUL b o b NUL p w.
    QByteArray plain;
    plain.append('\0');
    plain.append(_saslUsername.toUtf8());
    plain.append('\0');
    plain.append(_saslPassword.toUtf8());
    return plain;
}

QString SaslHandler::getPlainResponse() const
{
    return QString::fromLatin1(_plainMessage().toBase64());
}

std::optional<SaslHandler::Mechanism>
SaslHandler::chooseMechanism(const QSet<QString> &availableCaps, QString *error, bool certificate)
{
    QStringList offered;
    bool listed = false;
    for (const QString &cap : availableCaps) {
        if (cap.startsWith(u"sasl=")) {
            // "sasl=plain,external" becomes PLAIN and EXTERNAL. A bare "sasl" leaves listed false,
            // so a default is tried; "sasl=" with nothing after it counts as a list that offers
            // nothing and is refused.
            offered = cap.sliced(5).toUpper().split(u',', Qt::SkipEmptyParts);
            listed = true;
        }
    }
    if (certificate) {
        // A certificate login never falls back to a password.
        if (!listed || offered.contains(u"EXTERNAL"))
            return Mechanism::external;
        if (error)
            *error = u"the server offers only " + offered.join(QStringLiteral(", ")) +
                u", not EXTERNAL, which logs in with a client certificate";
        return std::nullopt;
    }
    // SCRAM is chosen only when the server names it; without a list the password login falls to
    // PLAIN.
    if (!listed || offered.contains(u"SCRAM-SHA-256") || offered.contains(u"PLAIN")) {
        return listed && offered.contains(u"SCRAM-SHA-256") ? Mechanism::scramSha256
                                                            : Mechanism::plain;
    }
    if (error)
        *error = u"the server offers only " + offered.join(QStringLiteral(", ")) +
            u", none of which logs in with a password";
    return std::nullopt;
}

QString SaslHandler::mechanismName(Mechanism mechanism)
{
    switch (mechanism) {
    case Mechanism::scramSha256:
        return QStringLiteral("SCRAM-SHA-256");
    case Mechanism::external:
        return QStringLiteral("EXTERNAL");
    case Mechanism::plain:
        break;
    }
    return QStringLiteral("PLAIN");
}

void SaslHandler::begin(Mechanism mechanism, const QByteArray &scramNonce)
{
    _mechanism = mechanism;
    _step = 0;
    // Each exchange gets a new ScramSha256, so no nonce or derived key carries over from an
    // earlier attempt. respond() relies on this object being there whenever the mechanism is
    // SCRAM.
    _scram.reset();
    if (mechanism == Mechanism::scramSha256)
        _scram.emplace(_saslUsername, _saslPassword, scramNonce);
}

SaslHandler::Step SaslHandler::respond(const QByteArray &challenge)
{
    // Counts failed steps too, so a refused challenge can't be answered again without a new
    // begin().
    const int step = _step++;
    if (_mechanism == Mechanism::external) {
        // The identity is the certificate's; an empty answer ("+") asks for its account.
        if (step == 0 && challenge.isEmpty())
            return {{}, {}};
        return {{}, QStringLiteral("the server sent an unexpected challenge")};
    }
    if (_mechanism == Mechanism::plain) {
        if (step == 0 && challenge.isEmpty())
            return {_plainMessage(), {}};
        return {{}, QStringLiteral("the server sent an unexpected challenge")};
    }
    QString error;
    switch (step) {
    case 0:
        // The client speaks first in SCRAM, so the opening challenge has to be empty; one with
        // content ends in the error after the switch.
        if (challenge.isEmpty())
            return {_scram->clientFirstMessage(), {}};
        break;
    case 1:
        // Success also stores the keys and transcript that the next step checks the server's
        // signature against.
        if (const std::optional<QByteArray> final = _scram->clientFinalMessage(challenge, &error))
            return {*final, {}};
        return {{}, error};
    case 2:
        // An empty answer acknowledges; the server's verdict follows as 903 or 904.
        if (_scram->verifyServerFinalMessage(challenge, &error))
            return {{}, {}};
        return {{}, error};
    default:
        break;
    }
    return {{}, QStringLiteral("the server sent an unexpected challenge")};
}
