#include "lang/Confirmation.h"

#include "platform/CodePage.h"

#include <cstdio>

namespace tw {
namespace {

// Used where no window can ask: a declined question does no harm.
class ConsoleConfirmations : public ConfirmationAsker {
public:
    ConfirmationReply ask(const std::string& message, std::optional<bool> noMoreTick) override
    {
        std::fprintf(stderr, "%s\n", CodePage::current().toUtf8(message).c_str());
        return {false, noMoreTick.value_or(false)};
    }
};

std::unique_ptr<ConfirmationAsker>& installed()
{
    static std::unique_ptr<ConfirmationAsker> asker = std::make_unique<ConsoleConfirmations>();
    return asker;
}

}  // namespace

ConfirmationAsker& Confirmations() { return *installed(); }

void SetConfirmations(std::unique_ptr<ConfirmationAsker> asker)
{
    installed() = asker ? std::move(asker) : std::make_unique<ConsoleConfirmations>();
}

bool AskConfirmation(const std::string& message) { return Confirmations().ask(message, std::nullopt).yes; }

bool AskConfirmationNoMore(const std::string& message, bool& noMore)
{
    ConfirmationReply reply = Confirmations().ask(message, noMore);
    // A tick counts only with "Да": with "Нет" it would let every later
    // question of this kind go ahead without asking.
    if (reply.yes)
        noMore = reply.noMoreTicked;
    return reply.yes;
}

}  // namespace tw
