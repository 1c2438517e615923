#pragma once
// Loads a language file's texts into one window: its caption, the "Caption",
// "DisplayLabel", "Hint" and "Title" of the components it owns (found by
// their objectName), and for the main window the radio groups' item lists
// and the message catalogue.
//
// Qt mapping of the properties:
//   Caption       the visible text of buttons, check boxes, radio buttons,
//                 labels, group boxes, menus and menu items, tab pages
//   Hint          the tool tip of a widget or menu item
//   Title         the caption of a file or folder dialog (DialogTitle)
//   DisplayLabel  a grid column's header, addressed by the field name that
//                 the model gives in kFieldNameRole
//   DisplayHint   the tool tip of that header
#include <Qt>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace tw {

class LanguageFile;
class MessageCatalogue;

// A radio group whose items a language file may replace, under its key
// ("Items.rgCheckQueue").
struct ItemListBinding {
    std::string_view key;
    std::function<void(const std::vector<std::string>&)> setItems;
};

// A grid's model answers headerData(column, Qt::Horizontal, kFieldNameRole)
// with the column's field name; "DisplayLabel.<field>" then replaces the
// header through setHeaderData(column, Qt::Horizontal, text), and
// "DisplayHint.<field>" its tool tip (Qt::ToolTipRole).
inline constexpr int kFieldNameRole = Qt::UserRole + 0x100;

inline constexpr std::string_view kLanguageProperties[] = {"Caption", "DisplayLabel", "DisplayHint", "Hint",
                                                             "Title"};

// The section of a window: its class name without the namespace ("TMain").
std::string WindowSection(const QWidget* window);

// The named components a window owns: its descendants, but not those of
// the other windows (dialogs) it is the parent of.
std::vector<QObject*> OwnedComponents(QWidget* window);

// Whether a language file can set `property` on the component.
bool HasLanguageProperty(QObject* component, std::string_view property);

// The field names of the grid columns among the window's components.
std::vector<std::string> DisplayFieldNames(QWidget* window);

// An empty file name, or a file that is missing or unreadable, changes
// nothing. A key the file lacks leaves the current text as it is.
void ApplyLanguageFile(QWidget* window, const std::string& fileName,
                       const std::vector<ItemListBinding>* itemLists = nullptr,
                       MessageCatalogue* catalogue = nullptr);
// The same from a file read already (one reading serves several windows).
void ApplyLanguageFile(QWidget* window, const LanguageFile& file,
                       const std::vector<ItemListBinding>* itemLists = nullptr,
                       MessageCatalogue* catalogue = nullptr);

}  // namespace tw
