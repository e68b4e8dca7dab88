// Recording fakes of the interfaces the widgets implement (gui_interfaces.h), for core tests:
// each keeps what it was asked, in order, and answers what the test set.
#pragma once

#include "gui_interfaces.h"

#include <string>
#include <utility>
#include <vector>

namespace zgui::fakes {

class FakeInfoLog : public IInfoLog {
public:
    void AddInfoLog(const std::string& text) override { lines.push_back(text); }

    std::vector<std::string> lines;
};

class FakeViewContext : public IViewContext {
public:
    explicit FakeViewContext(int32_t context = VIEW_DEVICE_IPV4) : context(context) {}
    int32_t ViewContext() const override { return context; }
    void RefreshDeviceList() override { ++refreshes; }

    int32_t context;
    int refreshes = 0;
};

class FakeMessageDisplay : public IMessageDisplay {
public:
    void ShowMessage(MessageKind kind, const std::string& text) override { messages.emplace_back(kind, text); }

    std::vector<std::pair<MessageKind, std::string>> messages;
};

class FakeProcessingDialogOpener : public IProcessingDialogOpener {
public:
    struct Opened {
        JobMode mode;
        CDeviceInfo* device;
        std::string language;
        std::string export_path;
    };
    void OpenProcessingDialog(JobMode mode, CDeviceInfo& device, const std::string& language,
                              const std::string& export_path) override
    {
        opened.push_back({ mode, &device, language, export_path });
    }

    std::vector<Opened> opened;
};

class FakeCountdownTimer : public ICountdownTimer {
public:
    void StartCountdownTimer() override
    {
        running = true;
        calls.push_back("start");
    }
    void StopCountdownTimer() override
    {
        running = false;
        calls.push_back("stop");
    }
    bool CountdownTimerRunning() const override { return running; }

    bool running = false;
    std::vector<std::string> calls;
};

} // namespace zgui::fakes
