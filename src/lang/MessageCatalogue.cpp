/*
 * Holds one text per registered key, in an array parallel to kKeys. Each lookup finds the index by
 * a linear search that ignores case, so "msg.error" and "Msg.Error" name the same slot.
 */
#include "lang/MessageCatalogue.h"

#include "common/Text.h"

#include <strings.h>

namespace tw {
namespace {

int indexOf(std::string_view key)
{
    for (size_t i = 0; i < MessageCatalogue::kKeys.size(); ++i) {
        std::string_view k = MessageCatalogue::kKeys[i];
        if (k.size() == key.size() && strncasecmp(k.data(), key.data(), k.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

MessageCatalogue& MessageCatalogue::instance()
{
    static MessageCatalogue catalogue;
    return catalogue;
}

const std::string& MessageCatalogue::text(std::string_view key) const
{
    static const std::string empty;
    int i = indexOf(key);
    // An unknown key gets a reference to a function-local static empty string, which lives as long
    // as the program.
    return i < 0 ? empty : texts_[i];
}

bool MessageCatalogue::setText(std::string_view key, std::string value)
{
    int i = indexOf(key);
    if (i < 0)
        return false;
    texts_[i] = std::move(value);
    return true;
}

void MessageCatalogue::clear()
{
    for (auto& t : texts_)
        t.clear();
}

const std::string& Msg(std::string_view key) { return MessageCatalogue::instance().text(key); }

std::string MsgOr(std::string_view key, std::string_view builtIn)
{
    const std::string& text = Msg(key);
    // An empty text falls back to builtIn, so a key that a file sets to an empty value also shows
    // the built-in text.
    return text.empty() ? std::string(builtIn) : text;
}

std::string MsgOr(std::string_view key, std::string_view builtIn, const std::string& argument)
{
    // "%1" is replaced in the built-in text as well as in loaded text.
    return ReplaceAll(MsgOr(key, builtIn), "%1", argument);
}

}  // namespace tw
