// The main window's history handlers: opening and closing the database, the
// grid over the history query, the counters of the Service tab.
#include "app/TMain.h"

#include "common/Text.h"
#include "history/ErrorMessage.h"
#include "history/ui/HistoryModel.h"
#include "ingest/CacheNaming.h"
#include "ingest/PageReader.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

namespace tw {

// Returns false and builds nothing when the database at DataPath cannot be opened. Otherwise it
// builds the objects in dependency order: the reader and cache naming first, then the ingest
// context that refers to them and the database, then the scan over that context, then the query,
// model and grid. It ends by running the query, so the grid shows its first rows.
bool TMain::openHistory()
{
    if (!database_.OpenHistoryDatabase(settings_.DataPath))
        return false;
    reader_ = std::make_unique<PageReader>(settings_.ExcludeExts, [] { QApplication::processEvents(); });
    naming_ = std::make_unique<CacheNaming>(settings_.BinPath);
    ingest_ = std::make_unique<IngestContext>(IngestContext{database_, *reader_, *naming_, settings_.CachePath,
                                                            settings_.ExcludeMasks,
                                                            [] { QApplication::processEvents(); }});
    scan_ = std::make_unique<CacheScan>(*ingest_);
    // While records are counted during a scan, each count shown goes to the Service tab's record
    // counter, padded as the other counters are.
    database_.onLiveRecordCountShown = [this](int count) { eRecordCount->setText(toQt(PadCounter(count))); };
    database_.processEvents = [] { QApplication::processEvents(); };

    query_ = std::make_unique<HistoryQuery>(database_);
    // The query starts with the database's own date range, copied into the date edits so that a
    // later ApplyFilter reads the same range back.
    query_->startDate = database_.startDate();
    query_->stopDate = database_.stopDate();
    eStartDate->setDate(query_->startDate);
    eStopDate->setDate(query_->stopDate);
    model_ = new HistoryModel(*query_, this);
    model_->attach();
    query_->onCountShown = [this](long long count) { eFilteredCount->setText(toQt(PadCounter(count))); };
    query_->onCurrentRowChanged = [this](long long row) { showCurrentRowInGrid(row); };
    DBGrid->setModel(model_);
    LoadLanguage();  // the grid's column headers exist only now
    // This connection is made after setModel because setting a model gives the view a new
    // selection model; a connection made earlier would stay with the old one.
    connect(DBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridRowChanged(current.isValid() ? current.row() : -1); });
    query_->RunHistoryQuery();
    return true;
}

void TMain::closeHistory()
{
    // The grid is detached before the query closes, so it reads no more rows. Without a query,
    // this part is skipped and only the rest of the teardown runs.
    if (query_) {
        DBGrid->setModel(nullptr);
        query_->Close();
        query_.reset();
        delete model_;
        model_ = nullptr;
    }
    // The scan and the ingest context go before the database closes, and the reader and naming go
    // last, because the ingest context refers to all three.
    scan_.reset();
    ingest_.reset();
    database_.CloseHistoryDatabase();
    reader_.reset();
    naming_.reset();
}

// The query moved its row (a re-run or a locate): the grid follows without
// taking it as the user's move.
void TMain::showCurrentRowInGrid(long long row)
{
    if (!model_ || !DBGrid->selectionModel())
        return;
    QModelIndex index = row >= 0 ? model_->index(static_cast<int>(row), 0) : QModelIndex();
    // An invalid index has row -1. So when the grid already stands on the row, or on none when
    // none is asked, nothing is redrawn.
    if (DBGrid->currentIndex().row() == index.row())
        return;
    // Blocked signals keep currentRowChanged from reaching gridRowChanged, which would hand the
    // row back to the query as the user's move.
    QSignalBlocker block(DBGrid->selectionModel());
    DBGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DBGrid->viewport()->update();
}

// The user moved the grid's row.
void TMain::gridRowChanged(long long row)
{
    // Before openHistory or after closeHistory there is no query, and the move is dropped.
    if (query_)
        query_->setCurrentRow(row);
}

// The caller takes the crc before committing or re-running, which may move rows. Locating by it
// puts the current row back on the same record.
void TMain::rerunKeepingRow(int32_t crc)
{
    query_->RunHistoryQuery();
    query_->LocateByCrc(crc);
}

void TMain::ApplyFilter(const std::string& filterText)
{
    if (!query_) {
        ShowDatabaseNotOpened();
        return;
    }
    // The local struct restores the cursor on every way out of the function, including an
    // exception from the filter.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    // The date edits are read into the query first, so the range and the filter text take effect
    // in the same run.
    query_->startDate = eStartDate->date();
    query_->stopDate = eStopDate->date();
    query_->ApplyFilter(filterText);
}

void TMain::ShowCounters()
{
    // The record counter counts only titled records, and the file counter counts all records.
    eRecordCount->setText(toQt(PadCounter(database_.CountTitledRecords())));
    eFileCount->setText(toQt(PadCounter(database_.CountAllRecords())));
}

}  // namespace tw
