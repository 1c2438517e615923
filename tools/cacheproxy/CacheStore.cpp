#include "CacheStore.h"

#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace tw::proxy {
namespace fs = std::filesystem;
namespace {

// `path` lies strictly inside `root`, also after resolving the links of
// the part of it that exists.
bool isInside(const fs::path& root, const fs::path& path)
{
    std::error_code error;
    fs::path realRoot = fs::weakly_canonical(root, error);
    if (error)
        return false;
    fs::path real = fs::weakly_canonical(path, error);
    if (error || real == realRoot)
        return false;
    auto [rootEnd, pathAt] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    return rootEnd == realRoot.end() && pathAt != real.end();
}

// Written beside its final name and renamed over it, so that no reader
// ever sees half a file.
bool writeWhole(const std::string& path, const QByteArray& bytes, std::string& error)
{
    QSaveFile file(QString::fromStdString(fsPath(path).string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString().toStdString();
        return false;
    }
    return true;
}

// A charset label is short; a longer value is no label.
constexpr qsizetype kMaxCharsetLength = 40;

}  // namespace

QByteArray CharsetOfContentType(const QByteArray& contentType)
{
    const QList<QByteArray> parameters = contentType.split(';');
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        QByteArray parameter = parameters[i].trimmed();
        qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2).trimmed();
        bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
        return printable && value.size() <= kMaxCharsetLength ? value : QByteArray();
    }
    return {};
}

CacheStore::CacheStore(std::string cacheRoot, std::string dataPath, const CacheNaming& naming)
    : cacheRoot_(std::move(cacheRoot)), queueDirectory_(dataPath + "Queue/"), naming_(naming)
{
}

std::optional<std::string> CacheStore::fileOf(const std::string& url) const
{
    std::string file;
    try {
        file = naming_.Url2FileName(cacheRoot_, url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (file.empty() || file.find('\0') != std::string::npos || !isInside(fsPath(cacheRoot_), fsPath(file)))
        return std::nullopt;
    return file;
}

bool CacheStore::store(const std::string& url, const QByteArray& body, bool compressed, std::string& error,
                       const QByteArray& contentType)
{
    auto file = fileOf(url);
    if (!file) {
        error = "no cache file name inside the cache for this address";
        return false;
    }
    std::error_code failure;
    fs::create_directories(fsPath(*file).parent_path(), failure);
    // The folders made may not lead out of the root through a link.
    if (failure || !isInside(fsPath(cacheRoot_), fsPath(*file))) {
        error = failure ? failure.message() : "outside the cache";
        return false;
    }
    if (!writeWhole(*file, body, error))
        return false;
    if (!SetSystemFile(*file, compressed) && compressed) {
        error = "the compressed flag cannot be set (no extended attributes)";
        return false;
    }
    // Without the charset the title is still read, as a browser reads a
    // page whose server names none; so a failure here stores the page.
    SetRecordedCharset(*file, CharsetOfContentType(contentType).toStdString());
    return writeQueueFile(*file, error);
}

bool CacheStore::writeQueueFile(const std::string& cacheFile, std::string& error)
{
    std::error_code failure;
    fs::create_directories(fsPath(queueDirectory_), failure);
    std::string name = std::to_string(QDateTime::currentMSecsSinceEpoch()) + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(++queueCounter_) + ".que";
    return writeWhole(queueDirectory_ + name, QByteArray::fromStdString(cacheFile + "\r\n"), error);
}

}  // namespace tw::proxy
