#include "tests/render/loopback_namespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "render/ut_Browser.h"

namespace mercaro::testing {

namespace {

std::string& NamespaceFailure() {
    static std::string failure = "the loopback namespace was not entered";
    return failure;
}

bool WriteFile(const char* Path, const std::string& Text) {
    std::ofstream out(Path);
    out << Text;
    return static_cast<bool>(out.flush());
}

std::string LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("no socket to bring loopback up: ") + std::strerror(errno);
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("loopback's flags cannot be read: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
            failure = std::string("loopback cannot be brought up: ") + std::strerror(errno);
        }
    }
    ::close(fd);
    return failure;
}

}  // namespace

std::string EnterLoopbackNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            return NamespaceFailure() =
                       std::string("no network namespace: ") + std::strerror(errno);
        }
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return NamespaceFailure() =
                       std::string("no user and network namespace: ") + std::strerror(errno);
        }
        const std::string user = std::to_string(uid);
        const std::string group = std::to_string(gid);
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", user + " " + user + " 1") ||
            !WriteFile("/proc/self/gid_map", group + " " + group + " 1")) {
            return NamespaceFailure() = "the user namespace's ids cannot be mapped";
        }
    }
    NamespaceFailure() = LoopbackUp();
    return NamespaceFailure();
}

const std::string& BrowserTestsUnavailable() {
    static const std::string reason = [] {
        if (!NamespaceFailure().empty()) {
            return "the browser tests run only inside a network namespace: " + NamespaceFailure();
        }
        if (render::FindBrowser("").empty()) {
            return std::string(
                "no browser on PATH (chromium-headless-shell or chromium; scripts/deps.sh "
                "installs chromium-headless-shell)");
        }
        return std::string();
    }();
    return reason;
}

}  // namespace mercaro::testing
