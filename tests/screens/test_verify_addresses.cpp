// The e-mail screen's verification: "验证地址" without and with the probe against a fake DNS
// and fake mail servers on loopback, on a thread of its own while the window goes on, its
// column and tool tips, its stop, the notice before the first probe, the verdicts and DNS
// answers kept in the project, and the exports' filter by verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QProgressBar>
#include <QTableView>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ut_Resolve.h"
#include "core/ut_Text.h"
#include "screens/frm_SearchEmail.h"
#include "screens/ut_DesktopProject.h"
#include "screens/ut_EmailGridModel.h"
#include "screens/ut_EngineSettings.h"
#include "screens/ut_HandOver.h"
#include "shell/ut_QtText.h"
#include "shell/ut_SettingsFile.h"
#include "shell/ut_Systemconst.h"
#include "store/ut_ProjectStore.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/export_readers.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/fake_smtp_server.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::GuiTest;
using testing::TFakeDnsServer;
using testing::TFakeSmtpServer;
using TBehaviour = TFakeSmtpServer::TBehaviour;

RHandOverRow Row(std::u16string Code, std::u16string Site, std::u16string Emails) {
    RHandOverRow row;
    row.CustomerCode = std::move(Code);
    row.State = u"完成";
    row.CompanyName = u"公司";
    row.Website = std::move(Site);
    row.EMail = std::move(Emails);
    return row;
}

class VerifyAddressesTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ::unsetenv(kResolveOverrideVariable);
        ::unsetenv("MERCARO_DNS_SERVERS");
        ReloadResolveOverride();
        smtp_ = std::make_unique<TFakeSmtpServer>(std::vector<TFakeSmtpServer::RHost>{
            {"127.0.0.21", TBehaviour::Mailboxes, {"sales@ok.test"}, 0ms},
            {"127.0.0.22", TBehaviour::CatchAll, {}, 0ms},
        });
        dns_.Set("ok.test", {.Mx = {{10, "mx.ok.test"}}});
        dns_.Set("mx.ok.test", {.A = {"127.0.0.21"}});
        dns_.Set("catchall.test", {.Mx = {{10, "mx.catchall.test"}}});
        dns_.Set("mx.catchall.test", {.A = {"127.0.0.22"}});
        dns_.Set("nullmx.test", {.Mx = {{0, ""}}});
        // The settings file names the fake DNS, as a user names a server of their own.
        const RIniValue dns[] = {{u"DnsServers", Utf8ToText(dns_.Address())}};
        const std::optional<fs::path> written = SaveEngineSettings(
            Settings().Paths(), Settings().TrawlixWebService->IniFileName(), u"Network", dns);
        ASSERT_TRUE(written.has_value());
        Settings().UseTrawlixIniFile(*written);
        screen_ = std::make_unique<TfrmSearchEmail>();
        // The mail servers listen on a free port, which no setting names. A setup that would
        // ask any other DNS server than the fake is refused before a query leaves.
        screen_->VerifySetup = [desktop = screen_->VerifySetup, port = smtp_->Port(),
                                server = dns_.Address()] {
            RVerifySetup setup = desktop();
            if (setup.Settings.Dns.Servers != std::vector<std::string>{server}) {
                throw std::runtime_error("the settings file's DNS server was not read");
            }
            setup.Settings.Smtp.Port = static_cast<uint16_t>(port);
            setup.Settings.ProbesPerMinute = 6000;
            return setup;
        };
        screen_->UseProject(&project_);
        ASSERT_TRUE(project_.New(ProgramDir() / "verify.mercaro"));
        screen_->LoadFromFile_DataSet(
            {Row(u"1", u"ok.test", u"nobody@ok.test,sales@ok.test"),
             Row(u"2", u"nullmx.test", u"x@nullmx.test"),
             Row(u"3", u"catchall.test", u"x@catchall.test"), Row(u"4", u"none.test", u"")},
            true);
        screen_->show();
    }
    void TearDown() override {
        screen_.reset();
        GuiTest::TearDown();
    }

    void Verify(QAction* Action) {
        Action->trigger();
        ASSERT_TRUE(ProcessEventsUntil([this] { return !screen_->IsVerifying(); }));
    }
    QString Shown(int32_t Row, int Role = Qt::DisplayRole) const {
        const QAbstractItemModel* model = screen_->GridCustomer->model();
        return model->data(model->index(Row - 1, TEmailGridModel::kVerdictCol), Role).toString();
    }
    std::vector<std::u16string> ShownColumn() const {
        std::vector<std::u16string> shown;
        for (int32_t row = 1; row <= screen_->Grid().DataRowCount(); ++row) {
            shown.push_back(FromQString(Shown(row)));
        }
        return shown;
    }

    TFakeDnsServer dns_;
    std::unique_ptr<TFakeSmtpServer> smtp_;
    TDesktopProject project_;
    std::unique_ptr<TfrmSearchEmail> screen_;
};

TEST_F(VerifyAddressesTest, WithoutTheProbeEachRowShowsItsBestAddressAndTheProjectKeepsThem) {
    const QAbstractItemModel* model = screen_->GridCustomer->model();
    EXPECT_EQ(model->headerData(TEmailGridModel::kVerdictCol, Qt::Horizontal).toString(),
              QStringLiteral("验证"));
    EXPECT_THAT(ShownColumn(), ElementsAre(u"", u"", u"", u"")) << "nothing before a verification";

    screen_->atnVerify->trigger();
    // The lookups run on their own thread: the action returns at once, the window shows it.
    EXPECT_TRUE(screen_->IsVerifying());
    EXPECT_TRUE(screen_->atnStopVerify->isEnabled());
    EXPECT_TRUE(screen_->StatusProgress->isVisible());
    EXPECT_EQ(screen_->StatusProgress->maximum(), 4) << "the four distinct addresses";
    ASSERT_TRUE(ProcessEventsUntil([this] { return !screen_->IsVerifying(); }));
    EXPECT_FALSE(screen_->StatusProgress->isVisible());
    EXPECT_FALSE(screen_->atnStopVerify->isEnabled());

    EXPECT_THAT(ShownColumn(), ElementsAre(u"未知", u"不可送达", u"未知", u""));
    EXPECT_EQ(FromQString(Shown(1, Qt::ToolTipRole)),
              u"nobody@ok.test：未知（未探测）\nsales@ok.test：未知（未探测）");
    EXPECT_EQ(FromQString(Shown(2, Qt::ToolTipRole)), u"x@nullmx.test：不可送达（域名不收邮件）");
    EXPECT_TRUE(TakeMsgBoxTexts().empty()) << "no notice without the probe";
    EXPECT_EQ(smtp_->RcptCounts().size(), 0u) << "no mail server was asked";

    const store::TProjectReader reader(ProgramDir() / "verify.mercaro");
    const std::vector<store::RStoredVerdict> verdicts = reader.Verdicts();
    ASSERT_EQ(verdicts.size(), 4u);
    EXPECT_EQ(verdicts[3],
              (store::RStoredVerdict{u"x@nullmx.test", u"undeliverable", u"null-mx", u""}));
    EXPECT_FALSE(reader.DnsAnswers().empty());

    // A second verification of the project asks the DNS nothing it has kept.
    const int64_t queries = dns_.Queries();
    Verify(screen_->atnVerify);
    EXPECT_EQ(dns_.Queries(), queries);
    EXPECT_THAT(ShownColumn(), ElementsAre(u"未知", u"不可送达", u"未知", u""));
}

TEST_F(VerifyAddressesTest, TheProbeIsAgreedToOnceAndItsVerdictsFilterTheExports) {
    // Cancelled: nothing is probed, and the notice comes again next time.
    Settings().QueueMsgBoxAnswer(IDCANCEL);
    screen_->atnVerifyProbe->trigger();
    EXPECT_FALSE(screen_->IsVerifying());
    ASSERT_EQ(TakeMsgBoxTexts().size(), 1u);
    Settings().QueueMsgBoxAnswer(IDOK);
    const std::vector<std::u16string> notice = [&] {
        screen_->atnVerifyProbe->trigger();
        return TakeMsgBoxTexts();
    }();
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_NE(notice[0].find(u"端口25"), std::u16string::npos);
    EXPECT_NE(notice[0].find(u"屏蔽"), std::u16string::npos);
    ASSERT_TRUE(ProcessEventsUntil([this] { return !screen_->IsVerifying(); }));
    EXPECT_THAT(ShownColumn(), ElementsAre(u"可送达", u"不可送达", u"有风险", u""));
    EXPECT_EQ(FromQString(Shown(1, Qt::ToolTipRole)),
              u"nobody@ok.test：不可送达（邮箱被拒绝）\nsales@ok.test：可送达（正常）");
    EXPECT_EQ(smtp_->DataSeen(), 0);

    // Remembered in the settings file: the next probe asks nothing.
    Verify(screen_->atnVerifyProbe);
    EXPECT_TRUE(TakeMsgBoxTexts().empty());

    const struct {
        QAction* TfrmSearchEmail::*Choice;
        std::string Expected;
    } kCases[] = {
        {nullptr, "nobody@ok.test\r\nsales@ok.test\r\nx@nullmx.test\r\nx@catchall.test\r\n"},
        {&TfrmSearchEmail::atnExportDeliverableOnly, "sales@ok.test\r\n"},
        {&TfrmSearchEmail::atnExportHideUndeliverable, "sales@ok.test\r\nx@catchall.test\r\n"},
    };
    for (const auto& c : kCases) {
        screen_->atnExportDeliverableOnly->setChecked(false);
        screen_->atnExportHideUndeliverable->setChecked(false);
        if (c.Choice != nullptr) {
            (screen_.get()->*c.Choice)->setChecked(true);
        }
        const fs::path file = ProgramDir() / "emails.txt";
        Settings().QueueSaveFileName(file);
        screen_->atnExportEmail->trigger();
        EXPECT_EQ(testing::ReadFileBytes(file), c.Expected);
        TakeMsgBoxTexts();
    }
    EXPECT_EQ(screen_->Grid().SearchEmailCount(), 4) << "the grid keeps every address";

    // The addresses with their source carry their verdicts, as `harvest --verify` writes them.
    screen_->atnExportDeliverableOnly->setChecked(false);
    screen_->atnExportHideUndeliverable->setChecked(false);
    Settings().QueueSaveFileName(ProgramDir() / "addresses", 4);
    screen_->atnExportFileAllEmail->trigger();
    const std::vector<std::vector<std::string>> rows =
        testing::ReadCsvRecords(ProgramDir() / "addresses.csv");
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_THAT(rows[0], ::testing::IsSupersetOf({"email", "email_state", "email_reason"}));
    EXPECT_EQ(std::vector<std::string>(rows[2].end() - 2, rows[2].end()),
              (std::vector<std::string>{"deliverable", "ok"}))
        << rows[2][2];
}

TEST_F(VerifyAddressesTest, AStopLeavesTheVerdictsAsTheyWere) {
    // Every domain answers late, so that the stop comes while the lookups wait.
    dns_.Set("slow.test", {.Answer = TFakeDnsServer::TAnswer::Silent});
    screen_->LoadFromFile_DataSet({Row(u"1", u"slow.test", u"a@slow.test")}, true);
    screen_->atnVerify->trigger();
    ASSERT_TRUE(screen_->IsVerifying());
    screen_->atnStopVerify->trigger();
    ASSERT_TRUE(ProcessEventsUntil([this] { return !screen_->IsVerifying(); }, 10s));
    EXPECT_TRUE(screen_->Verdicts().empty());
    EXPECT_THAT(ShownColumn(), ElementsAre(u""));
    EXPECT_TRUE(store::TProjectReader(ProgramDir() / "verify.mercaro").Verdicts().empty());
}

}  // namespace
}  // namespace mercaro
