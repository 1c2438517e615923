/*
 * Builds the Service tab's information group box and opens the pages installed with the program.
 * The constructor creates each label, keeps it in a public member under an object name, and stacks
 * them: the name, then a row with the version label and value, then the two links. The links are
 * LinkLabels, whose callbacks go to OpenPage. OpenPage joins the page to the program directory,
 * reports a missing file, and otherwise hands a file URL to the desktop, reporting that too if it
 * fails. LinkLabel fires its callback on a left click or on Return, Enter or Space.
 */
#include "app/ServiceInfo.h"

#include "common/ui/WidgetHelpers.h"
#include "common/Paths.h"
#include "lang/ErrorMessage.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace tw {
namespace {

// A label that looks and acts like a link; its caption stays plain text, so
// a language file can replace it.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> onClick) : QLabel(text), onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setStyleSheet(QStringLiteral("color: palette(link); text-decoration: underline;"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release counts only inside the label's rectangle, so pressing on the link and dragging
        // off it cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onClick_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Every other key keeps QLabel's own handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            onClick_();
        else
            QLabel::keyPressEvent(event);
    }

private:
    std::function<void()> onClick_;
};

}  // namespace

ServiceInfo::ServiceInfo(QWidget* parent) : QGroupBox(toQt(cp("О программе")), parent)
{
    setObjectName(QStringLiteral("gbAbout"));
    lProgramName = named(new QLabel(QStringLiteral("Tracewood")), "lProgramName");
    QFont bold = lProgramName->font();
    bold.setBold(true);
    // The name is shown 1.4 times the default point size, so a 10 pt font becomes 14 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    lProgramName->setFont(bold);
    lVersionLabel = named(new QLabel(toQt(cp("Версия:"))), "lVersionLabel");
    lVersion = named(new QLabel(QStringLiteral(TRACEWOOD_VERSION)), "lVersion");
    lHomePage = named(new LinkLabel(toQt(cp("Домашняя страница программы")), [] { OpenPage(kHomePage); }),
                      "lHomePage");
    lAboutPage = named(new LinkLabel(toQt(cp("О программе и её авторах")), [] { OpenPage(kAboutPage); }),
                       "lAboutPage");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lProgramName);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(lVersionLabel);
    versionRow->addWidget(lVersion);
    versionRow->addStretch(1);
    layout->addLayout(versionRow);
    layout->addSpacing(6);
    layout->addWidget(lHomePage);
    layout->addWidget(lAboutPage);
}

// The directory and the page are joined as they are; no separator is added here.
std::string ServiceInfo::PagePath(const char* page) { return ProgramDirectory() + page; }

void ServiceInfo::OpenPage(const char* page)
{
    std::string path = PagePath(page);
    // Checked first, so that a missing page gets its own message naming the path instead of the
    // generic open failure.
    if (!FileExists(path)) {
        ShowErrorMessage(MsgOr("Msg.FileNotFound", cp("Файл <%1> не найден."), path));
        return;
    }
    // openUrl returns false when no handler took the URL; that case is reported with the same
    // path.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(toQt(path))))
        ShowErrorMessage(
            MsgOr("Msg.PageNotOpened", cp("Не удалось открыть <%1> программой, назначенной для web-страниц."), path));
}

}  // namespace tw
