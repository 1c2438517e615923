#pragma once
// The Content-Type a cached page is served with, guessed once per version
// of a file (its name and first bytes decide) and then remembered, so a hit
// costs no look into the file.
#include "CacheStore.h"

#include <QByteArray>

#include <mutex>
#include <unordered_map>

namespace tw::proxy {

class ContentTypes {
public:
    QByteArray of(const CachedPage& page);

private:
    struct Key {
        dev_t device;
        ino_t inode;
        long long modifiedNs;
        off_t size;
        bool compressed;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };

    std::mutex mutex_;
    std::unordered_map<Key, QByteArray, KeyHash> known_;
};

}  // namespace tw::proxy
