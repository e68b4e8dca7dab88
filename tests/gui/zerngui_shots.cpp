// zerngui_shots <folder>: renders the main window in typical states, in English and in
// ChineseS, its menus and each dialog of the device and COM pages, to PNG files in <folder>, so
// that anyone can look at them. No engine: a stand-in answers every request. Its own settings
// folder, so the user's files stay untouched. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise; Chinese texts need a CJK font installed.
#include "fake_message_display.h"
#include "application_name.h"
#include "mapping_fixtures.h"
#include "device/device_list.h"
#include "dialog_shots.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "files/ini_paths.h"
#include "files/language_file.h"
#include "main_window.h"
#include "window_finder.h"
#include "pipe/pipe_client.h"
#include "files/safe_file.h"
#include "files/select_file.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Each launcher call does nothing, so no click or start-up step in a pictured window can open a
// dialog over it. The dialogs get their pictures from RenderDialogShots at the end of main
// instead.
class NoDialogs : public IDialogLauncher {
public:
    void StartBroadcastSearch() override {}
    void OpenAddDevice() override {}
    void OpenSearchByAddress() override {}
    void OpenLogin(const std::string&) override {}
    void OpenAssignAddress(const std::string&) override {}
    void OpenSettings(const std::string&) override {}
    void OpenSettingsExport(const std::string&) override {}
    void OpenSettingsImport(const std::string&) override {}
    void OpenFirmwareUpdate(const std::string&) override {}
    void OpenAbout() override {}
};

class NoUrls : public IUrlOpener {
public:
    void OpenUrl(const std::string&) override {}
};

// The script of the fake channel: it gets a frame that the window sent and gives back one reply
// under the same request code. Which branch answers depends on the code alone; the payload is read
// for the COM status and COM existence requests.
std::vector<fakes::ReplyFrame> EngineReplies(const fakes::SentFrame& f)
{
    using namespace guiwire;
    if (f.code == GUI_REQ_PRODUCT_INFO_QUERY)
        return { fakes::ReplyTo(f.code, reply_product_info("Serial device server series", "Ver:3.9.1", "")) };
    if (f.code == GUI_REQ_COM_MAP_QUERY) {
        // The payload is 33 bytes long: the status byte in front and 32 map bytes that stay zero.
        fakes::Bytes map(33, 0);
        map[0] = STATUS_OK;
        return { fakes::ReplyTo(f.code, map) };
    }
    if (f.code == GUI_REQ_COM_STATUS_QUERY || f.code == GUI_REQ_COM_EXIST_QUERY) {
        // Stays 0 if the payload does not decode, so the reply is then the one for number 0.
        uint16_t com = 0;
        decode_com_number(f.payload.data(), f.payload.size(), &com);
        // The remainder spreads the states over the list: COM3, COM4, COM5 and COM6 get 0, 1, 2
        // and 0, so one picture shows three different states. The existence request gets 1
        // whatever the number.
        return { fakes::ReplyTo(f.code, reply_u32(STATUS_OK, f.code == GUI_REQ_COM_STATUS_QUERY ? com % 3 : 1)) };
    }
    // Requests without a branch of their own get a bare OK status, with no data after it.
    return { fakes::ReplyTo(f.code, { STATUS_OK }) };
}

// Boxes in each login state, one restarting, one found by IPv6 and one with a name that is not
// UTF-8 (shown as Latin-1).
void FillDevices(MainWindow& w)
{
    struct Box {
        const char* mac;
        const char* ipv4;
        const char* ipv6;
        const char* model;
        const char* name;
        uint32_t login;
        uint8_t reboot;
    } boxes[] = {
        { "00:90:E8:12:34:01", "192.168.1.101", "", "NV540-4", "Line 1 scales", LOGIN_NONE, 0 },
        { "00:90:E8:12:34:02", "192.168.1.102", "", "NV540-2", "Packing", LOGIN_REQUIRED, 0 },
        { "00:90:E8:12:34:03", "192.168.1.103", "", "NV540-8", "Warehouse gate", LOGIN_LOGGED_IN, 0 },
        { "00:90:E8:12:34:04", "192.168.1.104", "", "NV540-1", "Caf\xE9 till", LOGIN_LOGGED_IN, 25 },
        { "00:90:E8:12:34:05", "", "fd00:1234::5", "NV540-4", "Lab bench", LOGIN_REQUIRED, 0 },
    };
    // The boxes go into the device list in the order of the table. The lists on the pages are
    // rebuilt further down, once the state is complete.
    for (const Box& b : boxes) {
        auto d = std::make_unique<CDeviceInfo>();
        d->Mac = b.mac;
        d->IPv4 = b.ipv4;
        d->IPv6 = b.ipv6;
        // Looks at the first character of the text: an empty address gives 0, while "fd00:1234::5"
        // gives 1.
        d->ListedByIPv6 = *b.ipv6 ? 1 : 0;
        d->ModelName = b.model;
        d->ServerName = b.name;
        d->LoginState = b.login;
        d->RebootCountdown = b.reboot;
        w.Work().state.DeviceList.push_back(std::move(d));
    }
    std::vector<CComPortInfo> ports;
    // Port p is mapped to COM number 2 + p, so ports 1 to 4 become COM3 to COM6, and the log line
    // below about Port1 and COM3 agrees with it. Port 4 gets false for both flags, so the list
    // shows a row that differs from the other three.
    for (uint8_t p = 1; p <= 4; ++p)
        ports.push_back(fakes::MappingPort(p, uint16_t(2 + p), p != 4, p != 4));
    fakes::AppendMapping(w.Work().state.Mappings, fakes::MappingBox("192.168.1.101", std::move(ports)));
    // The pages are told to rebuild because the state was filled directly, behind their backs. The
    // COM rows have to be there before their status is refreshed.
    FindDevicePage(w).RebuildDeviceList();
    FindComPage(w).RebuildComList();
    FindComPage(w).RefreshComStatus();
    w.AddInfoLog("COM Port Added: 192.168.1.101,Port1,COM3");
    w.AddInfoLog("Logged in: NV540-8 (00:90:E8:12:34:03)");
    // Needs the rebuild above: topLevelItem gives a null pointer for a row that does not exist,
    // and row 2 is the third one.
    FindDevicePage(w).List()->topLevelItem(2)->setSelected(true);
}

// A failed write is reported on standard error and returned as false, so that the caller can go on
// with the remaining pictures. Each path written goes to standard output.
bool Save(const QPixmap& picture, const QString& folder, const QString& name)
{
    // The ending also picks the format, because save gets no format of its own.
    const QString path = QDir(folder).filePath(name + ".png");
    if (!picture.save(path)) {
        std::fprintf(stderr, "zerngui_shots: cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

} // namespace

// Returns 2 for a wrong call, 1 if the preparation or a picture failed and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zerngui_shots <folder>\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Qt picks its platform plugin while this object is built, so QT_QPA_PLATFORM has to be set
    // before. The font, widget and pixmap calls below need the object to exist.
    QApplication app(argc, argv);
    NameApplication();
    // mkpath makes missing parent folders too and succeeds if the folder is already there.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "zerngui_shots: cannot make %s\n", argv[1]);
        return 1;
    }
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        std::fprintf(stderr,
                     "zerngui_shots: no font with Chinese characters is installed; the ChineseS pictures "
                     "show boxes in their place\n");
    // mkdtemp writes the final name over the six X characters, so the template sits in a buffer of
    // its own that can be changed and is read again afterwards.
    QByteArray settings = QDir::temp().filePath("zerngui_shots_XXXXXX").toLocal8Bit();
    if (!::mkdtemp(settings.data())) {
        std::perror("zerngui_shots: mkdtemp");
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", settings.constData(), 1);
    const std::string language_file
        = LanguageFilePath(QCoreApplication::applicationDirPath().toStdString() + "/zerngui");

    bool ok = true;
    // Two languages times two fillings make four windows, each built from nothing so that no state
    // passes from one to the next.
    for (const char* language : { "en", "zh" }) {
        const bool chinese = std::string(language) == "zh";
        const std::string gui_ini = chinese ? "DefaultLanguage=1\r\n" : "DefaultLanguage=0\r\n";
        std::string path;
        // The language is written to the settings before the window is built and started: 1 for
        // Chinese, 0 for English.
        if (MakeIniPath(IniFile::Gui, &path))
            WriteFileSafely(path, gui_ini);
        for (bool filled : { false, true }) {
            // The fakes are declared before the window because the parts hold plain pointers to
            // them. Locals are destroyed in reverse order, so the window goes first and its
            // pointers stay valid to its end.
            fakes::FakeChannel channel;
            channel.script = EngineReplies;
            NoDialogs dialogs;
            NoUrls urls;
            fakes::FakeMessageDisplay messages;
            MainWindowParts parts;
            parts.channel = &channel;
            // Reports an open pipe without opening one; the requests go to the fake channel.
            parts.open_pipe = [] { return PIPE_OPEN_OK; };
            parts.language_file = language_file;
            parts.dialogs = &dialogs;
            parts.messages = &messages;
            parts.urls = &urls;
            MainWindow window(parts);
            window.Start();
            window.show();
            // The event loop is never run with exec, so pending layout and paint events are
            // handled here by hand before the picture is taken. The same holds for the later
            // calls.
            QApplication::processEvents();
            const QString suffix = QString("_") + language;
            // The empty window gives one picture per language; the pages, menus and boxes are
            // taken from the filled one.
            if (!filled) {
                ok &= Save(window.grab(), folder, "main_empty" + suffix);
                continue;
            }
            FillDevices(window);
            QApplication::processEvents();
            ok &= Save(window.grab(), folder, "main_devices" + suffix);
            FindPageTabs(window)->setCurrentIndex(PAGE_COM_MAPPING);
            FindComPage(window).List()->topLevelItem(0)->setSelected(true);
            QApplication::processEvents();
            ok &= Save(window.grab(), folder, "main_com" + suffix);
            for (auto [menu, name] : { std::pair { FindOptionsMenu(window), "menu_options" },
                                       std::pair { FindLanguageMenu(window), "menu_language" },
                                       std::pair { FindInfoLog(window)->Menu(), "menu_log" } }) {
                // The menus are never popped up, which would normally give them their size, so
                // they are sized to their contents here before the grab.
                menu->adjustSize();
                ok &= Save(menu->grab(), folder, name + suffix);
            }
            // Qt's own words in the window's language: a question box's buttons, a file chooser.
            const LanguageTexts& words = window.Work().texts;
            QMessageBox question(QMessageBox::Question, QString::fromStdString(words("ID_ZERN")),
                                 QString::fromStdString(words("ID_SAVE_LOG_FIRST")),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // show returns at once, whereas exec would wait for an answer that nobody gives.
            question.show();
            QApplication::processEvents();
            ok &= Save(question.grab(), folder, "box_question" + suffix);
            QFileDialog chooser(nullptr, QString::fromStdString(words("ID_SAVE_INFO_LOG")), QDir::tempPath());
            // A native chooser is drawn by the desktop and could not be grabbed as a widget.
            chooser.setOption(QFileDialog::DontUseNativeDialog);
            chooser.setAcceptMode(QFileDialog::AcceptSave);
            chooser.setNameFilter(QString::fromStdString(FileFilter(FileKindOf(SelectFileMode::SaveInfoLog), words)));
            chooser.show();
            QApplication::processEvents();
            ok &= Save(chooser.grab(), folder, "box_file_chooser" + suffix);
            window.hide();
        }
    }
    // Each dialog, in both languages.
    LanguageFile texts;
    texts.Load(language_file);
    // The dialogs are rendered from the language file by section name, without a window; the file
    // names end in _en and _zh like those above.
    for (auto [language, suffix] : { std::pair { "English", "_en" }, std::pair { "ChineseS", "_zh" } })
        for (const auto& [name, image] : RenderDialogShots(texts, language))
            ok &= Save(QPixmap::fromImage(image), folder, name + suffix);
    QDir(QString::fromLocal8Bit(settings)).removeRecursively();
    // One failed picture is enough for 1, although the others were still tried.
    return ok ? 0 : 1;
}
