#include "tests/shell/gui_test_support.h"

#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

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

TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mercaro-gui-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& Path) {
    std::ifstream file(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& Path, const std::string& Bytes) {
    std::ofstream file(Path, std::ios::binary | std::ios::trunc);
    file << Bytes;
}

void GuiTest::SetUp() {
    GSystemconst = std::make_unique<TSystemconst>(dir_.File("prTrawlixV10"));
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
