/*
 * Converts code-page text to QString, turning each CR LF into LF.
 */
#include "lang/ui/UiText.h"

#include "common/Text.h"
#include "platform/CodePage.h"

namespace tw {

QString uiText(std::string_view text) { return toQt(ReplaceAll(text, "\r\n", "\n")); }

}  // namespace tw
