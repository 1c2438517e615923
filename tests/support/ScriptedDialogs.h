#pragma once
// Dialogs for tests: messages are recorded, questions and choosers answer
// from a script (default "no" / cancelled). Installed for the lifetime of
// the object.
#include "platform/UserDialogs.h"

#include <deque>
#include <string>
#include <vector>

namespace tw::test {

class ScriptedDialogs : public UserDialogs {
public:
    // Installs a fresh recorder and returns it; it stays installed until the
    // next Install() or the end of the test program.
    static ScriptedDialogs& Install();

    std::vector<std::string> messages;   // code-page text as shown (notices too)
    std::vector<std::string> notices;    // the plain ones among them: no icon, no title
    std::vector<std::string> starts;     // the name each file chooser offered first
    std::vector<std::string> questions;  // text of each question asked
    std::deque<bool> answers;            // answers to the next questions
    std::deque<std::string> choices;     // answers to the next choosers ("" = cancel)

    void showMessage(const std::string& text) override { messages.push_back(text); }
    void showNotice(const std::string& text) override
    {
        notices.push_back(text);
        messages.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string& text) override;
    std::optional<std::string> chooseDirectory(const std::string&, const std::string&) override { return next(); }
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string& start, const std::string&) override
    {
        starts.push_back(start);
        return next();
    }
    std::optional<std::string> chooseSaveFile(const std::string&, const std::string& start, const std::string&) override
    {
        starts.push_back(start);
        return next();
    }

private:
    std::optional<std::string> next();
};

}  // namespace tw::test
