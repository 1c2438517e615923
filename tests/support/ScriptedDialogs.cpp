/*
 * Installs a scripted UserDialogs and answers its questions and choosers from queues. When a queue
 * is empty, the answer is no or cancelled.
 */
#include "support/ScriptedDialogs.h"

namespace tw::test {

ScriptedDialogs& ScriptedDialogs::Install()
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& ref = *dialogs;
    SetDialogs(std::move(dialogs));
    return ref;
}

bool ScriptedDialogs::askYesNo(const std::string&, const std::string& text)
{
    questions.push_back(text);
    // No answer queued means "no".
    if (answers.empty())
        return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedDialogs::next()
{
    if (choices.empty())
        return std::nullopt;
    std::string choice = choices.front();
    choices.pop_front();
    // An empty choice means cancel; so does an empty queue.
    return choice.empty() ? std::nullopt : std::optional<std::string>(choice);
}

}  // namespace tw::test
