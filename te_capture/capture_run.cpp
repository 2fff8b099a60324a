/*
 * capture_run.cpp - the one bind of a capture and each command run on it:
 * through its program's own request entry, on a view of the bound session
 * under the program's root, with a printer on the process's streams as the
 * program has, once in text and once as JSON. Standard output and error
 * are streams into the document while a command runs, so that what it
 * prints is what its program prints alone, getopt's own messages included,
 * and it reaches the document as it is written, never held whole.
 */
#include <cstdio>
#include <string_view>

#include "capture.h"
#include "mpls_te_show.h"
#include "orvo.h"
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

/* A stream, unbuffered, whose writes go to write(cookie, bytes). */
template <void (*Write)(void *cookie, std::string_view bytes)>
FILE *stream_to(void *cookie)
{
    static constexpr cookie_io_functions_t kWrite = {nullptr,
                                                     [](void *c, const char *bytes, std::size_t size) -> ssize_t {
                                                         Write(c, std::string_view(bytes, size));
                                                         return static_cast<ssize_t>(size);
                                                     },
                                                     nullptr, nullptr};
    FILE *stream = fopencookie(cookie, "w", kWrite);
    if (stream != nullptr)
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

void to_text(void *text, std::string_view bytes)
{
    static_cast<std::string *>(text)->append(bytes);
}
void to_nothing(void *, std::string_view) {}
void to_output(void *doc, std::string_view bytes)
{
    (*static_cast<document **>(doc))->out(bytes);
}
void to_data(void *doc, std::string_view bytes)
{
    (*static_cast<document **>(doc))->data(bytes);
}

/* While it lives, standard output and error are the streams given: the
 * printer writes on them, and the C library's getopt tells a bad option on
 * standard error itself, between the program's own messages. */
class streams_as {
public:
    streams_as(FILE *out, FILE *err) : out_(stdout), err_(stderr)
    {
        stdout = out;
        stderr = err;
    }
    ~streams_as()
    {
        stdout = out_;
        stderr = err_;
    }
    streams_as(const streams_as &) = delete;
    streams_as &operator=(const streams_as &) = delete;

private:
    FILE *out_;
    FILE *err_;
};

} // namespace

snapshot::snapshot()
    : out_stream_(stream_to<to_output>(&doc_)), data_stream_(stream_to<to_data>(&doc_)),
      err_stream_(stream_to<to_text>(&err_)), no_stream_(stream_to<to_nothing>(nullptr))
{
}

snapshot::~snapshot()
{
    for (auto *view : {&te_, &rsvp_, &selfping_})
        view->reset();
    bound_.reset();
    for (FILE *stream : {out_stream_, data_stream_, err_stream_, no_stream_})
        if (stream != nullptr)
            std::fclose(stream);
}

std::uint32_t snapshot::bind()
{
    if (out_stream_ == nullptr || data_stream_ == nullptr || err_stream_ == nullptr || no_stream_ == nullptr)
        return ORVO_E_NO_MEMORY;
    quiet_ = std::make_unique<show::printer>(show::printer::mode::text, nullptr, nullptr);
    bound_ = std::make_unique<show::session>(common_root().c_str(), kQuietBind, *quiet_);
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

void snapshot::run(const command &c, bool te_control_running, document &doc)
{
    doc_ = &doc;
    doc.command(c);
    err_.clear();
    int status = 0;
    {
        const streams_as streams(out_stream_, err_stream_);
        show::printer text;
        status = run_program(c, text, te_control_running);
        text.finish();
    }
    doc.ended(status, err_);
    if (doc.takes_data()) {
        const streams_as streams(data_stream_, no_stream_);
        show::printer json(show::printer::mode::json);
        run_program(c, json, te_control_running);
        json.finish();
    }
}

} // namespace capture
