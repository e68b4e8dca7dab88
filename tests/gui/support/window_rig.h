// The main window offscreen over fakes, for the window's and its pages' widget tests: an engine
// that holds no COM port, recording dialogs, messages and browser, scripted prompts, the window's
// files in a folder of the test's own; and the clicks and looks the tests share.
#pragma once

#include "fake_message_display.h"
#include "dialog_manager.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "guarded_application.h"
#include "files/ini_paths.h"
#include "main_window.h"
#include "pipe/pipe_client.h"
#include "qt_test_app.h"
#include "select_file_dialog.h"
#include "settings_job_runner.h"
#include "window_fakes.h"
#include "window_finder.h"
#include "window_gate.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zgui::fakes {

using namespace guiwire;


class ScriptedPrompts : public IWindowPrompts {
public:
    void AskSaveBeforeClear(QWidget*, std::function<void(SaveAnswer)> answered) override { answered(answer); }
    SaveAnswer answer = SaveAnswer::Cancel;
};

// An engine that holds no COM port and names its version.
inline std::vector<ReplyFrame> EngineReplies(const SentFrame& f)
{
    if (f.code == GUI_REQ_PRODUCT_INFO_QUERY)
        return { ReplyTo(f.code, reply_product_info("Serial device server series", "Ver:3.9.1", "")) };
    if (f.code == GUI_REQ_COM_MAP_QUERY) {
        Bytes map(33, 0);
        map[0] = STATUS_OK;
        return { ReplyTo(f.code, map) };
    }
    if (f.code == GUI_REQ_COM_STATUS_QUERY || f.code == GUI_REQ_COM_EXIST_QUERY)
        return { ReplyTo(f.code, reply_u32(STATUS_OK, 1)) };
    return { ReplyTo(f.code, { STATUS_OK }) };
}

// A window over fakes, its files in a folder of the test's own.
struct Rig {
    ztest::TestEnv env;
    FakeChannel channel;
    RecordingDialogs dialogs;
    FakeMessageDisplay messages;
    RecordingUrls urls;
    ScriptedPrompts prompts;
    int pipe_result = PIPE_OPEN_OK;
    int pipe_opens = 0;        // how often the window opened the pipe
    bool own_dialogs = false;  // the window's own dialogs in place of the recording fake
    bool own_messages = false; // the window's own Qt boxes in place of the recording fake
    std::unique_ptr<MainWindow> window;
    int start_result = -1; // what the window's start-up returned

    // `gui_ini` and `zern_ini`: contents of the files before the start ("" : none).
    explicit Rig(const std::string& gui_ini = "StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n",
                 const std::string& zern_ini = "")
    {
        TestApplication<GuardedApplication>();
        env.set("XDG_CONFIG_HOME", env.root() + "/config");
        std::string path;
        if (!gui_ini.empty() && MakeIniPath(IniFile::Gui, &path))
            std::ofstream(path) << gui_ini;
        if (!zern_ini.empty() && MakeIniPath(IniFile::Mapping, &path))
            std::ofstream(path) << zern_ini;
        channel.script = EngineReplies;
    }

    // The window built, not started.
    MainWindow& Build()
    {
        MainWindowParts parts;
        parts.channel = &channel;
        parts.open_pipe = [this] {
            ++pipe_opens;
            return pipe_result;
        };
        parts.language_file = ZERN_LANGUAGE_FILE;
        parts.dialogs = own_dialogs ? nullptr : &dialogs;
        parts.messages = own_messages ? nullptr : &messages;
        parts.urls = &urls;
        parts.prompts = &prompts;
        parts.startup_program = "/opt/zern/ky_launch";
        window = std::make_unique<MainWindow>(parts);
        return *window;
    }

    MainWindow& Start(bool show = true)
    {
        Build();
        start_result = window->Start();
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        Settle();
        return *window;
    }

    // The COM status refresh asks on a worker; what waits behind it runs once it has answered.
    void Settle()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !window->Work().jobs.Running() && window->Work().gate.Waiting() == 0; }, 10000));
    }

    // Devices "00:90:E8:00:00:01" ... at 10.0.0.9, .8, ..., listed in the device list; `ports`
    // are what each one's settings read found (none: not read yet).
    void AddDevices(int count, uint32_t login = LOGIN_REQUIRED, const std::string& model = "NV540-4",
                    const std::vector<CPortInfo>& ports = {})
    {
        for (int i = 1; i <= count; ++i) {
            auto d = std::make_unique<CDeviceInfo>();
            d->Mac = "00:90:E8:00:00:0" + std::to_string(i);
            d->IPv4 = "10.0.0." + std::to_string(10 - i);
            d->ModelName = model;
            d->ServerName = "BOX-" + std::to_string(i);
            d->LoginState = login;
            d->PortCount = uint8_t(ports.size());
            d->Ports = ports;
            window->Work().state.DeviceList.push_back(std::move(d));
        }
        FindDevicePage(*window).RebuildDeviceList();
    }

    std::string GuiIni() const
    {
        std::string path;
        MakeIniPath(IniFile::Gui, &path);
        return ztest::read_file(path);
    }

    // How many requests of `code` the window has sent.
    size_t Sent(int code) const
    {
        const std::vector<int> codes = channel.codes();
        return size_t(std::count(codes.begin(), codes.end(), code));
    }
};

inline QString Cell(QTreeWidget* tree, int row, int column) { return tree->topLevelItem(row)->text(column); }

inline void ClickRow(QTreeWidget* tree, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QRect r = tree->visualItemRect(tree->topLevelItem(row));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, r.center());
}

// The select-file dialog the window has open.
inline SelectFileDialog* OpenSelectFile(MainWindow& w)
{
    for (QDialog* d : w.Work().dialogs.OpenDialogs())
        if (auto* dialog = qobject_cast<SelectFileDialog*>(d))
            return dialog;
    return nullptr;
}

// Chooses the file and presses OK. OK's work may wait at the window's gate for a worker's
// answers first (the COM list import): wait for what it does, e.g. with SelectFileGone.
inline void ChooseAndConfirm(SelectFileDialog* dialog, const std::string& path)
{
    dialog->PathChosen(QString::fromStdString(path));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
}

// Whether the window's select-file dialog goes within ten seconds.
inline bool SelectFileGone(MainWindow& w)
{
    return QTest::qWaitFor(
        [&w] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return OpenSelectFile(w) == nullptr;
        },
        10000);
}

inline void ClickHeader(QTreeWidget* tree, int column)
{
    QHeaderView* h = tree->header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
}

inline constexpr const char* kZernIni = "[Device 1]\r\nModelName=NV540-4\r\nServerName=A\r\nIP=10.0.0.1\r\n"
                                        "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[Port 2]\r\nComPort=5\r\nEnabled=0\r\n"
                                        "[End Device 1]\r\n\r\n";


} // namespace zgui::fakes
