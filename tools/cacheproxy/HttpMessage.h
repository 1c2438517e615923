#pragma once
// The parts of HTTP/1.x the caching proxy needs: a message head (request or
// status line plus header fields) parsed from bytes, and the short pages it
// answers with itself.
#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace tw::proxy {

// Heads larger than this are refused.
inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;

struct MessageHead {
    // Request: method, target, version. Response: version, status, reason.
    QByteArray first;
    QByteArray second;
    QByteArray third;
    QList<QPair<QByteArray, QByteArray>> fields;

    QByteArray field(const QByteArray& name) const;
    void add(const QByteArray& name, const QByteArray& value) { fields.append(qMakePair(name, value)); }
    void removeField(const QByteArray& name);
    // The head as it goes on the wire, ending in the empty line.
    QByteArray serialize() const;
};

// The end of the head in `buffer` (the index just past "\r\n\r\n"), or -1
// while it is incomplete.
qsizetype HeadEnd(const QByteArray& buffer);
// Nullopt when the head is malformed.
std::optional<MessageHead> ParseHead(const QByteArray& head);

// A complete response with a short HTML page.
QByteArray ShortPage(int status, const QByteArray& reason, const QByteArray& text);

// The Content-Type of a cached file from its name and first bytes (a
// compressed file is judged by its name alone).
QByteArray GuessContentType(const QString& fileName, const QByteArray& start, bool compressed);

}  // namespace tw::proxy
