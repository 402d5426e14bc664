// The SOAP messages of the catalogue call, the plug-in signature and its trailer, and the
// reference server's own parsers (catalogue JSON, accounts, plug-in names). No network.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <pugixml.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/TrawlixService.h"
#include "catalogue/ut_PluginSignature.h"
#include "catalogue/ut_SoapXml.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"
#include "tests/catalogue/catalogue_test_support.h"
#include "tools/catalogue-server/ut_CatalogueAccounts.h"
#include "tools/catalogue-server/ut_CatalogueNodes.h"
#include "tools/catalogue-server/ut_CatalogueServer.h"

namespace mercaro {
namespace {

using testing::TScratchDir;
using TKind = ETrawlixServiceError::TKind;

constexpr char kNs[] = "urn:test:catalogue/";
constexpr char kAuthNs[] = "urn:test:auth";

ETrawlixServiceError::TKind ParseErrorKind(std::string_view body, std::string* message = nullptr) {
    try {
        ParseGetTreeSearchEngineAllToListResponse(body, kNs);
    } catch (const ETrawlixServiceError& e) {
        if (message != nullptr) {
            *message = e.what();
        }
        return e.Kind();
    }
    ADD_FAILURE() << "no error for: " << body;
    return TKind::NoService;
}

TEST(CatalogueRequest, CarriesTheHeaderAndTheParametersInTheirNamespaces) {
    AuthSoapHeader header;
    header.UserName = u"client";
    header.UserPassword = u"p<&>\"'";
    header.VerNo = kAuthSoapHeaderVerNo;
    const TTrawlixServiceOptions options{.ServiceNamespace = kNs, .AuthHeaderNamespace = kAuthNs};
    const std::string xml = BuildGetTreeSearchEngineAllToListRequest(
        options, &header, u"käufer@example.test", u"pass word", u"1.0.0.0");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    const TSoapNamespaces soap(doc);
    const pugi::xml_node envelope = doc.document_element();
    ASSERT_TRUE(soap.IsElement(envelope, kSoap12EnvelopeNamespace, "Envelope"));
    const pugi::xml_node auth = soap.ChildElement(
        soap.ChildElement(envelope, kSoap12EnvelopeNamespace, "Header"), kAuthNs, "AuthSoapHeader");
    ASSERT_TRUE(auth) << xml;
    std::vector<std::string> names;
    for (pugi::xml_node child = FirstChildElement(auth); child; child = child.next_sibling()) {
        names.push_back(child.name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"UserName", "UserPassword", "VerNo"}));
    EXPECT_EQ(soap.ElementText(soap.ChildElement(auth, kAuthNs, "UserPassword")), "p<&>\"'");
    EXPECT_EQ(soap.ElementText(soap.ChildElement(auth, kAuthNs, "VerNo")), "1.0.0.0");

    const pugi::xml_node operation =
        FirstChildElement(soap.ChildElement(envelope, kSoap12EnvelopeNamespace, "Body"));
    ASSERT_TRUE(soap.IsElement(operation, kNs, "GetTreeSearchEngineAllToList")) << xml;
    names.clear();
    for (pugi::xml_node child = FirstChildElement(operation); child; child = child.next_sibling()) {
        names.push_back(child.name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mAccountCode", "Password", "VerNo"}));
    EXPECT_EQ(soap.ElementText(soap.ChildElement(operation, kNs, "mAccountCode")),
              "käufer@example.test");
    EXPECT_EQ(soap.ElementText(soap.ChildElement(operation, kNs, "Password")), "pass word");

    const std::string bare =
        BuildGetTreeSearchEngineAllToListRequest(options, nullptr, u"a", u"b", u"c");
    EXPECT_EQ(bare.find("Header"), std::string::npos);
    EXPECT_EQ(TrawlixSoapAction(kNs), "urn:test:catalogue/GetTreeSearchEngineAllToList");
}

TEST(CatalogueServerRequest, ReadsTheClientsCallAndNamesWhatIsWrong) {
    AuthSoapHeader header;
    header.UserName = u"client";
    header.UserPassword = u"h<&>";
    const TTrawlixServiceOptions options{.ServiceNamespace = kNs, .AuthHeaderNamespace = kAuthNs};
    const TCatalogueCall call = ReadCatalogueCall(
        BuildGetTreeSearchEngineAllToListRequest(options, &header, u"käufer", u"pass word", u"1"),
        kNs, kAuthNs);
    EXPECT_EQ(call.Error, TCatalogueCall::TError::None);
    EXPECT_TRUE(call.HasHeader);
    EXPECT_EQ(call.HeaderUserName, "client");
    EXPECT_EQ(call.HeaderPassword, "h<&>");
    EXPECT_EQ(call.Account, "käufer");
    EXPECT_EQ(call.Password, "pass word");

    const std::string bare =
        BuildGetTreeSearchEngineAllToListRequest(options, nullptr, u"a", u"b", u"c");
    const TCatalogueCall headless = ReadCatalogueCall(bare, kNs, kAuthNs);
    EXPECT_EQ(headless.Error, TCatalogueCall::TError::None);
    EXPECT_FALSE(headless.HasHeader);
    EXPECT_EQ(headless.Account, "a");
    // The header's namespace is the server's setting, not whatever the client chose.
    EXPECT_FALSE(ReadCatalogueCall(
                     BuildGetTreeSearchEngineAllToListRequest(options, &header, u"a", u"b", u"c"),
                     kNs, "urn:test:other")
                     .HasHeader);

    using TError = TCatalogueCall::TError;
    const std::string soap12 = R"(xmlns:s="http://www.w3.org/2003/05/soap-envelope")";
    const struct {
        const char* Name;
        std::string Body;
        TError Error;
    } cases[] = {
        {"empty", "", TError::NotXml},
        {"unclosed", "<s:Envelope " + soap12 + "><s:Body>", TError::NotXml},
        {"SOAP 1.1",
         R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>)",
         TError::OtherSoapVersion},
        {"no envelope", "<Call/>", TError::NotSoap12},
        {"empty body", "<s:Envelope " + soap12 + "><s:Body/></s:Envelope>",
         TError::UnknownOperation},
        {"operation in another namespace",
         "<s:Envelope " + soap12 +
             R"(><s:Body><GetTreeSearchEngineAllToList xmlns="urn:other"/></s:Body></s:Envelope>)",
         TError::UnknownOperation},
        {"another operation",
         "<s:Envelope " + soap12 +
             R"(><s:Body><Delete xmlns="urn:test:catalogue/"/></s:Body></s:Envelope>)",
         TError::UnknownOperation},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadCatalogueCall(c.Body, kNs, kAuthNs).Error, c.Error) << c.Name;
    }
}

TEST(CatalogueResponse, MatchesNamespacesNotPrefixesAndReadsAbsentAndNilAsEmpty) {
    // Other prefixes than ours, the models in a result element, a nil model, nil and absent
    // fields, whitespace around integers, CDATA, entities.
    const std::string body = R"(<?xml version="1.0" encoding="utf-8"?>
<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"
            xmlns:i="http://www.w3.org/2001/XMLSchema-instance">
 <e:Body>
  <r:GetTreeSearchEngineAllToListResponse xmlns:r="urn:test:catalogue/">
   <r:GetTreeSearchEngineAllToListResult>
    <r:Tree_SearchEngineModel>
     <r:CatalogCode>01</r:CatalogCode><r:CatalogName>全部 &amp; <![CDATA[<all>]]></r:CatalogName>
     <r:NodeType> 7 </r:NodeType><r:SortId>-2</r:SortId><r:SearchEngineType>+3</r:SearchEngineType>
     <r:VerNo i:nil="true"/><r:SearchEngineCode>  </r:SearchEngineCode>
     <other:SearchEngineFile xmlns:other="urn:elsewhere">wrong.dll</other:SearchEngineFile>
    </r:Tree_SearchEngineModel>
    <r:Tree_SearchEngineModel i:nil="1"/>
    <x:Tree_SearchEngineModel xmlns:x="urn:elsewhere"><x:CatalogCode>skip</x:CatalogCode></x:Tree_SearchEngineModel>
    <Tree_SearchEngineModel xmlns="urn:test:catalogue/"><NodeType i:nil="true"/></Tree_SearchEngineModel>
   </r:GetTreeSearchEngineAllToListResult>
  </r:GetTreeSearchEngineAllToListResponse>
 </e:Body>
</e:Envelope>)";
    const ArrayOfTree_SearchEngineModel models =
        ParseGetTreeSearchEngineAllToListResponse(body, kNs);
    ASSERT_EQ(models.size(), 3u);
    ASSERT_NE(models[0], nullptr);
    EXPECT_EQ(models[0]->CatalogCode, u"01");
    EXPECT_EQ(models[0]->CatalogName, u"全部 & <all>");
    EXPECT_EQ(models[0]->NodeType, 7);
    EXPECT_EQ(models[0]->SortId, -2);
    EXPECT_EQ(models[0]->SearchEngineType, 3);
    EXPECT_EQ(models[0]->VerNo, u"");
    EXPECT_EQ(models[0]->SearchEngineCode, u"  ");
    EXPECT_EQ(models[0]->SearchEngineFile, u"");  // not in the service namespace
    EXPECT_EQ(models[0]->CatalogNameE, u"");      // absent
    EXPECT_EQ(models[1], nullptr);
    ASSERT_NE(models[2], nullptr);
    EXPECT_EQ(*models[2], Tree_SearchEngineModel{});
}

// Each element marked with an id, its namespace (or "undeclared") and whether it is nil, as
// the scopes of its ancestors declare them.
TEST(SoapNamespaces, ResolveEachElementInTheScopeOfItsAncestors) {
    const std::string body = R"(<a:root xmlns:a="urn:a" xmlns="urn:default" id="root">
  <inner id="default"/>
  <a:shadow xmlns:a="urn:shadowed" id="shadow"><a:kid id="shadow-kid"/></a:shadow>
  <a:after id="after-shadow"/>
  <plain xmlns="" id="unset-default"><a:kid id="kid-of-unset"/></plain>
  <b:x id="undeclared"/>
  <xml:y id="xml-prefix"/>
  <twice xmlns:t="urn:first" xmlns:t2="urn:x" id="twice"><t:kid id="first-declaration"/></twice>
  <n xmlns:xi="http://www.w3.org/2001/XMLSchema-instance" xi:nil=" true " id="nil"/>
  <n xmlns:xi="urn:not-xsi" xi:nil="true" id="nil-elsewhere"/>
  <n xmlns:xi="http://www.w3.org/2001/XMLSchema-instance" xi:nil="false" id="not-nil"/>
</a:root>)";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(body.c_str()));
    const TSoapNamespaces soap(doc);
    struct TCase {
        const char* Id;
        const char* Namespace;  // nullptr: undeclared
        bool Nil;
    };
    for (const TCase& c : {
             TCase{"root", "urn:a", false},
             TCase{"default", "urn:default", false},
             TCase{"shadow", "urn:shadowed", false},
             TCase{"shadow-kid", "urn:shadowed", false},
             TCase{"after-shadow", "urn:a", false},
             TCase{"unset-default", "", false},
             TCase{"kid-of-unset", "urn:a", false},
             TCase{"undeclared", nullptr, false},
             TCase{"xml-prefix", "http://www.w3.org/XML/1998/namespace", false},
             TCase{"first-declaration", "urn:first", false},
             TCase{"nil", "urn:default", true},
             TCase{"nil-elsewhere", "urn:default", false},
             TCase{"not-nil", "urn:default", false},
         }) {
        SCOPED_TRACE(c.Id);
        const pugi::xml_node element = doc.find_node([&](const pugi::xml_node& node) {
            return std::string_view(node.attribute("id").value()) == c.Id;
        });
        ASSERT_TRUE(element);
        const std::optional<std::string_view> uri = soap.ElementNamespace(element);
        ASSERT_EQ(uri.has_value(), c.Namespace != nullptr);
        if (c.Namespace != nullptr) {
            EXPECT_EQ(*uri, c.Namespace);
        }
        EXPECT_EQ(soap.IsNil(element), c.Nil);
    }
}

// Many declarations and deep nesting read as few and shallow ones do.
TEST(CatalogueResponse, WideAndDeepNamespaceDeclarationsReadTheSame) {
    std::string wide;
    for (int i = 0; i < 2000; ++i) {
        wide += " xmlns:p" + std::to_string(i) + "=\"urn:unused:" + std::to_string(i) + "\"";
    }
    std::string deepOpen;
    std::string deepClose;
    for (int i = 0; i < 20000; ++i) {
        deepOpen += "<d xmlns=\"urn:deep:" + std::to_string(i) + "\">";
        deepClose += "</d>";
    }
    std::string items;
    for (int i = 0; i < 50; ++i) {
        items += "<r:Tree_SearchEngineModel" + wide + "><r:CatalogCode" + wide + ">" +
                 std::to_string(i) + "</r:CatalogCode><r:CatalogName>" + deepOpen + "x" +
                 deepClose + "name</r:CatalogName><r:SortId xmlns:r=\"urn:elsewhere\">9" +
                 "</r:SortId></r:Tree_SearchEngineModel>";
    }
    const std::string body =
        R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope")" + wide + "><e:Body" +
        wide + R"(><r:GetTreeSearchEngineAllToListResponse xmlns:r="urn:test:catalogue/")" + wide +
        "><r:GetTreeSearchEngineAllToListResult>" + items +
        "</r:GetTreeSearchEngineAllToListResult>"
        "</r:GetTreeSearchEngineAllToListResponse></e:Body></e:Envelope>";
    const ArrayOfTree_SearchEngineModel models =
        ParseGetTreeSearchEngineAllToListResponse(body, kNs);
    ASSERT_EQ(models.size(), 50u);
    for (size_t i = 0; i < models.size(); ++i) {
        ASSERT_NE(models[i], nullptr);
        EXPECT_EQ(models[i]->CatalogCode, Utf8ToText(std::to_string(i)));
        EXPECT_EQ(models[i]->CatalogName, u"name");  // the nested element's text is not its own
        EXPECT_EQ(models[i]->SortId, 0);             // redeclared away from the service
    }
}

TEST(CatalogueResponse, EmptyNilOrBareResultsAndModelsRightInTheWrapper) {
    const auto envelope = [](const std::string& inner) {
        return R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><s:Body>)" +
               inner + "</s:Body></s:Envelope>";
    };
    struct TCase {
        const char* Name;
        std::string Body;
        size_t Models;
    };
    const std::vector<TCase> cases = {
        {"empty result", envelope(R"(<R xmlns="urn:test:catalogue/"><Result/></R>)"), 0},
        {"nil result", envelope(R"(<R xmlns="urn:test:catalogue/"><Result xsi:nil="true"/></R>)"),
         0},
        {"no result", envelope(R"(<R xmlns="urn:test:catalogue/"/>)"), 0},
        {"models in wrapper",
         envelope(
             R"(<R xmlns="urn:test:catalogue/"><Tree_SearchEngineModel/><Tree_SearchEngineModel/></R>)"),
         2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseGetTreeSearchEngineAllToListResponse(c.Body, kNs).size(), c.Models);
    }
}

TEST(CatalogueResponse, FaultsAndMalformedAnswersAreErrorsWithAReason) {
    const std::string soap = R"(xmlns:s="http://www.w3.org/2003/05/soap-envelope")";
    struct TCase {
        const char* Name;
        std::string Body;
        TKind Kind;
        const char* InMessage;
    };
    const std::vector<TCase> cases = {
        {"fault",
         "<s:Envelope " + soap +
             "><s:Body><s:Fault><s:Code><s:Value>s:Sender</s:Value></s:Code>"
             "<s:Reason><s:Text xml:lang=\"en\">No such\naccount</s:Text></s:Reason>"
             "</s:Fault></s:Body></s:Envelope>",
         TKind::Fault, "No such account"},
        {"fault without reason",
         "<s:Envelope " + soap + "><s:Body><s:Fault/></s:Body></s:Envelope>", TKind::Fault,
         "SOAP fault"},
        {"not XML", "<html><body>busy", TKind::BadResponse, "not well-formed XML"},
        {"empty", "", TKind::BadResponse, "not well-formed XML"},
        {"SOAP 1.1",
         R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>)",
         TKind::BadResponse, "not a SOAP 1.2 envelope"},
        {"no body", "<s:Envelope " + soap + "/>", TKind::BadResponse, "no SOAP body"},
        {"empty body", "<s:Envelope " + soap + "><s:Body/></s:Envelope>", TKind::BadResponse,
         "empty SOAP body"},
        {"other namespace",
         "<s:Envelope " + soap + R"(><s:Body><R xmlns="urn:other"/></s:Body></s:Envelope>)",
         TKind::BadResponse, "urn:other"},
        {"undeclared prefix", "<s:Envelope " + soap + "><s:Body><q:R/></s:Body></s:Envelope>",
         TKind::BadResponse, "namespace"},
        {"bad integer",
         "<s:Envelope " + soap +
             R"(><s:Body><R xmlns="urn:test:catalogue/"><Result><Tree_SearchEngineModel/><Tree_SearchEngineModel><SortId>12a</SortId></Tree_SearchEngineModel></Result></R></s:Body></s:Envelope>)",
         TKind::BadResponse, "SortId of node 2"},
        {"integer overflow",
         "<s:Envelope " + soap +
             R"(><s:Body><R xmlns="urn:test:catalogue/"><Result><Tree_SearchEngineModel><NodeType>2147483648</NodeType></Tree_SearchEngineModel></Result></R></s:Body></s:Envelope>)",
         TKind::BadResponse, "NodeType"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string message;
        EXPECT_EQ(ParseErrorKind(c.Body, &message), c.Kind);
        EXPECT_NE(message.find(c.InMessage), std::string::npos) << message;
    }
}

// ---- signatures ----------------------------------------------------------------------------

TEST(PluginSignature, OnlyTheTrustedKeysUntouchedBytesPass) {
    const TPluginSecretKey publisher = TPluginSecretKey::Generate();
    const TPluginSecretKey stranger = TPluginSecretKey::Generate();
    using namespace std::string_literals;
    // The NUL and what follows belong to the bytes.
    const std::string payload =
        "\x7f"
        "ELF plug-in bytes\0\1\2"s;
    const std::string signedBytes = SignPluginBytes(payload, "AL", "1.0.3", publisher);
    const std::string manifest =
        "engine=AL\nversion=1.0.3\nsha256=" + LibrarySha256(payload) + "\n";
    ASSERT_EQ(signedBytes.size(), payload.size() + manifest.size() + kPluginTrailerBytes);
    EXPECT_EQ(signedBytes.substr(payload.size(), manifest.size()), manifest);
    const size_t trailerAt = payload.size() + manifest.size();
    EXPECT_EQ(signedBytes.substr(trailerAt, 8), "MRCSIG02");
    EXPECT_EQ(signedBytes.substr(trailerAt + 8, 4),
              std::string({static_cast<char>(manifest.size()), 0, 0, 0}));
    const std::vector<TPluginPublicKey> trusted = {stranger.PublicKey(), publisher.PublicKey()};

    std::string_view seen;
    RPluginManifest read;
    EXPECT_EQ(CheckPluginSignature(signedBytes, trusted, &seen, &read), TPluginCheck::Trusted);
    EXPECT_EQ(seen, payload);
    EXPECT_EQ(read, (RPluginManifest{"AL", "1.0.3", LibrarySha256(payload)}));

    struct TCase {
        const char* Name;
        std::string Bytes;
        TPluginCheck Expected;
    };
    auto flipped = [&](size_t at) {
        std::string bytes = signedBytes;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // The manifest rewritten for another engine, its length kept.
    std::string otherEngine = signedBytes;
    otherEngine[payload.size() + 7] = 'X';
    // A manifest that names a library grown by one byte, the signature left as it was.
    std::string grown = signedBytes;
    grown.insert(0, "x");
    const std::vector<TCase> cases = {
        {"payload byte", flipped(3), TPluginCheck::BadSignature},
        {"manifest engine", otherEngine, TPluginCheck::BadSignature},
        {"manifest version", flipped(payload.size() + 18), TPluginCheck::BadSignature},
        {"manifest hash", flipped(payload.size() + 40), TPluginCheck::BadSignature},
        {"library grown", grown, TPluginCheck::BadSignature},
        {"length byte", flipped(trailerAt + 8), TPluginCheck::BadSignature},
        {"length too large", flipped(trailerAt + 10), TPluginCheck::BadSignature},
        {"signature byte", flipped(signedBytes.size() - 1), TPluginCheck::BadSignature},
        {"magic byte", flipped(trailerAt), TPluginCheck::NoSignature},
        {"key byte", flipped(trailerAt + 13), TPluginCheck::UntrustedKey},
        {"unsigned", payload, TPluginCheck::NoSignature},
        {"manifest and trailer only", signedBytes.substr(payload.size()),
         TPluginCheck::BadSignature},
        {"short", "MRCSIG02", TPluginCheck::NoSignature},
        {"appended byte", signedBytes + "x", TPluginCheck::NoSignature},
        {"stranger's signature", SignPluginBytes(payload, "AL", "1.0.3", stranger),
         TPluginCheck::Trusted},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CheckPluginSignature(c.Bytes, trusted, nullptr), c.Expected);
    }
    // The same signature with a trust list that lacks the key.
    const std::vector<TPluginPublicKey> others = {stranger.PublicKey()};
    EXPECT_EQ(CheckPluginSignature(signedBytes, others), TPluginCheck::UntrustedKey);
    EXPECT_EQ(CheckPluginSignature(signedBytes, {}), TPluginCheck::UntrustedKey);
}

TEST(PluginSignature, TheFirstFormatIsRecognisedAndRefused) {
    const TPluginSecretKey publisher = TPluginSecretKey::Generate();
    const std::string library = "library";
    std::array<unsigned char, kPluginSignatureBytes> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(library.data()), library.size(),
                         publisher.Data());
    const TPluginPublicKey key = publisher.PublicKey();
    const std::string old = library + "MRCSIG01" + std::string(key.begin(), key.end()) +
                            std::string(signature.begin(), signature.end());
    ASSERT_EQ(old.size(), library.size() + kPluginTrailerV1Bytes);
    EXPECT_EQ(CheckPluginSignature(old, std::vector{key}), TPluginCheck::OldSignature);
    EXPECT_NE(PluginCheckText(TPluginCheck::OldSignature).find("mercaro-sign-plugin"),
              std::string::npos);
}

TEST(PluginManifest, TextRoundTripsAndAnythingElseIsRefused) {
    const std::string hash(64, 'a');
    const RPluginManifest manifest{"搜索", "10.0.2", hash};
    EXPECT_EQ(PluginManifestText(manifest), "engine=搜索\nversion=10.0.2\nsha256=" + hash + "\n");
    EXPECT_EQ(ParsePluginManifest(PluginManifestText(manifest)), manifest);
    for (const std::string& text : {
             std::string(""),
             "engine=A\nversion=1\nsha256=" + hash,               // no last line end
             "engine=A\nversion=1\nsha256=" + hash + "\nmore\n",  // a fourth line
             "version=1\nengine=A\nsha256=" + hash + "\n",        // order
             "engine=\nversion=1\nsha256=" + hash + "\n",         // empty code
             "engine=A\tB\nversion=1\nsha256=" + hash + "\n",     // control character
             "engine=" + std::string(256, 'c') + "\nversion=1\nsha256=" + hash + "\n",
             "engine=A\nversion=1.\nsha256=" + hash + "\n",  // version
             "engine=A\nversion=v1\nsha256=" + hash + "\n",
             "engine=A\nversion=1\nsha256=" + std::string(64, 'A') + "\n",  // upper case
             "engine=A\nversion=1\nsha256=" + std::string(63, 'a') + "\n",
             "engine=A\r\nversion=1\nsha256=" + hash + "\n",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParsePluginManifest(text));
    }
    const TPluginSecretKey key = TPluginSecretKey::Generate();
    EXPECT_THROW(SignPluginBytes("lib", "", "1", key), std::invalid_argument);
    EXPECT_THROW(SignPluginBytes("lib", "A", "1.0-beta", key), std::invalid_argument);
    EXPECT_THROW(SignPluginBytes("lib", "A\nversion=9", "1", key), std::invalid_argument);
}

TEST(PluginManifest, VersionsCompareNumberByNumber) {
    struct TCase {
        const char* A;
        const char* B;
        int Order;
    };
    for (const TCase& c :
         {TCase{"1.0", "1.0", 0}, TCase{"1.2", "1.2.0", 0}, TCase{"1.9", "1.10", -1},
          TCase{"2", "1.99.99", 1}, TCase{"01.2", "1.2", 0}, TCase{"1.0.3", "1.0.2", 1}}) {
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
        EXPECT_EQ(ComparePluginVersions(c.A, c.B), c.Order);
        EXPECT_EQ(ComparePluginVersions(c.B, c.A), -c.Order);
    }
    for (const char* bad :
         {"", ".", "1.", ".1", "1..2", "1.a", "-1", "1 ", "1234567890123456789"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsPluginVersion(bad));
    }
    EXPECT_TRUE(IsPluginVersion("123456789012345678.0"));

    const RPluginManifest manifest{"A", "2.0", std::string(64, '0')};
    EXPECT_EQ(CheckPluginManifest(manifest, {"A", std::nullopt}), TPluginCheck::Trusted);
    EXPECT_EQ(CheckPluginManifest(manifest, {"A", "2.0.0"}), TPluginCheck::Trusted);
    EXPECT_EQ(CheckPluginManifest(manifest, {"A", "2.0.1"}), TPluginCheck::OlderVersion);
    EXPECT_EQ(CheckPluginManifest(manifest, {"B", std::nullopt}), TPluginCheck::WrongEngine);
    EXPECT_EQ(CheckPluginManifest(manifest, {"A", "damaged"}), TPluginCheck::Trusted);
}

TEST(PluginSignature, KeysRoundTripThroughBase64AndListsSkipJunk) {
    const TPluginSecretKey key = TPluginSecretKey::Generate();
    const std::optional<TPluginSecretKey> again =
        TPluginSecretKey::FromBase64(" " + key.ToBase64() + "\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->PublicKey(), key.PublicKey());
    EXPECT_FALSE(TPluginSecretKey::FromBase64(ToBase64(key.PublicKey())));  // 32 bytes, not 64

    const TPluginSecretKey second = TPluginSecretKey::Generate();
    const std::string a = ToBase64(key.PublicKey());
    const std::string b = ToBase64(second.PublicKey());
    std::vector<std::string> rejected;
    const std::vector<TPluginPublicKey> keys = ParsePluginPublicKeys(
        std::vector<std::string>{a + ",  not-base64,," + b, "\t" + a + " " + a.substr(4)},
        &rejected);
    EXPECT_EQ(keys, (std::vector<TPluginPublicKey>{key.PublicKey(), second.PublicKey()}));
    EXPECT_EQ(rejected, (std::vector<std::string>{"not-base64", a.substr(4)}));
}

TEST(PluginSignature, FileCheckPutsThePlainLibraryInPlaceOrDeletesTheFile) {
    const TScratchDir dir;
    const TPluginSecretKey key = TPluginSecretKey::Generate();
    const std::vector<TPluginPublicKey> trusted = {key.PublicKey()};

    const RPluginExpectation forA{"A", "1.0"};

    const auto good = dir.Write("good.dll", SignPluginBytes("library", "A", "1.1", key));
    RPluginManifest manifest;
    EXPECT_EQ(CheckSearchEngineFile(good, trusted, forA, &manifest), TPluginCheck::Trusted);
    EXPECT_EQ(testing::ReadFileBytes(good), "library");
    EXPECT_EQ(manifest.Version, "1.1");

    std::string tampered = SignPluginBytes("library", "A", "1.1", key);
    tampered[0] = 'L';
    struct TCase {
        const char* Name;
        std::string Bytes;
        TPluginCheck Check;
    };
    const std::vector<TCase> cases = {
        {"tampered", tampered, TPluginCheck::BadSignature},
        {"another engine", SignPluginBytes("library", "B", "1.1", key), TPluginCheck::WrongEngine},
        {"older", SignPluginBytes("library", "A", "0.9", key), TPluginCheck::OlderVersion},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto bad = dir.Write("bad.dll", c.Bytes);
        EXPECT_EQ(CheckSearchEngineFile(bad, trusted, forA), c.Check);
        EXPECT_FALSE(std::filesystem::exists(bad));
    }

    EXPECT_EQ(CheckSearchEngineFile(dir.Path() / "absent.dll", trusted, forA),
              TPluginCheck::Unreadable);
    std::filesystem::create_directory(dir.Path() / "folder.dll");
    EXPECT_EQ(CheckSearchEngineFile(dir.Path() / "folder.dll", trusted, forA),
              TPluginCheck::Unreadable);
}

// ---- the reference server's parsers --------------------------------------------------------

TEST(CatalogueServerParts, PluginNamesArePlainFileNamesOnly) {
    for (const char* name : {"sengine_al.dll01", "A-b_c.9", "x"}) {
        EXPECT_TRUE(IsPlainPluginFileName(name)) << name;
    }
    for (const char* name :
         {"", ".", "..", ".hidden", "../x", "a/b", "a\\b", "a b", "a%2f", "é", "a\nb", "C:x"}) {
        EXPECT_FALSE(IsPlainPluginFileName(name)) << name;
    }
    EXPECT_FALSE(IsPlainPluginFileName(std::string(256, 'a')));
}

TEST(CatalogueServerParts, CatalogueJsonIsCheckedFieldByField) {
    const std::vector<TCatalogueNode> nodes =
        ParseCatalogueNodes(R"([{"CatalogCode":"01","NodeType":-1,"VerNo":null}, null, {}])");
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].Fields[0].State, TCatalogueField::TState::Value);
    EXPECT_EQ(nodes[0].Fields[4].Text, "-1");
    EXPECT_EQ(nodes[0].Fields[8].State, TCatalogueField::TState::Nil);
    EXPECT_EQ(nodes[0].Fields[1].State, TCatalogueField::TState::Absent);
    EXPECT_TRUE(nodes[1].Nil);
    EXPECT_FALSE(nodes[2].Nil);

    struct TCase {
        const char* Json;
        const char* InMessage;
    };
    for (const TCase& c : {TCase{R"({"a":1})", "array"},
                           TCase{R"([{"CatalogCod":"x"}])", "unknown field 'CatalogCod'"},
                           TCase{R"([{"SortId":"1"}])", "SortId: not an integer"},
                           TCase{R"([{"SortId":1.5}])", "SortId: not an integer"},
                           TCase{R"([{"NodeType":2147483648}])", "outside the 32-bit range"},
                           TCase{R"([{"NodeType":-2147483649}])", "outside the 32-bit range"},
                           TCase{R"([{"VerNo":1}])", "VerNo: not a string"},
                           TCase{R"([{"VerNo":"a\u0001b"}])", "control characters"},
                           TCase{R"([1])", "node 1 is not an object"},
                           TCase{R"([{}, {"x":1}])", "node 2"}, TCase{R"([)", "not valid JSON"}}) {
        SCOPED_TRACE(c.Json);
        try {
            ParseCatalogueNodes(c.Json);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.InMessage), std::string::npos) << e.what();
        }
    }
}

TEST(CatalogueServerParts, AccountsAreHashedReplacedAndPrivate) {
    const TScratchDir dir;
    const auto file = dir.Path() / "accounts.txt";
    EXPECT_EQ(FindAccountHash(file, "a@x.test"), std::nullopt);  // no file yet
    AddAccount(file, "a@x.test", "one", TPasswordStrength::Minimal);
    AddAccount(file, "b@x.test", "two", TPasswordStrength::Minimal);
    AddAccount(file, "a@x.test", "three", TPasswordStrength::Minimal);

    const std::optional<std::string> a = FindAccountHash(file, "a@x.test");
    ASSERT_TRUE(a);
    EXPECT_TRUE(VerifyPasswordHash(*a, "three"));
    EXPECT_FALSE(VerifyPasswordHash(*a, "one"));
    const std::optional<std::string> b = FindAccountHash(file, "b@x.test");
    ASSERT_TRUE(b);
    EXPECT_TRUE(VerifyPasswordHash(*b, "two"));
    EXPECT_EQ(FindAccountHash(file, "a@x.tes"), std::nullopt);
    EXPECT_EQ(testing::ReadFileBytes(file).find("three"), std::string::npos);  // never in the clear

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    for (const char* name : {"", "tab\there", "line\nbreak"}) {
        EXPECT_THROW(AddAccount(file, name, "pw", TPasswordStrength::Minimal), std::runtime_error);
    }
    EXPECT_THROW(AddAccount(file, "c@x.test", "", TPasswordStrength::Minimal), std::runtime_error);
    for (const char* hash : {"", "plain", "$argon2id$v=19$m=8,t=1,p=1$AAAA$BBBB"}) {
        EXPECT_FALSE(VerifyPasswordHash(hash, "pw")) << hash;
    }
}

TEST(CatalogueServerParts, ShippedExampleConfigurationReads) {
    const std::filesystem::path example = MERCARO_EXAMPLE_DIR;
    const TCatalogueServerConfig config = LoadCatalogueServerConfig(example / "server.ini");
    EXPECT_EQ(config.Listen, "127.0.0.1");
    EXPECT_EQ(config.Port, 8470);
    EXPECT_EQ(config.PluginFolder, std::filesystem::absolute(example) / "plugins");
    EXPECT_EQ(config.HeaderPasswordHash, "");  // to be made by the one who deploys it
    EXPECT_EQ(LoadCatalogueNodes(config.CatalogueFile).size(), 2u);
    // A server without its header password hash does not start.
    EXPECT_THROW(TCatalogueServer{config}, std::runtime_error);

    const TTrawlixSettings client = ReadTrawlixSettings(example / "Trawlix.ini");
    EXPECT_EQ(client.Service, u"http://127.0.0.1:8470/TrawlixServiceShare/");
    EXPECT_EQ(client.ServiceNamespace, config.ServiceNamespace);
    EXPECT_EQ(client.AuthHeaderNamespace, config.AuthHeaderNamespace);
    EXPECT_EQ(TextToUtf8(client.ServiceHeaderUserName), config.HeaderUserName);

    const TScratchDir dir;
    for (const char* port : {"70000", "-1", "http"}) {
        SCOPED_TRACE(port);
        const auto file = dir.Write("server.ini", std::string("[Server]\nPort=") + port + "\n");
        EXPECT_THROW(LoadCatalogueServerConfig(file), std::runtime_error);
    }
    EXPECT_THROW(LoadCatalogueServerConfig(dir.Path() / "absent.ini"), std::runtime_error);
}

}  // namespace
}  // namespace mercaro
