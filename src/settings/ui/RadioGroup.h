#pragma once
// A captioned group of radio buttons, one per item, with the index of the
// chosen item (-1 for none). Choosing an item, by a click or through
// setItemIndex, reports the new index once.
#include <QGroupBox>

#include <string>
#include <vector>

class QButtonGroup;
class QVBoxLayout;

namespace tw {

class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    RadioGroup(const char* name, const std::string& caption, const std::vector<std::string>& items,
               QWidget* parent = nullptr);

    // Replaces the items; the chosen index stays, limited to the new list.
    void setItems(const std::vector<std::string>& items);
    std::vector<std::string> items() const;
    int count() const;

    int itemIndex() const;
    // An index past the end chooses the last item; below 0 chooses none.
    void setItemIndex(int index);

signals:
    void itemChosen(int index);

private:
    void choose(int index, bool notify);

    QButtonGroup* buttons_;
    QVBoxLayout* layout_;
};

}  // namespace tw
