#pragma once
// What the proxy's tests share: a fresh registry, an empty cache folder, a
// data folder (with a history database when asked), the naming library, and
// the proxy process on its own loopback port.
#include "ingest/CacheNaming.h"
#include "support/ProxyProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tw::test {

class ProxyCacheFixture : public ::testing::Test {
protected:
    // `withDatabase`: the data folder holds a history database.
    explicit ProxyCacheFixture(bool withDatabase = true) : withDatabase_(withDatabase) {}
    void SetUp() override;
    // The proxy ends before the test's origin servers (members of the test)
    // do, so that none of them waits for a connection the proxy holds.
    void TearDown() override { proxy.stop(); }

    // Starts `process` (the fixture's proxy when not given) on this cache
    // and data folder; a failure fails the test and answers false.
    bool startProxy(int originTimeoutSeconds, const QStringList& arguments = {});
    bool startProxy(ProxyProcess& process, int originTimeoutSeconds, const QStringList& arguments = {});

    // The cache file of `url` (code-page text).
    std::string fileOf(const std::string& url) const { return naming->Url2FileName(cache, url); }
    // The queue files written so far.
    std::vector<std::filesystem::path> queueFiles() const;

    std::string cache;  // code-page text, ends in "/"
    std::filesystem::path data;
    std::unique_ptr<CacheNaming> naming;
    ProxyProcess proxy;

private:
    bool withDatabase_;
};

// The regular files under `root`, all levels; 0 when it does not exist.
size_t CountFiles(const std::filesystem::path& root);

}  // namespace tw::test
