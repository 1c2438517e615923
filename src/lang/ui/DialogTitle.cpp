/*
 * Stores a dialog caption on a named child object of its owner.
 */
#include "lang/ui/DialogTitle.h"

namespace tw {

DialogTitle::DialogTitle(const char* name, std::string title, QObject* owner) : QObject(owner), title_(std::move(title))
{
    setObjectName(QString::fromLatin1(name));
}

}  // namespace tw
