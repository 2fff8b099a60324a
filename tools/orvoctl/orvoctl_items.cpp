/*
 * orvoctl_items.cpp - stored items as the commands see them: loading
 * documents, which bag an item holds, its bytes in hex, JSON output and the progress line of long loads and dumps.
 */
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "bag.h"
#include "bag_catalogue.h"
#include "bagjson.h"
#include "docload.h"
#include "orvoctl.h"

namespace orvoctl {

/* Each item is encoded and written as it is read; any bad one rolls the whole load back. */
int load(const std::vector<std::string> &files)
{
    Progress progress("loaded", false);
    docload::Sink sink;
    sink.progress = [&progress](const docload::Totals &now) { progress.update(now.items, now.bytes); };
    docload::Totals totals;
    std::string error;
    const bool loaded = docload::load_documents(files, sink, &totals, &error);
    progress.clear();
    if (!loaded)
        return failure(error);
    std::printf("loaded %llu items and %llu lists (%.1f MB) in %.2f s\n", static_cast<unsigned long long>(totals.items),
                static_cast<unsigned long long>(totals.lists), static_cast<double>(totals.bytes) / 1e6,
                progress.seconds());
    return 0;
}

Progress::Progress(const char *verb, bool writes_stdout)
    : verb_(verb), terminal_(isatty(STDERR_FILENO) == 1 && !(writes_stdout && isatty(STDOUT_FILENO) == 1))
{
}

Progress::~Progress()
{
    clear();
}

void Progress::update(std::uint64_t items, std::uint64_t bytes)
{
    if (!terminal_)
        return;
    const Clock::time_point now = Clock::now();
    if (now < next_)
        return;
    next_ = now + std::chrono::milliseconds(250);
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%s %llu items, %.1f MB/s\033[K", verb_, static_cast<unsigned long long>(items),
                 static_cast<double>(bytes) / 1e6 / seconds);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear()
{
    if (!shown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

double Progress::seconds() const
{
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

const bag_descriptor *bag_of_item(std::string_view path_name, const void *data, std::uint32_t length, std::string &name)
{
    name = path_name;
    if (const bag_descriptor *bag = bag_catalogue::find(name))
        return bag;
    const char *own = nullptr;
    std::uint32_t own_length = 0;
    if (bag_item_name(data, length, &own, &own_length) != 0)
        return nullptr;
    const bag_descriptor *bag = bag_catalogue::find(std::string_view(own, own_length));
    if (bag != nullptr || name.empty())
        name.assign(own, own_length);
    return bag;
}

std::string to_hex(const void *data, std::uint32_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::string out;
    out.reserve(std::size_t{length} * 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xf];
    }
    return out;
}

void print_json(const Json &document)
{
    std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

int failure(const std::string &message)
{
    std::cerr << "orvoctl: " << message << '\n';
    return 1;
}

} // namespace orvoctl
