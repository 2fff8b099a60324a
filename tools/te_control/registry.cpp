/*
 * registry.cpp - claiming, publishing and releasing te_control's pid file.
 *
 * The lock is taken on the pid file itself. A holder removes the file before
 * it lets the lock go, so whoever gets the lock checks that the file it
 * locked is still the one under the name; a stale file left by a process
 * that died is simply taken over.
 */
#include "registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mpls_util.h"

namespace te_control {
namespace {

constexpr int kClaimAttempts = 10;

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

/* The pid the file names, or 0 when it names none. */
pid_t registered_pid(int fd)
{
    char text[32];
    ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length <= 0)
        return 0;
    long pid = 0;
    auto [end, ec] = std::from_chars(text, text + length, pid);
    if (ec != std::errc() || pid <= 0)
        return 0;
    return static_cast<pid_t>(pid);
}

bool same_file(int fd, const std::string &file)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

Registration Registration::claim(const std::string &name, std::string *error)
{
    const std::string dir = mpls_run_dir();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string file = dir + "/" + name + ".pid";
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        Fd fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            *error = "cannot open the registry file " + file + ": " + errno_text();
            return {};
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            *error = errno == EWOULDBLOCK ? "another " + name + " is already running (" + file + ")"
                                          : "cannot lock " + file + ": " + errno_text();
            return {};
        }
        if (!same_file(fd.get(), file))
            continue;
        // A registrant that takes no lock (started by other means) still counts.
        const pid_t pid = registered_pid(fd.get());
        if (pid != getpid() && mpls_lib_is_process_running(name.c_str())) {
            *error = "another " + name + " is already running (pid " + std::to_string(pid) + ", " + file + ")";
            return {};
        }
        if (ftruncate(fd.get(), 0) != 0) {
            *error = "cannot write " + file + ": " + errno_text();
            return {};
        }
        return Registration(fd.release(), file);
    }
    *error = "cannot claim " + file + ": it keeps being replaced";
    return {};
}

Registration::Registration(Registration &&other) noexcept : fd_(other.fd_), file_(std::move(other.file_))
{
    other.fd_ = -1;
}

Registration &Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        release();
        fd_ = other.fd_;
        file_ = std::move(other.file_);
        other.fd_ = -1;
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
    if (ftruncate(fd_, 0) != 0 ||
        pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        *error = "cannot write " + file_ + ": " + errno_text();
        return false;
    }
    return true;
}

void Registration::release()
{
    if (fd_ < 0)
        return;
    // Remove the file only while it is still ours: not yet published, or our pid.
    const pid_t pid = registered_pid(fd_);
    if (same_file(fd_, file_) && (pid == 0 || pid == getpid()))
        unlink(file_.c_str());
    close(fd_);
    fd_ = -1;
}

} // namespace te_control
