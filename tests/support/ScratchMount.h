#pragma once
// A small file system of a test's own: a tmpfs mounted over a folder in a mount namespace private to the
// calling thread, so that nothing outside the test sees it, and it goes when the process ends. Needs the
// right to mount: root, or an unprivileged user namespace where the system allows one (only in a process
// that has no other thread). Where neither is possible, mounted() is false and the test skips.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace sabrel::test {

class ScratchMount {
public:
    // `options` as for mount -o, e.g. "size=64k"; `readOnly` mounts it read-only.
    ScratchMount(const QString& folder, const char* options, bool readOnly = false)
        : folder_(QFile::encodeName(folder).toStdString()) {
        if (!enterMountNamespace())
            return;
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options) != 0) {
            why_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~ScratchMount() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    bool enterMountNamespace() {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        if (::unshare(flags) != 0) {
            why_ = std::string("unshare: ") + std::strerror(errno);
            return false;
        }
        if (uid != 0 && !(put("/proc/self/setgroups", "deny") &&
                          put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                          put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))) {
            why_ = "cannot map the user into its namespace";
            return false;
        }
        // Mounts made here must not reach the namespace the test came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("private mounts: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    static bool put(const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        return ok;
    }

    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace sabrel::test
