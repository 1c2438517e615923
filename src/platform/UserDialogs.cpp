#include "platform/UserDialogs.h"

#include "platform/CodePage.h"

#include <cstdio>

namespace tw {
namespace {

// Used before the GUI exists and by command-line tools.
class ConsoleDialogs : public UserDialogs {
public:
    void showMessage(const std::string& text) override
    {
        std::fprintf(stderr, "%s\n", CodePage::current().toUtf8(text).c_str());
    }
    bool askYesNo(const std::string&, const std::string& text) override
    {
        // The title is dropped; only the question text is printed.
        showMessage(text);
        return false;
    }
    std::optional<std::string> chooseDirectory(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }
    std::optional<std::string> chooseSaveFile(const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }
};

std::unique_ptr<UserDialogs>& installed()
{
    // A function-local static, created with console dialogs on first use.
    static std::unique_ptr<UserDialogs> dialogs = std::make_unique<ConsoleDialogs>();
    return dialogs;
}

}  // namespace

UserDialogs& Dialogs() { return *installed(); }

void SetDialogs(std::unique_ptr<UserDialogs> dialogs)
{
    installed() = dialogs ? std::move(dialogs) : std::make_unique<ConsoleDialogs>();
}

}  // namespace tw
