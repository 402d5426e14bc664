// What the GUI tests share: one QApplication for the test program (made when the tests run,
// not when they are listed), a fixture with settings in a temporary program folder whose
// message boxes and save dialogs the test answers, and an event-driven wait.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/ut_Systemconst.h"
#include "tests/support/scratch_dir.h"

namespace mercaro::testing {

// The main of a GUI test program (gui_test_main.cpp calls it).
int RunGuiTests(int argc, char** argv);

// Runs the event loop until Done() holds; false when Bound passed first.
bool ProcessEventsUntil(const std::function<bool()>& Done,
                        std::chrono::milliseconds Bound = std::chrono::seconds(60));

// Settings whose program folder is a fresh temporary folder; dialogs are scripted.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Fails the test when a queued answer was never asked for.
    void TearDown() override;

    // The program's folder: "bin" inside the test's own folder, so that the program's plug-in
    // folder beside it (../lib/mercaro) is the test's too.
    [[nodiscard]] const std::filesystem::path& ProgramDir() const { return program_; }
    TSystemconst& Settings() { return *GSystemconst; }
    // The message boxes shown since the last call.
    std::vector<RMsgBoxCall> TakeMsgBoxes() { return GSystemconst->TakeMsgBoxCalls(); }
    // Their texts alone.
    std::vector<std::u16string> TakeMsgBoxTexts();

    static bool ProcessEventsUntil(const std::function<bool()>& Done,
                                   std::chrono::milliseconds Bound = std::chrono::seconds(60)) {
        return mercaro::testing::ProcessEventsUntil(Done, Bound);
    }
    // Deletes the objects whose deletion was deferred.
    static void FlushDeferredDeletes();

private:
    TScratchDir dir_{"mercaro-gui"};
    std::filesystem::path program_;
};

}  // namespace mercaro::testing
