#include "tests/shell/gui_test_support.h"

#include <QApplication>
#include <QTest>

#include <memory>

#include "shell/ut_Fonts.h"

namespace mercaro::testing {

namespace {

class TGuiEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "mercaro_gui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        InstallChineseFontFallbacks();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

}  // namespace

int RunGuiTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);
    return RUN_ALL_TESTS();
}

void GuiTest::SetUp() {
    program_ = dir_.File("bin");
    std::filesystem::create_directories(program_);
    GSystemconst = std::make_unique<TSystemconst>(program_ / "prTrawlixV10");
    GSystemconst->SetDialogsScripted(true);
}

void GuiTest::TearDown() {
    FlushDeferredDeletes();
    EXPECT_EQ(GSystemconst->QueuedMsgBoxAnswers(), 0u) << "a question the test answered never came";
    GSystemconst.reset();
}

std::vector<std::u16string> GuiTest::TakeMsgBoxTexts() {
    std::vector<std::u16string> texts;
    for (const RMsgBoxCall& call : TakeMsgBoxes()) {
        texts.push_back(call.Msg);
    }
    return texts;
}

bool ProcessEventsUntil(const std::function<bool()>& Done, std::chrono::milliseconds Bound) {
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

void GuiTest::FlushDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace mercaro::testing

// Read by ThreadSanitizer before TSAN_OPTIONS, which still adds to it; unused otherwise.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "suppressions=" MERCARO_TSAN_SUPPRESSIONS;
}
