#include "tools/catalogue-server/ut_CatalogueServer.h"

#include <sodium.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <pugixml.hpp>

#include "catalogue/TrawlixService.h"
#include "catalogue/ut_AtomicFile.h"
#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_PasswordInput.h"
#include "catalogue/ut_PluginSignature.h"
#include "catalogue/ut_SoapXml.h"
#include "catalogue/ut_TrawlixService.h"
#include "tools/catalogue-server/ut_CatalogueAccounts.h"

namespace mercaro {

namespace {

constexpr char kSoapContentType[] = "application/soap+xml; charset=utf-8";
constexpr char kWsdlNamespace[] = "http://schemas.xmlsoap.org/wsdl/";
constexpr char kWsdlSoap12Namespace[] = "http://schemas.xmlsoap.org/wsdl/soap12/";
constexpr char kHttpTransport[] = "http://schemas.xmlsoap.org/soap/http";
constexpr size_t kMaxPluginNameLength = 255;

// ---- configuration -------------------------------------------------------------------------

std::filesystem::path ConfigPath(const TIniFile& ini, const std::filesystem::path& base,
                                 const char* key) {
    const std::string value = ini.ReadString("Server", key, "");
    if (value.empty()) {
        return {};
    }
    const std::filesystem::path path(value);
    return path.is_absolute() ? path : base / path;
}

template <class T>
T ConfigNumber(const TIniFile& ini, const char* key, T fallback, T low, T high) {
    const std::optional<std::string> text = ini.Value("Server", key);
    if (!text) {
        return fallback;
    }
    T value{};
    const auto [ptr, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || ptr != text->data() + text->size() || value < low || value > high) {
        throw std::runtime_error(std::string("the setting ") + key + " must be a number from " +
                                 std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

// ---- SOAP answers --------------------------------------------------------------------------

pugi::xml_node NewEnvelope(pugi::xml_document& doc) {
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");
    pugi::xml_node envelope = doc.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap").set_value(kSoap12EnvelopeNamespace.data());
    envelope.append_attribute("xmlns:xsi").set_value(kXmlSchemaInstanceNamespace.data());
    envelope.append_attribute("xmlns:xsd").set_value(kXmlSchemaNamespace.data());
    return envelope;
}

enum class TFaultCode { VersionMismatch, Sender, Receiver };

void SendFault(httplib::Response& response, TFaultCode code, const char* reason) {
    pugi::xml_document doc;
    pugi::xml_node fault = NewEnvelope(doc).append_child("soap:Body").append_child("soap:Fault");
    const char* value = code == TFaultCode::Receiver ? "soap:Receiver"
                        : code == TFaultCode::Sender ? "soap:Sender"
                                                     : "soap:VersionMismatch";
    fault.append_child("soap:Code").append_child("soap:Value").text().set(value);
    pugi::xml_node text = fault.append_child("soap:Reason").append_child("soap:Text");
    text.append_attribute("xml:lang").set_value("en");
    text.text().set(reason);
    // SOAP 1.2's HTTP binding: the sender's faults are 400, all others 500.
    response.status = code == TFaultCode::Receiver ? 500 : 400;
    response.set_content(SaveXml(doc), kSoapContentType);
}

void SendCatalogue(httplib::Response& response, const std::string& ns,
                   const std::vector<TCatalogueNode>& nodes) {
    response.status = 200;
    response.set_content(CatalogueAnswer(ns, nodes), kSoapContentType);
}

// ---- service description -------------------------------------------------------------------

pugi::xml_node AddSchemaElement(pugi::xml_node sequence, const char* name, const char* type,
                                bool required) {
    pugi::xml_node element = sequence.append_child("s:element");
    element.append_attribute("minOccurs").set_value(required ? "1" : "0");
    element.append_attribute("maxOccurs").set_value("1");
    element.append_attribute("name").set_value(name);
    element.append_attribute("type").set_value(type);
    return element;
}

pugi::xml_node AddSequence(pugi::xml_node parent) {
    return parent.append_child("s:complexType").append_child("s:sequence");
}

pugi::xml_node AddNamedComplexType(pugi::xml_node schema, const char* name) {
    pugi::xml_node type = schema.append_child("s:complexType");
    type.append_attribute("name").set_value(name);
    return type.append_child("s:sequence");
}

pugi::xml_node AddSchema(pugi::xml_node types, const std::string& ns) {
    pugi::xml_node schema = types.append_child("s:schema");
    schema.append_attribute("elementFormDefault").set_value("qualified");
    schema.append_attribute("targetNamespace").set_value(ns.c_str());
    return schema;
}

void AddPart(pugi::xml_node definitions, const char* message, const char* part,
             const char* element) {
    pugi::xml_node node = definitions.append_child("wsdl:message");
    node.append_attribute("name").set_value(message);
    pugi::xml_node partNode = node.append_child("wsdl:part");
    partNode.append_attribute("name").set_value(part);
    partNode.append_attribute("element").set_value(element);
}

std::string BuildWsdl(const TCatalogueServerConfig& config, const std::string& endpoint) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");
    pugi::xml_node definitions = doc.append_child("wsdl:definitions");
    definitions.append_attribute("xmlns:wsdl").set_value(kWsdlNamespace);
    definitions.append_attribute("xmlns:soap12").set_value(kWsdlSoap12Namespace);
    definitions.append_attribute("xmlns:s").set_value(kXmlSchemaNamespace.data());
    definitions.append_attribute("xmlns:tns").set_value(config.ServiceNamespace.c_str());
    definitions.append_attribute("xmlns:auth").set_value(config.AuthHeaderNamespace.c_str());
    definitions.append_attribute("targetNamespace").set_value(config.ServiceNamespace.c_str());

    pugi::xml_node types = definitions.append_child("wsdl:types");
    pugi::xml_node schema = AddSchema(types, config.ServiceNamespace);
    pugi::xml_node request = schema.append_child("s:element");
    request.append_attribute("name").set_value("GetTreeSearchEngineAllToList");
    pugi::xml_node requestFields = AddSequence(request);
    for (const char* name : {"mAccountCode", "Password", "VerNo"}) {
        AddSchemaElement(requestFields, name, "s:string", false);
    }
    pugi::xml_node answer = schema.append_child("s:element");
    answer.append_attribute("name").set_value("GetTreeSearchEngineAllToListResponse");
    AddSchemaElement(AddSequence(answer), "GetTreeSearchEngineAllToListResult",
                     "tns:ArrayOfTree_SearchEngineModel", false);
    pugi::xml_node item =
        AddNamedComplexType(schema, "ArrayOfTree_SearchEngineModel").append_child("s:element");
    item.append_attribute("minOccurs").set_value("0");
    item.append_attribute("maxOccurs").set_value("unbounded");
    item.append_attribute("name").set_value("Tree_SearchEngineModel");
    item.append_attribute("nillable").set_value("true");
    item.append_attribute("type").set_value("tns:Tree_SearchEngineModel");
    pugi::xml_node model = AddNamedComplexType(schema, "Tree_SearchEngineModel");
    for (const TCatalogueFieldDef& field : kCatalogueNodeFields) {
        AddSchemaElement(model, std::string(field.Name).c_str(),
                         field.Integer ? "s:int" : "s:string", field.Integer);
    }

    pugi::xml_node authSchema = config.AuthHeaderNamespace == config.ServiceNamespace
                                    ? schema
                                    : AddSchema(types, config.AuthHeaderNamespace);
    pugi::xml_node header = authSchema.append_child("s:element");
    header.append_attribute("name").set_value("AuthSoapHeader");
    header.append_attribute("type").set_value("auth:AuthSoapHeader");
    pugi::xml_node headerFields = AddNamedComplexType(authSchema, "AuthSoapHeader");
    for (const char* name : {"UserName", "UserPassword", "VerNo"}) {
        AddSchemaElement(headerFields, name, "s:string", false);
    }

    AddPart(definitions, "GetTreeSearchEngineAllToListSoapIn", "parameters",
            "tns:GetTreeSearchEngineAllToList");
    AddPart(definitions, "GetTreeSearchEngineAllToListSoapOut", "parameters",
            "tns:GetTreeSearchEngineAllToListResponse");
    AddPart(definitions, "GetTreeSearchEngineAllToListAuthSoapHeader", "AuthSoapHeader",
            "auth:AuthSoapHeader");

    pugi::xml_node portType = definitions.append_child("wsdl:portType");
    portType.append_attribute("name").set_value("TrawlixServiceSoap");
    pugi::xml_node abstractOperation = portType.append_child("wsdl:operation");
    abstractOperation.append_attribute("name").set_value("GetTreeSearchEngineAllToList");
    abstractOperation.append_child("wsdl:input")
        .append_attribute("message")
        .set_value("tns:GetTreeSearchEngineAllToListSoapIn");
    abstractOperation.append_child("wsdl:output")
        .append_attribute("message")
        .set_value("tns:GetTreeSearchEngineAllToListSoapOut");

    pugi::xml_node binding = definitions.append_child("wsdl:binding");
    binding.append_attribute("name").set_value("TrawlixServiceSoap12");
    binding.append_attribute("type").set_value("tns:TrawlixServiceSoap");
    binding.append_child("soap12:binding").append_attribute("transport").set_value(kHttpTransport);
    pugi::xml_node operation = binding.append_child("wsdl:operation");
    operation.append_attribute("name").set_value("GetTreeSearchEngineAllToList");
    pugi::xml_node soapOperation = operation.append_child("soap12:operation");
    soapOperation.append_attribute("soapAction")
        .set_value(TrawlixSoapAction(config.ServiceNamespace).c_str());
    soapOperation.append_attribute("style").set_value("document");
    pugi::xml_node input = operation.append_child("wsdl:input");
    input.append_child("soap12:body").append_attribute("use").set_value("literal");
    pugi::xml_node inputHeader = input.append_child("soap12:header");
    inputHeader.append_attribute("message").set_value(
        "tns:GetTreeSearchEngineAllToListAuthSoapHeader");
    inputHeader.append_attribute("part").set_value("AuthSoapHeader");
    inputHeader.append_attribute("use").set_value("literal");
    operation.append_child("wsdl:output")
        .append_child("soap12:body")
        .append_attribute("use")
        .set_value("literal");

    pugi::xml_node service = definitions.append_child("wsdl:service");
    service.append_attribute("name").set_value("TrawlixService");
    pugi::xml_node port = service.append_child("wsdl:port");
    port.append_attribute("name").set_value("TrawlixServiceSoap12");
    port.append_attribute("binding").set_value("tns:TrawlixServiceSoap12");
    port.append_child("soap12:address").append_attribute("location").set_value(endpoint.c_str());
    return SaveXml(doc);
}

// ---- requests ------------------------------------------------------------------------------

bool IsSoapContentType(const std::string& value) {
    constexpr std::string_view expected = "application/soap+xml";
    if (value.size() < expected.size()) {
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        if (c != expected[i]) {
            return false;
        }
    }
    return value.size() == expected.size() || value[expected.size()] == ';' ||
           value[expected.size()] == ' ';
}

// Text from a request bound for the log: printable ASCII only, bounded, so that no caller can
// forge log lines or flood them.
std::string LoggedText(std::string_view text) {
    constexpr size_t kMaxLogged = 80;
    std::string out;
    for (const char c : text.substr(0, kMaxLogged)) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7F ? c : '?';
    }
    if (text.size() > kMaxLogged) {
        out += "...";
    }
    return out;
}

}  // namespace

TCatalogueServerConfig LoadCatalogueServerConfig(const std::filesystem::path& ConfigFile) {
    const std::optional<TIniFile> ini = TIniFile::Load(ConfigFile);
    if (!ini) {
        throw std::runtime_error("cannot read the configuration '" + ConfigFile.string() + "'");
    }
    const std::filesystem::path base = std::filesystem::absolute(ConfigFile).parent_path();
    TCatalogueServerConfig config;
    config.Listen = ini->ReadString("Server", "Listen", "127.0.0.1");
    config.Port = ConfigNumber<int>(*ini, "Port", 0, 0, 65535);
    config.PluginFolder = ConfigPath(*ini, base, "PluginFolder");
    config.CatalogueFile = ConfigPath(*ini, base, "Catalogue");
    config.AccountsFile = ConfigPath(*ini, base, "Accounts");
    config.HeaderUserName = ini->ReadString("Server", "HeaderUserName", "");
    config.HeaderPasswordHash = ini->ReadString("Server", "HeaderPasswordHash", "");
    config.ServiceNamespace =
        ini->ReadString("Server", "ServiceNamespace", kDefaultServiceNamespace);
    config.AuthHeaderNamespace =
        ini->ReadString("Server", "AuthHeaderNamespace", kDefaultAuthHeaderNamespace);
    config.MaxRequestBytes =
        ConfigNumber<size_t>(*ini, "MaxRequestBytes", config.MaxRequestBytes, 1024, 16u << 20);
    config.RequestDeadlineSeconds =
        ConfigNumber<int>(*ini, "RequestDeadlineSeconds", config.RequestDeadlineSeconds, 1, 300);
    config.MaxConnectionsPerAddress = ConfigNumber<size_t>(
        *ini, "MaxConnectionsPerAddress", config.MaxConnectionsPerAddress, 1, 1000);
    config.MaxFailedSignIns =
        ConfigNumber<size_t>(*ini, "MaxFailedSignIns", config.MaxFailedSignIns, 1, 1000000);
    config.SignInWindowSeconds =
        ConfigNumber<int>(*ini, "SignInWindowSeconds", config.SignInWindowSeconds, 1, 86400);
    return config;
}

TCatalogueCall::~TCatalogueCall() {
    WipeText(HeaderPassword);
    WipeText(Password);
}

std::string CatalogueAnswer(std::string_view ServiceNamespace,
                            const std::vector<TCatalogueNode>& Nodes) {
    pugi::xml_document doc;
    pugi::xml_node wrapper = NewEnvelope(doc)
                                 .append_child("soap:Body")
                                 .append_child("GetTreeSearchEngineAllToListResponse");
    wrapper.append_attribute("xmlns").set_value(std::string(ServiceNamespace).c_str());
    AppendCatalogueNodes(wrapper.append_child("GetTreeSearchEngineAllToListResult"), Nodes);
    return SaveXml(doc);
}

TCatalogueCall ReadCatalogueCall(std::string_view Body, std::string_view ServiceNamespace,
                                 std::string_view AuthHeaderNamespace) {
    TCatalogueCall call;
    pugi::xml_document doc;
    // Whitespace-only text is kept, as the client keeps it: a password may be all blanks.
    if (!doc.load_buffer(Body.data(), Body.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
        call.Error = TCatalogueCall::TError::NotXml;
        return call;
    }
    const TSoapNamespaces xml(doc);
    const pugi::xml_node envelope = doc.document_element();
    if (!xml.IsElement(envelope, kSoap12EnvelopeNamespace, "Envelope")) {
        call.Error = LocalName(envelope.name()) == "Envelope"
                         ? TCatalogueCall::TError::OtherSoapVersion
                         : TCatalogueCall::TError::NotSoap12;
        return call;
    }
    const pugi::xml_node operation =
        FirstChildElement(xml.ChildElement(envelope, kSoap12EnvelopeNamespace, "Body"));
    if (!xml.IsElement(operation, ServiceNamespace, kGetTreeSearchEngineAllToList)) {
        call.Error = TCatalogueCall::TError::UnknownOperation;
        return call;
    }
    const pugi::xml_node header =
        xml.ChildElement(xml.ChildElement(envelope, kSoap12EnvelopeNamespace, "Header"),
                         AuthHeaderNamespace, "AuthSoapHeader");
    call.HasHeader = !header.empty();
    call.HeaderUserName =
        xml.ElementText(xml.ChildElement(header, AuthHeaderNamespace, "UserName"));
    call.HeaderPassword =
        xml.ElementText(xml.ChildElement(header, AuthHeaderNamespace, "UserPassword"));
    call.Account = xml.ElementText(xml.ChildElement(operation, ServiceNamespace, "mAccountCode"));
    call.Password = xml.ElementText(xml.ChildElement(operation, ServiceNamespace, "Password"));
    return call;
}

bool IsPlainPluginFileName(std::string_view Name) {
    if (Name.empty() || Name.size() > kMaxPluginNameLength || Name.front() == '.') {
        return false;
    }
    for (const char c : Name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

TCatalogueServer::TCatalogueServer(TCatalogueServerConfig Config)
    : config_(std::move(Config)),
      server_(TConnectionLimits{
          .RequestDeadline = std::chrono::seconds(config_.RequestDeadlineSeconds),
          .MaxConnectionsPerAddress = config_.MaxConnectionsPerAddress,
      }),
      limiter_(config_.MaxFailedSignIns, std::chrono::seconds(config_.SignInWindowSeconds)),
      headerCredentials_(config_.HeaderUserName, [this](std::string_view secret) {
          return CheckPassword(config_.HeaderPasswordHash, secret);
      }) {
    if (config_.CatalogueFile.empty() || config_.AccountsFile.empty() ||
        config_.PluginFolder.empty()) {
        throw std::runtime_error("the configuration needs Catalogue, Accounts and PluginFolder");
    }
    if (config_.HeaderUserName.empty() || config_.HeaderPasswordHash.empty()) {
        throw std::runtime_error(
            "the configuration needs HeaderUserName and HeaderPasswordHash "
            "(mercaro-catalogue-server --hash-password makes the hash)");
    }
    if (config_.ServiceNamespace.empty() || config_.AuthHeaderNamespace.empty()) {
        throw std::runtime_error("the namespaces must not be empty");
    }
    if (!std::filesystem::is_directory(config_.PluginFolder)) {
        throw std::runtime_error("the plug-in folder '" + config_.PluginFolder.string() +
                                 "' does not exist");
    }
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot be initialised");
    }
    nodes_ = LoadCatalogueNodes(config_.CatalogueFile);
    Route();
}

TCatalogueServer::~TCatalogueServer() {
    Stop();
}

void TCatalogueServer::Route() {
    server_.set_payload_max_length(config_.MaxRequestBytes);
    server_.set_keep_alive_max_count(100);
    server_.set_keep_alive_timeout(5);
    server_.set_read_timeout(10, 0);
    server_.set_write_timeout(10, 0);
    server_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
            SendFault(response, TFaultCode::Receiver, "The server could not handle the request.");
        });
    // Route patterns are regular expressions: the dot of ".asmx" must not match any character.
    const std::string endpoint = R"(/TrawlixServiceShare/TrawlixService\.asmx)";
    server_.Post(endpoint, [this](const httplib::Request& request, httplib::Response& response) {
        HandleCall(request, response);
    });
    server_.Get(endpoint, [this](const httplib::Request& request, httplib::Response& response) {
        HandleDescription(request, response);
    });
    server_.Get(R"(/TrawlixServiceShare/SearchEngine/(.*))",
                [this](const httplib::Request& request, httplib::Response& response) {
                    HandlePluginFile(request, response);
                });
}

int TCatalogueServer::Bind() {
    if (config_.Port == 0) {
        port_ = server_.bind_to_any_port(config_.Listen);
    } else if (server_.bind_to_port(config_.Listen, config_.Port)) {
        port_ = config_.Port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) {
        throw std::runtime_error("cannot listen on " + config_.Listen + " port " +
                                 std::to_string(config_.Port));
    }
    return port_;
}

void TCatalogueServer::Serve() {
    server_.listen_after_bind();
}

void TCatalogueServer::Start() {
    Bind();
    thread_ = std::thread([this] { Serve(); });
    // stop() is ignored until the accept loop runs; wait for it so that Stop cannot hang.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TCatalogueServer::Stop() {
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string TCatalogueServer::ServiceUrl() const {
    const bool ipv6 = config_.Listen.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + config_.Listen + "]" : config_.Listen;
    return "http://" + host + ":" + std::to_string(port_) + kServiceSharePath;
}

TSignInCounts TCatalogueServer::SignInCounts() const {
    const std::scoped_lock lock(countsMutex_);
    return counts_;
}

void TCatalogueServer::CountSignIn(size_t TSignInCounts::*Field) {
    const std::scoped_lock lock(countsMutex_);
    ++(counts_.*Field);
}

bool TCatalogueServer::CheckPassword(std::string_view Hash, std::string_view Password) {
    CountSignIn(&TSignInCounts::PasswordHashChecks);
    hashing_.acquire();
    const bool ok = VerifyPasswordHash(Hash, Password);
    hashing_.release();
    return ok;
}

void TCatalogueServer::HandleCall(const httplib::Request& Request, httplib::Response& Response) {
    if (!IsSoapContentType(Request.get_header_value("Content-Type"))) {
        Response.status = 415;
        Response.set_content("expected a SOAP 1.2 message (application/soap+xml)\n", "text/plain");
        return;
    }
    const TCatalogueCall call =
        ReadCatalogueCall(Request.body, config_.ServiceNamespace, config_.AuthHeaderNamespace);
    switch (call.Error) {
        case TCatalogueCall::TError::None:
            break;
        case TCatalogueCall::TError::NotXml:
            SendFault(Response, TFaultCode::Sender, "The request is not well-formed XML.");
            return;
        case TCatalogueCall::TError::OtherSoapVersion:
            SendFault(Response, TFaultCode::VersionMismatch,
                      "The request is not a SOAP 1.2 envelope.");
            return;
        case TCatalogueCall::TError::NotSoap12:
            SendFault(Response, TFaultCode::Sender, "The request is not a SOAP 1.2 envelope.");
            return;
        case TCatalogueCall::TError::UnknownOperation:
            SendFault(Response, TFaultCode::Sender, "The request does not call a known operation.");
            return;
    }

    const std::string& account = call.Account;
    const std::string& address = Request.remote_addr;
    if (!limiter_.Allows(address, account)) {
        CountSignIn(&TSignInCounts::Refusals);
        SendFault(Response, TFaultCode::Sender,
                  "Too many failed sign-ins from this address or for this account; try again "
                  "later.");
        Response.status = 429;
        return;
    }

    const bool headerValid =
        call.HasHeader && headerCredentials_.Check(call.HeaderUserName, call.HeaderPassword);
    if (!headerValid) {
        CountSignIn(&TSignInCounts::HeaderRejections);
        FailedSignIn(address, account, "service header");
        SendFault(Response, TFaultCode::Sender, "The service header credentials are not valid.");
        return;
    }

    std::optional<std::string> hash;
    try {
        hash = FindAccountHash(config_.AccountsFile, call.Account);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mercaro-catalogue-server: %s\n", e.what());
        SendFault(Response, TFaultCode::Receiver, "The account list cannot be read.");
        return;
    }
    // An unknown account costs as much as a known one, so timing does not tell them apart.
    bool accountValid = false;
    if (hash) {
        accountValid = CheckPassword(*hash, call.Password);
    } else {
        CheckPassword(config_.HeaderPasswordHash, call.Password);
    }
    if (!accountValid) {
        FailedSignIn(address, account, "account password");
        SendFault(Response, TFaultCode::Sender, "The account or password is not valid.");
        return;
    }
    SendCatalogue(Response, config_.ServiceNamespace, nodes_);
}

void TCatalogueServer::FailedSignIn(const std::string& Address, const std::string& Account,
                                    const char* What) {
    limiter_.Failed(Address, Account);
    std::fprintf(stderr, "mercaro-catalogue-server: failed sign-in (%s) from %s for '%s'\n", What,
                 LoggedText(Address).c_str(), LoggedText(Account).c_str());
}

void TCatalogueServer::HandleDescription(const httplib::Request& Request,
                                         httplib::Response& Response) const {
    if (!Request.has_param("wsdl")) {
        Response.status = 405;
        Response.set_header("Allow", "POST");
        Response.set_content("POST a SOAP 1.2 call here; the description is at ?wsdl\n",
                             "text/plain");
        return;
    }
    const std::string endpoint = ServiceUrl() + "TrawlixService.asmx";
    Response.set_content(BuildWsdl(config_, endpoint), "text/xml; charset=utf-8");
}

void TCatalogueServer::HandlePluginFile(const httplib::Request& Request,
                                        httplib::Response& Response) const {
    const std::string name = Request.matches.size() > 1 ? Request.matches[1].str() : std::string();
    if (!IsPlainPluginFileName(name)) {
        Response.status = 400;
        Response.set_content("not a plug-in file name\n", "text/plain");
        return;
    }
    // httplib cuts the body to the requested ranges after this handler, one copy per range, so
    // "bytes=0-,0-,..." would multiply the file in memory and on the wire. More than one range
    // gets the whole file once (200); a single range keeps its 206. The request object httplib
    // hands in is its own non-const local, so clearing its ranges here is well-defined.
    if (Request.ranges.size() > 1) {
        const_cast<httplib::Request&>(Request).ranges.clear();
    }
    const std::optional<std::string> bytes =
        ReadFileBytes(config_.PluginFolder / name, kMaxPluginFileBytes);
    if (!bytes) {
        Response.status = 404;
        Response.set_content("no such plug-in\n", "text/plain");
        return;
    }
    Response.set_content(*bytes, "application/octet-stream");
}

}  // namespace mercaro
