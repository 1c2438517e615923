/*
 * Sets up, on demand, what one run of the command line tool works with. readSettings reads the
 * settings through overlaidRegistry, which is either the user's registry or a temporary copy of it
 * with the command line's directory overrides written in, and then loads the language's messages.
 * openDatabase, loadNaming, reader and ingest all build on settings_, so readSettings must succeed
 * before them, and ingest also needs loadNaming to have succeeded. The destructor releases the
 * ingest context before it closes the database that the context refers to.
 */
#include "CliSession.h"

#include "Console.h"
#include "lang/LanguageFile.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"

#include <filesystem>
#include <system_error>

namespace tw::cli {
namespace {

// A directory given on the command line, relative to the working folder.
std::string absoluteDirectory(const std::string& path)
{
    // If the path cannot be made absolute, it is returned unchanged rather than failing the run.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(fsPath(path), ec);
    return ec ? path : fromFsPath(absolute);
}

}  // namespace

CliSession::~CliSession()
{
    // The ingest context holds the database, so it goes first, before the database is closed.
    ingest_.reset();
    database_.CloseHistoryDatabase();
}

// The overrides must not reach the user's settings: they go into a private
// copy of the registry file, which is read in its place.
Registry* CliSession::overlaidRegistry()
{
    // Without --cache, --data or --bin, the user's registry is read directly and nothing is
    // copied.
    Registry& user = Registry::user();
    if (!line_.hasOverrides())
        return &user;
    // The folder is a member, so the copy lives as long as the session; a second call replaces the
    // previous folder and overlay.
    overlayDir_ = std::make_unique<QTemporaryDir>();
    if (!overlayDir_->isValid()) {
        PrintError("cannot create a temporary folder: " + overlayDir_->errorString().toStdString());
        return nullptr;
    }
    std::filesystem::path copy = std::filesystem::path(overlayDir_->path().toStdString()) / "registry.reg";
    std::error_code ec;
    // A settings file that does not exist is not an error: nothing is copied. A failure in exists
    // or copy_file leaves ec set and ends here.
    if (std::filesystem::exists(user.file(), ec))
        std::filesystem::copy_file(user.file(), copy, ec);
    if (ec) {
        PrintError("cannot read the settings file " + user.file().string() + ": " + ec.message());
        return nullptr;
    }
    overlay_ = std::make_unique<Registry>(copy);
    Registry::Batch batch(*overlay_);
    // Each override is made absolute against the working folder, so a relative folder still means
    // the same place once the settings are read.
    if (line_.cachePath)
        overlay_->writeString(SettingsStore::kKey, "CachePath", absoluteDirectory(*line_.cachePath));
    if (line_.dataPath)
        overlay_->writeString(SettingsStore::kKey, "DataPath", absoluteDirectory(*line_.dataPath));
    if (line_.binPath)
        overlay_->writeString(SettingsStore::kKey, "BinPath", absoluteDirectory(*line_.binPath));
    return overlay_.get();
}

bool CliSession::readSettings()
{
    Registry* registry = overlaidRegistry();
    if (!registry)
        return false;
    SettingsStore store(*registry);
    if (!store.ReadSettings(settings_, SettingsDefaults::forThisMachine(false))) {
        // A missing folder has been named already; an unreadable registry is
        // reported by nobody else.
        std::string reason = store.lastError();
        // The reason is appended only when the store gave one.
        PrintError("the settings could not be read" + (reason.empty() ? "" : ": " + reason));
        return false;
    }
    // The language file is found under BinPath, so it can only be loaded after the settings are
    // read.
    loadLanguage();
    return true;
}

std::string CliSession::binPath()
{
    Registry* registry = overlaidRegistry();
    if (!registry)
        return {};
    return SettingsStore(*registry).ReadBinPath(SettingsDefaults::forThisMachine(false));
}

// The program's messages come from its language file alone.
void CliSession::loadLanguage()
{
    LanguageFile language;
    if (language.load(LanguageFileName(settings_.BinPath, settings_.languageName())))
        language.applyCatalogue(MessageCatalogue::instance());
}

bool CliSession::openDatabase()
{
    if (database_.OpenHistoryDatabase(settings_.DataPath))
        return true;
    // DataPath is joined directly to the file name, so this relies on it ending with a separator.
    std::string file = settings_.DataPath + HistoryDatabase::kFileName;
    if (HistoryDatabase::HeldByAnotherProcess(file))
        PrintError("the history database " + CodePage::current().toUtf8(file) +
                   " is held by another Tracewood process (the window, or another command); close it and try again");
    else
        PrintError("the history database " + CodePage::current().toUtf8(file) + " could not be opened");
    return false;
}

bool CliSession::loadNaming()
{
    // The naming library is looked for under BinPath; a failed load is reported with the library's
    // own error text.
    naming_ = std::make_unique<CacheNaming>(settings_.BinPath);
    if (naming_->isLoaded())
        return true;
    PrintError(CodePage::current().toUtf8(naming_->loadError()));
    return false;
}

PageReader& CliSession::reader()
{
    // Created on the first call only; ExcludeExts is read at that moment.
    if (!reader_)
        reader_ = std::make_unique<PageReader>(settings_.ExcludeExts);
    return *reader_;
}

IngestContext& CliSession::ingest(std::function<void()> betweenSteps)
{
    // Any earlier context is replaced. naming_ is dereferenced, so loadNaming must have succeeded
    // first.
    ingest_ = std::make_unique<IngestContext>(IngestContext{database_, reader(), *naming_, settings_.CachePath,
                                                            settings_.ExcludeMasks, std::move(betweenSteps)});
    return *ingest_;
}

}  // namespace tw::cli
