// mercaro-sign-plugin: the publisher's side of the plug-in authenticity check.
//
//   mercaro-sign-plugin --generate-key NAME
//       writes a new key pair: NAME.secret (the signing key, base64, mode 0600 from the moment
//       it exists) and NAME.pub (the public key, base64); prints the public key, which goes
//       into "Trawlix.ini" as PluginPublicKey. Existing files are never overwritten.
//   mercaro-sign-plugin --key SECRET --engine CODE --version VERSION IN OUT
//       writes IN followed by its signed manifest (engine code, version, SHA-256 of IN) and
//       trailer to OUT, ready to be served (format: catalogue/ut_PluginSignature.h). CODE is
//       the catalogue's SearchEngineCode of the engine, VERSION its VerNo ("1.0.3").
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_AtomicFile.h"
#include "catalogue/ut_PasswordInput.h"
#include "catalogue/ut_PluginSignature.h"

namespace {

using namespace mercaro;

constexpr size_t kMaxKeyFileBytes = 4096;

constexpr std::string_view kUsage =
    "usage: mercaro-sign-plugin --generate-key NAME\n"
    "       mercaro-sign-plugin --key SECRET --engine CODE --version VERSION IN OUT\n"
    "  --generate-key NAME  write a new key pair to NAME.secret (mode 0600) and NAME.pub and\n"
    "                       print the public key for PluginPublicKey in \"Trawlix.ini\"\n"
    "  --key SECRET         sign the plug-in IN with the key in SECRET for the engine CODE\n"
    "  --engine CODE        (the catalogue's SearchEngineCode) at VERSION (numbers separated\n"
    "  --version VERSION    by dots, as the catalogue's VerNo) and write the signed file to OUT\n";

class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int GenerateKey(const std::string& name) {
    if (name.empty()) {
        throw EUsage("--generate-key needs a NAME");
    }
    const std::filesystem::path secretFile = name + ".secret";
    const std::filesystem::path publicFile = name + ".pub";
    const TPluginSecretKey key = TPluginSecretKey::Generate();
    std::string secretText = key.ToBase64() + "\n";
    const std::string publicKey = ToBase64(key.PublicKey());

    std::string error;
    const bool secretWritten = CreateNewFile(secretFile, secretText, 0600, &error);
    WipeText(secretText);
    if (!secretWritten) {
        throw std::runtime_error(error);
    }
    if (!CreateNewFile(publicFile, publicKey + "\n", 0644, &error)) {
        // A secret without its public half would only invite a second, different key.
        std::filesystem::remove(secretFile);
        throw std::runtime_error(error);
    }
    std::printf("%s\n", publicKey.c_str());
    return 0;
}

TPluginSecretKey ReadSecretKey(const std::filesystem::path& file) {
    std::string error;
    std::optional<std::string> text = ReadFileBytes(file, kMaxKeyFileBytes, &error);
    if (!text) {
        throw std::runtime_error(error);
    }
    std::optional<TPluginSecretKey> key = TPluginSecretKey::FromBase64(*text);
    WipeText(*text);
    if (!key) {
        throw std::runtime_error("'" + file.string() + "' does not hold a signing key");
    }
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
        std::fprintf(stderr,
                     "mercaro-sign-plugin: warning: '%s' can be read by other users; "
                     "chmod 600 it\n",
                     file.c_str());
    }
    return std::move(*key);
}

// Whether bytes end in a trailer of either format.
bool EndsInTrailer(std::string_view bytes) {
    const auto endsIn = [bytes](std::string_view magic, size_t trailerBytes) {
        return bytes.size() >= trailerBytes &&
               bytes.substr(bytes.size() - trailerBytes).starts_with(magic);
    };
    return endsIn(kPluginSignatureMagic, kPluginTrailerBytes) ||
           endsIn(kPluginSignatureMagicV1, kPluginTrailerV1Bytes);
}

int Sign(const std::string& secretFile, const std::string& engine, const std::string& version,
         const std::string& in, const std::string& out) {
    if (!IsPluginVersion(version)) {
        throw EUsage("--version must be numbers separated by dots, as \"1.0.3\"");
    }
    const TPluginSecretKey key = ReadSecretKey(secretFile);
    std::string error;
    const std::optional<std::string> plugin =
        ReadFileBytes(in, kMaxPluginFileBytes - kMaxPluginSignatureBytes, &error);
    if (!plugin) {
        throw std::runtime_error(error);
    }
    // A second trailer would only be signed over, never checked.
    if (EndsInTrailer(*plugin)) {
        throw std::runtime_error("'" + in + "' is signed already");
    }
    std::string signedBytes;
    try {
        signedBytes = SignPluginBytes(*plugin, engine, version, key);
    } catch (const std::invalid_argument& e) {
        throw EUsage(e.what());
    }
    if (!ReplaceFileContents(out, signedBytes, 0644, &error)) {
        throw std::runtime_error(error);
    }
    std::printf("%s: signed for engine %s version %s with key %s\n", out.c_str(), engine.c_str(),
                version.c_str(), ToBase64(key.PublicKey()).c_str());
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage.data(), stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == "--generate-key") {
        return GenerateKey(args[1]);
    }
    if (args.size() == 8 && args[0] == "--key" && args[2] == "--engine" && args[4] == "--version") {
        return Sign(args[1], args[3], args[5], args[6], args[7]);
    }
    throw EUsage("unexpected arguments");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        std::fprintf(stderr, "mercaro-sign-plugin: %s\n%s", e.what(), kUsage.data());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mercaro-sign-plugin: %s\n", e.what());
        return 1;
    }
}
