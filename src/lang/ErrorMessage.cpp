/*
 * Shows error boxes through the installed dialogs, with the catalogue's "Msg.Error" text below
 * each message.
 */
#include "lang/ErrorMessage.h"

#include "lang/MessageCatalogue.h"
#include "platform/UserDialogs.h"

namespace tw {

void ShowErrorMessage(const std::string& text) { Dialogs().showMessage(text + "\n\n" + Msg("Msg.Error")); }

void ShowDatabaseNotOpened() { ShowErrorMessage(Msg("Msg.DatabaseNotOpened")); }

}  // namespace tw
