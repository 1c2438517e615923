/*
 * Implements the program's UserDialogs interface with Qt. It covers a message, a notice, a yes/no
 * question, and choosing a directory, a file to open or a file to save. Each chooser returns
 * std::optional, so a caller can tell when no path came back.
 */
#pragma once
#include "platform/UserDialogs.h"

class QWidget;

namespace tw {

// The program's dialogs as Qt shows them.
class QtDialogs : public UserDialogs {
public:
    void showMessage(const std::string& text) override;
    void showNotice(const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    std::optional<std::string> chooseDirectory(const std::string& title, const std::string& start) override;
    std::optional<std::string> chooseOpenFile(const std::string& title, const std::string& start,
                                              const std::string& filter) override;
    std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& start,
                                              const std::string& filter) override;
};

}  // namespace tw
