/*
 * registry.h - te_control's entry in the process registry: the pid file
 * MPLS_RUN_DIR/te_control.pid that the show programs look for.
 *
 * An exclusive lock on MPLS_RUN_DIR/te_control.lock, held for the life of
 * the process, keeps two instances from both believing they own the pid
 * file; the pid is written only once the state is in the store (registered
 * means ready). The run folder must exist: it is never created here.
 */
#ifndef TE_CONTROL_REGISTRY_H
#define TE_CONTROL_REGISTRY_H

#include <string>

namespace te_control {

class Registration {
public:
    /* Takes the registry entry of NAME in the run folder; an empty result
     * with *error set when another live instance holds it, or the folder,
     * the lock file or a pid file in the way is unusable (a link, a FIFO or
     * any other file that is not regular is refused, never followed). */
    static Registration claim(const std::string &name, std::string *error);

    Registration() = default;
    Registration(Registration &&other) noexcept;
    Registration &operator=(Registration &&other) noexcept;
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;
    ~Registration();

    explicit operator bool() const { return lock_fd_ >= 0; }
    const std::string &file() const { return file_; }

    /* Writes our pid to a new file under a temporary name and renames it to
     * the pid file: from now on the process counts as running. */
    bool publish(std::string *error);

private:
    Registration(int lock_fd, std::string file) : lock_fd_(lock_fd), file_(std::move(file)) {}
    void release();

    int lock_fd_ = -1;
    std::string file_;
    bool published_ = false;
};

} // namespace te_control

#endif
