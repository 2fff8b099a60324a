/*
 * docload.cpp - reading orvoctl documents as a stream: root, items (a bag
 * value, or an item type with hex bytes) and declared lists.
 *
 * The text comes as events from a streaming reader (json_reader.h), and
 * each item is read once, from its events. The handler keeps only the item
 * being read: its members as they come, its value encoded into the bag's
 * record as it is read (bagjson's value encoder), and hands it on as soon
 * as it closes, written into the open transaction, then dropped. A value
 * that comes before the item says which bag it is (a path or a bag given
 * after it) is kept as its events and encoded once the item closes. Depth,
 * the size of one item and the text of paths are bounded here, because
 * nothing else would bound them.
 */
#include "docload.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "bag_catalogue.h"
#include "bag_path.h"
#include "bag_secrets.h"
#include "json_reader.h"
#include "orvo.h"
#include "status_text.h"
#include "value_encoder.h"

namespace docload {
namespace {

constexpr const char *kDocumentKeys[] = {"root", "items", "lists"};
constexpr const char *kItemKeys[] = {"path", "bag", "value", "type", "hex"};

/* The longest text that one item, or one value outside the items, may take. */
constexpr std::uint64_t kMaxValueBytes = JsonReader::kMaxValueBytes;
/* Items between two progress reports. */
constexpr std::uint64_t kProgressItems = 1024;

constexpr const char *kPathExpected = "path: expected a non-empty text or an array of element texts";

std::string errno_text(int error)
{
    return std::strerror(error);
}

std::string where(const Place &place)
{
    return " (line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ")";
}

/* An item or a declared list as a message names it: its file, its place in
 * the document ("items[3]") and, once made, its path. */
struct Entry {
    const std::string *file = nullptr;
    bool list = false;
    std::uint64_t index = 0;
    Place start;

    std::string name(const std::string &path) const
    {
        return *file + ": " + (list ? "lists[" : "items[") + std::to_string(index) + "]" +
               (path.empty() ? "" : " (" + path + ")");
    }
};

/* The product of two words, its halves folded into one. */
std::uint64_t folded_product(std::uint64_t x, std::uint64_t y)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

/* An item given before, as a message names it. */
struct Earlier {
    const std::string *file = nullptr;
    std::uint64_t index = 0;
    std::uint64_t line = 0;
};

/*
 * The raw paths of the items that one load has read, across its documents:
 * a load that gave one path twice would leave only the last value, so the
 * second is refused. A path is kept as a 128-bit fingerprint (two hashes of
 * different constants), not as its text, with the line its item began on;
 * an item's file and index follow from its number in the load. So this
 * grows by some 30 bytes an item whatever the length of the paths; two
 * different paths share a fingerprint by chance about once in 2^128 pairs.
 * The only words of a path that would zero a product, and so forget what
 * came before them, hold a control character or a byte that UTF-8 never
 * has: a path holds neither.
 *
 * The items taken are kept in blocks of many at a time, allocated as they
 * fill and never moved: a load of a large router takes a few blocks where
 * small pieces would have the allocator extend its heap thousands of
 * times, each a system call and fresh pages, on the reading thread.
 */
class SeenPaths {
public:
    /* The most items of one load: an item is numbered from 1 in a 32-bit slot. */
    static constexpr std::uint64_t kMostItems = UINT32_MAX - 1;

    /* The next items come from this document. */
    void begin_file(const std::string &file) { files_.push_back({&file, count_}); }

    bool full() const { return count_ >= kMostItems; }

    /* Takes the path of the next item (not full()), which began on line;
     * false, with *earlier set, when an item before it gave the path. */
    bool add(std::string_view path, std::uint64_t line, Earlier *earlier)
    {
        const Fingerprint print = fingerprint(path);
        if (2 * (count_ + 1) > slots_.size())
            grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = print.a & mask;; at = (at + 1) & mask) {
            if (slots_[at] == 0) {
                if (count_ == blocks_.size() * kBlockItems)
                    blocks_.push_back(std::make_unique_for_overwrite<Taken[]>(kBlockItems));
                taken(count_) = {print, line};
                slots_[at] = static_cast<std::uint32_t>(++count_);
                return true;
            }
            const std::size_t number = slots_[at] - 1;
            const Taken &other = taken(number);
            if (other.print.a == print.a && other.print.b == print.b) {
                const auto file = std::prev(std::upper_bound(files_.begin(), files_.end(), number,
                                                             [](std::size_t n, const File &f) { return n < f.first; }));
                *earlier = {file->name, number - file->first, other.line};
                return false;
            }
        }
    }

private:
    struct Fingerprint {
        std::uint64_t a, b;
    };
    /* An item taken: its path's fingerprint and the line it began on. */
    struct Taken {
        Fingerprint print;
        std::uint64_t line;
    };
    /* A document, and the number of its first item in the load. */
    struct File {
        const std::string *name;
        std::size_t first;
    };
    /* Items a block holds: 768 KiB. */
    static constexpr std::size_t kBlockItems = std::size_t{1} << 15;

    Taken &taken(std::size_t number) { return blocks_[number / kBlockItems][number % kBlockItems]; }

    static Fingerprint fingerprint(std::string_view text)
    {
        constexpr std::uint64_t kA = 0x9e3779b97f4a7c15u, kB = 0xd6e8feb86659fd93u, kC = 0xa0761d6478bd642fu,
                                kD = 0xe7037ed1a0b428dbu;
        std::uint64_t a = text.size() ^ kA, b = text.size() ^ kB;
        std::size_t at = 0;
        for (std::uint64_t word; at + 8 <= text.size(); at += 8) {
            std::memcpy(&word, text.data() + at, 8);
            a = folded_product(a ^ kC, word ^ kA);
            b = folded_product(b ^ kD, word ^ kB);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, text.data() + at, text.size() - at);
        a = folded_product(a ^ kC, tail ^ kA);
        b = folded_product(b ^ kD, tail ^ kB);
        return {folded_product(a, kD), folded_product(b, kC)};
    }

    /* Twice the slots (open addressing, at most half full), each taken again. */
    void grow()
    {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(1024, 2 * slots_.size()));
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < count_; ++i) {
            std::size_t at = taken(i).print.a & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = static_cast<std::uint32_t>(i + 1);
        }
        slots_ = std::move(slots);
    }

    /* Each item taken, by its number in the load from 0, in blocks of kBlockItems. */
    std::vector<std::unique_ptr<Taken[]>> blocks_;
    std::size_t count_ = 0;
    /* An item's number from 1, or 0 for a free slot. */
    std::vector<std::uint32_t> slots_;
    std::vector<File> files_;
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_bytes(const std::string &hex, std::vector<unsigned char> *raw, std::string *error)
{
    if (hex == bagjson::kMasked) {
        *error = std::string("hex: \"") + bagjson::kMasked +
                 "\" is the mask a dump shows for an item that may hold a secret; dump with --show-secrets "
                 "to load it back";
        return false;
    }
    if (hex.size() % 2 != 0) {
        *error = "hex: an odd number of digits";
        return false;
    }
    raw->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            *error = "hex: not a hexadecimal digit at offset " + std::to_string(high < 0 ? i : i + 1);
            return false;
        }
        raw->push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

/* A C0 control character, DEL or a C1 control character (U+0080 to U+009F). */
bool control_character_in(std::string_view text, std::string *what)
{
    /* Paths are printable ASCII as a rule: eight bytes at a time tell. */
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    std::size_t plain = 0;
    for (std::uint64_t word; plain + 8 <= text.size(); plain += 8) {
        std::memcpy(&word, text.data() + plain, 8);
        /* A byte below 0x20, from 0x7f, or with its high bit set. */
        if (((((word - 0x20 * kOnes) & ~word) | (word + kOnes) | word) & kHighs) != 0)
            break;
    }
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) - 0x20u < 0x5fu)
        ++plain;
    if (plain == text.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f && c != 0xc2)
            continue;
        const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (c < 0x20 || c == 0x7f || c1) {
            char code[8];
            std::snprintf(code, sizeof code, "%02x", c1 ? static_cast<unsigned char>(text[i + 1]) : c);
            *what = std::string("holds the control character U+00") + code + " at byte " + std::to_string(i);
            return true;
        }
    }
    return false;
}

constexpr const char *kNoRoot =
    "path: relative, and the document has no root (read from a pipe, it must give it before its items)";

/* A document path given as a text, made absolute with the document's root. */
bool absolute_path(const std::string &text, const std::string &root, bool has_root, std::string *out,
                   std::string *error)
{
    if (text.empty()) {
        *error = kPathExpected;
        return false;
    }
    std::string what;
    if (control_character_in(text, &what)) {
        *error = "path: " + what;
        return false;
    }
    if (text[0] == '/') {
        *out = text;
    } else if (!has_root) {
        *error = kNoRoot;
        return false;
    } else {
        *out = root + text;
    }
    return true;
}

/* Whether the i-th element of a path given as an array can be taken: a
 * first element that is empty makes the path absolute, as a leading "/"
 * does a text; any other must hold text. */
bool element_ok(const std::string &element, std::size_t i, std::string *error)
{
    const std::string at = "path[" + std::to_string(i) + "]: ";
    std::string what;
    if (i >= kMaxPathElements)
        *error = "path: more than " + std::to_string(kMaxPathElements) + " elements";
    else if (element.empty() && i > 0)
        *error = at + "an empty element";
    else if (element.size() > kMaxElementBytes)
        *error = at + "longer than " + std::to_string(kMaxElementBytes) + " bytes";
    else if (control_character_in(element, &what))
        *error = at + what;
    else
        return true;
    return false;
}

/* A path given as an array of elements, each taken by element_ok, made
 * absolute: the root's elements (its text split at "/") come first when
 * the array is relative, and the text that the root ends with, after its
 * last "/", begins the first element, as it would begin a text path. */
bool absolute_elements(const std::vector<std::string> &given, const std::string &root, bool has_root, std::string *path,
                       std::vector<std::string> *elements, std::string *error)
{
    const bool absolute = !given.empty() && given.front().empty();
    if (given.size() < (absolute ? 2u : 1u)) {
        *error = "path: expected at least one element";
        return false;
    }
    elements->clear();
    if (absolute) {
        elements->assign(given.begin() + 1, given.end());
    } else {
        if (!has_root) {
            *error = kNoRoot;
            return false;
        }
        if (!root.starts_with('/')) {
            *error = "path: relative, and the document's root does not begin with \"/\"";
            return false;
        }
        for (std::size_t from = 1;;) {
            const std::size_t slash = root.find('/', from);
            if (slash == std::string::npos) {
                elements->push_back(root.substr(from) + given.front());
                break;
            }
            elements->push_back(root.substr(from, slash - from));
            from = slash + 1;
        }
        elements->insert(elements->end(), given.begin() + 1, given.end());
        if (elements->size() > kMaxPathElements) {
            *error = "path: more than " + std::to_string(kMaxPathElements) + " elements with the root's";
            return false;
        }
        // The root's elements, and the first one that its tail begins, are
        // whole elements too: each is taken as in an absolute array, so
        // that the path dumps as one that loads back.
        for (std::size_t i = 0; i + given.size() - 1 < elements->size(); ++i) {
            if (!element_ok((*elements)[i], i + 1, error)) {
                *error = "with the document's root, the path as an absolute array: " + *error;
                return false;
            }
        }
    }
    path->clear();
    for (const std::string &element : *elements)
        *path += "/" + element;
    return true;
}

/* Finds the document's root ahead of the parse: a document may give it
 * after its items, as a writer that orders its keys does. */
class RootSkimmer : public JsonEvents {
public:
    explicit RootSkimmer(JsonReader &reader) : reader_(reader) {}

    bool found() const { return found_; }
    const std::string &root() const { return root_; }

    bool null() override { return next(); }
    bool boolean(bool) override { return next(); }
    bool integer(std::int64_t) override { return next(); }
    bool unsigned_integer(std::uint64_t) override { return next(); }
    bool fraction(double) override { return next(); }
    bool string(std::string &value) override
    {
        if (depth_ == 1 && member_ == "root" && !value.empty()) {
            root_ = std::move(value);
            found_ = true;
            return false;
        }
        return next();
    }
    bool start_object() override { return depth_++ < kMaxDepth && next(); }
    bool start_array() override { return depth_++ < kMaxDepth && next(); }
    bool end_object() override { return --depth_, next(); }
    bool end_array() override { return --depth_, next(); }
    bool key(std::string &name) override
    {
        if (depth_ == 1)
            member_ = name;
        return next();
    }

private:
    bool next()
    {
        reader_.bound_from_here();
        return true;
    }

    JsonReader &reader_;
    int depth_ = 0;
    std::string member_;
    std::string root_;
    bool found_ = false;
};

/* The C texts of a path's elements, for the writer's calls. */
std::vector<const char *> element_texts(const std::vector<std::string> &elements)
{
    std::vector<const char *> texts;
    texts.reserve(elements.size());
    for (const std::string &element : elements)
        texts.push_back(element.c_str());
    return texts;
}

/* Declares a list, by its elements when the document gave them. */
std::uint32_t declare_list(orvo_txn *txn, const Item &list)
{
    if (list.elements.empty())
        return orvo_txn_declare_list(txn, list.path.c_str());
    const std::vector<const char *> texts = element_texts(list.elements);
    return orvo_txn_declare_list_elements(txn, texts.data(), static_cast<std::uint32_t>(texts.size()));
}

/*
 * The one transaction of a load, begun when the first item or list is
 * ready. A reader thread reads and encodes and hands its items over a
 * batch at a time; the loading thread writes them. The load then takes
 * about as long as the slower of the two, not their sum, and the store's
 * page cache grows in the loading thread's heap. Few batches are in
 * flight, so memory stays bounded.
 */
class Store {
public:
    Store() = default;
    ~Store()
    {
        if (txn_)
            orvo_txn_abort(txn_);
    }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    /* An item, or a declared list (its path, and its elements when given as
     * an array), with where the document gave it, for a refusal to name. */
    bool add(const Item &item, const Entry &entry, std::string *error)
    {
        if (failed_) {
            const std::lock_guard<std::mutex> guard(lock_);
            *error = writer_error_;
            return false;
        }
        if (!filling_)
            filling_ = take_free();
        Batch &batch = *filling_;
        if (batch.used == batch.rows.size())
            batch.rows.emplace_back();
        Row &row = batch.rows[batch.used++];
        row.entry = entry;
        row.item.path = item.path;
        row.item.elements = item.elements;
        row.item.type = item.type;
        row.item.raw.assign(item.raw.begin(), item.raw.end());
        batch.bytes += item.path.size() + item.raw.size();
        if (batch.used == kBatchRows || batch.bytes >= kBatchBytes)
            submit();
        return true;
    }

    /* The reader has handed over its last item; when it failed, what is
     * still queued is not written. */
    void input_ended(bool failed)
    {
        if (failed)
            failed_ = true;
        else
            submit();
        {
            const std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
    }

    /* Writes the batches as they come until the input has ended and every
     * batch is written, or a write failed. */
    void write_batches()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return !queued_.empty() || done_; });
            if (queued_.empty())
                return;
            std::unique_ptr<Batch> batch = std::move(queued_.front());
            queued_.pop_front();
            guard.unlock();
            std::string error;
            bool ok = !failed_;
            for (std::size_t i = 0; ok && i < batch->used; ++i)
                ok = write(batch->rows[i], &error);
            batch->used = 0;
            batch->bytes = 0;
            guard.lock();
            if (!ok && !failed_) {
                writer_error_ = std::move(error);
                failed_ = true;
            }
            free_.push_back(std::move(batch));
            changed_.notify_all();
        }
    }

    /* Commits what was written; a load of nothing still creates the store. */
    bool commit(std::string *error)
    {
        if (failed_) {
            *error = writer_error_;
            return false;
        }
        if (!begin(error))
            return false;
        orvo_txn *txn = txn_;
        txn_ = nullptr;
        if (std::uint32_t status = orvo_txn_commit(txn)) {
            *error = std::string("cannot commit to the store ") + orvo_store_file() + ": " + status_text(status);
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kBatchRows = 512;
    static constexpr std::size_t kBatchBytes = 1u << 20;
    static constexpr std::size_t kBatchesQueued = 3;

    struct Row {
        Entry entry;
        Item item;
    };
    struct Batch {
        std::vector<Row> rows;
        std::size_t used = 0;
        std::size_t bytes = 0;
    };

    std::unique_ptr<Batch> take_free()
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (free_.empty())
            return std::make_unique<Batch>();
        std::unique_ptr<Batch> batch = std::move(free_.back());
        free_.pop_back();
        return batch;
    }

    void submit()
    {
        if (!filling_ || filling_->used == 0)
            return;
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return queued_.size() < kBatchesQueued || failed_; });
        queued_.push_back(std::move(filling_));
        changed_.notify_all();
    }

    bool write(const Row &row, std::string *error)
    {
        if (!begin(error))
            return false;
        const Item &item = row.item;
        const bool list = row.entry.list;
        if (const std::uint32_t status = list ? declare_list(txn_, item) : docload::put(txn_, item)) {
            *error = row.entry.name(item.path) + ": the store " + orvo_store_file() + " refuses " +
                     (list ? "to declare the list: " : "to write the item: ") + status_text(status);
            if (status == ORVO_E_PATH_CONFLICT)
                *error += std::string(": ") + orvo_txn_conflict(txn_);
            *error += where(row.entry.start);
            return false;
        }
        return true;
    }

    bool begin(std::string *error)
    {
        if (txn_)
            return true;
        if (std::uint32_t status = orvo_txn_begin(&txn_)) {
            txn_ = nullptr;
            *error = std::string("cannot open the store ") + orvo_store_file() + ": " + status_text(status);
            return false;
        }
        return true;
    }

    /* The loading thread's alone. */
    orvo_txn *txn_ = nullptr;
    std::unique_ptr<Batch> filling_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> queued_;
    std::vector<std::unique_ptr<Batch>> free_;
    bool done_ = false;
    std::atomic<bool> failed_{false};
    std::string writer_error_;
};

/*
 * The events of a value read before its item says which bag it is, kept
 * in one text (an event's kind, then its number or its text) and played
 * into the encoder once the item has closed. It takes the encoder's events
 * under the encoder's names.
 */
class Tape {
public:
    void clear() { bytes_.clear(); }

    bool key(std::string_view name) { return text(Event::key, name); }
    bool null() { return mark(Event::null); }
    bool boolean(bool value) { return mark(value ? Event::yes : Event::no); }
    bool integer(std::int64_t value) { return number(Event::integer, static_cast<std::uint64_t>(value)); }
    bool unsigned_integer(std::uint64_t value) { return number(Event::unsigned_integer, value); }
    bool fraction(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return number(Event::fraction, bits);
    }
    bool string(std::string_view value) { return text(Event::string, value); }
    bool start_object() { return mark(Event::start_object); }
    bool start_array() { return mark(Event::start_array); }
    bool end_object() { return mark(Event::end_object); }
    bool end_array() { return mark(Event::end_array); }

    /* Plays every event into the encoder, up to the first it refuses. */
    bool play(bagjson::ValueEncoder &to) const
    {
        for (std::size_t at = 0; at < bytes_.size();) {
            const auto event = static_cast<Event>(bytes_[at++]);
            std::uint64_t n = 0;
            if (event >= Event::integer) {
                std::memcpy(&n, bytes_.data() + at, sizeof n);
                at += sizeof n;
            }
            const std::string_view text(bytes_.data() + at, event >= Event::key ? n : 0);
            at += text.size();
            double d;
            std::memcpy(&d, &n, sizeof d);
            bool taken = false;
            switch (event) {
            case Event::null: taken = to.null(); break;
            case Event::yes: taken = to.boolean(true); break;
            case Event::no: taken = to.boolean(false); break;
            case Event::start_object: taken = to.start_object(); break;
            case Event::start_array: taken = to.start_array(); break;
            case Event::end_object: taken = to.end_object(); break;
            case Event::end_array: taken = to.end_array(); break;
            case Event::integer: taken = to.integer(static_cast<std::int64_t>(n)); break;
            case Event::unsigned_integer: taken = to.unsigned_integer(n); break;
            case Event::fraction: taken = to.fraction(d); break;
            case Event::key: taken = to.key(text); break;
            case Event::string: taken = to.string(text); break;
            }
            if (!taken)
                return false;
        }
        return true;
    }

private:
    /* Kinds without a number, then with a number, then with a text (whose number is its length). */
    enum class Event : char {
        null,
        yes,
        no,
        start_object,
        start_array,
        end_object,
        end_array,
        integer,
        unsigned_integer,
        fraction,
        key,
        string,
    };

    bool mark(Event event)
    {
        bytes_ += static_cast<char>(event);
        return true;
    }
    bool number(Event event, std::uint64_t n)
    {
        mark(event);
        bytes_.append(reinterpret_cast<const char *>(&n), sizeof n);
        return true;
    }
    bool text(Event event, std::string_view value)
    {
        number(event, value.size());
        bytes_.append(value);
        return true;
    }

    std::string bytes_;
};

/*
 * The events of one document. Outside the items the handler follows the
 * document's shape itself. An item is taken member by member as its events
 * come, its value straight into the bag's record (or onto the tape while
 * its bag is not known yet), and handed on when it closes. Any fault stops
 * the read: the handler returns false and keeps the message, which names
 * the item by its index and, once known, its path, and gives the line and
 * column where the item begins.
 */
class Handler : public JsonEvents {
public:
    Handler(const std::string &file, JsonReader &reader, const Sink &sink, Store *store, SeenPaths &seen,
            Totals &totals)
        : file_(file), reader_(reader), sink_(sink), store_(store), seen_(seen), totals_(totals)
    {
    }

    /* What stopped the read: a fault that the handler found, or else the
     * reader's, in the item or list that it stopped in if any. */
    std::string error()
    {
        if (!error_.empty())
            return error_;
        const std::string in = (in_entry_ ? entry().name(item_.path) : file_) + ": ";
        if (reader_.read_error())
            return in + "cannot read the file: " + errno_text(reader_.read_error());
        const std::string mib = std::to_string(kMaxValueBytes >> 20) + " MiB of text";
        if (reader_.too_long() && in_entry_)
            return in + "longer than " + mib + where(start_);
        if (reader_.too_long())
            return in + "more than " + mib + " " + between_entries() + where(reader_.here());
        return in + "not a JSON document: " + reader_.syntax_error() + where(reader_.here());
    }

    bool null() override
    {
        return in_value_ ? to_value([](auto &to) { return to.null(); }) : plain(nullptr, nullptr);
    }
    bool boolean(bool value) override
    {
        return in_value_ ? to_value([value](auto &to) { return to.boolean(value); }) : plain(nullptr, nullptr);
    }
    bool integer(std::int64_t value) override
    {
        return in_value_ ? to_value([value](auto &to) { return to.integer(value); }) : plain(nullptr, nullptr);
    }
    bool unsigned_integer(std::uint64_t value) override
    {
        return in_value_ ? to_value([value](auto &to) { return to.unsigned_integer(value); }) : plain(nullptr, &value);
    }
    bool fraction(double value) override
    {
        return in_value_ ? to_value([value](auto &to) { return to.fraction(value); }) : plain(nullptr, nullptr);
    }
    bool string(std::string &value) override
    {
        return in_value_ ? to_value([&value](auto &to) { return to.string(value); }) : plain(&value, nullptr);
    }
    bool key(std::string &name) override
    {
        if (in_value_)
            return to_value([&name](auto &to) { return to.key(name); });
        if (building_)
            return item_key(name);
        reader_.bound_from_here();
        return depth_ == 1 ? document_key(name) : true;
    }
    bool start_object() override { return open(false); }
    bool start_array() override { return open(true); }
    bool end_object() override { return close(false); }
    bool end_array() override { return close(true); }

private:
    enum class Section { none, items, lists };
    /* The item keys, in the order of kItemKeys. */
    enum class Key { path, bag, value, type, hex, none };
    /* The depth of an item's members. */
    static constexpr int kItemDepth = 3;

    static unsigned bit(Key key) { return 1u << static_cast<unsigned>(key); }
    bool has(Key key) const { return (given_ & bit(key)) != 0; }

    bool fail_here(const std::string &what)
    {
        error_ = file_ + ": " + what + where(reader_.here());
        return false;
    }
    /* A fault of the item or list being read, said at the place where it begins. */
    bool fail_entry(const std::string &what)
    {
        error_ = entry().name(item_.path) + ": " + what + where(start_);
        return false;
    }

    /* The item or list being read, as a message names it. */
    Entry entry() const { return Entry{&file_, section_ == Section::lists, index_, start_}; }

    /* An item or a list path begins here, and may take up to the bound from here. */
    void begin_entry()
    {
        in_entry_ = true;
        start_ = reader_.here();
        reader_.bound_from_here();
        item_.path.clear();
        item_.elements.clear();
    }

    /* The item or list has been handed on: what follows it has a bound of its own. */
    void end_entry()
    {
        in_entry_ = false;
        ++index_;
        reader_.bound_from_here();
    }

    /* Where text outside any item or list is, for a refusal of too much of it. */
    std::string between_entries() const
    {
        if (section_ == Section::none)
            return "outside the items and lists";
        const char *name = section_ == Section::items ? "items" : "lists";
        if (index_ == 0)
            return std::string("before ") + name + "[0]";
        return std::string("after ") + name + "[" + std::to_string(index_ - 1) + "]";
    }

    /* A member of the document: each of root, items and lists at most once. */
    bool document_key(std::string &name)
    {
        const auto known = std::find_if(std::begin(kDocumentKeys), std::end(kDocumentKeys),
                                        [&name](const char *key) { return name == key; });
        if (known == std::end(kDocumentKeys))
            return fail_here("unknown member \"" + name + "\": a document has \"root\", \"items\" and \"lists\"");
        const auto which = static_cast<std::size_t>(known - std::begin(kDocumentKeys));
        const Place here = reader_.here();
        if (document_given_[which])
            return fail_here(name + ": given twice, first at line " + std::to_string(document_at_[which].line) +
                             ", column " + std::to_string(document_at_[which].column));
        document_given_[which] = true;
        document_at_[which] = here;
        member_ = std::move(name);
        return true;
    }

    /* An event of the item's value, to the encoder or the tape. The value
     * has ended when the events are back at the item's depth. */
    template <typename Event>
    bool to_value(Event &&event)
    {
        const bool taken = taping_ ? event(tape_) : event(encoder_);
        if (depth_ == kItemDepth)
            in_value_ = false;
        return taken || fail_entry(encoder_.error());
    }

    /* A value that is not an array or an object, outside item values: a
     * text or a whole number as the member it is needs, else null. */
    bool plain(std::string *text, const std::uint64_t *whole)
    {
        if (in_path_)
            return element(text);
        if (building_)
            return item_member(text, whole);
        reader_.bound_from_here();
        switch (depth_) {
        case 0: return fail_here("expected a document object with \"items\"");
        case 1: return document_member(text);
        default: break;
        }
        if (section_ == Section::items) {
            begin_entry();
            return fail_entry("expected an object");
        }
        if (section_ == Section::lists) {
            begin_entry();
            return text ? list_text(*text) : fail_entry(kPathExpected);
        }
        return true;
    }

    bool document_member(const std::string *text)
    {
        if (member_ == "root") {
            if (text == nullptr)
                return fail_here("root: expected a path text");
            std::string what;
            if (control_character_in(*text, &what))
                return fail_here("root: " + what);
            root_ = *text;
            has_root_ = true;
        } else if (member_ == "items") {
            return fail_here("items: expected an array");
        } else if (member_ == "lists") {
            return fail_here("lists: expected an array of list paths");
        }
        return true;
    }

    bool open(bool array)
    {
        if (depth_ >= kMaxDepth) {
            const std::string what = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return in_entry_ ? fail_entry(what) : fail_here(what);
        }
        ++depth_;
        if (in_value_)
            return to_value([array](auto &to) { return array ? to.start_array() : to.start_object(); });
        if (in_path_)
            return fail_entry("path[" + std::to_string(elements_.size()) + "]: expected a text");
        if (building_) {
            if (member_key_ == Key::path && array)
                return start_path();
            return item_member(nullptr, nullptr);
        }
        switch (depth_) {
        case 1:
            if (array)
                return fail_here("expected a document object with \"items\"");
            return true;
        case 2:
            if (member_ == "root")
                return fail_here("root: expected a path text");
            if (member_ == "items" && !array)
                return fail_here("items: expected an array");
            if (member_ == "lists" && !array)
                return fail_here("lists: expected an array of list paths");
            section_ = member_ == "items" ? Section::items : Section::lists;
            index_ = 0;
            reader_.bound_from_here();
            return true;
        case 3:
            if (section_ == Section::items) {
                begin_entry();
                if (array)
                    return fail_entry("expected an object");
                start_item();
                return true;
            }
            if (section_ == Section::lists) {
                begin_entry();
                return array ? start_path() : fail_entry(kPathExpected);
            }
            return true;
        default: reader_.bound_from_here(); return true;
        }
    }

    bool close(bool array)
    {
        --depth_;
        if (in_value_)
            return to_value([array](auto &to) { return array ? to.end_array() : to.end_object(); });
        if (in_path_) {
            in_path_ = false;
            return building_ ? item_path_elements() : list_elements();
        }
        if (building_)
            return item_closed();
        if (depth_ == 1)
            section_ = Section::none;
        reader_.bound_from_here();
        return true;
    }

    void start_item()
    {
        building_ = true;
        in_value_ = false;
        taping_ = false;
        path_made_ = false;
        given_ = 0;
        member_key_ = Key::none;
    }

    bool item_key(const std::string &name)
    {
        const auto known =
            std::find_if(std::begin(kItemKeys), std::end(kItemKeys), [&name](const char *key) { return name == key; });
        if (known == std::end(kItemKeys))
            return fail_entry("unknown key \"" + name + "\"");
        member_key_ = static_cast<Key>(known - std::begin(kItemKeys));
        if (has(member_key_))
            return fail_entry(name + ": given twice");
        given_ |= bit(member_key_);
        return member_key_ == Key::value ? start_value() : true;
    }

    /* The value of an item member other than its value; text and whole are
     * null when it is not a text, not a whole number. */
    bool item_member(std::string *text, const std::uint64_t *whole)
    {
        switch (member_key_) {
        case Key::path: return text ? item_path_text(*text) : fail_entry(kPathExpected);
        case Key::bag:
            if (text == nullptr)
                return fail_entry("bag: expected a bag name");
            bag_text_ = std::move(*text);
            return true;
        case Key::hex:
            if (text == nullptr)
                return fail_entry("hex: expected a text of hexadecimal digits");
            hex_text_ = std::move(*text);
            return true;
        case Key::type:
            if (whole == nullptr || *whole > UINT32_MAX)
                return fail_entry("type: expected an item type from 0 to 4294967295");
            type_ = static_cast<std::uint32_t>(*whole);
            return true;
        case Key::value:
        case Key::none: break;
        }
        return fail_entry("a value without its key");
    }

    bool item_path_text(const std::string &text)
    {
        find_root_ahead(!text.starts_with('/'));
        std::string what;
        if (!absolute_path(text, root_, has_root_, &item_.path, &what))
            return fail_entry(what);
        if (item_.path.back() == '/')
            return fail_entry("path: an item path cannot end in \"/\"");
        return path_made();
    }

    bool start_path()
    {
        in_path_ = true;
        elements_.clear();
        return true;
    }

    bool element(std::string *text)
    {
        std::string what;
        if (text == nullptr)
            return fail_entry("path[" + std::to_string(elements_.size()) + "]: expected a text");
        if (!element_ok(*text, elements_.size(), &what))
            return fail_entry(what);
        elements_.push_back(std::move(*text));
        return true;
    }

    bool item_path_elements()
    {
        find_root_ahead(elements_.empty() || !elements_.front().empty());
        std::string what;
        if (!absolute_elements(elements_, root_, has_root_, &item_.path, &item_.elements, &what)) {
            item_.path.clear();
            return fail_entry(what);
        }
        if (item_.path.back() == '/')
            return fail_entry("path: an item path cannot end in \"/\"");
        return path_made();
    }

    /* The value begins: encoded as it comes when its bag is known by now,
     * from "bag" or from the path, else kept on the tape. */
    bool start_value()
    {
        const bag_descriptor *bag = nullptr;
        if (has(Key::bag))
            bag = find_bag(bag_text_);
        else if (path_made_)
            bag = find_bag(path_bag_name());
        taping_ = bag == nullptr;
        if (taping_)
            tape_.clear();
        else if (!encoder_.begin(*bag))
            return fail_entry(encoder_.error());
        in_value_ = true;
        return true;
    }

    /* The item's path is made: the bag that it names is found once, by its
     * elements when the document gave them. */
    bool path_made()
    {
        path_made_ = true;
        path_bag_ = item_.elements.empty() ? bag_name_in_path(item_.path) : bag_name_in_elements(item_.elements);
        return true;
    }

    std::string_view path_bag_name() const { return path_bag_; }

    const bag_descriptor *find_bag(std::string_view name)
    {
        if (name.empty())
            return nullptr;
        if (name != last_bag_name_) {
            last_bag_name_ = name;
            last_bag_ = bag_catalogue::find(name);
        }
        return last_bag_;
    }

    bool item_closed()
    {
        building_ = false;
        if (!path_made_)
            return fail_entry(kPathExpected);
        if (has(Key::type) || has(Key::hex)) {
            if (has(Key::value) || has(Key::bag))
                return fail_entry("give either a value (and bag) or a type with hex bytes, not both");
            if (!has(Key::type))
                return fail_entry("type: expected an item type from 0 to 4294967295");
            if (!has(Key::hex))
                return fail_entry("hex: expected a text of hexadecimal digits");
            item_.type = type_;
            item_.bag = nullptr;
            std::string what;
            return hex_bytes(hex_text_, &item_.raw, &what) ? item_ready() : fail_entry(what);
        }
        const std::string_view name = has(Key::bag) ? std::string_view(bag_text_) : path_bag_name();
        if (!has(Key::bag) && name.empty())
            return fail_entry("no bag: the path holds no \"__bag_\" and the item names no \"bag\"");
        item_.bag = find_bag(name);
        if (item_.bag == nullptr)
            return fail_entry("unknown bag \"" + std::string(name) + "\"");
        item_.type = ORVO_ITEM_TYPE_BAG;
        bool encoded = false;
        if (!has(Key::value))
            encoded = encoder_.begin(*item_.bag) && encoder_.start_object() && encoder_.end_object() &&
                      encoder_.finish(item_.raw);
        else if (taping_)
            encoded = encoder_.begin(*item_.bag) && tape_.play(encoder_) && encoder_.finish(item_.raw);
        else if (encoder_.bag() != item_.bag)
            return fail_entry("bag: \"" + bag_text_ +
                              "\" comes after the value, which was read as the bag that the path names; give the "
                              "bag before the value");
        else
            encoded = encoder_.finish(item_.raw);
        return encoded ? item_ready() : fail_entry(encoder_.error());
    }

    bool item_ready()
    {
        if (seen_.full())
            return fail_entry("more than " + std::to_string(SeenPaths::kMostItems) + " items in one load");
        Earlier first;
        if (!seen_.add(item_.path, start_.line, &first))
            return fail_entry("path: already given by items[" + std::to_string(first.index) + "]" +
                              (first.file == &file_ ? "" : " of " + *first.file) + " at line " +
                              std::to_string(first.line));
        if (store_ && !store_->add(item_, entry(), &error_))
            return false;
        if (sink_.item)
            sink_.item(item_);
        end_entry();
        report(++totals_.items);
        return true;
    }

    bool list_text(const std::string &text)
    {
        find_root_ahead(!text.starts_with('/'));
        std::string what;
        if (!absolute_path(text, root_, has_root_, &item_.path, &what))
            return fail_entry(what);
        return list_ready();
    }

    bool list_elements()
    {
        find_root_ahead(elements_.empty() || !elements_.front().empty());
        std::string what;
        if (!absolute_elements(elements_, root_, has_root_, &item_.path, &item_.elements, &what))
            return fail_entry(what);
        return list_ready();
    }

    bool list_ready()
    {
        if (store_ && !store_->add(item_, entry(), &error_))
            return false;
        if (sink_.list)
            sink_.list(item_.path, item_.elements);
        end_entry();
        report(++totals_.lists);
        return true;
    }

    /* At the first relative path of a document that has not given its
     * root yet, a regular file is read ahead for it. Control characters in
     * it are refused where the parse meets it. */
    void find_root_ahead(bool relative)
    {
        if (!relative || has_root_ || looked_ahead_ || !reader_.regular())
            return;
        looked_ahead_ = true;
        JsonReader ahead;
        std::string ignored;
        if (!ahead.open(file_, &ignored))
            return;
        RootSkimmer skimmer(ahead);
        ahead.parse(skimmer);
        std::string what;
        if (skimmer.found() && !control_character_in(skimmer.root(), &what)) {
            root_ = skimmer.root();
            has_root_ = true;
        }
    }

    void report(std::uint64_t count)
    {
        if (count % kProgressItems == 0 && sink_.progress) {
            Totals now = totals_;
            now.bytes += reader_.taken();
            sink_.progress(now);
        }
    }

    const std::string &file_;
    JsonReader &reader_;
    const Sink &sink_;
    Store *store_;
    SeenPaths &seen_;
    Totals &totals_;
    std::string error_;

    int depth_ = 0;
    std::string member_;
    bool document_given_[std::size(kDocumentKeys)] = {};
    Place document_at_[std::size(kDocumentKeys)];
    Section section_ = Section::none;
    /* The item or list being read: its index in its section, whether it has begun, and where. */
    std::uint64_t index_ = 0;
    bool in_entry_ = false;
    std::string root_;
    bool has_root_ = false;
    bool looked_ahead_ = false;
    Place start_{0, 0};

    /* The item being read: its members so far. */
    bool building_ = false;
    bool in_value_ = false;
    bool taping_ = false;
    bool in_path_ = false;
    bool path_made_ = false;
    std::string_view path_bag_; // in item_'s path, once made
    unsigned given_ = 0;
    Key member_key_ = Key::none;
    std::vector<std::string> elements_;
    std::string bag_text_, hex_text_;
    std::uint32_t type_ = 0;
    bagjson::ValueEncoder encoder_;
    Tape tape_;
    std::string last_bag_name_;
    const bag_descriptor *last_bag_ = nullptr;
    /* The item, or the list path, as it is handed on. */
    Item item_;
};

bool read_all(const std::vector<std::string> &files, const Sink &sink, Store *store, Totals *totals, std::string *error)
{
    Totals counted;
    SeenPaths seen;
    for (const std::string &file : files) {
        JsonReader reader;
        if (!reader.open(file, error))
            return false;
        seen.begin_file(file);
        Handler handler(file, reader, sink, store, seen, counted);
        bool parsed = false;
        try {
            parsed = reader.parse(handler);
        } catch (const std::bad_alloc &) {
            *error = file + ": out of memory";
            return false;
        }
        if (!parsed) {
            *error = handler.error();
            return false;
        }
        counted.bytes += reader.taken();
    }
    if (totals)
        *totals = counted;
    return true;
}

} // namespace

std::uint32_t put(orvo_txn *txn, const Item &item)
{
    const auto length = static_cast<std::uint32_t>(item.raw.size());
    if (item.elements.empty())
        return orvo_txn_put(txn, item.path.c_str(), item.type, item.raw.data(), length);
    const std::vector<const char *> texts = element_texts(item.elements);
    return orvo_txn_put_elements(txn, texts.data(), static_cast<std::uint32_t>(texts.size()), item.type,
                                 item.raw.data(), length);
}

bool read_documents(const std::vector<std::string> &files, const Sink &sink, Totals *totals, std::string *error)
{
    return read_all(files, sink, nullptr, totals, error);
}

bool load_documents(const std::vector<std::string> &files, const Sink &sink, Totals *totals, std::string *error)
{
    Store store;
    bool read = false;
    std::string read_error;
    std::thread reader([&] {
        try {
            read = read_all(files, sink, &store, totals, &read_error);
        } catch (const std::exception &e) {
            read_error = std::string("cannot read the documents: ") + e.what();
        }
        store.input_ended(!read);
    });
    store.write_batches();
    reader.join();
    if (!read) {
        *error = read_error;
        return false;
    }
    return store.commit(error);
}

} // namespace docload
