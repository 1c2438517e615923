#pragma once
// What one run of tracewood-cli works with: Tracewood's own settings (with
// the command line's directory overrides), the message texts of its
// language, the history database and the per-file step's parts. Each is
// set up only when the command needs it; a failure has been reported on
// stderr when a step returns false.
#include "CommandLine.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/CacheScan.h"
#include "ingest/PageReader.h"
#include "platform/Registry.h"
#include "settings/Settings.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tw::cli {

class CliSession {
public:
    explicit CliSession(const CommandLine& line) : line_(line) {}
    ~CliSession();

    bool readSettings();
    // BinPath as the program would take it, also while the cache or data
    // folder is still missing; empty when the settings cannot be read.
    std::string binPath();
    bool openDatabase();
    bool loadNaming();
    // The per-file step's context over the open database and the naming
    // library; `betweenSteps` is called between files and steps.
    IngestContext& ingest(std::function<void()> betweenSteps = {});

    const Settings& settings() const { return settings_; }
    HistoryDatabase& database() { return database_; }
    CacheNaming& naming() { return *naming_; }
    PageReader& reader();

private:
    void loadLanguage();
    Registry* overlaidRegistry();

    const CommandLine& line_;
    Settings settings_;
    std::unique_ptr<QTemporaryDir> overlayDir_;
    std::unique_ptr<Registry> overlay_;
    HistoryDatabase database_;
    std::unique_ptr<CacheNaming> naming_;
    std::unique_ptr<PageReader> reader_;
    std::unique_ptr<IngestContext> ingest_;
};

}  // namespace tw::cli
