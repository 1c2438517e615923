/*
 * Translates a window from the language-file section named after its class. First the window's
 * named descendants are gathered once; nested dialogs and Qt's inner parts are left out. Then come
 * the window caption, the "<Property>.<component>" keys, the grid column labels and hints, the
 * item lists, and finally the catalogue. Anything the section lacks stays as it was.
 */
#include "lang/ui/ApplyLanguageFile.h"

#include "lang/LanguageFile.h"
#include "lang/MessageCatalogue.h"
#include "lang/ui/DialogTitle.h"
#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>

#include <unordered_map>

namespace tw {
namespace {

// The tab widget whose page this widget is, or null.
QTabWidget* tabsOfPage(QObject* component)
{
    auto* page = qobject_cast<QWidget*>(component);
    // QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is that stack and
    // the stack's parent is the tab widget. indexOf then rules out any other child of the stack.
    auto* stack = page ? qobject_cast<QStackedWidget*>(page->parentWidget()) : nullptr;
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

bool setCaption(QObject* component, const QString& text)
{
    // The tab-page test comes first. A page may also be a label or a group box, and its caption
    // must go to the tab, not to the widget.
    if (QTabWidget* tabs = tabsOfPage(component)) {
        tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(component)), text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(component)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(component)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(component)) {
        group->setTitle(text);
    } else if (auto* action = qobject_cast<QAction*>(component)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(component)) {
        menu->setTitle(text);
    } else {
        return false;
    }
    return true;
}

bool setHint(QObject* component, const QString& text)
{
    // There is no return here: a tab page gets the hint both on its tab and as the page widget's
    // own tooltip.
    if (QTabWidget* tabs = tabsOfPage(component))
        tabs->setTabToolTip(tabs->indexOf(static_cast<QWidget*>(component)), text);
    if (auto* widget = qobject_cast<QWidget*>(component)) {
        widget->setToolTip(text);
        return true;
    }
    if (auto* action = qobject_cast<QAction*>(component)) {
        action->setToolTip(text);
        return true;
    }
    return false;
}

bool setTitle(QObject* component, const std::string& text)
{
    // Title goes to DialogTitle as code-page text, while Caption and Hint are first turned into
    // QString by uiText.
    auto* dialog = qobject_cast<DialogTitle*>(component);
    if (dialog)
        dialog->setTitle(text);
    return dialog != nullptr;
}

bool setProperty(QObject* component, std::string_view property, const std::string& text)
{
    if (property == "Caption")
        return setCaption(component, uiText(text));
    if (property == "Hint")
        return setHint(component, uiText(text));
    if (property == "Title")
        return setTitle(component, text);
    return false;
}

// "DisplayLabel.<field>" and "DisplayHint.<field>" for every grid column
// that names its field.
void applyDisplayLabels(const std::vector<QObject*>& components, const LanguageFile& file, const std::string& section,
                        std::string_view property, int role)
{
    for (QObject* component : components) {
        auto* view = qobject_cast<QAbstractItemView*>(component);
        QAbstractItemModel* model = view ? view->model() : nullptr;
        if (!model)
            continue;
        for (int column = 0; column < model->columnCount(); ++column) {
            QString field = model->headerData(column, Qt::Horizontal, kFieldNameRole).toString();
            if (field.isEmpty())
                continue;
            // For property DisplayLabel and a field named Url, the key is "DisplayLabel.Url". role
            // decides whether the text becomes the header or its tooltip.
            if (auto label = file.text(section, std::string(property) + "." + fromQt(field)))
                model->setHeaderData(column, Qt::Horizontal, uiText(*label), role);
        }
    }
}

// The property of kLanguageProperties that `name` spells (in any letter
// case), other than the grid's column texts; empty for none.
std::string_view componentProperty(std::string_view name)
{
    std::string upper = upperCase(name);
    for (std::string_view property : kLanguageProperties)
        if (property != "DisplayLabel" && property != "DisplayHint" && upperCase(property) == upper)
            return property;
    return {};
}

// Each "<Property>.<component>" key of the section, on every component of
// that name: a window has many more components than its section has keys.
void applyComponentTexts(const std::vector<QObject*>& components, const LanguageFile& file,
                         const std::string& section)
{
    std::unordered_map<std::string, std::vector<QObject*>> byName;
    for (QObject* component : components)
        byName[upperCase(fromQt(component->objectName()))].push_back(component);
    for (const std::string& key : file.ini().keys(section)) {
        size_t dot = key.find('.');
        // A key with no dot is skipped, and so is one whose part before the first dot is no
        // component property. For "Caption.bRescan" the property is Caption and the name is
        // BRESCAN.
        std::string_view property = dot == std::string::npos ? std::string_view() : componentProperty(key.substr(0, dot));
        auto named = property.empty() ? byName.end() : byName.find(upperCase(std::string_view(key).substr(dot + 1)));
        if (named == byName.end())
            continue;
        if (auto value = file.text(section, key))
            for (QObject* component : named->second)
                setProperty(component, property, *value);
    }
}

void collectOwned(QObject* parent, std::vector<QObject*>& out)
{
    for (QObject* child : parent->children()) {
        // continue comes before the recursion, so the whole subtree of a nested dialog is left
        // out.
        if (qobject_cast<QDialog*>(child))
            continue;  // another window, with a section of its own
        // Qt names the inner parts of its own widgets "qt_...".
        QString name = child->objectName();
        // Unnamed and qt_ objects are not collected, but the recursion below still walks into them
        // and finds the named widgets inside.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            out.push_back(child);
        collectOwned(child, out);
    }
}

}  // namespace

std::string WindowSection(const QWidget* window)
{
    std::string name = window->metaObject()->className();
    size_t colon = name.rfind("::");
    // For "tw::TMain" the last "::" is at 2, so the section is "TMain". A class outside any
    // namespace is used whole.
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::vector<QObject*> OwnedComponents(QWidget* window)
{
    std::vector<QObject*> components;
    collectOwned(window, components);
    return components;
}

bool HasLanguageProperty(QObject* component, std::string_view property)
{
    // Mirrors setCaption, setHint and setTitle without changing anything, so these must stay in
    // step with them.
    if (property == "Caption")
        return tabsOfPage(component) || qobject_cast<QAbstractButton*>(component) ||
               qobject_cast<QLabel*>(component) || qobject_cast<QGroupBox*>(component) ||
               qobject_cast<QAction*>(component) || qobject_cast<QMenu*>(component);
    if (property == "Hint")
        return qobject_cast<QWidget*>(component) || qobject_cast<QAction*>(component);
    if (property == "Title")
        return qobject_cast<DialogTitle*>(component);
    return false;
}

std::vector<std::string> DisplayFieldNames(QWidget* window)
{
    std::vector<std::string> fields;
    for (QObject* component : OwnedComponents(window)) {
        auto* view = qobject_cast<QAbstractItemView*>(component);
        QAbstractItemModel* model = view ? view->model() : nullptr;
        // A field shown in two grids appears twice.
        for (int column = 0; model && column < model->columnCount(); ++column) {
            QString field = model->headerData(column, Qt::Horizontal, kFieldNameRole).toString();
            if (!field.isEmpty())
                fields.push_back(fromQt(field));
        }
    }
    return fields;
}

void ApplyLanguageFile(QWidget* window, const std::string& fileName, const std::vector<ItemListBinding>* itemLists,
                       MessageCatalogue* catalogue)
{
    LanguageFile file;
    if (file.load(fileName))
        ApplyLanguageFile(window, file, itemLists, catalogue);
}

void ApplyLanguageFile(QWidget* window, const LanguageFile& file, const std::vector<ItemListBinding>* itemLists,
                       MessageCatalogue* catalogue)
{
    const std::string section = WindowSection(window);

    // The window title takes the caption as written, without the line-break conversion that other
    // keys get.
    if (auto caption = file.caption(section))
        window->setWindowTitle(toQt(*caption));

    std::vector<QObject*> components = OwnedComponents(window);
    applyComponentTexts(components, file, section);
    applyDisplayLabels(components, file, section, "DisplayLabel", Qt::DisplayRole);
    applyDisplayLabels(components, file, section, "DisplayHint", Qt::ToolTipRole);

    // Item lists are read from this window's section. A binding whose key is absent keeps its
    // current items.
    if (itemLists)
        for (const ItemListBinding& binding : *itemLists)
            if (auto items = file.items(section, binding.key))
                binding.setItems(*items);

    // The catalogue always comes from the TMain section, whatever the window, and only when the
    // caller passes one.
    if (catalogue)
        file.applyCatalogue(*catalogue);
}

}  // namespace tw
