// The catalogue call over HTTP against the reference server and against servers that fail in
// the ways a real one can, all on loopback.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "catalogue/ut_SoapXml.h"
#include "catalogue/ut_TrawlixFac.h"
#include "core/ut_Text.h"
#include "tests/catalogue/catalogue_test_support.h"
#include "tests/support/loopback_server.h"
#include "tools/catalogue-server/ut_CatalogueAccounts.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TClientIni;
using testing::TScratchDir;
using testing::TTestCatalogueServer;
using TKind = ETrawlixServiceError::TKind;

class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] ::testing::Environment* const kCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

constexpr char kCatalogue[] = R"([
  {"CatalogCode": "01", "CatalogName": "综合搜索", "CatalogNameE": "General",
   "ParentCatalogCode": "", "NodeType": 0, "SortId": 1, "SearchEngineType": 0},
  {"CatalogCode": "0101", "CatalogName": "AL 搜索", "CatalogNameE": "AL search",
   "ParentCatalogCode": "01", "NodeType": 1, "SearchEngineFile": "sub\\sengine_al.dll",
   "SearchEngineCode": "AL", "SortId": 3, "VerNo": "1.0.3", "SearchEngineType": 1},
  {"CatalogCode": "0102", "CatalogName": null, "NodeType": -5, "SearchEngineCode": "X&<Y>"}
])";

struct TCall {
    std::string Account = testing::kAccount;
    std::string Password = testing::kPassword;
};

ArrayOfTree_SearchEngineModel Call(const std::filesystem::path& ini, const TCall& call = {}) {
    TTrawlixFac fac(ini);
    return fac.GetTreeSearchEngineAllToList(Utf8ToText(call.Account), Utf8ToText(call.Password),
                                            u"1.0.0.0");
}

// The error a call ends with; fails the test when it succeeds.
ETrawlixServiceError CallError(const std::filesystem::path& ini, const TCall& call = {},
                               std::chrono::milliseconds timeOut = 0ms) {
    TTrawlixFac fac(ini);
    if (timeOut > 0ms && fac.WCFService()) {
        fac.WCFService()->SetTimeOut(timeOut);
    }
    try {
        fac.GetTreeSearchEngineAllToList(Utf8ToText(call.Account), Utf8ToText(call.Password),
                                         u"1.0.0.0");
    } catch (const ETrawlixServiceError& e) {
        return e;
    }
    ADD_FAILURE() << "the call succeeded";
    return {TKind::NoService, ""};
}

TEST(CatalogueCall, ReadsTheWholeCatalogueIntoTheTable) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, kCatalogue);
    const auto ini = WriteClientIni(dir, {.Service = server.ServiceUrl()});

    ArrayOfTree_SearchEngineModel models = Call(ini);
    ASSERT_EQ(models.size(), 3u);
    TDataTable table;
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(models, &table, true);
    ASSERT_EQ(table.RecordCount(), 3u);
    EXPECT_EQ(table.CurrentRow(), std::optional<size_t>(0));

    EXPECT_EQ(table.AsString(0, u"CatalogName"), u"综合搜索");
    EXPECT_EQ(table.AsString(0, u"CatalogNameE"), u"General");
    EXPECT_EQ(table.AsString(0, u"SearchEngineCode"), u"");
    EXPECT_EQ(table.AsInteger(0, u"SortId"), 1);

    EXPECT_EQ(table.AsString(1, u"CatalogCode"), u"0101");
    EXPECT_EQ(table.AsString(1, u"ParentCatalogCode"), u"01");
    EXPECT_EQ(table.AsInteger(1, u"NodeType"), 1);
    EXPECT_EQ(table.AsString(1, u"SearchEngineFile"), u"sub\\sengine_al.dll");
    EXPECT_EQ(table.AsString(1, u"SearchEngineCode"), u"AL");
    EXPECT_EQ(table.AsInteger(1, u"SortId"), 3);
    EXPECT_EQ(table.AsString(1, u"VerNo"), u"1.0.3");
    EXPECT_EQ(table.AsInteger(1, u"SearchEngineType"), 1);

    // A nil name, absent texts and absent integers.
    EXPECT_EQ(table.AsString(2, u"CatalogName"), u"");
    EXPECT_EQ(table.AsString(2, u"VerNo"), u"");
    EXPECT_EQ(table.AsInteger(2, u"NodeType"), -5);
    EXPECT_EQ(table.AsInteger(2, u"SortId"), 0);
    EXPECT_EQ(table.AsString(2, u"SearchEngineCode"), u"X&<Y>");
}

TEST(CatalogueCall, WrongCredentialsGetTheServersFault) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, kCatalogue);
    struct TCase {
        const char* Name;
        TClientIni Ini;
        TCall Call;
        const char* Reason;
    };
    const std::string url = server.ServiceUrl();
    const std::vector<TCase> cases = {
        {"header user", {.Service = url, .HeaderUser = "intruder"}, {}, "header credentials"},
        {"header password", {.Service = url, .HeaderPassword = "guess"}, {}, "header credentials"},
        {"auth namespace",
         {.Service = url, .Extra = "AuthHeaderNamespace=urn:wrong\n"},
         {},
         "header credentials"},
        {"password", {.Service = url}, {.Password = "guess"}, "account or password"},
        {"unknown account",
         {.Service = url},
         {.Account = "nobody@example.test"},
         "account or password"},
        {"empty password", {.Service = url}, {.Password = ""}, "account or password"},
        {"service namespace",
         {.Service = url, .Extra = "ServiceNamespace=urn:wrong/\n"},
         {},
         "operation"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto ini = WriteClientIni(dir, c.Ini);
        const ETrawlixServiceError error = CallError(ini, c.Call);
        EXPECT_EQ(error.Kind(), TKind::Fault);
        EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos) << error.what();
    }
}

// A password of blanks only is a password like any other: the server must read it as sent.
TEST(CatalogueCall, AccountWhosePasswordIsOnlyBlanksSignsIn) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, kCatalogue);
    AddAccount(server.AccountsFile(), "blank@example.test", "   ", TPasswordStrength::Minimal);
    const auto ini = WriteClientIni(dir, {.Service = server.ServiceUrl()});

    EXPECT_EQ(Call(ini, {.Account = "blank@example.test", .Password = "   "}).size(), 3u);
    for (const char* wrong : {"", " ", "    "}) {
        SCOPED_TRACE(std::string("'") + wrong + "'");
        EXPECT_EQ(CallError(ini, {.Account = "blank@example.test", .Password = wrong}).Kind(),
                  TKind::Fault);
    }
}

TEST(CatalogueCall, EmptyCatalogueLeavesTheTableAsItWas) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, "[]");
    const auto ini = WriteClientIni(dir, {.Service = server.ServiceUrl()});
    ArrayOfTree_SearchEngineModel models = Call(ini);
    EXPECT_TRUE(models.empty());

    TDataTable never;
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(models, &never, true);
    EXPECT_FALSE(never.Active());
}

TEST(CatalogueCall, NilMiddleNodeGivesTwoRowsInOrderAndRefillReplaces) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir,
                                R"([{"CatalogCode": "first"}, null, {"CatalogCode": "third"}])");
    const auto ini = WriteClientIni(dir, {.Service = server.ServiceUrl()});
    ArrayOfTree_SearchEngineModel models = Call(ini);
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[1], nullptr);

    TDataTable table;
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(models, &table, true);
    ASSERT_EQ(table.RecordCount(), 2u);
    EXPECT_EQ(table.AsString(0, u"CatalogCode"), u"first");
    EXPECT_EQ(table.AsString(1, u"CatalogCode"), u"third");

    ArrayOfTree_SearchEngineModel again = Call(ini);
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(again, &table, true);
    EXPECT_EQ(table.RecordCount(), 2u);
}

TEST(CatalogueCall, WithoutAServiceAddressThereIsNoBindingAndNoCall) {
    const TScratchDir dir;
    for (const auto& ini : {dir.Path() / "absent.ini", WriteClientIni(dir, {.Service = ""})}) {
        SCOPED_TRACE(ini.string());
        TTrawlixFac fac(ini);
        EXPECT_EQ(fac.WCFService(), nullptr);
        EXPECT_EQ(CallError(ini).Kind(), TKind::NoService);
    }
}

// A server whose every answer is given by the test, and that keeps what it was sent.
class TScriptedServer {
public:
    TScriptedServer(int status, std::string body, std::string contentType)
        : status_(status), body_(std::move(body)), contentType_(std::move(contentType)) {
        server_.Server().Post(".*",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  {
                                      const std::lock_guard lock(mutex_);
                                      requests_.push_back(request);
                                  }
                                  response.status = status_;
                                  response.set_content(body_, contentType_.c_str());
                              });
        server_.Start();
    }
    [[nodiscard]] std::string Service() const {
        return server_.BaseUrl() + "/TrawlixServiceShare/";
    }
    [[nodiscard]] std::vector<httplib::Request> Requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    int status_;
    std::string body_;
    std::string contentType_;
    mutable std::mutex mutex_;
    std::vector<httplib::Request> requests_;
    testing::TLoopbackServer server_;
};

constexpr char kFaultBody[] =
    R"(<?xml version="1.0"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">)"
    R"(<soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>)"
    R"(<soap:Reason><soap:Text xml:lang="en">Catalogue database offline</soap:Text></soap:Reason>)"
    R"(</soap:Fault></soap:Body></soap:Envelope>)";

TEST(CatalogueCall, SendsOnePostWithTheSoapActionAndTheHeader) {
    const TScratchDir dir;
    const TScriptedServer server(
        200,
        R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">)"
        R"(<s:Body><R xmlns="urn:mercaro:catalogue/"/></s:Body></s:Envelope>)",
        "application/soap+xml");
    const auto ini = WriteClientIni(dir, {.Service = server.Service()});
    EXPECT_TRUE(Call(ini).empty());

    const std::vector<httplib::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const httplib::Request& request = requests[0];
    EXPECT_EQ(request.path, "/TrawlixServiceShare/TrawlixService.asmx");
    EXPECT_EQ(request.get_header_value("Content-Type"),
              "application/soap+xml; charset=utf-8; "
              "action=\"urn:mercaro:catalogue/GetTreeSearchEngineAllToList\"");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(request.body.c_str()));
    const TSoapNamespaces soap(doc);
    const pugi::xml_node auth = soap.ChildElement(
        soap.ChildElement(doc.document_element(), kSoap12EnvelopeNamespace, "Header"),
        "urn:mercaro:catalogue/security", "AuthSoapHeader");
    EXPECT_EQ(
        soap.ElementText(soap.ChildElement(auth, "urn:mercaro:catalogue/security", "UserName")),
        testing::kHeaderUser);
    EXPECT_EQ(soap.ElementText(soap.ChildElement(auth, "urn:mercaro:catalogue/security", "VerNo")),
              "1.0.0.0");
}

TEST(CatalogueCall, HttpErrorsFaultsAndMalformedAnswersAreErrors) {
    const TScratchDir dir;
    struct TCase {
        const char* Name;
        int Status;
        std::string Body;
        TKind Kind;
        const char* InMessage;
    };
    const std::vector<TCase> cases = {
        {"HTTP 500", 500, "<html>Internal Server Error</html>", TKind::Http, "HTTP 500"},
        {"HTTP 404", 404, "", TKind::Http, "HTTP 404"},
        {"fault with 500", 500, kFaultBody, TKind::Fault, "Catalogue database offline"},
        {"fault with 200", 200, kFaultBody, TKind::Fault, "Catalogue database offline"},
        {"malformed XML", 200, "<soap:Envelope><soap:Body>", TKind::BadResponse, "well-formed"},
        {"redirect", 302, "", TKind::Http, "HTTP 302"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TScriptedServer server(c.Status, c.Body, "application/soap+xml");
        const auto ini = WriteClientIni(dir, {.Service = server.Service()});
        const ETrawlixServiceError error = CallError(ini);
        EXPECT_EQ(error.Kind(), c.Kind);
        EXPECT_NE(std::string(error.what()).find(c.InMessage), std::string::npos) << error.what();
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST(CatalogueCall, SlowServerRunsIntoTheTimeOut) {
    const TScratchDir dir;
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    testing::TLoopbackServer slow;
    slow.Server().Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        // Holds the answer until the test is over (bounded, so the server always ends).
        std::unique_lock lock(mutex);
        released.wait_for(lock, 20s, [&] { return done; });
        response.set_content("late", "text/plain");
    });
    slow.Start();
    const auto ini = WriteClientIni(dir, {.Service = slow.BaseUrl() + "/TrawlixServiceShare/"});
    const ETrawlixServiceError error = CallError(ini, {}, 300ms);
    EXPECT_EQ(error.Kind(), TKind::TimeOut);
    EXPECT_NE(std::string(error.what()).find("did not answer within 300 ms"), std::string::npos)
        << error.what();
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    released.notify_all();
}

TEST(CatalogueCall, UnreachableServerAndUnusableAddressesAreErrors) {
    const TScratchDir dir;
    int port = 0;
    {
        testing::TLoopbackServer closed;  // a port that was free a moment ago
        closed.Start();
        port = closed.Port();
    }
    struct TCase {
        std::string Service;
        TKind Kind;
        const char* InMessage;
    };
    for (const TCase& c : {
             TCase{"http://127.0.0.1:" + std::to_string(port) + "/S/", TKind::Transport,
                   "cannot reach"},
             TCase{"http://user:secret@127.0.0.1:" + std::to_string(port) + "/S/", TKind::Transport,
                   "http://127.0.0.1:"},
             TCase{"ftp://127.0.0.1/S/", TKind::Setting, "not an http or https address"},
             TCase{"127.0.0.1:1/S/", TKind::Setting, "not an http or https address"},
         }) {
        SCOPED_TRACE(c.Service);
        const auto ini = WriteClientIni(dir, {.Service = c.Service});
        const ETrawlixServiceError error = CallError(ini);
        EXPECT_EQ(error.Kind(), c.Kind);
        EXPECT_NE(std::string(error.what()).find(c.InMessage), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }
}

// ---- the reference server's own answers ----------------------------------------------------

TEST(ReferenceServer, ServesOnlyPlainFileNamesFromItsPluginFolder) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, "[]");
    dir.Write("plugins/sengine_al.dll01", "signed plug-in");
    dir.Write("plugins/.hidden", "hidden");
    httplib::Client client("127.0.0.1", server.Server().Port());
    struct TCase {
        const char* Path;
        int Status;
    };
    for (const TCase& c : {
             TCase{"/TrawlixServiceShare/SearchEngine/sengine_al.dll01", 200},
             TCase{"/TrawlixServiceShare/SearchEngine/missing.dll01", 404},
             TCase{"/TrawlixServiceShare/SearchEngine/..%2faccounts.txt", 400},
             TCase{"/TrawlixServiceShare/SearchEngine/%2e%2e%2fcatalogue.json", 400},
             TCase{"/TrawlixServiceShare/SearchEngine/%2E%2E", 400},
             TCase{"/TrawlixServiceShare/SearchEngine/../accounts.txt", 400},
             TCase{"/TrawlixServiceShare/SearchEngine/.hidden", 400},
             TCase{"/TrawlixServiceShare/SearchEngine/", 400},
             TCase{"/TrawlixServiceShare/SearchEngine/%00x", 400},
             TCase{"/TrawlixServiceShare/SearchEngine/sub%2fsengine_al.dll01", 400},
         }) {
        SCOPED_TRACE(c.Path);
        const httplib::Result result = client.Get(c.Path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.Status);
        if (c.Status == 200) {
            EXPECT_EQ(result->body, "signed plug-in");
        }
        EXPECT_EQ(result->body.find("argon2"), std::string::npos);
        EXPECT_EQ(result->body.find("hidden"), std::string::npos);
    }
}

TEST(ReferenceServer, AnswersBadRequestsWithAFaultOrA4xx) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, "[]");
    httplib::Client client("127.0.0.1", server.Server().Port());
    const std::string endpoint = "/TrawlixServiceShare/TrawlixService.asmx";
    constexpr char kSoap[] = "application/soap+xml; charset=utf-8";
    struct TCase {
        const char* Name;
        std::string Body;
        const char* ContentType;
        int Status;
        const char* InBody;
    };
    const std::vector<TCase> cases = {
        {"not XML", "<<<", kSoap, 400, "not well-formed"},
        {"empty", "", kSoap, 400, "not well-formed"},
        {"SOAP 1.1", R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"/>)", kSoap,
         400, "VersionMismatch"},
        {"no operation",
         R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Body/></e:Envelope>)",
         kSoap, 400, "known operation"},
        {"no header",
         R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Body>)"
         R"(<GetTreeSearchEngineAllToList xmlns="urn:mercaro:catalogue/"/></e:Body></e:Envelope>)",
         kSoap, 400, "header credentials"},
        {"plain text", "hello", "text/plain", 415, "SOAP 1.2"},
        {"too large", std::string(size_t{128} * 1024, ' '), kSoap, 413, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const httplib::Result result = client.Post(endpoint, c.Body, c.ContentType);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.Status);
        EXPECT_NE(result->body.find(c.InBody), std::string::npos) << result->body;
    }

    const httplib::Result wsdl = client.Get(endpoint + "?wsdl");
    ASSERT_TRUE(wsdl);
    EXPECT_EQ(wsdl->status, 200);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(wsdl->body.c_str()));
    const TSoapNamespaces soap(doc);
    const pugi::xml_node port = soap.ChildElement(
        soap.ChildElement(doc.document_element(), "http://schemas.xmlsoap.org/wsdl/", "service"),
        "http://schemas.xmlsoap.org/wsdl/", "port");
    EXPECT_STREQ(port.attribute("name").value(), "TrawlixServiceSoap12");
    EXPECT_EQ(
        std::string(soap.ChildElement(port, "http://schemas.xmlsoap.org/wsdl/soap12/", "address")
                        .attribute("location")
                        .value()),
        server.ServiceUrl() + "TrawlixService.asmx");

    const httplib::Result plainGet = client.Get(endpoint);
    ASSERT_TRUE(plainGet);
    EXPECT_EQ(plainGet->status, 405);
}

}  // namespace
}  // namespace mercaro
