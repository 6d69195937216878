#include "support/SecretRedactor.h"

#include "platform/Json.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace {

/// A password inside an address: "https://user:password@host/".
QString maskAddressPassword(const QString& text) {
    static const QRegularExpression credentials(QStringLiteral("(://[^/?#@\\s:]*:)[^/?#@\\s]*@"));
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString masked = text;
    masked.replace(credentials, QStringLiteral("\\1***@"));
    return masked;
}

bool looksLikePropertyList(const QByteArray& bytes) {
    return bytes.startsWith("bplist") || bytes.left(4096).contains("<plist");
}

void redactJson(nlohmann::ordered_json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (SecretRedactor::isSecretKey(QString::fromStdString(it.key())) && !it.value().is_null())
                it.value() = SecretRedactor::Mask.toStdString();
            else
                redactJson(it.value());
        }
    } else if (value.is_array()) {
        for (auto& item : value)
            redactJson(item);
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        const QString masked = maskAddressPassword(text);
        if (masked != text)
            value = masked.toStdString();
    }
}

/// INI text line by line, so that everything but the secrets stays exactly as it was.
QByteArray redactIni(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype equals = line.indexOf('=');
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#') ||
            trimmed.startsWith('[') || equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (SecretRedactor::isSecretKey(QString::fromUtf8(key.trimmed())))
            line = key + '=' + SecretRedactor::Mask.toUtf8();
        else if (const QString masked = maskAddressPassword(value); masked != value)
            line = key + '=' + masked.toUtf8();
    }
    return lines.join('\n');
}

} // namespace

bool SecretRedactor::isSecretKey(const QString& key) {
    // The key's words ("CGServerPassword" → CG, Server, Password); a word ending in a secret's
    // name counts ("apikey", "accesstoken").
    static const QRegularExpression words(QStringLiteral("[A-Z]+(?![a-z])|[A-Z]?[a-z]+|[0-9]+"));
    static const QStringList secrets{QStringLiteral("password"),   QStringLiteral("passwd"),
                                     QStringLiteral("passphrase"), QStringLiteral("secret"),
                                     QStringLiteral("token"),      QStringLiteral("key"),
                                     QStringLiteral("credential"), QStringLiteral("credentials")};
    for (auto it = words.globalMatch(key); it.hasNext();) {
        const QString word = it.next().captured().toLower();
        for (const QString& secret : secrets)
            if (word.endsWith(secret))
                return true;
    }
    return false;
}

QVariant SecretRedactor::redact(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = isSecretKey(it.key()) ? QVariant(Mask) : redact(it.value());
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = redact(item);
        return list;
    }
    case QMetaType::QString:
        return maskAddressPassword(value.toString());
    default:
        return value;
    }
}

SecretRedactor::Result SecretRedactor::redactFile(const QString& fileName, const QByteArray& bytes) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (looksLikePropertyList(bytes)) {
        const std::optional<QVariant> list = platform::PropertyList::read(bytes);
        if (!list)
            return {Kind::Unreadable, {}};
        const QByteArray xml = platform::PropertyList::writeXml(redact(*list));
        return xml.isEmpty() ? Result{Kind::Unreadable, {}} : Result{Kind::Redacted, xml};
    }
    if (suffix == QLatin1String("json")) {
        std::optional<platform::JsonValue> json = platform::parseJson(bytes);
        if (!json)
            return {Kind::Unreadable, {}};
        redactJson(*json);
        return {Kind::Redacted, platform::toJsonBytes(*json, true)};
    }
    if (suffix == QLatin1String("conf") || suffix == QLatin1String("ini") || suffix == QLatin1String("cfg"))
        return {Kind::Redacted, redactIni(bytes)};
    return {Kind::NotSettings, {}};
}
