// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing text and decoding images need a QGuiApplication; the offscreen
// platform keeps the tests free of a display.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

class TGuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        FApp = std::make_unique<QGuiApplication>(FArgc, FArgv);
    }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    char FName[16] = "test_assets";
    char *FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApp;
};

const auto *const GEnv = testing::AddGlobalTestEnvironment(new TGuiEnvironment);

} // namespace
