#pragma once
// The Service tab's information group: the program's name and version and
// two links to pages installed with the program (its home page and the
// page about it), opened by the desktop's default handler.
#include <QGroupBox>

#include <string>

class QLabel;

namespace tw {

class ServiceInfo : public QGroupBox {
    Q_OBJECT

public:
    static constexpr const char* kHomePage = "doc/index.html";
    static constexpr const char* kAboutPage = "doc/about.html";

    explicit ServiceInfo(QWidget* parent = nullptr);

    // A page beside the program file, e.g. ProgramDirectory() + kHomePage.
    static std::string PagePath(const char* page);
    // Hands the page to the desktop; a missing page is reported.
    static void OpenPage(const char* page);

    QLabel* lProgramName = nullptr;
    QLabel* lVersionLabel = nullptr;
    QLabel* lVersion = nullptr;
    QLabel* lHomePage = nullptr;
    QLabel* lAboutPage = nullptr;
};

}  // namespace tw
