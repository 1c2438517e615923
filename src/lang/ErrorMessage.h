#pragma once
#include <string>

namespace tw {

// The program's error box: the text, two line breaks, then the catalogue
// text "Msg.Error", with an OK button.
void ShowErrorMessage(const std::string& text);

// The box every database action shows when there is no database.
void ShowDatabaseNotOpened();

}  // namespace tw
