#pragma once
// Confirmation questions for tests: each question is recorded and answered
// from a script (default "Нет", check box left as it was offered).
// Installed for the lifetime of the test program, like ScriptedDialogs.
#include "lang/Confirmation.h"

#include <deque>
#include <string>
#include <vector>

namespace tw::test {

class ScriptedConfirmations : public ConfirmationAsker {
public:
    struct Answer {
        bool yes = false;
        bool tick = false;  // the check box's state when answering, if offered
    };

    static ScriptedConfirmations& Install();

    std::vector<std::string> questions;  // every message asked
    std::vector<bool> offeredNoMore;     // whether the check box was offered
    std::deque<Answer> answers;

    ConfirmationReply ask(const std::string& message, std::optional<bool> noMoreTick) override;
};

}  // namespace tw::test
