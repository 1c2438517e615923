#pragma once
// The grid's column titles with one sort arrow per arrowed column (several
// at once with Ctrl), pointing up for ascending whatever the style.
#include "list/GridCommands.h"

#include <QHeaderView>

#include <map>

namespace tw {

class SortHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit SortHeader(QWidget* parent = nullptr);
    void setArrow(int section, SortArrow arrow);
    SortArrow arrow(int section) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    std::map<int, SortArrow> arrows_;
};

}  // namespace tw
