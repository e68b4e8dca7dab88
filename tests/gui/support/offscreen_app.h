// The QApplication of a widget test program, on the offscreen platform (no display needed):
// register it once per program with
//   static auto* const app = ::testing::AddGlobalTestEnvironment(new zgui::fakes::OffscreenApp);
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace zgui::fakes {

class OffscreenApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "zerngui_test";
        static char* argv[] = { name, nullptr };
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

} // namespace zgui::fakes
