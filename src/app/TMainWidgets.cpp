// The designed widgets of the main window, named as the language files
// address them.
#include "app/TMain.h"

#include "platform/CodePage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace tw {
namespace {

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QComboBox* editableCombo(const char* name)
{
    auto* combo = named(new QComboBox, name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

}  // namespace

void TMain::buildWidgets()
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Tracewood"));

    PageControl = named(new QTabWidget, "PageControl");
    setCentralWidget(PageControl);

    tsHistory = named(new QWidget, "tsHistory");
    tsService = named(new QWidget, "tsService");
    tsSettings = named(new QWidget, "tsSettings");
    PageControl->addTab(tsHistory, toQt(cp("История")));
    PageControl->addTab(tsService, toQt(cp("Сервис")));
    PageControl->addTab(tsSettings, toQt(cp("Настройки")));

    eFilter = editableCombo("eFilter");
    eUrl = editableCombo("eUrl");
    auto* filterBar = named(new QWidget, "pFilterBar");
    auto* filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(2, 4, 2, 0);
    filterLayout->addWidget(eFilter, 1);
    filterLayout->addWidget(eUrl, 2);

    DBGrid = named(new QTableView, "DBGrid");
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid->verticalHeader()->hide();

    auto* historyLayout = new QVBoxLayout(tsHistory);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(filterBar);
    historyLayout->addWidget(DBGrid, 1);

    new QVBoxLayout(tsService);
    new QVBoxLayout(tsSettings);
}

}  // namespace tw
