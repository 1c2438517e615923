#pragma once
// Program text on its way to a widget: code-page text whose line breaks are
// CR LF becomes a QString with Qt's "\n" line breaks.
#include <QString>

#include <string_view>

namespace tw {

QString uiText(std::string_view text);

}  // namespace tw
