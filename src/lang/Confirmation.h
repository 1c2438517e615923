#pragma once
// The yes/no questions that destructive commands ask first. The program
// asks through the confirmation window; tests install a scripted asker, so
// no test waits on a modal window.
#include <memory>
#include <optional>
#include <string>

namespace tw {

struct ConfirmationReply {
    bool yes = false;           // "Да" was pressed
    bool noMoreTicked = false;  // the state of "Больше не спрашивать в текущем сеансе"
};

class ConfirmationAsker {
public:
    virtual ~ConfirmationAsker() = default;
    // Asks `message` (code-page text). With `noMoreTick` the check box is
    // offered, ticked as given; without it the check box is hidden.
    virtual ConfirmationReply ask(const std::string& message, std::optional<bool> noMoreTick) = 0;
};

// The asker in force. Until one is installed, questions go to stderr and
// answer "no".
ConfirmationAsker& Confirmations();
void SetConfirmations(std::unique_ptr<ConfirmationAsker> asker);

// True when the user answered "Да".
bool AskConfirmation(const std::string& message);

// The same, with the check box that silences this kind of question for the
// rest of the run: `noMore` takes the check box's state when the answer is
// "Да"; "Нет" leaves it as it was. Callers ask only while their flag is
// false.
bool AskConfirmationNoMore(const std::string& message, bool& noMore);

}  // namespace tw
