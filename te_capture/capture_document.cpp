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

/* The length of the well-formed UTF-8 sequence that starts text, or, when
 * there is none, minus the length of its maximal subpart (Unicode table 3-7). */
int utf8_sequence(std::string_view text)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= text.size())
            return -i;
        const unsigned char next = at(static_cast<std::size_t>(i));
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
            return -i;
    }
    return length;
}

/* A stream's text in the text form: as it is, and a line that says so when
 * it does not end a line, so that the next heading starts on its own. */
void append_stream(std::string &to, std::string_view text)
{
    to += text;
    if (!text.empty() && text.back() != '\n')
        to += "\n\\ no newline at end\n";
}

class text_form final : public document {
public:
    explicit text_form(output &to) : to_(to) {}

    void begin(const heading &h) override
    {
        entry_ = "te_capture " + h.version + "\nstore: ";
        append_word(entry_, h.store);
        entry_ += "\ncaptured at: " + h.captured_at + "\n";
        to_.write(entry_);
    }

    void add(const command &c, const result &r) override
    {
        entry_ = "\n";
        entry_ += kRule;
        entry_ += "$ ";
        entry_ += command_line(c.argv);
        entry_ += '\n';
        entry_ += kRule;
        to_.write(entry_);
        entry_.clear();
        append_stream(entry_, r.out);
        if (!r.err.empty()) {
            entry_ += "--- standard error\n";
            append_stream(entry_, r.err);
        }
        if (r.status != 0)
            entry_ += "--- exit status " + std::to_string(r.status) + "\n";
        to_.write(entry_);
    }

    void end() override {}

private:
    output &to_;
    std::string entry_;
};

class json_form final : public document {
public:
    explicit json_form(output &to) : to_(to) {}

    void begin(const heading &h) override
    {
        entry_ = "{\"version\": ";
        add_string(h.version);
        entry_ += ", \"store\": ";
        add_string(h.store);
        entry_ += ", \"captured_at\": ";
        add_string(h.captured_at);
        entry_ += ", \"commands\": [";
        to_.write(entry_);
    }

    void add(const command &c, const result &r) override
    {
        entry_ = first_ ? "\n{\"argv\": [" : ",\n{\"argv\": [";
        first_ = false;
        for (std::size_t i = 0; i < c.argv.size(); ++i) {
            if (i != 0)
                entry_ += ", ";
            add_string(c.argv[i]);
        }
        entry_ += "], \"status\": " + std::to_string(r.status) + ", \"stdout\": ";
        add_string(r.out);
        entry_ += ", \"stderr\": ";
        add_string(r.err);
        entry_ += ", \"data\": ";
        if (r.data.empty())
            entry_ += "null";
        else
            entry_ += r.data;
        entry_ += '}';
        to_.write(entry_);
    }

    void end() override { to_.write("\n]}\n"); }

private:
    void add_string(std::string_view text)
    {
        entry_ += '"';
        append_json_string(entry_, text);
        entry_ += '"';
    }

    output &to_;
    std::string entry_;
    bool first_ = true;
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
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int cause = errno;
        error = cause == ELOOP                      ? "a symbolic link, not followed"
                : cause == ENXIO || cause == EISDIR ? "not a regular file"
                                                    : std::strerror(cause);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        close(fd);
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

void append_json_string(std::string &to, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const int length = utf8_sequence(text.substr(i));
            if (length > 0)
                to += text.substr(i, static_cast<std::size_t>(length));
            else
                to += "\xef\xbf\xbd";
            i += static_cast<std::size_t>(length > 0 ? length : -length);
            continue;
        }
        switch (byte) {
        case '"': to += "\\\""; break;
        case '\\': to += "\\\\"; break;
        case '\n': to += "\\n"; break;
        case '\t': to += "\\t"; break;
        case '\r': to += "\\r"; break;
        case '\b': to += "\\b"; break;
        case '\f': to += "\\f"; break;
        default:
            if (byte < 0x20) {
                to += "\\u00";
                to += kHex[byte >> 4];
                to += kHex[byte & 0xf];
            } else {
                to += static_cast<char>(byte);
            }
        }
        ++i;
    }
}

} // namespace capture
