/*
 * Builds the Settings page and keeps the shared Settings object in step with its controls. The
 * constructor creates the boxes, lays them out in a five-column grid of labels and boxes with the
 * radio groups underneath, and then connects every control. Fill and FillLanguages copy the
 * current values into the controls. Each later edit goes through SettingsChange, which finds the
 * control's SettingId, shapes text by the table's TextForm, stores the result in the shared
 * Settings through the member pointer and emits settingChanged. The masks box and the language
 * combo have handlers of their own, and settingsToWrite returns the copy that the close should
 * store.
 */
#include "settings/ui/SettingsPage.h"

#include "common/ui/WidgetHelpers.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "lang/LanguageFile.h"
#include "lang/ui/ApplyLanguageFile.h"
#include "lang/ui/DialogTitle.h"
#include "lang/ui/UiText.h"
#include "platform/CodePage.h"
#include "platform/Priority.h"
#include "platform/UserDialogs.h"
#include "settings/SettingsTable.h"
#include "settings/ui/RadioGroup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>

namespace tw {
namespace {

// Labels sit 3 pixels left of their boxes.
constexpr int kLabelGap = 3;

// The hint is source text converted by cp and then passed through uiText, as every other tooltip
// on the page is.
QLineEdit* lineEdit(const char* name, const char* hint)
{
    auto* box = named(new QLineEdit, name);
    box->setToolTip(uiText(cp(hint)));
    return box;
}

// The caption is the registry value name followed by a colon, aligned right, and the buddy links
// the label to its box.
QLabel* boxLabel(const char* name, const char* valueName, QWidget* box)
{
    auto* label = named(new QLabel(QString::fromLatin1(valueName) + QLatin1Char(':')), name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(box);
    return label;
}

// Each item is converted by cp in the order given, which is also the order of the button ids in
// the RadioGroup.
std::vector<std::string> cpItems(std::initializer_list<const char*> items)
{
    std::vector<std::string> out;
    for (const char* item : items)
        out.push_back(cp(item));
    return out;
}

// The folder a file box points into, for the start of its dialog.
std::string folderOf(const std::string& fileName)
{
    // An empty name or an existing folder is returned as it is. "/usr/bin/tar" gives "/usr/bin",
    // and a bare "tar" gives the empty parent of a relative path.
    std::string trimmed = Trim(fileName);
    if (trimmed.empty() || DirectoryExists(trimmed))
        return trimmed;
    return fromFsPath(fsPath(trimmed).parent_path());
}

// Qt filter syntax: entries are separated by ";;", and each is a caption followed by its patterns
// in brackets.
constexpr const char* kArchiveFilter = "Архивы (*.zip *.rar *.7z *.tar *.tgz *.gz *.bz2 *.xz);;Все файлы (*)";
constexpr const char* kProgramFilter = "Все файлы (*)";

}  // namespace

// A browse button's dialog: a folder, or a file of the given kinds.
struct SettingsPage::Browse {
    // Made in addLeftColumn with the page as its parent.
    DialogTitle* title;
    const char* filter;  // null for a folder
};

SettingsPage::SettingsPage(Settings& settings, QWidget* parent) : QWidget(parent), settings_(settings)
{
    setObjectName(QStringLiteral("pSettings"));
    buildControls();
}

void SettingsPage::buildControls()
{
    createBoxes();
    // Columns 0 and 3 hold labels and columns 1 and 4 the boxes, which share the spare width.
    // Column 2 is a gap of at least 16 pixels between the two halves.
    auto* grid = new QGridLayout(gbSettings);
    grid->setHorizontalSpacing(kLabelGap);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 16);
    grid->setColumnStretch(4, 1);
    addLeftColumn(grid);
    addRightColumn(grid);
    addSwitches(grid);
    connectControls();
}

void SettingsPage::createBoxes()
{
    gbSettings = named(new QGroupBox(toQt(cp(" Значения ветви реестра HKEY_CURRENT_USER\\Software\\Tracewood "))),
                       "gbSettings");
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->addWidget(gbSettings);
    pageLayout->addStretch(1);

    eBinPath = lineEdit("eBinPath", "Каталог с исполняемыми модулями Tracewood");
    eCachePath = lineEdit("eCachePath", "Корневой каталог кэша Brimstash");
    eDataPath = lineEdit("eDataPath", "Каталог для хранения истории, \r\nпостроенной по данным из кэша Brimstash");
    eBrowserFileName = lineEdit("eBrowserFileName",
                                "Web-браузер, установленный в операционной системе  по умолчанию\r\n"
                                "(внешний браузер)");
    eCacheArcFileName = lineEdit("eCacheArcFileName",
                                 "Упакованный архив кэша\r\n\r\nМожет быть файлом формата rar, zip и т.п.");
    eCompressExeFileName = lineEdit("eCompressExeFileName",
                                    "Исполняемый файл архиватора для помещения \r\nфайлов кэша в архив\r\n\r\n"
                                    "Может быть rar, zip и т.п.");
    eDecompressExeFileName = lineEdit("eDecompressExeFileName",
                                      "Исполняемый файл архиватора для извлечения \r\nфайлов кэша из "
                                      "упакованного архива\r\n\r\nМожет быть rar, zip и т.п.");
    eProxy = lineEdit("eProxy", "Адрес и порт прокси для встроенного браузера\r\n\r\n"
                                "Это адрес и порт программы Brimstash");

    eLanguage = named(new QComboBox, "eLanguage");
    eLanguage->setToolTip(uiText(cp("Выберите язык интерфейса программы")));
    eExcludeExts = lineEdit("eExcludeExts",
                            "Файлы с этими расширениями будут исключены из просмотра кэша при построении базы "
                            "данных истории посещений \r\n\r\nСущественно ускоряет формирование истории посещений");
    eExcludeMasks = named(new QPlainTextEdit, "eExcludeMasks");
    eExcludeMasks->setToolTip(uiText(cp("Файлы, удовлетворяющие маскам, будут исключены из просмотра кэша при "
                                        "построении базы данных истории посещений \r\n\r\nСущественно ускоряет "
                                        "формирование истории посещений")));
    eExcludeMasks->setLineWrapMode(QPlainTextEdit::NoWrap);
    // It fills the three rows it spans and adds no height of its own.
    eExcludeMasks->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    eCompressParams = lineEdit("eCompressParams", "Параметры командной строки для помещения файлов кэша в архив");
    eDecompressParams1 = lineEdit("eDecompressParams1",
                                  "Параметры командной строки для извлечения\r\nвсех \"свежих\" файлов из "
                                  "упакованного архива кэша");
    eDecompressParams2 = lineEdit("eDecompressParams2",
                                  "Параметры командной строки для извлечения \r\nодного файла из упакованного "
                                  "архива  кэша\r\n\r\nПрименятеся при выполнении команды контекстного меню\r\n"
                                  "<Восстановить web-страницу из упакованного архива кэша  Ctrl+B> \r\n"
                                  "на вкладке <История>");
}

// The folders and files with their browse buttons, then the proxy.
void SettingsPage::addLeftColumn(QGridLayout* grid)
{
    // Left column: the folders and files with their browse buttons, then the proxy.
    struct LeftRow {
        QLineEdit* box;
        const char* label;
        const char* valueName;
        Browse browse;
    };
    // Each dialog title is created with the page as its parent, so it lives as long as the page
    // does.
    auto dialog = [this](const char* name, const char* title) { return new DialogTitle(name, cp(title), this); };
    const LeftRow leftRows[] = {
        {eBinPath, "lBinPath", "BinPath", {dialog("dlgBinPath", "Выбор каталога BinPath"), nullptr}},
        {eCachePath, "lCachePath", "CachePath", {dialog("dlgCachePath", "Выбор каталога CachePath"), nullptr}},
        {eDataPath, "lDataPath", "DataPath", {dialog("dlgDataPath", "Выбор каталога DataPath"), nullptr}},
        {eBrowserFileName, "lBrowserFileName", "BrowserFileName",
         {dialog("dlgBrowserFileName", "Выбор файла BrowserFileName"), kProgramFilter}},
        {eCacheArcFileName, "lCacheArcFileName", "CacheArcFileName",
         {dialog("dlgCacheArcFileName", "Выбор файла CacheArcFileName"), kArchiveFilter}},
        {eCompressExeFileName, "lCompressExeFileName", "CompressExeFileName",
         {dialog("dlgCompressExeFileName", "Выбор файла CompressExeFileName"), kProgramFilter}},
        {eDecompressExeFileName, "lDecompressExeFileName", "DecompressExeFileName",
         {dialog("dlgDecompressExeFileName", "Выбор файла DecompressExeFileName"), kProgramFilter}},
    };
    // Rows 0 to 6 hold the seven entries, so the proxy lands in row 7, the same row as
    // DecompressParams2 on the right.
    int row = 0;
    for (const LeftRow& r : leftRows) {
        grid->addWidget(boxLabel(r.label, r.valueName, r.box), row, 0);
        grid->addWidget(browseRow(r.box, r.browse), row, 1);
        ++row;
    }
    grid->addWidget(boxLabel("lProxy", "Proxy", eProxy), row, 0);
    grid->addWidget(eProxy, row, 1);
}

void SettingsPage::addRightColumn(QGridLayout* grid)
{
    // Right column: the language, the exclusions (masks over three rows), the archiver parameters.
    grid->addWidget(boxLabel("lLanguage", "Language", eLanguage), 0, 3);
    grid->addWidget(eLanguage, 0, 4);
    grid->addWidget(boxLabel("lExcludeExts", "ExcludeExts", eExcludeExts), 1, 3);
    grid->addWidget(eExcludeExts, 1, 4);
    auto* masksLabel = boxLabel("lExcludeMasks", "ExcludeMasks", eExcludeMasks);
    masksLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(masksLabel, 2, 3);
    // The masks box spans rows 2 to 4 of column 4. Because its vertical size policy is Ignored,
    // those rows keep the height of the single-line boxes.
    grid->addWidget(eExcludeMasks, 2, 4, 3, 1);
    grid->addWidget(boxLabel("lCompressParams", "CompressParams", eCompressParams), 5, 3);
    grid->addWidget(eCompressParams, 5, 4);
    grid->addWidget(boxLabel("lDecompressParams1", "DecompressParams1", eDecompressParams1), 6, 3);
    grid->addWidget(eDecompressParams1, 6, 4);
    grid->addWidget(boxLabel("lDecompressParams2", "DecompressParams2", eDecompressParams2), 7, 3);
    grid->addWidget(eDecompressParams2, 7, 4);
}

// The radio groups and the time-out below the two columns.
void SettingsPage::addSwitches(QGridLayout* grid)
{
    rgCheckQueue = new RadioGroup("rgCheckQueue", "CheckQueue",
                                  cpItems({"Проверка очереди автоматически",
                                           "Проверка очереди  вручную: кнопка \"Обновить\" или Ctrl+F5"}));
    rgCheckQueue->setToolTip(uiText(cp("Способ проверки очереди web-ссылок,\r\nформируемой программой Brimstash\r\n"
                                       "\r\nПодробнее см. в описании программы")));
    rgFilterMode = new RadioGroup("rgFilterMode", " FilterMode ",
                                  cpItems({"\"Следящая\" фильтрация: вслед за вводом символов",
                                           "Фильтрация вручную: кнопка \"Фильтровать\" или <Enter>"}));
    rgFilterMode->setToolTip(uiText(cp("Способ фильтрации")));
    rgUserAgent = new RadioGroup("rgUserAgent", "UserAgent",
                                 cpItems({"Кратковременная запись в реестр", "В заголовке web-страницы"}));
    rgUserAgent->setToolTip(uiText(cp(
        "Способ передачи параметра User-Agent для просмотра\r\nweb-страницы встроенным браузером\r\n\r\n"
        "Если Ваш внешний браузер отличен от MS Internet Explorer,\r\nлучше выбрать <Кратковременная запись в "
        "реестр>\r\n\r\nИначе - если Вы просматриваете страницы во внешнем MS IE только \r\nпосле полного "
        "завершения загрузки страницы встроенным браузером - \r\nтакже можно выбрать <Кратковременная запись в "
        "реестр>\r\n\r\nЕсли же есть вероятность, что Вы будете пытаться загрузить страницы \r\nвнешним MS IE, "
        "не дожидаясь завершения загрузок страниц из кэша \r\nвстроенным браузером, надёжнее выбрать <В "
        "заголовке web-страницы>\r\n\r\nКратковременная запись в реестр производится в следующую ветвь: \r\n"
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\"
        "Post Platform")));
    rgCloseToTray = new RadioGroup("rgCloseToTray", "CloseToTray", cpItems({"Нет", "Да"}));
    rgCloseToTray->setToolTip(uiText(cp("Сворачивать программу вместо закрытия")));
    rgAutoLowPriority = new RadioGroup("rgAutoLowPriority", "AutoLowPriority", cpItems({"Нет", "Да"}));
    std::string lowPriorityHint = cp("Автоматически понижать приоритет в свёрнутом состоянии и при "
                                     "сканировании кэша в ходе обновления истории посещений");
    // An ordinary user may lower the CPU priority but not raise it back.
    if (!ProcessPriority::instance().mayRestoreCpuPriority())
        lowPriorityHint += cp("\r\n\r\nБез права CAP_SYS_NICE (или RLIMIT_NICE) понижается только приоритет "
                              "ввода-вывода");
    rgAutoLowPriority->setToolTip(uiText(lowPriorityHint));

    const char* timeOutHint = "Задержка перед чтением web-страниц из каталога очереди, \r\nформируемой программой "
                              "Brimstash, секунды\r\n\r\nИмеет смысл попробовать увеличить значение в случае, если "
                              "\r\nсторонние программы также обращаются к файлам очереди \r\n\r\nПримером такой "
                              "программы может быть антивирус";
    gbCheckQueueTimeOut = named(new QGroupBox(QStringLiteral("CheckQueueTimeOut")), "gbCheckQueueTimeOut");
    gbCheckQueueTimeOut->setToolTip(uiText(cp(timeOutHint)));
    eCheckQueueTimeOut = named(new QSpinBox, "eCheckQueueTimeOut");
    // The box allows 0 to 600 seconds, and setValue in Fill clamps any stored value outside that
    // range.
    eCheckQueueTimeOut->setRange(0, 600);
    eCheckQueueTimeOut->setToolTip(uiText(cp(timeOutHint)));
    auto* timeOutLayout = new QVBoxLayout(gbCheckQueueTimeOut);
    timeOutLayout->addWidget(eCheckQueueTimeOut);
    timeOutLayout->addStretch(1);

    auto* queueRow = new QHBoxLayout;
    queueRow->addWidget(rgCheckQueue, 1);
    queueRow->addWidget(rgFilterMode, 1);
    auto* switchesRow = new QHBoxLayout;
    switchesRow->addWidget(rgUserAgent, 2);
    switchesRow->addWidget(rgCloseToTray, 1);
    switchesRow->addWidget(rgAutoLowPriority, 1);
    switchesRow->addWidget(gbCheckQueueTimeOut, 1);
    // Rows 8 and 9 span all five columns, below both halves of the grid.
    grid->addLayout(queueRow, 8, 0, 1, 5);
    grid->addLayout(switchesRow, 9, 0, 1, 5);
}

void SettingsPage::connectControls()
{
    // Every line edit reports on each textChanged, whether from typing or from setText, so Fill
    // and browse also pass through SettingsChange.
    for (QLineEdit* box : {eBinPath, eCachePath, eDataPath, eBrowserFileName, eCacheArcFileName, eCompressExeFileName,
                           eDecompressExeFileName, eProxy, eExcludeExts, eCompressParams, eDecompressParams1,
                           eDecompressParams2})
        connect(box, &QLineEdit::textChanged, this, [this, box] { SettingsChange(box); });
    for (RadioGroup* group : {rgCheckQueue, rgFilterMode, rgUserAgent, rgCloseToTray, rgAutoLowPriority})
        connect(group, &RadioGroup::itemChosen, this, [this, group] { SettingsChange(group); });
    // valueChanged also fires on setValue, so Fill's value reaches SettingsChange as well.
    connect(eCheckQueueTimeOut, &QSpinBox::valueChanged, this, [this] { SettingsChange(eCheckQueueTimeOut); });
    connect(eExcludeMasks, &QPlainTextEdit::textChanged, this, &SettingsPage::ExcludeMasksChange);
    connect(eLanguage, &QComboBox::currentIndexChanged, this, &SettingsPage::eLanguageChange);
}

QWidget* SettingsPage::browseRow(QLineEdit* box, const Browse& browse)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* button = new QPushButton(QStringLiteral("..."));
    // "eBinPath" gives "bBrowseBinPath": the box's name without its first letter.
    button->setObjectName(QStringLiteral("bBrowse") + box->objectName().mid(1));
    // The width of "..." in the button's font plus 16 pixels of padding.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    button->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(box, 1);
    layout->addWidget(button);
    // browse is captured by value, because the Browse passed in belongs to addLeftColumn's local
    // array, which is gone once the page is built.
    connect(button, &QPushButton::clicked, this, [this, box, browse] { this->browse(box, browse); });
    return row;
}

// The chosen folder or file goes into the box, which hands it on like typing.
void SettingsPage::browse(QLineEdit* box, const Browse& browse)
{
    std::string current = fromQt(box->text());
    // A file dialog starts in the folder of the current text; a folder dialog starts at the
    // trimmed text itself.
    std::optional<std::string> chosen =
        browse.filter ? Dialogs().chooseOpenFile(browse.title->title(), folderOf(current), cp(browse.filter))
                      : Dialogs().chooseDirectory(browse.title->title(), Trim(current));
    // A cancelled dialog leaves both the box and the setting untouched.
    if (!chosen)
        return;
    // Only a chosen folder is normalised. The setText then reaches SettingsChange through
    // textChanged.
    box->setText(toQt(browse.filter ? *chosen : NormalizeDirectory(*chosen)));
}

void SettingsPage::Fill()
{
    // filling_ is checked only by eLanguageChange. The setText calls below still reach
    // SettingsChange, which writes each value back in its TextForm and emits settingChanged for
    // it.
    filling_ = true;
    eBinPath->setText(toQt(settings_.BinPath));
    eCachePath->setText(toQt(settings_.CachePath));
    eDataPath->setText(toQt(settings_.DataPath));
    eExcludeExts->setText(toQt(settings_.ExcludeExts));
    eProxy->setText(toQt(settings_.Proxy));
    eCacheArcFileName->setText(toQt(settings_.CacheArcFileName));
    eCompressExeFileName->setText(toQt(settings_.CompressExeFileName));
    eDecompressExeFileName->setText(toQt(settings_.DecompressExeFileName));
    eCompressParams->setText(toQt(settings_.CompressParams));
    eDecompressParams1->setText(toQt(settings_.DecompressParams1));
    eDecompressParams2->setText(toQt(settings_.DecompressParams2));
    eBrowserFileName->setText(toQt(settings_.BrowserFileName));
    // Long paths show from their beginning.
    for (QLineEdit* box : gbSettings->findChildren<QLineEdit*>())
        box->setCursorPosition(0);
    // setItemIndex turns a stored index past the item list into the last item and a negative one
    // into none, and it reports the choice.
    rgFilterMode->setItemIndex(settings_.FilterMode);
    rgCheckQueue->setItemIndex(settings_.CheckQueue);
    rgCloseToTray->setItemIndex(settings_.CloseToTray);
    rgAutoLowPriority->setItemIndex(settings_.AutoLowPriority);
    eCheckQueueTimeOut->setValue(settings_.CheckQueueTimeOut);
    rgUserAgent->setItemIndex(settings_.UserAgent);

    QStringList masks;
    for (const std::string& mask : settings_.ExcludeMasks)
        masks << toQt(mask);
    // One mask per line, the form that ExcludeMasksChange splits again.
    eExcludeMasks->setPlainText(masks.join(QLatin1Char('\n')));
    filling_ = false;
}

void SettingsPage::FillLanguages()
{
    // Clearing the combo sets its index to -1 and emits currentIndexChanged; filling_ keeps
    // eLanguageChange from storing that as the user's choice.
    filling_ = true;
    eLanguage->clear();
    for (const std::string& language : settings_.Languages)
        eLanguage->addItem(toQt(language));
    eLanguage->setCurrentIndex(settings_.Language);
    filling_ = false;
}

Settings SettingsPage::settingsToWrite() const
{
    // A copy in which the three folders come raw from their boxes, while every other value is the
    // one SettingsChange already stored.
    Settings s = settings_;
    s.BinPath = fromQt(eBinPath->text());
    s.CachePath = fromQt(eCachePath->text());
    s.DataPath = fromQt(eDataPath->text());
    return s;
}

std::vector<ItemListBinding> SettingsPage::itemLists()
{
    // Each binding pairs a language-file key with a setter that replaces the group's items;
    // setItems keeps the chosen index without reporting it.
    auto binding = [](std::string_view key, RadioGroup* group) {
        return ItemListBinding{key, [group](const std::vector<std::string>& items) { group->setItems(items); }};
    };
    return {binding("Items.rgCheckQueue", rgCheckQueue), binding("Items.rgUserAgent", rgUserAgent),
            binding("Items.rgFilterMode", rgFilterMode), binding("Items.rgCloseToTray", rgCloseToTray),
            binding("Items.rgAutoLowPriority", rgAutoLowPriority)};
}

// The setting each box and radio group edits.
std::vector<std::pair<QObject*, SettingId>> SettingsPage::controlSettings() const
{
    using Id = SettingId;
    // Line edits must be paired with ids whose field is a std::string member, and the radio groups
    // and the spin box with int members. SettingsChange reads the field with std::get, which
    // throws std::bad_variant_access on a mismatch.
    return {
        {eBinPath, Id::BinPath},
        {eCachePath, Id::CachePath},
        {eDataPath, Id::DataPath},
        {eCacheArcFileName, Id::CacheArcFileName},
        {eCompressExeFileName, Id::CompressExeFileName},
        {eDecompressExeFileName, Id::DecompressExeFileName},
        {eBrowserFileName, Id::BrowserFileName},
        {eCompressParams, Id::CompressParams},
        {eDecompressParams1, Id::DecompressParams1},
        {eDecompressParams2, Id::DecompressParams2},
        {eExcludeExts, Id::ExcludeExts},
        {eProxy, Id::Proxy},
        {rgCheckQueue, Id::CheckQueue},
        {rgFilterMode, Id::FilterMode},
        {rgUserAgent, Id::UserAgent},
        {rgCloseToTray, Id::CloseToTray},
        {rgAutoLowPriority, Id::AutoLowPriority},
        {eCheckQueueTimeOut, Id::CheckQueueTimeOut},
    };
}

namespace {

// Trimmed turns "  /usr/bin/tar " into "/usr/bin/tar". AsTyped keeps the blanks in memory, and
// WriteSettings trims them when storing.
std::string textInForm(std::string_view text, TextForm form)
{
    switch (form) {
    case TextForm::Directory:
        return NormalizeDirectory(text);
    case TextForm::Trimmed:
        return Trim(text);
    case TextForm::AsTyped:
        break;
    }
    return std::string(text);
}

}  // namespace

// Copies the changed control's value into the current setting.
void SettingsPage::SettingsChange(QObject* control)
{
    // A linear search over the pairs; a control that is not listed changes nothing and emits
    // nothing.
    for (const auto& [owner, id] : controlSettings()) {
        if (owner != control)
            continue;
        const SettingSpec& spec = SpecOf(id);
        // qobject_cast tells the kind of control apart. A radio group stores its itemIndex, which
        // is -1 when none is chosen.
        if (auto* box = qobject_cast<QLineEdit*>(control))
            settings_.*std::get<std::string Settings::*>(spec.field) = textInForm(fromQt(box->text()), spec.form);
        else if (auto* group = qobject_cast<RadioGroup*>(control))
            settings_.*std::get<int Settings::*>(spec.field) = group->itemIndex();
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            settings_.*std::get<int Settings::*>(spec.field) = spin->value();
        emit settingChanged(id);
        return;
    }
}

// The scan reads the masks for every file it considers, so they apply at once.
void SettingsPage::ExcludeMasksChange()
{
    // The whole text is split again on every change, so the list always matches the box line for
    // line.
    settings_.ExcludeMasks = SplitLines(fromQt(eExcludeMasks->toPlainText()));
    emit settingChanged(SettingId::ExcludeMasks);
}

void SettingsPage::eLanguageChange(int index)
{
    // Ignores the index changes made by FillLanguages, including the -1 from clear.
    if (filling_)
        return;
    // languageChanged leads SettingsController to mark Language known and pass the change on.
    settings_.Language = index;
    emit languageChanged();
}

}  // namespace tw
