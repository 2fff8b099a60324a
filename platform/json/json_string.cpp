/*
 * json_string.cpp - text as the body of a JSON string (json_string.h):
 * escaped, and ill-formed UTF-8 repaired, also when the text comes in
 * pieces, or kept as it is.
 */
#include "json_string.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace json_string {
namespace {

/* The length of the well-formed UTF-8 sequence that starts text, or, when
 * there is none, minus the length of its maximal subpart (Unicode table
 * 3-7); cut tells that the text ended inside that subpart. */
int utf8_sequence(std::string_view text, bool &cut)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    cut = false;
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
        if (static_cast<std::size_t>(i) >= text.size()) {
            cut = true;
            return -i;
        }
        const unsigned char next = at(static_cast<std::size_t>(i));
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
            return -i;
    }
    return length;
}

/* What a byte is to the escaper: one that stands as it is, one that is
 * escaped (a control character, '"', '\\'), or one of a UTF-8 sequence. */
enum class kind : unsigned char { plain, escaped, sequence };

constexpr std::array<kind, 256> kKinds = [] {
    std::array<kind, 256> kinds{};
    for (int byte = 0; byte < 256; ++byte)
        kinds[static_cast<std::size_t>(byte)] = byte >= 0x80                                 ? kind::sequence
                                                : byte < 0x20 || byte == '"' || byte == '\\' ? kind::escaped
                                                                                             : kind::plain;
    return kinds;
}();

kind kind_of(char byte)
{
    return kKinds[static_cast<unsigned char>(byte)];
}

/* Whether the 8 bytes at text all stand as they are, tested at once. */
bool plain_eight(const char *text)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    /* A byte below n: (word - n) borrows into its high bit, where word's
     * own high bit is clear; a byte equal to c is a zero byte of word ^ c. */
    const auto below = [](std::uint64_t value, unsigned n) { return (value - kOnes * n) & ~value & kHighs; };
    return ((word & kHighs) | below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1)) ==
           0;
}

/* An ASCII byte of the text as it stands in a JSON string. */
void escape(std::string &to, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789abcdef";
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
}

} // namespace

void json_text::add(std::string &to, std::string_view text)
{
    std::string joined;
    if (!held_.empty()) {
        /* The held start of a character, with as much of the text as it
         * needs: decoded alone, then the text goes on after what it used. */
        const std::size_t used = held_.size();
        joined = held_ + std::string(text.substr(0, 4 - used));
        held_.clear();
        bool cut = false;
        const int length = utf8_sequence(joined, cut);
        if (cut) {
            held_ = joined;
            return;
        }
        to += length > 0 ? joined.substr(0, static_cast<std::size_t>(length)) : "\xef\xbf\xbd";
        text.remove_prefix(static_cast<std::size_t>(length > 0 ? length : -length) - used);
    }
    std::size_t i = 0;
    while (i < text.size()) {
        /* The run of bytes that stand as they are, well-formed UTF-8
         * included, is copied whole: most text is one such run, read 8
         * bytes at a time while they are ASCII. */
        const std::size_t from = i;
        bool run_ends = false;
        while (i < text.size() && !run_ends) {
            if (i + 8 <= text.size() && plain_eight(text.data() + i)) {
                i += 8;
                continue;
            }
            /* A word that is not all plain ASCII, a byte at a time. */
            const std::size_t word_end = i + 8 < text.size() ? i + 8 : text.size();
            while (i < word_end) {
                const kind k = kind_of(text[i]);
                if (k == kind::plain) {
                    ++i;
                    continue;
                }
                bool cut = false;
                const int length = k == kind::escaped ? 0 : utf8_sequence(text.substr(i), cut);
                if (length <= 0) {
                    run_ends = true;
                    break;
                }
                i += static_cast<std::size_t>(length);
            }
        }
        to.append(text.substr(from, i - from));
        if (i == text.size())
            break;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            /* Ill-formed, or the start of a character that the next piece
             * ends. */
            bool cut = false;
            const int length = utf8_sequence(text.substr(i), cut);
            if (cut) {
                held_ = text.substr(i);
                return;
            }
            to += "\xef\xbf\xbd";
            i += static_cast<std::size_t>(-length);
            continue;
        }
        escape(to, byte);
        ++i;
    }
}

void json_text::finish(std::string &to)
{
    if (!held_.empty())
        to += "\xef\xbf\xbd";
    held_.clear();
}

void append_json_string(std::string &to, std::string_view text)
{
    json_text whole;
    whole.add(to, text);
    whole.finish(to);
}

void append_json_bytes(std::string &to, std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            to += c;
        else
            escape(to, static_cast<unsigned char>(c));
}

void append_pointer_token(std::string &pointer, std::string_view token)
{
    pointer += '/';
    for (const char c : token) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

} // namespace json_string
