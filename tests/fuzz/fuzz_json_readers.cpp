// Reads arbitrary JSON as stored records: the readers may refuse it only with JsonReadError,
// and a record they accept must read back the same from what it writes.

#include "models/json_read_error.h"
#include "models/server_config.h"
#include "models/settings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &text)
{
    std::fprintf(stderr, "%s\n  written: %s\n", what, text.constData());
    std::abort();
}

template<typename Record> void check(const QJsonObject &object)
{
    Record record;
    try {
        record = Record::fromJson(object);
    } catch (const JsonReadError &) {
        return;
    } catch (const std::exception &e) {
        fail(e.what(), QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    const QByteArray written = record.toJson().toJsonText();
    const QJsonDocument reread = QJsonDocument::fromJson(written);
    if (!reread.isObject())
        fail("written record is not a JSON object", written);
    try {
        if (Record::fromJson(reread.object()).toJson().toJsonText() != written)
            fail("record changes on a round trip", written);
    } catch (const std::exception &e) {
        fail(e.what(), written);
    }
}

void checkAll(const QJsonObject &object)
{
    check<ServerConfig>(object);
    check<AppSettings>(object);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // The server list is stored as an array of records.
    if (document.isObject()) {
        checkAll(document.object());
    } else if (document.isArray()) {
        for (const QJsonValue &value : document.array()) {
            if (value.isObject())
                checkAll(value.toObject());
        }
    }
    return 0;
}
