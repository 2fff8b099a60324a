/*
 * capture_run.cpp - the one bind of a capture and each command run on it:
 * through its program's own request entry, on a view of the bound session
 * under the program's root, once in text and once as JSON, so that what a
 * command prints is what its program prints alone and both forms come
 * from the same snapshot.
 */
#include <cstdio>
#include <string_view>

#include "capture.h"
#include "mpls_te_show.h"
#include "rsvp_show.h"
#include "show.h"
#include "te_selfping_show.h"

namespace capture {
namespace {

/* The capture's own bind tells nothing: its caller reports the status. */
constexpr show::session_texts kQuietBind = {false, "", nullptr};

constexpr const char *kRoots[kPrograms] = {MPLS_TE_ORVO_ROOT, RSVP_ROOT_PATH, TE_SELFPING_ROOT_PATH};

/* The longest path that every program's root starts with. */
std::string common_root()
{
    std::string_view common = kRoots[0];
    for (const char *root : kRoots) {
        std::size_t same = 0;
        while (same < common.size() && common[same] == root[same])
            ++same;
        common = common.substr(0, same);
    }
    return std::string(common.substr(0, common.rfind('/') + 1));
}

/* A stream that appends what is written to a text, or drops it (null). */
FILE *stream_into(std::string *text)
{
    static constexpr cookie_io_functions_t kAppend = {nullptr,
                                                      [](void *cookie, const char *bytes, std::size_t size) -> ssize_t {
                                                          if (cookie != nullptr)
                                                              static_cast<std::string *>(cookie)->append(bytes, size);
                                                          return static_cast<ssize_t>(size);
                                                      },
                                                      nullptr, nullptr};
    FILE *stream = fopencookie(text, "w", kAppend);
    if (stream != nullptr)
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

/* While it lives, standard error is the stream given: the C library's
 * getopt tells a bad option there itself, between the program's own
 * messages, as ocni_te_show does alone. */
class stderr_as {
public:
    explicit stderr_as(FILE *stream) : saved_(stderr)
    {
        if (stream != nullptr)
            stderr = stream;
    }
    ~stderr_as() { stderr = saved_; }
    stderr_as(const stderr_as &) = delete;
    stderr_as &operator=(const stderr_as &) = delete;

private:
    FILE *saved_;
};

} // namespace

snapshot::snapshot() : err_stream_(stream_into(&err_)), no_stream_(stream_into(nullptr)) {}

snapshot::~snapshot()
{
    for (auto *view : {&te_, &rsvp_, &selfping_})
        view->reset();
    bound_.reset();
    for (FILE *stream : {err_stream_, no_stream_})
        if (stream != nullptr)
            std::fclose(stream);
}

std::uint32_t snapshot::bind()
{
    show::printer quiet(show::printer::mode::text, nullptr, nullptr);
    bound_ = std::make_unique<show::session>(common_root().c_str(), kQuietBind, quiet);
    if (const std::uint32_t status = bound_->bind_status())
        return status;
    te_ = std::make_unique<show::session>(*bound_, kRoots[0]);
    rsvp_ = std::make_unique<show::session>(*bound_, kRoots[1]);
    selfping_ = std::make_unique<show::session>(*bound_, kRoots[2]);
    return 0;
}

int snapshot::run_program(const command &c, show::printer &p, bool te_control_running)
{
    /* getopt reorders the words it is given: each run gets them afresh. */
    argv_.clear();
    for (const std::string &word : c.argv)
        argv_.push_back(const_cast<char *>(word.c_str()));
    argv_.push_back(nullptr);
    const int argc = static_cast<int>(c.argv.size());
    switch (c.program) {
    case program::te: return ocni_te_show_request(*te_, p, argc, argv_.data(), te_control_running);
    case program::rsvp: return ocni_rsvp_show_request(*rsvp_, p, argc, argv_.data());
    case program::selfping: return te_selfping_show_request(*selfping_, p, argc, argv_.data());
    }
    return 1;
}

result snapshot::run(const command &c, bool te_control_running)
{
    out_.clear();
    err_.clear();
    data_.clear();
    result r;
    {
        const stderr_as errors(err_stream_);
        show::printer text(show::printer::mode::text, &out_, &err_);
        r.status = run_program(c, text, te_control_running);
        text.finish();
    }
    {
        const stderr_as errors(no_stream_);
        show::printer json(show::printer::mode::json, &data_, nullptr);
        run_program(c, json, te_control_running);
        json.finish();
    }
    r.out = out_;
    r.err = err_;
    r.data = data_;
    return r;
}

} // namespace capture
