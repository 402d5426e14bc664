// The catalogue web service: the model types of its one operation, the binding interface
// TrawlixServiceSoap and its SOAP 1.2 document/literal implementation over HTTP(S) POST.
//
// Wire form of GetTreeSearchEngineAllToList (elementFormDefault qualified, as the service
// describes it in its WSDL):
//   POST <endpoint>
//   Content-Type: application/soap+xml; charset=utf-8; action="<ns>GetTreeSearchEngineAllToList"
//   <Envelope xmlns="http://www.w3.org/2003/05/soap-envelope">
//     <Header><AuthSoapHeader xmlns="<auth ns>"><UserName/><UserPassword/><VerNo/>...
//     <Body><GetTreeSearchEngineAllToList xmlns="<ns>"><mAccountCode/><Password/><VerNo/>...
// The answer's body holds a wrapper element in <ns> (GetTreeSearchEngineAllToListResponse)
// around the result element (GetTreeSearchEngineAllToListResult), which holds one
// Tree_SearchEngineModel per node; the models may also sit in the wrapper directly.
// Absent elements and elements marked xsi:nil read as empty text, 0 or no model.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_AuthSoapHead.h"

namespace mercaro {

inline constexpr std::string_view kGetTreeSearchEngineAllToList = "GetTreeSearchEngineAllToList";

// One node of the catalogue tree, in wire order.
struct Tree_SearchEngineModel {
    std::u16string CatalogCode;
    std::u16string CatalogName;
    std::u16string CatalogNameE;
    std::u16string ParentCatalogCode;
    int32_t NodeType = 0;
    std::u16string SearchEngineFile;
    std::u16string SearchEngineCode;
    int32_t SortId = 0;
    std::u16string VerNo;
    int32_t SearchEngineType = 0;

    bool operator==(const Tree_SearchEngineModel&) const = default;
};

// The whole catalogue in response order; a nil element is a null entry.
using ArrayOfTree_SearchEngineModel = std::vector<std::unique_ptr<Tree_SearchEngineModel>>;

// A failed catalogue call. What() is a sentence for the user; Kind() tells what went wrong.
class ETrawlixServiceError : public std::runtime_error {
public:
    enum class TKind {
        NoService,    // no service address is configured
        Setting,      // a setting cannot be used as it stands
        Transport,    // the server cannot be reached or the connection broke
        TimeOut,      // no complete answer within the time-out
        Http,         // an HTTP status other than 2xx without a SOAP fault
        Fault,        // the service answered with a SOAP fault
        BadResponse,  // the answer is not the expected SOAP message
    };
    ETrawlixServiceError(TKind Kind, const std::string& Message)
        : std::runtime_error(Message), kind_(Kind) {}
    [[nodiscard]] TKind Kind() const { return kind_; }

private:
    TKind kind_;
};

struct TTrawlixServiceOptions {
    std::string ServiceNamespace{};
    std::string AuthHeaderNamespace{};
    std::chrono::milliseconds TimeOut{std::chrono::seconds(30)};
    size_t MaxResponseBytes = 16u << 20;
};

// The binding of the service interface to one endpoint.
class TrawlixServiceSoap {
public:
    virtual ~TrawlixServiceSoap() = default;

    // The header that the next call carries; that call consumes it.
    virtual void SetOutgoingHeader(const AuthSoapHeader& Header) = 0;
    virtual void SetTimeOut(std::chrono::milliseconds TimeOut) = 0;

    // One call; throws ETrawlixServiceError.
    virtual ArrayOfTree_SearchEngineModel GetTreeSearchEngineAllToList(
        std::u16string_view mAccountCode, std::u16string_view Password,
        std::u16string_view VerNo) = 0;
};

// Binds the interface to an endpoint over a new HTTP transport. An empty address falls back
// to the service's default place on this machine; the service description is never fetched
// (UseWSDL only names the WSDL address the fallback would have used).
std::shared_ptr<TrawlixServiceSoap> GetTrawlixServiceSoap(bool UseWSDL, std::string_view Addr,
                                                          TTrawlixServiceOptions Options);

// The default endpoint and description of the fallback.
inline constexpr std::string_view kDefaultTrawlixServiceUrl =
    "http://localhost/TrawlixServiceShare/TrawlixService.asmx";
inline constexpr std::string_view kDefaultTrawlixServiceWsdl =
    "http://localhost/TrawlixServiceShare/TrawlixService.asmx?wsdl";

// The message codec, apart from the transport, for the tests and fuzz/fuzz_soap_answer.cpp
// (the answer parser; the server's reading of requests is fuzz_catalogue_request.cpp).
// Building never concatenates XML text; reading matches namespaces, not prefixes.
std::string BuildGetTreeSearchEngineAllToListRequest(const TTrawlixServiceOptions& Options,
                                                     const AuthSoapHeader* Header,
                                                     std::u16string_view mAccountCode,
                                                     std::u16string_view Password,
                                                     std::u16string_view VerNo);
// Throws ETrawlixServiceError (Fault with the fault's reason, or BadResponse).
ArrayOfTree_SearchEngineModel ParseGetTreeSearchEngineAllToListResponse(
    std::string_view Body, std::string_view ServiceNamespace);

// The SOAP action of the operation: the namespace followed at once by the operation name.
std::string TrawlixSoapAction(std::string_view ServiceNamespace);

}  // namespace mercaro
