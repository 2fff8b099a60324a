/*
 * capture_run.cpp - the one bind of a capture and each command run on it:
 * through the toolkit's request runner with the program's description, on
 * a view of the bound session under the program's root, once in text and
 * once as JSON. The printer writes into the document as the program
 * writes, never held whole; what it tells on standard error is kept for
 * the command's entry.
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

/* The JSON run: the document's value; a JSON printer writes nothing else. */
class data_sink final : public show::sink {
public:
    explicit data_sink(document &doc) : doc_(doc) {}
    void write(show::stream where, std::string_view bytes) override
    {
        if (where == show::stream::out)
            doc_.data(bytes);
    }

private:
    document &doc_;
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
    int status = 0;
    {
        text_sink to(doc, err);
        show::printer text(show::printer::mode::text, to);
        status = run_program(c, text);
        text.finish();
    }
    doc.ended(status, err);
    if (doc.takes_data()) {
        data_sink to(doc);
        show::printer json(show::printer::mode::json, to);
        run_program(c, json);
        json.finish();
        doc.failures(json.failures());
    }
}

} // namespace capture
