/*
 * registry.h - te_control's entry in the process registry: the pid file
 * MPLS_RUN_DIR/te_control.pid that the show programs look for.
 *
 * The file is claimed under an exclusive lock held for the life of the
 * process, so two instances can never both believe they own it; the pid is
 * written only once the state is in the store (registered means ready).
 */
#ifndef TE_CONTROL_REGISTRY_H
#define TE_CONTROL_REGISTRY_H

#include <string>

namespace te_control {

class Registration {
public:
    /* Takes the pid file of NAME in the run folder; an empty result with
     * *error set when another live instance holds it or the folder is unusable. */
    static Registration claim(const std::string &name, std::string *error);

    Registration() = default;
    Registration(Registration &&other) noexcept;
    Registration &operator=(Registration &&other) noexcept;
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;
    ~Registration();

    explicit operator bool() const { return fd_ >= 0; }
    const std::string &file() const { return file_; }

    /* Writes our pid: from now on the process counts as running. */
    bool publish(std::string *error);

private:
    Registration(int fd, std::string file) : fd_(fd), file_(std::move(file)) {}
    void release();

    int fd_ = -1;
    std::string file_;
};

} // namespace te_control

#endif
