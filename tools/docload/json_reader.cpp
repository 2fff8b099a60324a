/*
 * json_reader.cpp - the streaming JSON reader of orvoctl documents.
 *
 * The lexer takes one character at a time through get(), whose common case
 * is one comparison against limit_: the end of the buffer or of the bound
 * on a value, whichever comes first. Runs of plain text inside a string
 * and of blanks are taken in bulk. The parser is a loop over a stack of
 * open arrays and objects. A document is refused with the same words, at
 * the same line and column, as documents were refused before this reader:
 * the place is what the lexer has taken, including the one character it
 * reads past a number, and "last read" shows the text since the last
 * string or number began.
 */
#include "json_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace docload {

// The zero value, uninitialized, is what last_ starts as, and fail() takes it to mean that no
// token in particular was expected. literal_or_value never comes out of scan(); it stands only for
// the expected part of a message.
enum class JsonReader::Token : std::uint8_t {
    uninitialized,
    literal_true,
    literal_false,
    literal_null,
    value_string,
    value_unsigned,
    value_integer,
    value_float,
    begin_array,
    begin_object,
    end_array,
    end_object,
    name_separator,
    value_separator,
    parse_error,
    end_of_input,
    literal_or_value,
};

namespace {

/* Bytes that a string holds as they are: printable ASCII but the quote and the backslash. */
constexpr bool plain(unsigned char c)
{
    // The test leaves out the quote, the backslash, the bytes below 0x20 and those from 0x80 up;
    // 0x7f passes as plain.
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Built at compile time, so that the byte loop of scan_string() makes one lookup for each byte
// instead of four comparisons.
struct PlainTable {
    bool is[256] = {};
    constexpr PlainTable()
    {
        for (int c = 0; c < 256; ++c)
            is[c] = plain(static_cast<unsigned char>(c));
    }
};
constexpr PlainTable kPlain;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

/* Whether any of the eight bytes of a word is not plain: a quote, a
 * backslash, a control character or a byte of a multibyte character. */
constexpr bool any_not_plain(std::uint64_t x)
{
    // The result is nonzero exactly when some byte of v is zero. A borrow can mark a wrong byte
    // only above a byte that really is zero, so the yes or no for the whole word holds, but the
    // position of a mark must not be relied on.
    const auto zero_in = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // Subtracting 0x20 from each byte sets the high bit of those below it: 0x0a becomes 0xea and
    // is caught, while 'A' (0x41) becomes 0x21 and is not. Or-ing x back in catches bytes from
    // 0x80 up, and the XOR turns a quote or backslash into the zero byte that zero_in looks for.
    return ((((x - 0x20 * kOnes) & ~x) | x) & kHighs) != 0 || zero_in(x ^ ('"' * kOnes)) != 0 ||
           zero_in(x ^ ('\\' * kOnes)) != 0;
}

constexpr bool blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* The message for a control character met unescaped inside a string. */
std::string control_character_message(int c)
{
    static constexpr const char *kNames[32] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
    char code[8];
    std::snprintf(code, sizeof code, "%04X", c);
    std::string message = std::string("invalid string: control character U+") + code + " (" + kNames[c] +
                          ") must be escaped to \\u" + code;
    const char *shorter = c == '\b'   ? "b"
                          : c == '\t' ? "t"
                          : c == '\n' ? "n"
                          : c == '\f' ? "f"
                          : c == '\r' ? "r"
                                      : nullptr;
    if (shorter)
        message += std::string(" or \\") + shorter;
    return message;
}

// Appends one to four bytes. U+20AC takes the three-byte branch: 0xe0 | 2, 0x80 | 2 and 0x80 |
// 0x2c give E2 82 AC. Surrogates are not checked for here; scan_escape() has joined or refused
// them before it calls.
void add_utf8(std::string &out, unsigned int codepoint)
{
    if (codepoint < 0x80) {
        out += static_cast<char>(codepoint);
    } else if (codepoint <= 0x7ff) {
        out += static_cast<char>(0xc0 | (codepoint >> 6));
        out += static_cast<char>(0x80 | (codepoint & 0x3f));
    } else if (codepoint <= 0xffff) {
        out += static_cast<char>(0xe0 | (codepoint >> 12));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codepoint & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (codepoint >> 18));
        out += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codepoint & 0x3f));
    }
}

} // namespace

const char *JsonReader::token_name(Token token)
{
    switch (token) {
    case Token::uninitialized: return "<uninitialized>";
    case Token::literal_true: return "true literal";
    case Token::literal_false: return "false literal";
    case Token::literal_null: return "null literal";
    case Token::value_string: return "string literal";
    // The three kinds of number share one name, so a message doesn't tell how a number was stored.
    case Token::value_unsigned:
    case Token::value_integer:
    case Token::value_float: return "number literal";
    case Token::begin_array: return "'['";
    case Token::begin_object: return "'{'";
    case Token::end_array: return "']'";
    case Token::end_object: return "'}'";
    case Token::name_separator: return "':'";
    case Token::value_separator: return "','";
    case Token::parse_error: return "<parse error>";
    case Token::end_of_input: return "end of input";
    case Token::literal_or_value: return "'[', '{', or a literal";
    }
    return "unknown token";
}

// data_ points at the one buffer for the reader's whole life, and pos_, len_ and limit_ start at
// 0, so the first get() goes to get_slow() and fills it. The size must be above zero: a read of
// zero bytes returns 0, which fill() takes for the end of the input.
JsonReader::JsonReader(std::size_t buffer_size)
    : buffer_size_(buffer_size), buffer_(new char[buffer_size]), data_(buffer_.get())
{
}

JsonReader::~JsonReader()
{
    // Standard input is never owned, so it stays open for the rest of the process.
    if (owned_)
        close(fd_);
}

bool JsonReader::open(const std::string &file, std::string *error)
{
    // This returns before the file is examined, so fifo_ and regular_ stay false for standard
    // input even when it is redirected from a file.
    if (file == "-") {
        fd_ = STDIN_FILENO;
        return true;
    }
    // O_NONBLOCK lets the open of a FIFO return before a writer exists. It also makes later reads
    // fail with EAGAIN while a writer has nothing ready, which fill() answers by polling.
    fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Set before the checks below, so that the destructor closes the descriptor even when the
    // document is refused.
    owned_ = fd_ >= 0;
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        *error = file + ": cannot read the file: " + std::strerror(errno);
        return false;
    }
    fifo_ = S_ISFIFO(st.st_mode);
    regular_ = S_ISREG(st.st_mode);
    if (!regular_ && !fifo_) {
        *error =
            file + ": cannot read the file: " + (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file or a pipe");
        return false;
    }
    return true;
}

// Reached when pos_ has come to limit_, which means the buffer is used up, the bound is met, or
// both. ended_ is final: from then on each call returns kEnd. The lexer sees the same kEnd for a
// true end, a failed read and a bound that was met; read_error_ and too_long_ tell them apart.
int JsonReader::get_slow()
{
    if (!ended_) {
        // The refill comes before the test of the bound, so a document that ends exactly at its
        // bound counts as ended and not as too long.
        if (pos_ == len_ && !fill()) {
            ended_ = true;
        } else if (base_ + pos_ > last_allowed_) {
            too_long_ = true;
            ended_ = true;
        } else {
            // After a refill limit_ still belongs to the old contents. Once it is set again, the
            // byte at pos_ is known to lie below it.
            set_limit();
            return static_cast<unsigned char>(data_[pos_++]);
        }
    }
    return kEnd;
}

/* Refills the buffer. What is still kept, and the lines of what is left
 * behind, are taken out of it first. */
bool JsonReader::fill()
{
    // A reader with no open document reads as an empty one.
    if (fd_ < 0)
        return false;
    // The line feeds in the buffer have to be counted now, as the read below overwrites them.
    count_lines_to(len_);
    // The old size is remembered because the copy below is made before it is known whether the
    // read brings anything.
    const std::size_t kept_before = kept_.size();
    if (kept_from_ < base_ + len_) {
        // Takes the bytes from kept_from_ to the end of the buffer, or the whole buffer when the
        // kept text began in an earlier one. kept_ then runs without a gap up to the base_ of the
        // next buffer.
        const std::size_t from = kept_from_ > base_ ? static_cast<std::size_t>(kept_from_ - base_) : 0;
        kept_.append(data_ + from, len_ - from);
    }
    for (;;) {
        const ssize_t got = read(fd_, buffer_.get(), buffer_size_);
        if (got > 0) {
            // base_ moves on by the old length, so this must come before len_ is replaced.
            base_ += len_;
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
            counted_ = 0;
            return true;
        }
        /* A FIFO opened before its writer reads as ended until one comes. */
        if (got == 0 && fifo_ && !writer_seen_) {
            // Only the first empty read of a FIFO waits. The poll returns when data arrives or
            // when a writer has come and gone; an empty read after that is the real end.
            writer_seen_ = true;
            pollfd ready = {fd_, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN) {
            // A writer exists but has nothing ready. The result of poll is not needed, as the loop
            // reads again either way.
            pollfd ready = {fd_, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (got < 0)
            read_error_ = errno;
        // Nothing was read, so the buffer still holds the bytes just copied. Without this cut
        // token_text() would show them twice, once from kept_ and once from the buffer.
        kept_.resize(kept_before);
        return false;
    }
}

void JsonReader::set_limit()
{
    // The number of bytes from data_[0] on that the bound allows. With base_ 100 and last_allowed_
    // 109, room is 10, so a buffer of 64 bytes gets limit_ 10. A bound that lies before the buffer
    // gives 0 instead of wrapping round.
    const std::uint64_t room = last_allowed_ >= base_ ? last_allowed_ - base_ + 1 : 0;
    limit_ = room < len_ ? static_cast<std::size_t>(room) : len_;
}

/* A bound moved while the byte after those taken had already been refused
 * by the old one leaves that byte refused: the input has ended there. */
void JsonReader::bound_from_here()
{
    // taken() counts a character that was put back after a number, so the new bound is measured
    // from behind that character.
    const std::uint64_t next = taken();
    if (next <= last_allowed_) {
        last_allowed_ = next + kMaxValueBytes;
        set_limit();
    }
}

void JsonReader::count_lines_to(std::size_t end)
{
    // Counting only moves forward, so asking twice for the same place costs nothing and changes
    // nothing.
    if (end <= counted_)
        return;
    const char *at = data_ + counted_;
    const char *stop = data_ + end;
    const char *line_start = nullptr;
    while (const void *found = std::memchr(at, '\n', static_cast<std::size_t>(stop - at))) {
        ++counted_place_.line;
        at = static_cast<const char *>(found) + 1;
        line_start = at;
    }
    counted_place_.column =
        line_start ? static_cast<std::uint64_t>(stop - line_start) : counted_place_.column + (end - counted_);
    counted_ = end;
}

Place JsonReader::here()
{
    // Counts only what was added since the last call or refill, so asking for a place at every
    // event doesn't read the buffer over again.
    count_lines_to(static_cast<std::size_t>(taken() - base_));
    return counted_place_;
}

void JsonReader::keep_from(std::uint64_t offset)
{
    // Bytes from base_ on are still in the buffer and need no copy; fill() makes one if they are
    // about to be overwritten. An older offset only drops the front of kept_, so it must not lie
    // before kept_from_.
    if (offset >= base_)
        kept_.clear();
    else
        kept_.erase(0, static_cast<std::size_t>(offset - kept_from_));
    kept_from_ = offset;
}

std::string JsonReader::text_between(std::uint64_t from, std::uint64_t to) const
{
    if (from >= base_)
        return std::string(data_ + (from - base_), static_cast<std::size_t>(to - from));
    // The text began before this buffer: its first part is the end of kept_, and the rest comes
    // from the buffer. With base_ 8, from and kept_from_ 5 and to 10, three bytes come from kept_
    // and two from data_. from must not be before kept_from_, nor to before base_.
    std::string out = kept_.substr(static_cast<std::size_t>(from - kept_from_));
    out.append(data_, static_cast<std::size_t>(to - base_));
    return out;
}

/* What the lexer has read since the last string or number began, control
 * characters shown by their code point. */
std::string JsonReader::token_text() const
{
    std::string out;
    // The end is base_ + pos_ and not taken(), so the character that was put back after a number
    // is left out here although the place of the error counts it.
    for (const char c : text_between(token_start_, base_ + pos_)) {
        if (static_cast<unsigned char>(c) <= 0x1f) {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%.4X>", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

JsonReader::Token JsonReader::scan()
{
    /* A byte order mark is skipped; a broken one is an error. */
    if (taken() == 0) {
        // The bytes of the mark stay counted as taken, so the first line's columns include them.
        if (get() == 0xef) {
            if (!(get() == 0xbb && get() == 0xbf)) {
                lexer_error_ = "invalid BOM; must be 0xEF 0xBB 0xBF if given";
                return Token::parse_error;
            }
        } else {
            // On empty input get() has returned kEnd and there is nothing to put back; unget()
            // does nothing once ended_ is set, and the loop below gets kEnd again.
            unget();
        }
    }
    int c;
    do {
        c = get();
    } while (blank(c));
    switch (c) {
    case '[': return Token::begin_array;
    case ']': return Token::end_array;
    case '{': return Token::begin_object;
    case '}': return Token::end_object;
    case ':': return Token::name_separator;
    case ',': return Token::value_separator;
    case 't': return scan_literal("true", Token::literal_true);
    case 'f': return scan_literal("false", Token::literal_false);
    case 'n': return scan_literal("null", Token::literal_null);
    case '"': return scan_string();
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return scan_number();
    // A NUL byte between tokens ends the input just as kEnd does, and what follows it is not
    // looked at.
    case '\0':
    case kEnd: return Token::end_of_input;
    default: lexer_error_ = "invalid literal"; return Token::parse_error;
    }
}

JsonReader::Token JsonReader::scan_literal(const char *text, Token token)
{
    // scan() has taken the first letter, so matching starts at the second. What follows the word
    // is not checked here: "truex" yields true, and the next scan() refuses the x.
    for (const char *next = text + 1; *next; ++next) {
        if (get() != static_cast<unsigned char>(*next)) {
            lexer_error_ = "invalid literal";
            return Token::parse_error;
        }
    }
    return token;
}

/* A string or number began at the character just taken: "last read" starts there. */
void JsonReader::token_starts_here()
{
    // The character just taken is always at pos_ - 1 in the current buffer, even right after a
    // refill, so this offset is never before base_.
    token_start_ = base_ + pos_ - 1;
    keep_from(token_start_);
}

JsonReader::Token JsonReader::scan_string()
{
    // Must run while the opening quote is still the last character taken. text_ will hold the
    // decoded value without its quotes, so a message can't be made from it and the raw text has to
    // be tracked apart.
    token_starts_here();
    text_.clear();
    for (;;) {
        const std::size_t run = pos_;
        // A word is loaded only if all eight bytes lie below limit_, so neither the buffer nor the
        // bound is passed. The copy through memcpy makes any alignment of pos_ valid.
        for (std::uint64_t word; pos_ + 8 <= limit_; pos_ += 8) {
            std::memcpy(&word, data_ + pos_, 8);
            if (any_not_plain(word))
                break;
        }
        // Finds the exact byte that stopped the word loop, and takes the last few bytes when fewer
        // than eight are left.
        while (pos_ < limit_ && kPlain.is[static_cast<unsigned char>(data_[pos_])])
            ++pos_;
        // The run must be copied before get(), which may refill the buffer and overwrite it.
        text_.append(data_ + run, pos_ - run);
        const int c = get();
        if (c == '"')
            return Token::value_string;
        // This also happens when the bound is met inside a string, so too_long() can be true along
        // with this message.
        if (c == kEnd) {
            lexer_error_ = "invalid string: missing closing quote";
            return Token::parse_error;
        }
        if (c == '\\') {
            if (!scan_escape())
                return Token::parse_error;
            continue;
        }
        if (c < 0x20) {
            lexer_error_ = control_character_message(c);
            return Token::parse_error;
        }
        // A plain byte gets here only as the first one after a refill, since the loops above stop
        // at limit_ and get() then fetches the next byte itself.
        if (c < 0x80) {
            text_ += static_cast<char>(c);
            continue;
        }
        /* UTF-8: the lead byte fixes the ranges of the bytes that follow it. */
        bool well_formed = false;
        // The narrower ranges refuse what UTF-8 forbids: after E0 and F0 longer forms than needed,
        // after ED surrogates, after F4 anything above U+10FFFF. So E0 80 80 fails at its second
        // byte, as 0x80 is below 0xa0. Continuation bytes with no lead, C0, C1 and F5 to FF fall
        // to the last branch.
        if (c >= 0xc2 && c <= 0xdf)
            well_formed = next_bytes_in({0x80, 0xbf});
        else if (c == 0xe0)
            well_formed = next_bytes_in({0xa0, 0xbf, 0x80, 0xbf});
        else if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef)
            well_formed = next_bytes_in({0x80, 0xbf, 0x80, 0xbf});
        else if (c == 0xed)
            well_formed = next_bytes_in({0x80, 0x9f, 0x80, 0xbf});
        else if (c == 0xf0)
            well_formed = next_bytes_in({0x90, 0xbf, 0x80, 0xbf, 0x80, 0xbf});
        else if (c >= 0xf1 && c <= 0xf3)
            well_formed = next_bytes_in({0x80, 0xbf, 0x80, 0xbf, 0x80, 0xbf});
        else if (c == 0xf4)
            well_formed = next_bytes_in({0x80, 0x8f, 0x80, 0xbf, 0x80, 0xbf});
        else
            lexer_error_ = "invalid string: ill-formed UTF-8 byte";
        if (!well_formed)
            return Token::parse_error;
    }
}

/* The lead byte just taken, then one byte in each range. */
bool JsonReader::next_bytes_in(std::initializer_list<int> ranges)
{
    // The lead byte has to be read here, before the next get() can refill the buffer under it.
    text_ += static_cast<char>(data_[pos_ - 1]);
    for (auto range = ranges.begin(); range != ranges.end(); range += 2) {
        const int c = get();
        // The list holds pairs of lowest and highest value, so its length must be even. kEnd is -1
        // and lies below every range, so a character cut off by the end of the input fails here
        // too.
        if (c < range[0] || c > range[1]) {
            lexer_error_ = "invalid string: ill-formed UTF-8 byte";
            return false;
        }
        text_ += static_cast<char>(c);
    }
    return true;
}

/* The four hexadecimal digits after "\u", or -1. */
int JsonReader::codepoint()
{
    // Both cases of the letters are taken: "20AC" and "20ac" give 8364. The result is at most
    // 0xffff, so -1 can't be mistaken for a value. A wrong character has been taken by then and
    // shows in "last read".
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = get();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool JsonReader::scan_escape()
{
    // The backslash is already taken. The short escapes add one byte to text_ and are done; only
    // 'u' goes on below.
    switch (get()) {
    case '"': text_ += '"'; return true;
    case '\\': text_ += '\\'; return true;
    case '/': text_ += '/'; return true;
    case 'b': text_ += '\b'; return true;
    case 'f': text_ += '\f'; return true;
    case 'n': text_ += '\n'; return true;
    case 'r': text_ += '\r'; return true;
    case 't': text_ += '\t'; return true;
    case 'u': break;
    default: lexer_error_ = "invalid string: forbidden character after backslash"; return false;
    }
    const int first = codepoint();
    if (first < 0) {
        lexer_error_ = "invalid string: '\\u' must be followed by 4 hex digits";
        return false;
    }
    unsigned int code = static_cast<unsigned int>(first);
    if (first >= 0xd800 && first <= 0xdbff) {
        // If the first character isn't a backslash the second is not read, which settles where the
        // error stands and what "last read" shows.
        if (!(get() == '\\' && get() == 'u')) {
            lexer_error_ = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
            return false;
        }
        const int second = codepoint();
        if (second < 0) {
            lexer_error_ = "invalid string: '\\u' must be followed by 4 hex digits";
            return false;
        }
        if (second < 0xdc00 || second > 0xdfff) {
            lexer_error_ = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
            return false;
        }
        code = 0x10000 + ((code - 0xd800) << 10) + (static_cast<unsigned int>(second) - 0xdc00);
    } else if (first >= 0xdc00 && first <= 0xdfff) {
        lexer_error_ = "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF";
        return false;
    }
    add_utf8(text_, code);
    return true;
}

/*
 * A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, ended by the
 * first character that cannot go on it, which is read and put back. A
 * whole number that fits 64 bits is an integer, signed when it has a
 * minus; any other is a fraction (a whole number too large for 64 bits
 * too).
 */
JsonReader::Token JsonReader::scan_number()
{
    token_starts_here();
    // The digits are gathered in number_ because a number may be split by a refill, and the strto
    // functions need it whole and terminated.
    number_.assign(1, data_[pos_ - 1]);
    Token type = Token::value_unsigned;
    const auto digit = [](int c) { return c >= '0' && c <= '9'; };
    int c = static_cast<unsigned char>(data_[pos_ - 1]);
    if (c == '-') {
        type = Token::value_integer;
        c = get();
        if (!digit(c)) {
            lexer_error_ = "invalid number; expected digit after '-'";
            return Token::parse_error;
        }
        number_ += static_cast<char>(c);
    }
    // Nothing but a fraction or an exponent may follow a leading zero. "01" therefore ends as the
    // number 0, and the parser then meets a second number where it wants a separator or an end.
    if (c != '0') {
        while (digit(c = get()))
            number_ += static_cast<char>(c);
    } else {
        c = get();
    }
    if (c == '.') {
        type = Token::value_float;
        number_ += '.';
        if (!digit(c = get())) {
            lexer_error_ = "invalid number; expected digit after '.'";
            return Token::parse_error;
        }
        do
            number_ += static_cast<char>(c);
        while (digit(c = get()));
    }
    if (c == 'e' || c == 'E') {
        type = Token::value_float;
        number_ += static_cast<char>(c);
        c = get();
        if (c == '+' || c == '-') {
            number_ += static_cast<char>(c);
            if (!digit(c = get())) {
                lexer_error_ = "invalid number; expected digit after exponent sign";
                return Token::parse_error;
            }
        } else if (!digit(c)) {
            lexer_error_ = "invalid number; expected '+', '-', or digit after exponent";
            return Token::parse_error;
        }
        do
            number_ += static_cast<char>(c);
        while (digit(c = get()));
    }
    // The character that ended the number may be a comma or bracket which the next scan() needs.
    // At the end of the input there is none, and unget() leaves things as they are.
    unget();

    /* Up to 18 digits fit 63 bits, and 19 fit 64: no need to ask strtoull. */
    const bool negative = type == Token::value_integer;
    // The size counts the minus, so 19 means 18 digits for a negative number and 19 for an
    // unsigned one. The largest, 9999999999999999999, is below 18446744073709551615, so the sum
    // can't wrap and the negation can't overflow. "-0" comes out as the integer 0.
    if (type != Token::value_float && number_.size() <= 19) {
        std::uint64_t value = 0;
        for (std::size_t i = negative ? 1 : 0; i < number_.size(); ++i)
            value = value * 10 + static_cast<std::uint64_t>(number_[i] - '0');
        if (negative)
            integer_ = -static_cast<std::int64_t>(value);
        else
            unsigned_ = value;
        return type;
    }
    // The strto functions set errno on overflow but don't clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    if (type == Token::value_unsigned) {
        // 18446744073709551615 still fits and stays unsigned. One more sets errno, and the number
        // falls through to strtod and becomes a fraction.
        const unsigned long long value = std::strtoull(number_.c_str(), nullptr, 10);
        if (errno == 0) {
            unsigned_ = value;
            return type;
        }
    } else if (type == Token::value_integer) {
        const long long value = std::strtoll(number_.c_str(), nullptr, 10);
        if (errno == 0) {
            integer_ = value;
            return type;
        }
    }
    // A number too large for a double, such as 1e999, comes back as an infinity, which parse()
    // refuses.
    fraction_ = std::strtod(number_.c_str(), nullptr);
    return Token::value_float;
}

// Always returns false, so that parse() can return its result directly. It describes last_, which
// must still be the token at fault. For "[1 2]" it builds "syntax error while parsing array -
// unexpected number literal; expected ']'".
bool JsonReader::fail(Token expected, const char *context)
{
    std::string message = std::string("syntax error while parsing ") + context + " - ";
    if (last_ == Token::parse_error)
        message += lexer_error_ + "; last read: '" + token_text() + "'";
    else
        message += std::string("unexpected ") + token_name(last_);
    if (expected != Token::uninitialized)
        message += std::string("; expected ") + token_name(expected);
    syntax_error_ = std::move(message);
    return false;
}

bool JsonReader::parse(JsonEvents &events)
{
    /* Open containers, innermost last: true for an array. */
    std::vector<char> open;
    // True when a container has just ended. It then counts as a finished value, and the loop goes
    // straight to what may follow it in the container around it.
    bool closed = false;
    // At the head of the loop, unless closed is set, last_ holds the first token of a value. Every
    // continue below keeps to this.
    last_ = scan();
    for (;;) {
        if (!closed) {
            switch (last_) {
            case Token::begin_object:
                if (!events.start_object())
                    return false;
                // An empty object is finished here and never goes onto the stack; the break leads
                // to the code after a complete value.
                if ((last_ = scan()) == Token::end_object) {
                    if (!events.end_object())
                        return false;
                    break;
                }
                if (last_ != Token::value_string)
                    return fail(Token::value_string, "object key");
                // The handler may move text_ away, since scan_string() clears it before it is
                // filled again.
                if (!events.key(text_))
                    return false;
                if ((last_ = scan()) != Token::name_separator)
                    return fail(Token::name_separator, "object separator");
                open.push_back(0);
                last_ = scan();
                continue;
            case Token::begin_array:
                if (!events.start_array())
                    return false;
                if ((last_ = scan()) == Token::end_array) {
                    if (!events.end_array())
                        return false;
                    break;
                }
                open.push_back(1);
                // The token read to test for an empty array is already the first element, so no
                // other is scanned.
                continue;
            case Token::value_float:
                // token_text() can still show the digits, as no later string or number has begun.
                if (!std::isfinite(fraction_)) {
                    syntax_error_ = "number overflow parsing '" + token_text() + "'";
                    return false;
                }
                if (!events.fraction(fraction_))
                    return false;
                break;
            case Token::literal_false:
                if (!events.boolean(false))
                    return false;
                break;
            case Token::literal_true:
                if (!events.boolean(true))
                    return false;
                break;
            case Token::literal_null:
                if (!events.null())
                    return false;
                break;
            case Token::value_integer:
                if (!events.integer(integer_))
                    return false;
                break;
            case Token::value_unsigned:
                if (!events.unsigned_integer(unsigned_))
                    return false;
                break;
            case Token::value_string:
                if (!events.string(text_))
                    return false;
                break;
            case Token::parse_error: return fail(Token::uninitialized, "value");
            // A closing bracket after a comma ends up here: "[1,]" is refused with "unexpected
            // ']'".
            default: return fail(Token::literal_or_value, "value");
            }
        }
        closed = false;
        // An empty stack after a finished value means that the outermost value is complete.
        if (open.empty())
            break;
        if (open.back()) {
            if ((last_ = scan()) == Token::value_separator) {
                last_ = scan();
                continue;
            }
            if (last_ != Token::end_array)
                return fail(Token::end_array, "array");
            if (!events.end_array())
                return false;
            open.pop_back();
            closed = true;
            continue;
        }
        if ((last_ = scan()) == Token::value_separator) {
            // Only a key may follow a comma in an object, so a trailing comma before '}' is an
            // error.
            if ((last_ = scan()) != Token::value_string)
                return fail(Token::value_string, "object key");
            if (!events.key(text_))
                return false;
            if ((last_ = scan()) != Token::name_separator)
                return fail(Token::name_separator, "object separator");
            last_ = scan();
            continue;
        }
        if (last_ != Token::end_object)
            return fail(Token::end_object, "object");
        if (!events.end_object())
            return false;
        open.pop_back();
        closed = true;
    }
    // Blanks may follow the value, but a second value or a stray character is refused.
    if ((last_ = scan()) != Token::end_of_input)
        return fail(Token::end_of_input, "value");
    return true;
}

} // namespace docload
