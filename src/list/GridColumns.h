#pragma once
// How the history grid's columns share the grid half's width: which columns
// show, and, while the user has not sized them, how wide each one is made.
namespace tw {

struct GridColumnOptions {
    bool url = true;    // "Адрес"
    bool title = true;  // "Название"
    bool dt = true;     // "Дата"
    bool mark = true;   // "Метка"
    bool twoLines = false;  // one column with date, address and title on two lines
};

struct GridColumnMeasures {
    int gridHalfWidth = 0;
    // The part of the grid half's width that no column can use (frame,
    // scroll bar, row indicator).
    int margin = 35;
    int dateWidth = 104;
    int markWidth = 10;
    // Large fonts widen one column by a pixel when the date is hidden.
    bool largeFonts = false;
};

struct GridColumnLayout {
    bool urlShown = true;
    bool titleShown = true;
    bool dtShown = true;
    bool markShown = true;
    // The widths to give; each is meaningful only when `fit` is set.
    bool fit = false;
    int url = 0;
    int title = 0;
    int dt = 0;
    int mark = 0;
};

// The columns for `options`; widths are fitted to the grid half when `fit`
// is asked (a column option changed, or no widths were set by the user).
GridColumnLayout LayOutGridColumns(const GridColumnOptions& options, const GridColumnMeasures& measures, bool fit);

}  // namespace tw
