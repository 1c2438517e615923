#include "HttpMessage.h"

#include <QMimeDatabase>

namespace tw::proxy {

QByteArray MessageHead::field(const QByteArray& name) const
{
    for (const auto& [key, value] : fields)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void MessageHead::removeField(const QByteArray& name)
{
    fields.removeIf([&](const auto& f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray MessageHead::serialize() const
{
    QByteArray out = first + ' ' + second + ' ' + third + "\r\n";
    for (const auto& [key, value] : fields)
        out += key + ": " + value + "\r\n";
    return out + "\r\n";
}

qsizetype HeadEnd(const QByteArray& buffer)
{
    qsizetype end = buffer.indexOf("\r\n\r\n");
    return end < 0 ? -1 : end + 4;
}

std::optional<MessageHead> ParseHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    MessageHead message;
    QByteArray firstLine = lines.takeFirst().trimmed();
    qsizetype a = firstLine.indexOf(' ');
    qsizetype b = a < 0 ? -1 : firstLine.indexOf(' ', a + 1);
    if (a <= 0)
        return std::nullopt;
    message.first = firstLine.left(a);
    message.second = b < 0 ? firstLine.mid(a + 1) : firstLine.mid(a + 1, b - a - 1);
    message.third = b < 0 ? QByteArray() : firstLine.mid(b + 1);
    for (const QByteArray& raw : lines) {
        QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        message.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return message;
}

QByteArray ShortPage(int status, const QByteArray& reason, const QByteArray& text)
{
    QByteArray body = "<html><head><title>" + QByteArray::number(status) + ' ' + reason + "</title></head><body><p>" +
                      QString::fromLatin1(text).toHtmlEscaped().toLatin1() + "</p></body></html>\n";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray GuessContentType(const QString& fileName, const QByteArray& start, bool compressed)
{
    static const QMimeDatabase database;
    QMimeType type = compressed ? database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension)
                                : database.mimeTypeForFileNameAndData(fileName, start);
    if (type.isDefault() || type.name() == QLatin1String("text/plain")) {
        // Cached pages often lack an extension: a page that starts like
        // markup (or cannot be looked into) is shown as a page.
        QByteArray head = start.left(512).trimmed().toLower();
        if (compressed || head.startsWith('<'))
            return "text/html";
    }
    return type.name().toLatin1();
}

}  // namespace tw::proxy
