// The dialogs of the device page as their tests meet them: a dialog manager over a scripted
// engine, a shown main window and recording fakes (DialogHarness, over any engine; Harness, over
// the one here), found boxes and devices to put on its lists, and waits for what the event loop
// and the job workers do. The test program makes its QApplication before the first harness and
// defines ZERN_LANGUAGE_FILE, the shipped texts.
#pragma once

#include "files/language_texts.h"
#include "dialog_manager.h"
#include "processing_dialog.h"
#include "settings_job_runner.h"
#include "window_gate.h"
#include "window_notices.h"

#include "fake_channel.h"
#include "fake_window.h"
#include "gui_fakes.h"
#include "fake_message_display.h"

#include "files/language_file.h"
#include "gui_codes.h"
#include "gui_payloads.h"
#include "model/datainfo.h"
#include "model/gui_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zgui::fakes {

// Runs what the event loop would: queued calls, then the deletion of closed dialogs.
inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Waits (at most 10 s) until every job's worker has returned and its answer was taken: the
// requests that wait on a box run on workers.
inline void WaitForJobs(const SettingsJobRunner& jobs)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return !jobs.Running(); }, 10000));
    Settle();
}

// Lets the dialog's job run on its worker until the dialog has finished (at most 5 s).
inline void WaitUntilFinished(const QPointer<ProcessingDialog>& dialog)
{
    for (int i = 0; i < 500 && dialog && !dialog->Finished(); ++i)
        QTest::qWait(10);
    Settle();
}

inline guiwire::DiscoveryRecord Record(int n, const std::string& ipv4, const std::string& ipv6 = "")
{
    guiwire::DiscoveryRecord r;
    r.more = guiwire::MORE_RECORD;
    r.mac = "00:90:E8:00:00:0" + std::to_string(n);
    r.ipv4 = ipv4;
    r.ipv6 = ipv6;
    r.model = "NV540-2";
    r.login_state = 1;
    r.port_count = 1;
    return r;
}

inline std::unique_ptr<CDeviceInfo> Device(int n, const std::string& ipv4, uint32_t login = LOGIN_REQUIRED)
{
    auto d = std::make_unique<CDeviceInfo>(Record(n, ipv4), uint16_t(n));
    d->LoginState = login;
    return d;
}

// The cached settings of a read two-port box: static IPv4 at its own address, IPv6 disabled,
// port 1 for RS-232 only, port 2 for RS-232 or two-wire RS-485.
inline void WithSettings(CDeviceInfo& d)
{
    d.ServerName = "BOX-1";
    d.FirmwareVersion = "2.7.1";
    d.TimeZone = 21;
    d.DateTime = (24u << 26) | (2u << 22) | (29u << 17) | (13u << 12) | (5u << 6) | 9u;
    d.SubMask = "255.255.255.0";
    d.Gatewayv4 = "192.168.1.1";
    d.IPv6Config = 2;
    d.Prefix = 64;
    d.PortCount = 2;
    d.InterfaceMask = 0x51;
    d.Ports = { { 1, "line 1", 12, 0, 3, 0, 0, 0 }, { 2, "line 2", 16, 2, 3, 1, 1, 2 } };
    d.Password = "secret1";
}

inline guiwire::SearchRequest DecodeSearch(const SentFrame& f)
{
    guiwire::SearchRequest request;
    EXPECT_TRUE(guiwire::decode_search(f.payload.data(), f.payload.size(), &request));
    return request;
}

// The engine: every request accepted with a status byte (a by-code override first), and the
// search results of each poll taken from a queue.
struct Engine {
    std::map<int, std::deque<Bytes>> replies; // by request code, used up in order
    std::deque<std::vector<guiwire::DiscoveryRecord>> polls;

    std::vector<ReplyFrame> operator()(const SentFrame& f)
    {
        using namespace guiwire;
        if (f.code == GUI_REQ_SEARCH_RESULT_QUERY) {
            std::vector<ReplyFrame> out;
            if (!polls.empty()) {
                for (const DiscoveryRecord& r : polls.front())
                    out.push_back(ReplyTo(f.code, reply_search_result(STATUS_OK, r)));
                polls.pop_front();
            }
            out.push_back(ReplyTo(f.code, reply_search_result(STATUS_OK, DiscoveryRecord {})));
            return out;
        }
        auto it = replies.find(f.code);
        if (it != replies.end() && !it->second.empty()) {
            Bytes payload = it->second.front();
            it->second.pop_front();
            return { ReplyTo(f.code, payload) };
        }
        return { ReplyTo(f.code, { STATUS_OK }) };
    }
};

// A dialog manager over `ScriptedEngine` (called with every request the channel is sent).
template <typename ScriptedEngine>
struct DialogHarness {
    DialogHarness()
    {
        EXPECT_TRUE(texts.Load(ZERN_LANGUAGE_FILE));
        channel.script = [this](const SentFrame& f) { return engine(f); };
        main.resize(800, 500);
        main.show();
        manager.SetIntervals(60000, 60000); // ticks are driven by the tests
    }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back((kind == MessageKind::Error ? "error: " : "info: ") + text);
        return out;
    }
    std::string Text(const char* key) const { return LanguageTexts(texts, "English")(key); }
    std::vector<SentFrame> Sent(int code) const
    {
        std::vector<SentFrame> out;
        for (const SentFrame& f : channel.sent())
            if (f.code == code)
                out.push_back(f);
        return out;
    }

    GuiState state;
    ScriptedEngine engine;
    FakeChannel channel;
    LanguageFile texts;
    FakeInfoLog log;
    ViewContext view { VIEW_DEVICE_IPV4 };
    FakeMessageDisplay messages;
    WindowNotices notices;
    FakeWindow window { notices, state, view };
    SettingsJobRunner jobs { state, channel };
    WindowGate gate { jobs };
    DialogContext context { state, channel, texts, log, view, messages, notices, jobs, gate };
    QWidget main;
    DialogManager manager { context, &main };
};

using Harness = DialogHarness<Engine>;

} // namespace zgui::fakes
