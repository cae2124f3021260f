// SPDX-License-Identifier: GPL-3.0-or-later
// Every ui test paints or measures text, which needs a GUI application.
#include "UiFixtures.h"

#include <gtest/gtest.h>

namespace {
class TGuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kfui::EnsureGuiApp(); }
};
[[maybe_unused]] const auto *const GuiEnvironment = ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);
} // namespace
