/*
 * registry.cpp - claiming, publishing and releasing te_control's pid file.
 *
 * The run folder may be writable by others, so nothing here follows a link
 * or blocks on a FIFO: the lock file is opened as a regular file only and
 * must be a regular file (it is only ever locked, never written), and the
 * pid file is only ever written as a fresh file beside it, as the store
 * is (orvo::build_beside), then renamed over the name. A rename
 * replaces whatever stands at the name itself, never the target of a link.
 */
#include "registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mpls_registry.h"
#include "mpls_util.h"
#include "orvo_internal.h"
#include "regular_file.h"
#include "status_text.h"

namespace te_control {
namespace {

constexpr mode_t kLockMode = 0600;
// The show programs of any account read the pid file.
constexpr mode_t kPidMode = 0644;

std::string errno_text()
{
    return std::strerror(errno);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

} // namespace

Registration Registration::claim(const std::string &name, std::string *error)
{
    const std::string dir = mpls_run_dir();
    const std::string file = mpls_registry::pid_file(name);
    const std::string lock = dir + "/" + name + ".lock";
    Fd fd(regular_file::open(lock.c_str(), O_RDWR | O_CREAT, kLockMode));
    if (fd.get() == regular_file::kNotRegular) {
        *error = "cannot use the registry lock " + lock + ": not a regular file";
        return {};
    }
    if (fd.get() < 0) {
        *error = errno == ELOOP ? "cannot open the registry lock " + lock + ": it is a symbolic link"
                                : "cannot open the registry lock " + lock + ": " + errno_text();
        return {};
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? "another " + name + " is already running (" + lock + " is locked)"
                                      : "cannot lock " + lock + ": " + errno_text();
        return {};
    }
    pid_t pid = 0;
    switch (mpls_registry::read_pid(file, &pid)) {
    case mpls_registry::entry::other:
        *error = "the registry file " + file + " is not a regular file (a link, a FIFO or a folder?); remove it";
        return {};
    case mpls_registry::entry::regular:
        // A registrant that takes no lock (started by other means) still
        // counts; our own pid there is a stale file's pid used again.
        if (pid != getpid() && mpls_lib_is_process_running(name.c_str())) {
            *error = "another " + name + " is already running (pid " + std::to_string(pid) + ", " + file + ")";
            return {};
        }
        // Left by a process that is gone: until we publish, nobody runs.
        if (unlink(file.c_str()) != 0 && errno != ENOENT) {
            *error = "cannot remove the stale registry file " + file + ": " + errno_text();
            return {};
        }
        break;
    case mpls_registry::entry::absent: break;
    }
    return Registration(fd.release(), file);
}

Registration::Registration(Registration &&other) noexcept
    : lock_fd_(other.lock_fd_), file_(std::move(other.file_)), published_(other.published_)
{
    other.lock_fd_ = -1;
}

Registration &Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        release();
        lock_fd_ = other.lock_fd_;
        file_ = std::move(other.file_);
        published_ = other.published_;
        other.lock_fd_ = -1;
    }
    return *this;
}

Registration::~Registration()
{
    release();
}

bool Registration::publish(std::string *error)
{
    const std::string text = std::to_string(getpid()) + "\n";
    const std::uint32_t status = orvo::build_beside(
        file_, kPidMode, std::nullopt,
        [&](const std::string &temp) -> std::uint32_t {
            Fd fd(regular_file::open(temp.c_str(), O_WRONLY));
            if (fd.get() < 0 || write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                return orvo::errno_status(fd.get() == regular_file::kNotRegular ? ENXIO : errno);
            return 0;
        },
        [&](const std::string &temp) -> std::uint32_t {
            return rename(temp.c_str(), file_.c_str()) == 0 ? 0 : orvo::errno_status(errno);
        });
    if (status != 0) {
        *error = "cannot write " + file_ + ": " + status_text(status);
        return false;
    }
    published_ = true;
    return true;
}

void Registration::release()
{
    if (lock_fd_ < 0)
        return;
    // Remove the pid file only while it is still ours, before the lock goes.
    pid_t pid = 0;
    if (published_ && mpls_registry::read_pid(file_, &pid) == mpls_registry::entry::regular && pid == getpid())
        unlink(file_.c_str());
    close(lock_fd_);
    lock_fd_ = -1;
}

} // namespace te_control
