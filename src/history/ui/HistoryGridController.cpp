#include "history/ui/HistoryGridController.h"

#include "app/AppContext.h"
#include "common/ui/WidgetHelpers.h"
#include "history/ui/HistoryModel.h"
#include "lang/ErrorMessage.h"
#include "platform/CodePage.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace tw {
namespace {

QComboBox* editableCombo(const char* name)
{
    auto* combo = named(new QComboBox, name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

QDateEdit* dateEdit(const char* name)
{
    auto* edit = named(new QDateEdit, name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setMinimumDate(QDate(1899, 12, 30));
    return edit;
}

QTableView* historyGrid()
{
    auto* grid = named(new QTableView, "DBGrid");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->verticalHeader()->hide();
    // One text line per row at a fixed height: the view then never measures
    // rows, which keeps a million-row result scrolling smoothly.
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    return grid;
}

}  // namespace

HistoryGridController::HistoryGridController(AppContext& context, QWidget* window, QWidget* toolbar,
                                             QWidget* gridPanel)
    : QObject(window), context_(context), toolbar_(toolbar)
{
    buildWidgets(toolbar, gridPanel);
    connect(&context_, &AppContext::databaseOpened, this, &HistoryGridController::onDatabaseOpened);
    connect(&context_, &AppContext::databaseAboutToClose, this, &HistoryGridController::onDatabaseAboutToClose);
    connect(&context_, &AppContext::queryCurrentRowChanged, this, &HistoryGridController::showCurrentRowInGrid);
    connect(&context_, &AppContext::queryReset, this, &HistoryGridController::showQueryDates);
}

void HistoryGridController::buildWidgets(QWidget* toolbar, QWidget* gridPanel)
{
    eFilter_ = editableCombo("eFilter");
    eStartDate_ = dateEdit("eStartDate");
    eStopDate_ = dateEdit("eStopDate");
    auto* filterPanel = named(new QWidget, "pFilter");
    auto* filterLayout = new QHBoxLayout(filterPanel);
    filterLayout->setContentsMargins(2, 4, 2, 0);
    filterLayout->addWidget(eFilter_, 1);
    filterLayout->addWidget(named(new QLabel(toQt(cp("с"))), "lStartDate"));
    filterLayout->addWidget(eStartDate_);
    filterLayout->addWidget(named(new QLabel(toQt(cp("по"))), "lStopDate"));
    filterLayout->addWidget(eStopDate_);
    toolbar->layout()->addWidget(filterPanel);
    static_cast<QBoxLayout*>(toolbar->layout())->setStretchFactor(filterPanel, 1);

    DBGrid_ = historyGrid();
    gridPanel->layout()->addWidget(DBGrid_);
}

void HistoryGridController::addToolButton(QWidget* button)
{
    static_cast<QBoxLayout*>(toolbar_->layout())->insertWidget(0, button);
}

void HistoryGridController::fillRecentLists()
{
    const Settings& s = context_.settings();
    recentFilters_ = RecentFiltersFromSetting(s.FilterHistory);
    eFilter_->clear();
    for (const auto& filter : recentFilters_)
        eFilter_->addItem(toQt(filter));
    eFilter_->setCurrentIndex(-1);
}

// Only lists that were read are written back.
void HistoryGridController::storeRecentLists()
{
    context_.settings().FilterHistory = RecentFiltersToSetting(recentFilters_);
}

void HistoryGridController::focusGrid() { DBGrid_->setFocus(); }

void HistoryGridController::onDatabaseOpened()
{
    model_ = new HistoryModel(*context_.query(), this);
    connect(&context_, &AppContext::queryAboutToReset, model_, &HistoryModel::beginReset);
    connect(&context_, &AppContext::queryReset, model_, &HistoryModel::endReset);
    DBGrid_->setModel(model_);
    connect(DBGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (HistoryQuery* query = context_.query())
                    query->setCurrentRow(current.isValid() ? current.row() : -1);
            });
    // A plain left click shows the clicked row (the grid has made it current).
    connect(DBGrid_, &QAbstractItemView::pressed, this, [this] {
        if (QGuiApplication::mouseButtons() == Qt::LeftButton &&
            QGuiApplication::keyboardModifiers() == Qt::NoModifier)
            emit rowClicked();
    });
    showQueryDates();
}

void HistoryGridController::onDatabaseAboutToClose()
{
    DBGrid_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

// The query moved its row (a re-run or a locate): the grid follows without
// taking it as the user's move.
void HistoryGridController::showCurrentRowInGrid(long long row)
{
    if (!model_ || !DBGrid_->selectionModel())
        return;
    QModelIndex index = row >= 0 ? model_->index(static_cast<int>(row), 0) : QModelIndex();
    if (DBGrid_->currentIndex().row() == index.row())
        return;
    QSignalBlocker block(DBGrid_->selectionModel());
    DBGrid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DBGrid_->viewport()->update();
}

// The pickers show the range the query ran with.
void HistoryGridController::showQueryDates()
{
    HistoryQuery* query = context_.query();
    if (!query)
        return;
    QSignalBlocker blockStart(eStartDate_);
    QSignalBlocker blockStop(eStopDate_);
    eStartDate_->setDate(query->startDate);
    eStopDate_->setDate(query->stopDate);
}

void HistoryGridController::ApplyFilter(const std::string& filterText)
{
    HistoryQuery* query = context_.query();
    if (!query) {
        ShowDatabaseNotOpened();
        return;
    }
    WaitCursor wait;
    query->startDate = eStartDate_->date();
    query->stopDate = eStopDate_->date();
    query->ApplyFilter(filterText);
}

}  // namespace tw
