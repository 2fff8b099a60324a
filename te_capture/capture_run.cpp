/*
 * capture_run.cpp - the one bind of a capture and each command run on it:
 * through the toolkit's request runner with the program's description, on
 * a view of the bound session under the program's root, once, its printer
 * writing the text and, for a document that takes it, the JSON at the same
 * time. The text goes into the document as the program writes it, never
 * held whole; the JSON value follows it in the entry, so it is held until
 * the command ends, and what the program tells on standard error is kept
 * for the entry.
 */
#include <string_view>

#include "capture.h"
#include "mpls_util.h"
#include "show.h"
#include "show_program.h"
#include "show_programs.h"

namespace capture {
namespace {

/* The capture's own bind tells nothing: its caller reports the status. */
constexpr show::session_texts kQuietBind = {false, "", nullptr};

/* The longest path that every program's root starts with. */
std::string common_root()
{
    std::string_view common = show_programs()[0]->root;
    for (const show::program *prog : show_programs()) {
        const std::string_view root = prog->root;
        std::size_t same = 0;
        while (same < common.size() && same < root.size() && common[same] == root[same])
            ++same;
        common = common.substr(0, same);
    }
    return std::string(common.substr(0, common.rfind('/') + 1));
}

/* The text run: standard output into the document, standard error kept. */
class text_sink final : public show::sink {
public:
    text_sink(document &doc, std::string &err) : doc_(doc), err_(err) {}
    void write(show::stream where, std::string_view bytes) override
    {
        if (where == show::stream::out)
            doc_.out(bytes);
        else
            err_.append(bytes);
    }

private:
    document &doc_;
    std::string &err_;
};

} // namespace

snapshot::snapshot() = default;

snapshot::~snapshot()
{
    views_.clear();
    bound_.reset();
}

std::uint32_t snapshot::bind()
{
    views_.clear();
    for (const show::program *prog : show_programs())
        views_.push_back(
            {prog, nullptr, prog->needs_process == nullptr || mpls_lib_is_process_running(prog->needs_process) != 0});
    quiet_ = std::make_unique<show::printer>(show::printer::mode::text, nullptr, nullptr);
    bound_ = std::make_unique<show::session>(common_root().c_str(), kQuietBind, *quiet_);
    if (const std::uint32_t status = bound_->bind_status())
        return status;
    for (program_view &view : views_)
        view.session = std::make_unique<show::session>(*bound_, view.program->root);
    return 0;
}

int snapshot::run_program(const command &c, show::printer &p)
{
    /* getopt reorders the words it is given: each run gets them afresh. */
    argv_.clear();
    for (const std::string &word : c.argv)
        argv_.push_back(const_cast<char *>(word.c_str()));
    argv_.push_back(nullptr);
    for (program_view &view : views_)
        if (view.program == c.program)
            return show::run_request(*c.program, *view.session, p, static_cast<int>(c.argv.size()), argv_.data(),
                                     view.process_running);
    return 1;
}

void snapshot::run(const command &c, document &doc)
{
    doc.command(c);
    std::string err;
    text_sink to(doc, err);
    if (!doc.takes_data()) {
        show::printer text(show::printer::mode::text, to);
        const int status = run_program(c, text);
        text.finish();
        doc.ended(status, err);
        return;
    }
    data_.clear();
    show::printer both(to, data_);
    const int status = run_program(c, both);
    both.finish();
    doc.ended(status, err);
    doc.data(data_);
    doc.failures(both.failures());
}

} // namespace capture
