#pragma once
// The program's message texts under their keys, in registration order. They
// are empty until a language file fills them; the program has no built-in
// text for any of them.
#include <array>
#include <string>
#include <string_view>

namespace tw {

class MessageCatalogue {
public:
    static constexpr std::array<std::string_view, 59> kKeys = {
        "Confirm.ClearHistory",
        "Confirm.RestoreItemFromBackup",
        "Confirm.DeleteSelectedLinkFromHistory1",
        "Confirm.DeleteSelectedLinkFromHistory2",
        "Confirm.DeleteSelectedPageFromCache1",
        "Confirm.DeleteSelectedPageFromCache2",
        "Msg.DeletingFromCacheError",
        "Msg.DatabaseNotOpened",
        "Msg.DatabaseOpeningError",
        "Msg.DatabaseOpeningError2",
        "Msg.DatabaseLocked",
        "Msg.DatabaseReadOnly",
        "Msg.DatabaseDamaged",
        "Msg.Error",
        "Msg.App",
        "Msg.Error2",
        "Msg.Error001",
        "Msg.Error002",
        "Msg.Error003",
        "Msg.Error004",
        "Msg.Error005",
        "Msg.Error006",
        "Msg.Error008",
        "Msg.Error009",
        "Msg.Error010",
        "Msg.LowPriority",
        "Msg.NormalPriority",
        "Msg.IEOffilne",
        "Msg.DefineBrowserFileName",
        "Msg.Deleting",
        "Msg.Deleted",
        "Msg.LogInFile",
        "Confirm.DeletePageFromCache3",
        "Confirm.DeleteFileFromCache",
        "Confirm.DeleteSelectedFilesFromCache",
        "Confirm.DeleteDirectoryFromCache",
        "Msg.SelectionStatus",
        "Msg.Stop",
        "Msg.Busy",
        "Msg.VisitDate",
        "Msg.NoSelection",
        "Msg.NotYetAvailable",
        "Msg.MarkListFilter",
        "Msg.SaveMarkList",
        "Msg.LoadMarkList",
        "Msg.OnlyOnePage",
        "Msg.FileNotRenamed",
        "Msg.FileNotOpened",
        "Msg.FolderNotFound",
        "Msg.FileNotFound",
        "Msg.PageNotOpened",
        "Msg.SettingsNotSaved",
        "Msg.PageTextNeedsBrowser",
        "Msg.BrowserNotLoaded",
        "Msg.HistoryEmpty",
        "Msg.HistoryUpdated",
        "Msg.ArchiveNotUnpacked",
        "Msg.ArchiveEntriesRefused",
        "Msg.FilesNotDeleted",
    };

    // The catalogue of this process.
    static MessageCatalogue& instance();

    // The text of a key; empty for an unknown key or one not yet loaded.
    const std::string& text(std::string_view key) const;
    // False for a key that is not registered.
    bool setText(std::string_view key, std::string value);
    void clear();

private:
    std::array<std::string, kKeys.size()> texts_;
};

// Shorthand: MessageCatalogue::instance().text(key).
const std::string& Msg(std::string_view key);
// The key's text, or `builtIn` (code page) while no language file has given
// one: for texts on widgets, which are never left empty.
std::string MsgOr(std::string_view key, std::string_view builtIn);
// The same with "%1" in the text replaced by `argument`.
std::string MsgOr(std::string_view key, std::string_view builtIn, const std::string& argument);

}  // namespace tw
