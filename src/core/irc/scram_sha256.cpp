/*
 * Computes the client's messages of a SCRAM-SHA-256 exchange and checks the server's closing
 * signature. The calls go in order: clientFirstMessage(), clientFinalMessage() with the server's
 * challenge, then verifyServerFinalMessage(). The middle one derives the salted password and
 * records the transcript, and the last one needs both. The password itself is in none of the
 * messages; the client sends a proof computed from it.
 */
#include "irc/scram_sha256.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace {
constexpr auto algorithm = QCryptographicHash::Sha256;
constexpr qsizetype keyLength = 32;
// The channel binding header of a client that neither supports nor wants it: "n,,".
const QByteArray gs2Header = QByteArrayLiteral("n,,");

QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, algorithm);
}

QByteArray exclusiveOr(const QByteArray &a, const QByteArray &b)
{
    // The result takes the length of a, so b must be at least as long; the caller passes two
    // 32-byte SHA-256 results.
    QByteArray out(a.size(), '\0');
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = char(a.at(i) ^ b.at(i));
    return out;
}

// Compatibility normalisation covers what SASLprep maps for the texts people type.
QByteArray prepared(const QString &text)
{
    // Different encodings of the same text must give the same key: the single character for the
    // "fi" ligature, for one, becomes the two letters f and i.
    return text.normalized(QString::NormalizationForm_KC).toUtf8();
}

// The attributes of a message ("r=...,s=...,i=..."), each value after the first "=".
std::optional<QByteArray> attribute(const QList<QByteArray> &attributes, char name)
{
    // The first match wins. Only the two leading bytes are cut, so "=" padding in a Base64 value
    // survives, and "r=" yields an empty value rather than a missing one.
    for (const QByteArray &a : attributes) {
        if (a.size() >= 2 && a.at(0) == name && a.at(1) == '=')
            return a.sliced(2);
    }
    return std::nullopt;
}

// Returns false so that bool functions can return it directly; those that return an optional
// ignore it and return nullopt.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

std::optional<QByteArray> decodeBase64(const QByteArray &text)
{
    // Decoding by default skips invalid characters; this option makes them an error instead.
    const auto result =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return result ? std::optional(*result) : std::nullopt;
}
} // namespace

ScramSha256::ScramSha256(const QString &username, const QString &password, QByteArray clientNonce)
    : _password(prepared(password))
    , _clientNonce(std::move(clientNonce))
{
    // "=" has to be replaced first, or the "=" of a fresh "=2C" would be escaped again. "a,b=c"
    // becomes "a=2Cb=3Dc", which leaves no comma to be read as a separator.
    _username = prepared(username).replace("=", "=3D").replace(",", "=2C");
    if (_clientNonce.isEmpty()) {
        // 18 bytes give 24 Base64 characters without padding, and Base64 has no comma that could
        // split the message.
        QByteArray random(18, '\0');
        QRandomGenerator::system()->generate(random.begin(), random.end());
        _clientNonce = random.toBase64();
    }
}

QByteArray ScramSha256::clientFirstMessage() const
{
    return gs2Header + "n=" + _username + ",r=" + _clientNonce;
}

std::optional<QByteArray> ScramSha256::clientFinalMessage(const QByteArray &serverFirstMessage,
                                                          QString *error)
{
    const QList<QByteArray> attributes = serverFirstMessage.split(',');
    if (attributes.value(0).startsWith("m=")) {
        fail(error, QStringLiteral("the server asks for an extension we do not know"));
        return std::nullopt;
    }
    const std::optional<QByteArray> nonce = attribute(attributes, 'r');
    const std::optional<QByteArray> saltText = attribute(attributes, 's');
    const std::optional<QByteArray> iterationText = attribute(attributes, 'i');
    if (!nonce || !saltText || !iterationText) {
        fail(error, QStringLiteral("the server's challenge lacks its nonce, salt or rounds"));
        return std::nullopt;
    }
    // The server's nonce continues ours: anything else answers another exchange.
    if (!nonce->startsWith(_clientNonce) || nonce->size() == _clientNonce.size()) {
        // A nonce equal to ours fails as well: the server has to add a part of its own.
        fail(error, QStringLiteral("the server's nonce does not continue ours"));
        return std::nullopt;
    }
    const std::optional<QByteArray> salt = decodeBase64(*saltText);
    if (!salt || salt->isEmpty()) {
        fail(error, QStringLiteral("the server's salt is not Base64"));
        return std::nullopt;
    }
    bool isNumber = false;
    // Text that is no number and a number too large for an int both clear isNumber.
    const int iterations = iterationText->toInt(&isNumber);
    // The derivation below runs this many rounds, so the range is checked before any of that work
    // starts.
    if (!isNumber || iterations < minIterations || iterations > maxIterations) {
        fail(error,
             QStringLiteral("the server asks for %1 rounds, outside %2 to %3")
                 .arg(QString::fromLatin1(iterationText->left(20)))
                 .arg(minIterations)
                 .arg(maxIterations));
        return std::nullopt;
    }

    // Reached only after every check has passed, so a refused challenge leaves the stored key and
    // transcript as they were.
    _saltedPassword =
        QPasswordDigestor::deriveKeyPbkdf2(algorithm, _password, *salt, iterations, keyLength);
    const QByteArray clientKey = hmac(_saltedPassword, QByteArrayLiteral("Client Key"));
    const QByteArray storedKey = QCryptographicHash::hash(clientKey, algorithm);
    // Repeats the header of the first message in Base64, "biws" for "n,,"; the two must agree.
    const QByteArray withoutProof = "c=" + gs2Header.toBase64() + ",r=" + *nonce;
    const QByteArray clientFirstBare = "n=" + _username + ",r=" + _clientNonce;
    // Both sides sign this transcript, so its bytes must equal those exchanged: the first message
    // without its header, the server's challenge untouched, and the final message without its
    // proof.
    _authMessage = clientFirstBare + ',' + serverFirstMessage + ',' + withoutProof;
    const QByteArray clientSignature = hmac(storedKey, _authMessage);
    // A server that holds only the stored key can compute the same signature, XOR it out of the
    // proof to get the client key, and compare that key's hash with what it stored.
    return withoutProof + ",p=" + exclusiveOr(clientKey, clientSignature).toBase64();
}

bool ScramSha256::verifyServerFinalMessage(const QByteArray &serverFinalMessage,
                                           QString *error) const
{
    // The transcript stays empty until clientFinalMessage() has succeeded, and without it there is
    // nothing to check a signature against.
    if (_authMessage.isEmpty())
        return fail(error, QStringLiteral("the server ended the exchange before its challenge"));
    const QList<QByteArray> attributes = serverFinalMessage.split(',');
    // Looked for before the signature, so that a refusal reports the server's own reason, cut to
    // 100 bytes.
    if (const std::optional<QByteArray> refusal = attribute(attributes, 'e'))
        return fail(error, u"the server refused: " + QString::fromUtf8(refusal->left(100)));
    const std::optional<QByteArray> verifierText = attribute(attributes, 'v');
    const std::optional<QByteArray> verifier =
        verifierText ? decodeBase64(*verifierText) : std::nullopt;
    // A missing signature and one that is not valid Base64 end here alike.
    if (!verifier)
        return fail(error, QStringLiteral("the server's last message carries no signature"));
    // The server's key comes from the same salted password under another name, so a matching
    // signature shows that the server holds a key derived from this password.
    const QByteArray serverKey = hmac(_saltedPassword, QByteArrayLiteral("Server Key"));
    const QByteArray expected = hmac(serverKey, _authMessage);
    // Compared in full whatever differs first: the time tells nothing.
    bool same = verifier->size() == expected.size();
    // Gathers the differing bits of all bytes, so a single one leaves it non-zero. The loop runs
    // only on equal sizes, which keeps at(i) in range.
    unsigned char difference = 0;
    for (qsizetype i = 0; same && i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(verifier->at(i) ^ expected.at(i));
    if (!same || difference != 0)
        return fail(error,
                    QStringLiteral("the server's signature is wrong: it does not know "
                                   "the password, or someone is in between"));
    return true;
}
