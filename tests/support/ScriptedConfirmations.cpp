/*
 * Installs a scripted ConfirmationAsker and answers each question from a queue. The asker records
 * every question and whether the check box was offered.
 */
#include "support/ScriptedConfirmations.h"

namespace tw::test {

ScriptedConfirmations& ScriptedConfirmations::Install()
{
    auto asker = std::make_unique<ScriptedConfirmations>();
    // The reference is taken before ownership moves to SetConfirmations.
    ScriptedConfirmations& ref = *asker;
    SetConfirmations(std::move(asker));
    return ref;
}

ConfirmationReply ScriptedConfirmations::ask(const std::string& message, std::optional<bool> noMoreTick)
{
    questions.push_back(message);
    offeredNoMore.push_back(noMoreTick.has_value());
    Answer answer;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    } else {
        // With the queue empty the answer is no, and the check box stays as offered.
        answer.tick = noMoreTick.value_or(false);
    }
    // A tick is reported only when the check box was offered.
    return {answer.yes, noMoreTick.has_value() && answer.tick};
}

}  // namespace tw::test
