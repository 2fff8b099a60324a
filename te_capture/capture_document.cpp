/*
 * capture_document.cpp - the capture document, written as the commands
 * run: its output file, the text form for eyes and the JSON form for
 * scripts, with the quoting that keeps each byte the programs printed
 * readable back.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture.h"
#include "regular_file.h"
#include "show.h"

namespace capture {
namespace {

/* A buffer written out whenever it holds this much. */
constexpr std::size_t kOutputBlock = 1 << 16;

constexpr std::string_view kRule = "======================================================================\n";

/* Whether a byte stands in a command line without quotes. */
bool plain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_./:=+,@-", c) != nullptr;
}

bool control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

void append_word(std::string &to, std::string_view word)
{
    bool all_plain = !word.empty();
    bool any_control = false;
    for (const char c : word) {
        all_plain = all_plain && c != '\0' && plain(static_cast<unsigned char>(c));
        any_control = any_control || control(static_cast<unsigned char>(c));
    }
    if (all_plain) {
        to += word;
        return;
    }
    if (!any_control) {
        to += '\'';
        for (const char c : word) {
            if (c == '\'')
                to += "'\\''";
            else
                to += c;
        }
        to += '\'';
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    to += "$'";
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (control(byte)) {
            to += "\\x";
            to += kHex[byte >> 4];
            to += kHex[byte & 0xf];
        } else if (c == '\'' || c == '\\') {
            to += '\\';
            to += c;
        } else {
            to += c;
        }
    }
    to += '\'';
}

class text_form final : public document {
public:
    explicit text_form(output &to) : to_(to) {}

    void begin(const heading &h) override
    {
        text_ = "te_capture " + h.version + "\nstore: ";
        append_word(text_, h.store);
        text_ += "\ncaptured at: " + h.captured_at + "\n";
        to_.write(text_);
    }

    void command(const capture::command &c) override
    {
        text_ = "\n";
        text_ += kRule;
        text_ += "$ ";
        text_ += command_line(c.argv);
        text_ += '\n';
        text_ += kRule;
        to_.write(text_);
        last_ = '\n';
    }

    void out(std::string_view bytes) override
    {
        if (bytes.empty())
            return;
        to_.write(bytes);
        last_ = bytes.back();
    }

    void ended(int status, std::string_view err) override
    {
        text_.clear();
        if (last_ != '\n')
            text_ += kNoNewline;
        if (!err.empty()) {
            text_ += "--- standard error\n";
            text_ += err;
            if (err.back() != '\n')
                text_ += kNoNewline;
        }
        if (status != 0)
            text_ += "--- exit status " + std::to_string(status) + "\n";
        to_.write(text_);
    }

    bool takes_data() const override { return false; }
    void data(std::string_view) override {}
    void failures(const std::vector<show::failure_entry> &) override {}
    void end() override {}

private:
    /* Follows a stream that does not end its last line, so that the next
     * heading starts on its own. */
    static constexpr std::string_view kNoNewline = "\n\\ no newline at end\n";

    output &to_;
    std::string text_;
    char last_ = '\n';
};

class json_form final : public document {
public:
    explicit json_form(output &to) : to_(to) {}

    void begin(const heading &h) override
    {
        text_ = "{\"version\": ";
        add_string(h.version);
        text_ += ", \"store\": ";
        add_string(h.store);
        text_ += ", \"captured_at\": ";
        add_string(h.captured_at);
        text_ += ", \"commands\": [";
        to_.write(text_);
    }

    void command(const capture::command &c) override
    {
        text_.clear();
        close_command();
        text_ += first_ ? "\n{\"argv\": [" : ",\n{\"argv\": [";
        first_ = false;
        for (std::size_t i = 0; i < c.argv.size(); ++i) {
            if (i != 0)
                text_ += ", ";
            add_string(c.argv[i]);
        }
        text_ += "], \"stdout\": \"";
        to_.write(text_);
        open_ = true;
        data_ = false;
        told_ = false;
    }

    void out(std::string_view bytes) override
    {
        text_.clear();
        out_.add(text_, bytes);
        to_.write(text_);
    }

    void ended(int status, std::string_view err) override
    {
        text_.clear();
        out_.finish(text_);
        text_ += "\", \"stderr\": ";
        add_string(err);
        text_ += ", \"status\": " + std::to_string(status) + ", \"data\": ";
        to_.write(text_);
    }

    bool takes_data() const override { return true; }

    void data(std::string_view text) override
    {
        to_.write(text);
        data_ = data_ || !text.empty();
    }

    void failures(const std::vector<show::failure_entry> &told) override
    {
        text_.clear();
        add_failures(told);
        to_.write(text_);
    }

    void end() override
    {
        text_.clear();
        close_command();
        text_ += "\n], \"entries_with_failures\": " + std::to_string(failed_) + "}\n";
        to_.write(text_);
    }

private:
    void add_string(std::string_view text)
    {
        text_ += '"';
        show::append_json_string(text_, text);
        text_ += '"';
    }

    /* After the data: a command without a JSON value has null. A command
     * may tell a failure for each entry of a large list: what is added goes
     * out a block at a time, not held whole. */
    void add_failures(const std::vector<show::failure_entry> &told)
    {
        text_ += data_ ? "" : "null";
        text_ += ", \"failures\": [";
        for (std::size_t i = 0; i < told.size(); ++i) {
            text_ += i == 0 ? "{\"path\": " : ", {\"path\": ";
            add_string(told[i].path);
            text_ += ", \"status\": \"0x";
            add_hex(told[i].status);
            text_ += "\", \"text\": ";
            add_string(told[i].text);
            text_ += '}';
            if (text_.size() >= kOutputBlock) {
                to_.write(text_);
                text_.clear();
            }
        }
        text_ += ']';
        failed_ += told.empty() ? 0 : 1;
        told_ = true;
    }

    void add_hex(std::uint32_t status)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        char digits[8];
        int n = 0;
        do {
            digits[n++] = kHex[status & 0xf];
            status >>= 4;
        } while (status != 0);
        while (n > 0)
            text_ += digits[--n];
    }

    /* A command whose JSON mode did not run has no failures. */
    void close_command()
    {
        if (!open_)
            return;
        if (!told_)
            add_failures({});
        text_ += '}';
        open_ = false;
    }

    output &to_;
    std::string text_;
    show::json_text out_;
    bool first_ = true;
    bool open_ = false;
    bool data_ = false;
    bool told_ = false;
    unsigned long failed_ = 0;
};

} // namespace

void output::write(std::string_view bytes)
{
    if (error_ != 0)
        return;
    buffer_ += bytes;
    if (buffer_.size() >= kOutputBlock)
        flush();
}

bool output::flush()
{
    std::size_t done = 0;
    while (error_ == 0 && done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n >= 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            error_ = errno;
    }
    buffer_.clear();
    return error_ == 0;
}

int open_output(const std::string &path, std::string &error)
{
    /* Not blocking: a FIFO without a reader fails at once instead of
     * waiting, and is refused below like any file that is not regular. */
    const int fd = regular_file::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        error = fd == regular_file::kNotRegular ? "not a regular file"
                : errno == ELOOP                ? "a symbolic link, not followed"
                                                : std::strerror(errno);
        return -1;
    }
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<document> text_document(output &to)
{
    return std::make_unique<text_form>(to);
}

std::unique_ptr<document> json_document(output &to)
{
    return std::make_unique<json_form>(to);
}

std::string command_line(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &word : argv) {
        if (!line.empty())
            line += ' ';
        append_word(line, word);
    }
    return line;
}

} // namespace capture
