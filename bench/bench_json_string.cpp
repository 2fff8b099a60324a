/*
 * bench_json_string.cpp - the JSON string escaper (platform/json) against
 * the one it replaced, which copies plain runs whole but tests each byte
 * of them, side by side in one run: on the text of show output (ASCII, a
 * line end every few dozen bytes, some quotes), on names in UTF-8, and on
 * a text that is one plain run.
 */
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "json_string.h"

namespace {

namespace before {

/* The length of the well-formed UTF-8 sequence that starts text, or minus
 * the length of its maximal subpart. */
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

/* A whole text, as the escaper wrote it before: each byte of a plain run
 * tested on its own. */
void append_json_string(std::string &to, std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t from = i;
        while (i < text.size()) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
                ++i;
                continue;
            }
            if (byte < 0x80)
                break;
            bool cut = false;
            const int length = utf8_sequence(text.substr(i), cut);
            if (length <= 0)
                break;
            i += static_cast<std::size_t>(length);
        }
        to.append(text.substr(from, i - from));
        if (i == text.size())
            break;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            bool cut = false;
            const int length = utf8_sequence(text.substr(i), cut);
            to += "\xef\xbf\xbd";
            i += static_cast<std::size_t>(length < 0 ? -length : 1);
            continue;
        }
        escape(to, byte);
        ++i;
    }
}

} // namespace before

/* About 64 KiB of the kind of text a capture escapes. */
std::string sample(const std::string &line)
{
    std::string text;
    while (text.size() < 65536)
        text += line;
    return text;
}

const std::string kShowText =
    sample("    counters->in_path_messages: 412337\n"
           "  [OCNI/mpls/lsps/constrained-path/tunnels/tunnel[name=\"PE1-PE2-GOLD\"]/state]\n");
const std::string kUtf8Names = sample("PE1\xe2\x86\x92PE4-VOICE caf\xc3\xa9 \xf0\x9f\x98\x80 Port 5% \xc3\x9c\n");
const std::string kOneRun = sample("Ethernet0/0/0/1 LINK_NODE_PROTECTION_REQUESTED ");

using escaper = void (*)(std::string &, std::string_view);

void BM_Escape(benchmark::State &state, escaper escape, const std::string *text)
{
    std::string to;
    for (auto _ : state) {
        to.clear();
        escape(to, *text);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text->size()));
}

BENCHMARK_CAPTURE(BM_Escape, show_text, json_string::append_json_string, &kShowText);
BENCHMARK_CAPTURE(BM_Escape, show_text_before, before::append_json_string, &kShowText);
BENCHMARK_CAPTURE(BM_Escape, utf8_names, json_string::append_json_string, &kUtf8Names);
BENCHMARK_CAPTURE(BM_Escape, utf8_names_before, before::append_json_string, &kUtf8Names);
BENCHMARK_CAPTURE(BM_Escape, one_run, json_string::append_json_string, &kOneRun);
BENCHMARK_CAPTURE(BM_Escape, one_run_before, before::append_json_string, &kOneRun);

} // namespace

BENCHMARK_MAIN();
