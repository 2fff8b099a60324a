/*
 * json_reader.h - a streaming JSON reader for orvoctl documents: the bytes
 * of a file, a pipe or a text go through one fixed buffer and come out as
 * events (values, keys, the starts and ends of arrays and objects), with no
 * tree built. It reads one value and then the end of the input, and says
 * what is wrong with a text in the words that documents have always been
 * refused with. Lines and columns are counted only up to where they are
 * asked for; the text of the token that a syntax error is in is kept
 * across refills of the buffer only while it is wanted.
 */
#ifndef DOCLOAD_JSON_READER_H
#define DOCLOAD_JSON_READER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace docload {

/* What the reader hands on. Each returns false to stop the read; the
 * reader then returns false and has no syntax error of its own. */
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool integer(std::int64_t value) = 0;           /* a negative whole number */
    virtual bool unsigned_integer(std::uint64_t value) = 0; /* a whole number without sign */
    virtual bool fraction(double value) = 0;                /* anything else, finite */
    virtual bool string(std::string &value) = 0;            /* may be moved from */
    virtual bool key(std::string &name) = 0;                /* may be moved from */
    virtual bool start_object() = 0;
    virtual bool start_array() = 0;
    virtual bool end_object() = 0;
    virtual bool end_array() = 0;
};

/* A line (from 1) and a column (bytes since the line began). */
struct Place {
    std::uint64_t line = 1;
    std::uint64_t column = 0;
};

class JsonReader {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    /* The longest text that one value may take from where it was bounded. */
    static constexpr std::uint64_t kMaxValueBytes = 16u << 20;

    /* A reader through a buffer of that size (a test makes it small to
     * split every token across refills). */
    explicit JsonReader(std::size_t buffer_size = kBufferSize);
    ~JsonReader();
    JsonReader(const JsonReader &) = delete;
    JsonReader &operator=(const JsonReader &) = delete;

    /* Opens a document ("-" is standard input) without blocking on a FIFO
     * that has no writer yet; a read then waits for one. A directory or
     * any other file that is neither regular nor a pipe is refused. */
    bool open(const std::string &file, std::string *error);

    /* Reads one value and then the end of the input. False when an event
     * stopped it, or on a fault of the text (syntax_error() says which),
     * of the read (read_error()) or of length (too_long()). */
    bool parse(JsonEvents &events);

    /* The syntax error of a failed parse, without its place. */
    const std::string &syntax_error() const { return syntax_error_; }
    int read_error() const { return read_error_; }
    /* Whether the read ended at the bound that bound_from_here() set. */
    bool too_long() const { return too_long_; }
    /* A regular file, which can be read again from its start. */
    bool regular() const { return regular_; }

    /* Bytes the reader has taken: what its events and errors stand at. */
    std::uint64_t taken() const { return base_ + pos_ + (ungot_ ? 1 : 0); }
    /* The line and column of taken(). */
    Place here();
    /* What is read from here on may take at most kMaxValueBytes. */
    void bound_from_here();

private:
    enum class Token : std::uint8_t;
    static constexpr int kEnd = -1;
    static const char *token_name(Token token);

    int get()
    {
        ungot_ = false;
        if (pos_ < limit_)
            return static_cast<unsigned char>(data_[pos_++]);
        return get_slow();
    }
    /* The character just got is read again by the next get(); the
     * reader still counts it as taken. */
    void unget()
    {
        if (!ended_) {
            --pos_;
            ungot_ = true;
        }
    }
    int get_slow();
    bool fill();
    void set_limit();
    void count_lines_to(std::size_t end);
    void keep_from(std::uint64_t offset);
    void token_starts_here();
    std::string text_between(std::uint64_t from, std::uint64_t to) const;

    Token scan();
    Token scan_literal(const char *text, Token token);
    Token scan_string();
    bool scan_escape();
    bool next_bytes_in(std::initializer_list<int> ranges);
    int codepoint();
    Token scan_number();
    bool fail(Token expected, const char *context);
    std::string token_text() const;

    int fd_ = -1;
    bool owned_ = false;
    bool fifo_ = false;
    bool regular_ = false;
    bool writer_seen_ = false;
    std::size_t buffer_size_ = 0;
    std::unique_ptr<char[]> buffer_;
    const char *data_ = nullptr;
    std::size_t pos_ = 0, len_ = 0, limit_ = 0;
    /* The offset of data_[0] in the input. */
    std::uint64_t base_ = 0;
    bool ungot_ = false;
    bool ended_ = false;
    bool too_long_ = false;
    int read_error_ = 0;
    /* The last offset that may be taken. */
    std::uint64_t last_allowed_ = kMaxValueBytes - 1;

    /* Lines counted up to data_[counted_]. */
    std::size_t counted_ = 0;
    Place counted_place_;

    /* The text from kept_from_ up to data_[0], kept across refills. */
    std::uint64_t kept_from_ = 0;
    std::string kept_;
    /* Where the current token began: what "last read" shows. */
    std::uint64_t token_start_ = 0;

    Token last_ = {};
    std::string lexer_error_;
    std::string syntax_error_;
    std::string text_;
    std::string number_;
    std::int64_t integer_ = 0;
    std::uint64_t unsigned_ = 0;
    double fraction_ = 0;
};

} // namespace docload

#endif
