#pragma once
// Every message box, question and file dialog of the program goes through
// this interface. The GUI installs Qt dialogs; tests install a scripted one,
// so no test ever waits on a real modal box.
#include <memory>
#include <optional>
#include <string>

namespace tw {

class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // An error or information box with an OK button. Text is code-page text.
    virtual void showMessage(const std::string& text) = 0;
    // A plain notice: empty title, no icon, only OK.
    virtual void showNotice(const std::string& text) { showMessage(text); }
    // A yes/no question; true for "yes".
    virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
    // A folder or file chooser; nullopt when cancelled.
    virtual std::optional<std::string> chooseDirectory(const std::string& title, const std::string& start) = 0;
    virtual std::optional<std::string> chooseOpenFile(const std::string& title, const std::string& start,
                                                      const std::string& filter) = 0;
    virtual std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& start,
                                                      const std::string& filter) = 0;
};

// The dialogs in force. Until one is installed, messages go to stderr and
// questions answer "no".
UserDialogs& Dialogs();
void SetDialogs(std::unique_ptr<UserDialogs> dialogs);

}  // namespace tw
