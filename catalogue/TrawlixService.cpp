#include "catalogue/TrawlixService.h"

#include <sodium.h>

#include <charconv>
#include <optional>
#include <pugixml.hpp>

#include "catalogue/ut_SoapXml.h"
#include "core/ut_Text.h"
#include "fetch/ut_Http.h"

namespace mercaro {

namespace {

using TKind = ETrawlixServiceError::TKind;

constexpr size_t kMaxShownTextLength = 300;

// Text from the peer goes into messages a terminal shows: no control characters, bounded.
std::string PrintableText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (out.size() >= kMaxShownTextLength) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    const size_t begin = out.find_first_not_of(' ');
    const size_t end = out.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : out.substr(begin, end - begin + 1);
}

// The address without user information, so that a password in it never reaches a message.
std::string ShownUrl(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return PrintableText(url);
    }
    const size_t authorityEnd = url.find_first_of("/?#", scheme + 3);
    const std::string_view authority =
        url.substr(scheme + 3, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                      : authorityEnd - scheme - 3);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return PrintableText(url);
    }
    std::string shown(url.substr(0, scheme + 3));
    shown += authority.substr(at + 1);
    if (authorityEnd != std::string_view::npos) {
        shown += url.substr(authorityEnd);
    }
    return PrintableText(shown);
}

std::string Seconds(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + " s";
    }
    return std::to_string(ms) + " ms";
}

ETrawlixServiceError BadResponse(const std::string& what) {
    return {TKind::BadResponse, "the catalogue service's answer " + what};
}

// ---- reading -------------------------------------------------------------------------------

std::optional<std::string> FaultReason(const TSoapNamespaces& xml, const pugi::xml_node& fault) {
    const std::string_view env = kSoap12EnvelopeNamespace;
    std::string reason;
    if (const pugi::xml_node text =
            xml.ChildElement(xml.ChildElement(fault, env, "Reason"), env, "Text")) {
        reason = PrintableText(xml.ElementText(text));
    }
    std::string code;
    if (const pugi::xml_node value =
            xml.ChildElement(xml.ChildElement(fault, env, "Code"), env, "Value")) {
        code = PrintableText(xml.ElementText(value));
    }
    if (reason.empty() && code.empty()) {
        return std::nullopt;
    }
    if (reason.empty()) {
        return code;
    }
    return reason;
}

ETrawlixServiceError FaultError(const TSoapNamespaces& xml, const pugi::xml_node& fault) {
    const std::optional<std::string> reason = FaultReason(xml, fault);
    return {TKind::Fault, reason ? "the catalogue service refused the request: " + *reason
                                 : "the catalogue service answered with a SOAP fault"};
}

int32_t ReadInteger(const TSoapNamespaces& xml, const pugi::xml_node& field, std::string_view name,
                    size_t index) {
    std::string text = xml.ElementText(field);
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return 0;
    }
    const size_t end = text.find_last_not_of(" \t\r\n");
    std::string_view digits = std::string_view(text).substr(begin, end - begin + 1);
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') {
        digits.remove_prefix(1);
    }
    int32_t value = 0;
    const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || ptr != digits.data() + digits.size()) {
        throw BadResponse("holds '" + PrintableText(digits) + "' in " + std::string(name) +
                          " of node " + std::to_string(index + 1) + ", not a 32-bit integer");
    }
    return value;
}

Tree_SearchEngineModel ReadModel(const TSoapNamespaces& xml, const pugi::xml_node& item,
                                 std::string_view ns, size_t index) {
    auto text = [&](std::string_view name) {
        return Utf8ToText(xml.ElementText(xml.ChildElement(item, ns, name)));
    };
    auto integer = [&](std::string_view name) {
        return ReadInteger(xml, xml.ChildElement(item, ns, name), name, index);
    };
    Tree_SearchEngineModel model;
    model.CatalogCode = text("CatalogCode");
    model.CatalogName = text("CatalogName");
    model.CatalogNameE = text("CatalogNameE");
    model.ParentCatalogCode = text("ParentCatalogCode");
    model.NodeType = integer("NodeType");
    model.SearchEngineFile = text("SearchEngineFile");
    model.SearchEngineCode = text("SearchEngineCode");
    model.SortId = integer("SortId");
    model.VerNo = text("VerNo");
    model.SearchEngineType = integer("SearchEngineType");
    return model;
}

bool HasModels(const TSoapNamespaces& xml, const pugi::xml_node& parent, std::string_view ns) {
    return static_cast<bool>(xml.ChildElement(parent, ns, "Tree_SearchEngineModel"));
}

// ---- writing -------------------------------------------------------------------------------

void AddTextElement(pugi::xml_node parent, const char* name, std::u16string_view value) {
    parent.append_child(name).text().set(TextToUtf8(value).c_str());
}

// ---- transport -----------------------------------------------------------------------------

// Overwrites a buffer that held a password before it is freed.
class TWipeOnExit {
public:
    explicit TWipeOnExit(std::string& text) : text_(text) {}
    ~TWipeOnExit() {
        if (!text_.empty()) {
            sodium_memzero(text_.data(), text_.size());
        }
    }
    TWipeOnExit(const TWipeOnExit&) = delete;
    TWipeOnExit& operator=(const TWipeOnExit&) = delete;

private:
    std::string& text_;
};

bool FitsInHeader(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

bool IsHttpAddress(std::string_view url) {
    std::string scheme(url.substr(0, 8));
    for (char& c : scheme) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return scheme.starts_with("http://") || scheme.starts_with("https://");
}

struct THttpAnswer {
    long Status = 0;
    std::string Body;
};

THttpAnswer PostSoap(const std::string& endpoint, const std::string& request,
                     const std::string& action, const TTrawlixServiceOptions& options) {
    // libcurl would guess a scheme for an address without one and look its first part up as
    // a host name.
    if (!IsHttpAddress(endpoint)) {
        throw ETrawlixServiceError(TKind::Setting, "the catalogue service address '" +
                                                       ShownUrl(endpoint) +
                                                       "' is not an http or https address");
    }
    RHttpRequest http;
    http.Url = endpoint;
    http.Post = true;
    http.PostBody = request;
    // The copy holds the password as the caller's request does.
    const TWipeOnExit wipeCopy(http.PostBody);
    // The request is small; waiting for "100 Continue" would only add a round trip.
    http.Headers = {"Content-Type: application/soap+xml; charset=utf-8; action=\"" + action + "\"",
                    "Expect:"};
    const auto timeOut =
        std::max<std::chrono::milliseconds>(options.TimeOut, std::chrono::milliseconds(1));
    http.ConnectTimeOut = timeOut;
    http.ReadTimeOut = std::chrono::milliseconds(0);
    http.Deadline = timeOut;
    http.MaxRedirects = 0;
    http.MaxBytes = static_cast<int64_t>(options.MaxResponseBytes);

    THttpClient client;
    RHttpResult result = client.Perform(http);
    const std::string where = ShownUrl(endpoint);
    switch (result.Failure) {
        case THttpFailure::None:
        case THttpFailure::HttpStatus:  // a fault may come with any status
            break;
        case THttpFailure::TooLarge:
            throw BadResponse("is larger than " + std::to_string(options.MaxResponseBytes) +
                              " bytes");
        case THttpFailure::TimeOut:
            throw ETrawlixServiceError(TKind::TimeOut, "the catalogue service at " + where +
                                                           " did not answer within " +
                                                           Seconds(options.TimeOut));
        case THttpFailure::BadAddress:
            throw ETrawlixServiceError(TKind::Setting, "the catalogue service address '" + where +
                                                           "' is not an http or https address");
        default:
            throw ETrawlixServiceError(TKind::Transport, "cannot reach the catalogue service at " +
                                                             where + ": " +
                                                             PrintableText(result.Reason));
    }
    THttpAnswer answer;
    answer.Status = result.Status;
    answer.Body = std::move(result.Body);
    return answer;
}

// A SOAP fault inside an answer of any status, if the answer is one.
std::optional<ETrawlixServiceError> FaultIn(std::string_view body) {
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size())) {
        return std::nullopt;
    }
    const TSoapNamespaces xml(doc);
    const pugi::xml_node env = doc.document_element();
    if (!xml.IsElement(env, kSoap12EnvelopeNamespace, "Envelope")) {
        return std::nullopt;
    }
    const pugi::xml_node first =
        FirstChildElement(xml.ChildElement(env, kSoap12EnvelopeNamespace, "Body"));
    if (!xml.IsElement(first, kSoap12EnvelopeNamespace, "Fault")) {
        return std::nullopt;
    }
    return FaultError(xml, first);
}

class TSoapTrawlixService final : public TrawlixServiceSoap {
public:
    TSoapTrawlixService(std::string endpoint, TTrawlixServiceOptions options)
        : endpoint_(std::move(endpoint)), options_(std::move(options)) {}

    void SetOutgoingHeader(const AuthSoapHeader& Header) override { header_ = Header; }
    void SetTimeOut(std::chrono::milliseconds TimeOut) override { options_.TimeOut = TimeOut; }

    ArrayOfTree_SearchEngineModel GetTreeSearchEngineAllToList(std::u16string_view mAccountCode,
                                                               std::u16string_view Password,
                                                               std::u16string_view VerNo) override {
        const std::optional<AuthSoapHeader> header = std::move(header_);
        header_.reset();
        if (!FitsInHeader(options_.ServiceNamespace)) {
            throw ETrawlixServiceError(
                TKind::Setting,
                "the ServiceNamespace setting holds characters that cannot go "
                "into the SOAP action");
        }
        std::string request = BuildGetTreeSearchEngineAllToListRequest(
            options_, header ? &*header : nullptr, mAccountCode, Password, VerNo);
        const TWipeOnExit wipe(request);
        const THttpAnswer answer =
            PostSoap(endpoint_, request, TrawlixSoapAction(options_.ServiceNamespace), options_);
        if (answer.Status < 200 || answer.Status >= 300) {
            if (std::optional<ETrawlixServiceError> fault = FaultIn(answer.Body)) {
                throw *fault;
            }
            throw ETrawlixServiceError(TKind::Http, "the catalogue service at " +
                                                        ShownUrl(endpoint_) + " answered HTTP " +
                                                        std::to_string(answer.Status));
        }
        return ParseGetTreeSearchEngineAllToListResponse(answer.Body, options_.ServiceNamespace);
    }

private:
    std::string endpoint_;
    TTrawlixServiceOptions options_;
    std::optional<AuthSoapHeader> header_;
};

}  // namespace

std::string TrawlixSoapAction(std::string_view ServiceNamespace) {
    return std::string(ServiceNamespace) + std::string(kGetTreeSearchEngineAllToList);
}

std::string BuildGetTreeSearchEngineAllToListRequest(const TTrawlixServiceOptions& Options,
                                                     const AuthSoapHeader* Header,
                                                     std::u16string_view mAccountCode,
                                                     std::u16string_view Password,
                                                     std::u16string_view VerNo) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");

    pugi::xml_node envelope = doc.append_child("soap12:Envelope");
    envelope.append_attribute("xmlns:soap12").set_value(kSoap12EnvelopeNamespace.data());
    if (Header != nullptr) {
        pugi::xml_node auth = envelope.append_child("soap12:Header").append_child("AuthSoapHeader");
        auth.append_attribute("xmlns").set_value(Options.AuthHeaderNamespace.c_str());
        AddTextElement(auth, "UserName", Header->UserName);
        AddTextElement(auth, "UserPassword", Header->UserPassword);
        AddTextElement(auth, "VerNo", Header->VerNo);
    }
    pugi::xml_node operation =
        envelope.append_child("soap12:Body")
            .append_child(std::string(kGetTreeSearchEngineAllToList).c_str());
    operation.append_attribute("xmlns").set_value(Options.ServiceNamespace.c_str());
    AddTextElement(operation, "mAccountCode", mAccountCode);
    AddTextElement(operation, "Password", Password);
    AddTextElement(operation, "VerNo", VerNo);
    return SaveXml(doc);
}

ArrayOfTree_SearchEngineModel ParseGetTreeSearchEngineAllToListResponse(
    std::string_view Body, std::string_view ServiceNamespace) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(Body.data(), Body.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) {
        throw BadResponse("is not well-formed XML (" + std::string(parsed.description()) +
                          " at byte " + std::to_string(parsed.offset) + ")");
    }
    const TSoapNamespaces xml(doc);
    const pugi::xml_node envelope = doc.document_element();
    if (!xml.IsElement(envelope, kSoap12EnvelopeNamespace, "Envelope")) {
        throw BadResponse("is not a SOAP 1.2 envelope");
    }
    const pugi::xml_node body = xml.ChildElement(envelope, kSoap12EnvelopeNamespace, "Body");
    if (!body) {
        throw BadResponse("has no SOAP body");
    }
    const pugi::xml_node wrapper = FirstChildElement(body);
    if (!wrapper) {
        throw BadResponse("has an empty SOAP body");
    }
    if (xml.IsElement(wrapper, kSoap12EnvelopeNamespace, "Fault")) {
        throw FaultError(xml, wrapper);
    }
    const std::optional<std::string_view> wrapperNamespace = xml.ElementNamespace(wrapper);
    if (!wrapperNamespace || *wrapperNamespace != ServiceNamespace) {
        throw BadResponse("is in the namespace '" + PrintableText(wrapperNamespace.value_or("?")) +
                          "', not in the configured service namespace '" +
                          PrintableText(ServiceNamespace) + "'");
    }

    pugi::xml_node list = wrapper;
    if (!HasModels(xml, wrapper, ServiceNamespace)) {
        list = FirstChildElement(wrapper);
        if (!list || xml.IsNil(list)) {
            return {};
        }
    }
    ArrayOfTree_SearchEngineModel models;
    for (pugi::xml_node item = list.first_child(); item; item = item.next_sibling()) {
        if (!xml.IsElement(item, ServiceNamespace, "Tree_SearchEngineModel")) {
            continue;
        }
        if (xml.IsNil(item)) {
            models.push_back(nullptr);
            continue;
        }
        models.push_back(std::make_unique<Tree_SearchEngineModel>(
            ReadModel(xml, item, ServiceNamespace, models.size())));
    }
    return models;
}

std::shared_ptr<TrawlixServiceSoap> GetTrawlixServiceSoap(bool UseWSDL, std::string_view Addr,
                                                          TTrawlixServiceOptions Options) {
    // The description would only tell the client what it already knows; it is never read.
    static_cast<void>(UseWSDL);
    const std::string endpoint =
        Addr.empty() ? std::string(kDefaultTrawlixServiceUrl) : std::string(Addr);
    return std::make_shared<TSoapTrawlixService>(endpoint, std::move(Options));
}

}  // namespace mercaro
