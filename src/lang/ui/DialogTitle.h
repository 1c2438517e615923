#pragma once
// A file or folder dialog that a window owns: the dialog itself is shown
// through Dialogs() when needed; this object carries its caption under a
// component name, so that a language file can replace it ("Title.<name>").
#include <QObject>

#include <string>

namespace tw {

class DialogTitle : public QObject {
    Q_OBJECT

public:
    DialogTitle(const char* name, std::string title, QObject* owner);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

private:
    std::string title_;
};

}  // namespace tw
