// The designed widgets of the main window, named as the language files
// address them.
#include "app/TMain.h"

#include "platform/CodePage.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace tw {
namespace {

// Returning the widget lets it be created and named in one expression.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QComboBox* editableCombo(const char* name)
{
    auto* combo = named(new QComboBox, name);
    // With NoInsert, pressing Enter does not add the typed text to the list.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

QDateEdit* dateEdit(const char* name)
{
    auto* edit = named(new QDateEdit, name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // Sets the earliest date the edit accepts.
    edit->setMinimumDate(QDate(1899, 12, 30));
    return edit;
}

QLineEdit* counterBox(const char* name)
{
    auto* box = named(new QLineEdit, name);
    box->setReadOnly(true);
    box->setText(QStringLiteral("00000000"));
    // The box fits nine zero digits plus 12 pixels for the frame, so the eight-digit padded
    // counter never clips.
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 12);
    return box;
}

}  // namespace

// The scan buttons and the three counters of the Service tab.
void TMain::buildServiceControls()
{
    // The tab's layout ends in a stretch. addServiceInfo looks for that last spacer and inserts
    // its group above it, so the stretch must stay the layout's last item.
    auto* layout = new QVBoxLayout(tsService);
    auto* scanGroup = named(new QGroupBox(toQt(cp("История посещений"))), "gbScan");
    auto* grid = new QGridLayout(scanGroup);
    bRescan = named(new QPushButton(toQt(cp("Обновить историю"))), "bRescan");
    bStop = named(new QPushButton(toQt(cp("Прервать обновление"))), "bStop");
    bClear = named(new QPushButton(toQt(cp("Очистить историю"))), "bClear");
    eFilteredCount = counterBox("eFilteredCount");
    eRecordCount = counterBox("eRecordCount");
    eFileCount = counterBox("eFileCount");
    grid->addWidget(bRescan, 0, 0);
    grid->addWidget(bStop, 1, 0);
    grid->addWidget(bClear, 2, 0);
    grid->addWidget(named(new QLabel(toQt(cp("Отфильтровано:"))), "lFilteredCount"), 0, 1, Qt::AlignRight);
    grid->addWidget(named(new QLabel(toQt(cp("Записей в истории:"))), "lRecordCount"), 1, 1, Qt::AlignRight);
    grid->addWidget(named(new QLabel(toQt(cp("Файлов в кэше:"))), "lFileCount"), 2, 1, Qt::AlignRight);
    grid->addWidget(eFilteredCount, 0, 2);
    grid->addWidget(eRecordCount, 1, 2);
    grid->addWidget(eFileCount, 2, 2);
    // Only column 3 stretches, so the buttons, labels and counters keep their natural widths at
    // the left.
    grid->setColumnStretch(3, 1);
    layout->addWidget(scanGroup);
    layout->addStretch(1);

    connect(bRescan, &QPushButton::clicked, this, &TMain::bRescanClick);
    connect(bStop, &QPushButton::clicked, this, &TMain::bStopClick);
    connect(bClear, &QPushButton::clicked, this, &TMain::bClearClick);
    // bCheckQueue is created in buildWidgets before that method calls this one, although the
    // button sits in the History tab's filter bar.
    connect(bCheckQueue, &QToolButton::clicked, this, &TMain::bCheckQueueClick);
}

void TMain::buildWidgets()
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Tracewood"));

    PageControl = named(new QTabWidget, "PageControl");
    setCentralWidget(PageControl);

    tsHistory = named(new QWidget, "tsHistory");
    tsService = named(new QWidget, "tsService");
    tsSettings = named(new QWidget, "tsSettings");
    // PageControlChange compares tab widgets, not indices, so this order decides only what the
    // user sees.
    PageControl->addTab(tsHistory, toQt(cp("История")));
    PageControl->addTab(tsService, toQt(cp("Сервис")));
    PageControl->addTab(tsSettings, toQt(cp("Настройки")));

    bCheckQueue = named(new QToolButton, "bCheckQueue");
    bCheckQueue->setText(QStringLiteral("F5"));
    bCheckQueue->setToolTip(toQt(cp("Обновить последние web-ссылки - проверить очередь (Ctrl+F5)")));
    eFilter = editableCombo("eFilter");
    eStartDate = dateEdit("eStartDate");
    eStopDate = dateEdit("eStopDate");
    eUrl = editableCombo("eUrl");
    auto* filterBar = named(new QWidget, "pFilterBar");
    auto* filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(2, 4, 2, 0);
    filterLayout->addWidget(bCheckQueue);
    filterLayout->addWidget(eFilter, 1);
    filterLayout->addWidget(named(new QLabel(toQt(cp("с"))), "lStartDate"));
    filterLayout->addWidget(eStartDate);
    filterLayout->addWidget(named(new QLabel(toQt(cp("по"))), "lStopDate"));
    filterLayout->addWidget(eStopDate);
    filterLayout->addWidget(eUrl, 2);

    DBGrid = named(new QTableView, "DBGrid");
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are selected whole, and extended selection lets several rows be marked at once.
    DBGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid->verticalHeader()->hide();
    // One text line per row at a fixed height: the view then never measures
    // rows, which keeps a million-row result scrolling smoothly.
    DBGrid->setWordWrap(false);
    DBGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's line height plus 4 pixels.
    DBGrid->verticalHeader()->setDefaultSectionSize(DBGrid->fontMetrics().height() + 4);

    auto* historyLayout = new QVBoxLayout(tsHistory);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(filterBar);
    historyLayout->addWidget(DBGrid, 1);

    buildServiceControls();
    // The Settings tab gets only an empty layout here. buildShell later clears its margins and
    // adds the scrolling Settings page to it, so it must run after this method.
    new QVBoxLayout(tsSettings);
}

}  // namespace tw
