/*
 * docload.cpp - reading orvoctl documents as a stream: root, items (a bag
 * value, or an item type with hex bytes) and declared lists.
 *
 * The text comes as events from a streaming reader (json_reader.h). The
 * handler keeps only the item being read: its members as they come, its
 * value encoded into the bag's record as it is read (value_encoder.h), and
 * hands it on as soon as it is complete, written into the open transaction,
 * then dropped. An item that cannot be taken so is read again whole, as a
 * JSON value, by the same rules that name what is wrong with it. Depth, the
 * size of one item and the text of paths are bounded here, because nothing
 * else would bound them.
 */
#include "docload.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "bag_catalogue.h"
#include "bag_path.h"
#include "bagjson.h"
#include "json_reader.h"
#include "orvo.h"
#include "status_text.h"
#include "value_encoder.h"

namespace docload {
namespace {

using bagjson::Json;

constexpr const char *kItemKeys[] = {"path", "bag", "value", "type", "hex"};

/* The longest text that one item, or one value outside the items, may take. */
constexpr std::uint64_t kMaxValueBytes = JsonReader::kMaxValueBytes;
/* Items between two progress reports. */
constexpr std::uint64_t kProgressItems = 1024;

std::string errno_text(int error)
{
    return std::strerror(error);
}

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

/* A document path made absolute with the document's root. */
bool absolute_path(const std::string &text, const std::string &root, bool has_root, std::string *out,
                   std::string *error)
{
    if (text.empty()) {
        *error = "path: expected a non-empty text";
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
        *error = "path: relative, and the document has no root (read from a pipe, it must give it before its "
                 "items)";
        return false;
    } else {
        *out = root + text;
    }
    return true;
}

bool absolute_path(const Json &path, const std::string &root, bool has_root, std::string *out, std::string *error)
{
    if (!path.is_string()) {
        *error = "path: expected a non-empty text";
        return false;
    }
    return absolute_path(path.get_ref<const std::string &>(), root, has_root, out, error);
}

/* One item of a document; *error says what is wrong with it. */
bool read_item(const Json &spec, const std::string &root, bool has_root, Item *item, std::string *error)
{
    item->path.clear();
    if (!spec.is_object()) {
        *error = "expected an object";
        return false;
    }
    for (const auto &[key, unused] : spec.items()) {
        bool known = false;
        for (const char *name : kItemKeys)
            known = known || key == name;
        if (!known) {
            *error = "unknown key \"" + key + "\"";
            return false;
        }
    }
    const auto member = [&spec](const char *name) -> const Json * {
        const auto found = spec.find(name);
        return found == spec.end() ? nullptr : &*found;
    };
    const Json *path = member("path");
    if (!absolute_path(path ? *path : Json(), root, has_root, &item->path, error))
        return false;
    if (item->path.back() == '/') {
        *error = "path: an item path cannot end in \"/\"";
        return false;
    }

    const Json *type = member("type"), *hex = member("hex"), *value = member("value"), *bag = member("bag");
    if (type || hex) {
        if (value || bag) {
            *error = "give either a value (and bag) or a type with hex bytes, not both";
            return false;
        }
        if (!type || !type->is_number_unsigned() || type->get<std::uint64_t>() > UINT32_MAX) {
            *error = "type: expected an item type from 0 to 4294967295";
            return false;
        }
        if (!hex || !hex->is_string()) {
            *error = "hex: expected a text of hexadecimal digits";
            return false;
        }
        item->type = type->get<std::uint32_t>();
        item->bag = nullptr;
        return hex_bytes(hex->get_ref<const std::string &>(), &item->raw, error);
    }

    std::string bag_name;
    if (bag) {
        if (!bag->is_string()) {
            *error = "bag: expected a bag name";
            return false;
        }
        bag_name = bag->get<std::string>();
    } else {
        bag_name = bag_name_in_path(item->path);
        if (bag_name.empty()) {
            *error = "no bag: the path holds no \"__bag_\" and the item names no \"bag\"";
            return false;
        }
    }
    item->bag = bag_catalogue::find(bag_name);
    if (!item->bag) {
        *error = "unknown bag \"" + bag_name + "\"";
        return false;
    }
    item->type = ORVO_ITEM_TYPE_BAG;
    return bagjson::encode(*item->bag, value ? *value : Json::object(), item->raw, *error);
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

    bool put(const Item &item, std::string *error) { return add(item, false, error); }

    bool declare(const std::string &list, std::string *error)
    {
        Item item;
        item.path = list;
        return add(item, true, error);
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
        bool list = false;
        Item item;
    };
    struct Batch {
        std::vector<Row> rows;
        std::size_t used = 0;
        std::size_t bytes = 0;
    };

    bool add(const Item &item, bool list, std::string *error)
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
        row.list = list;
        row.item.path = item.path;
        row.item.type = item.type;
        row.item.raw.assign(item.raw.begin(), item.raw.end());
        batch.bytes += item.path.size() + item.raw.size();
        if (batch.used == kBatchRows || batch.bytes >= kBatchBytes)
            submit();
        return true;
    }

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
        if (row.list) {
            if (std::uint32_t status = orvo_txn_declare_list(txn_, item.path.c_str())) {
                *error = "cannot declare the list " + item.path + " in the store " + orvo_store_file() + ": " +
                         status_text(status);
                return false;
            }
        } else if (std::uint32_t status = orvo_txn_put(txn_, item.path.c_str(), item.type, item.raw.data(),
                                                       static_cast<std::uint32_t>(item.raw.size()))) {
            *error = "cannot write " + item.path + " to the store " + orvo_store_file() + ": " + status_text(status);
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
 * The events of one document. Outside the items the handler follows the
 * document's shape itself. An item is taken member by member as its events
 * come, its value straight into the bag's record, and handed on when it
 * closes. An item that this cannot take whole (any fault, or a shape that
 * needs the whole item first, such as a value before its path) is read
 * again from its held text as a JSON value, which says what is wrong with
 * it as a whole. Any fault stops the read: the handler returns false and
 * keeps the message.
 */
class Handler : public JsonEvents {
public:
    Handler(const std::string &file, JsonReader &reader, const Sink &sink, Store *store, Totals &totals)
        : file_(file), reader_(reader), sink_(sink), store_(store), totals_(totals)
    {
    }

    /* What stopped the read: a fault that the handler found, or else the reader's. */
    std::string error()
    {
        if (!error_.empty())
            return error_;
        if (reader_.read_error())
            return file_ + ": cannot read the file: " + errno_text(reader_.read_error());
        if (reader_.too_long())
            return file_ + ": " + (section_ == Section::items ? "items[" + std::to_string(index_) + "]: " : "") +
                   "longer than " + std::to_string(kMaxValueBytes >> 20) + " MiB of text" + where(start_);
        return file_ + ": not a JSON document: " + reader_.syntax_error() + where(reader_.here());
    }

    bool null() override
    {
        if (building_)
            return in_value() ? take(encoder_.null()) : slow();
        return scalar(Json());
    }
    bool boolean(bool value) override
    {
        if (building_)
            return in_value() ? take(encoder_.boolean(value)) : slow();
        return scalar(Json(value));
    }
    bool integer(std::int64_t value) override
    {
        if (building_)
            return in_value() ? take(encoder_.integer(value)) : slow();
        return scalar(Json(value));
    }
    bool unsigned_integer(std::uint64_t value) override
    {
        if (building_) {
            if (in_value())
                return take(encoder_.unsigned_integer(value));
            if (depth_ == kItemDepth && member_key_ == Key::type && value <= UINT32_MAX) {
                type_ = static_cast<std::uint32_t>(value);
                return true;
            }
            return slow();
        }
        return scalar(Json(value));
    }
    bool fraction(double value) override { return building_ ? slow() : scalar(Json(value)); }
    bool string(std::string &value) override
    {
        if (building_) {
            if (in_value())
                return take(encoder_.string(value));
            if (depth_ != kItemDepth)
                return slow();
            switch (member_key_) {
            case Key::path: path_text_ = value; return true;
            case Key::bag: bag_text_ = value; return true;
            case Key::hex: hex_text_ = value; return true;
            default: return slow();
            }
        }
        return scalar(Json(std::move(value)));
    }

    bool start_object() override { return open(false); }
    bool start_array() override { return open(true); }
    bool end_object() override { return close(false); }
    bool end_array() override { return close(true); }

    bool key(std::string &name) override
    {
        if (building_) {
            if (in_value())
                return take(encoder_.key(name));
            if (depth_ != kItemDepth)
                return slow();
            const auto known = std::find_if(std::begin(kItemKeys), std::end(kItemKeys),
                                            [&name](const char *key) { return name == key; });
            member_key_ = static_cast<Key>(known - std::begin(kItemKeys));
            /* Unknown, or given twice (the last would count): read whole. */
            if (known == std::end(kItemKeys) || has(member_key_))
                return slow();
            given_ |= bit(member_key_);
            return true;
        }
        if (depth_ == 1)
            member_ = name;
        reader_.bound_from_here();
        return true;
    }

private:
    enum class Section { none, items, lists, skipped };
    /* The item keys, in the order of kItemKeys. */
    enum class Key { path, bag, value, type, hex, none };
    /* The depth of an item's members, and of the members of its value. */
    static constexpr int kItemDepth = 3;
    static constexpr int kValueDepth = 4;

    static unsigned bit(Key key) { return 1u << static_cast<unsigned>(key); }
    bool has(Key key) const { return (given_ & bit(key)) != 0; }
    bool in_value() const { return !slow_ && value_open_; }

    /* The item is read again whole when it closes. */
    bool slow()
    {
        slow_ = true;
        value_open_ = false;
        return true;
    }
    bool take(bool taken) { return taken || slow(); }

    static std::string where(const Place &place)
    {
        return " (line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ")";
    }

    bool fail_here(const std::string &what)
    {
        error_ = file_ + ": " + what + where(reader_.here());
        return false;
    }

    void mark_start()
    {
        start_ = reader_.here();
        reader_.bound_from_here();
    }

    bool scalar(const Json &value)
    {
        reader_.bound_from_here();
        switch (depth_) {
        case 0: return fail_here("expected a document object with \"items\"");
        case 1: return document_member(value);
        default: break;
        }
        if (section_ == Section::items) {
            mark_start();
            return item_done(value);
        }
        if (section_ == Section::lists) {
            mark_start();
            return list(value);
        }
        return true;
    }

    bool document_member(const Json &value)
    {
        if (member_ == "root") {
            if (!value.is_string())
                return fail_here("root: expected a path text");
            std::string what;
            if (control_character_in(value.get_ref<const std::string &>(), &what))
                return fail_here("root: " + what);
            root_ = value.get<std::string>();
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
        if (depth_ >= kMaxDepth)
            return fail_here("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        ++depth_;
        if (building_) {
            if (in_value())
                return take(array ? encoder_.start_array() : encoder_.start_object());
            if (depth_ == kValueDepth && !array && member_key_ == Key::value)
                return start_value();
            return slow();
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
            section_ = member_ == "items" ? Section::items : member_ == "lists" ? Section::lists : Section::skipped;
            index_ = 0;
            reader_.bound_from_here();
            return true;
        case 3:
            if (section_ == Section::items) {
                mark_start();
                start_item(array);
                return true;
            }
            if (section_ == Section::lists) {
                mark_start();
                return list(array ? Json::array() : Json::object());
            }
            return true;
        default: reader_.bound_from_here(); return true;
        }
    }

    bool close(bool array)
    {
        --depth_;
        if (building_) {
            if (depth_ == kItemDepth - 1)
                return item_closed();
            if (in_value()) {
                const bool taken = array ? encoder_.end_array() : encoder_.end_object();
                value_open_ = !encoder_.closed();
                return take(taken);
            }
            return true;
        }
        if (depth_ == 1)
            section_ = Section::none;
        reader_.bound_from_here();
        return true;
    }

    void start_item(bool array)
    {
        building_ = true;
        slow_ = array;
        value_open_ = false;
        given_ = 0;
        path_made_ = false;
        member_key_ = Key::none;
        reader_.hold(reader_.taken() - 1);
    }

    /* The value begins: its bag must be known by now, from "bag" or from the path. */
    bool start_value()
    {
        if (has(Key::type) || has(Key::hex))
            return slow();
        std::string_view name;
        if (has(Key::bag)) {
            name = bag_text_;
        } else if (has(Key::path)) {
            find_root_ahead(path_text_);
            std::string ignored;
            if (!absolute_path(path_text_, root_, has_root_, &item_.path, &ignored))
                return slow();
            path_made_ = true;
            name = bag_name_in_path(item_.path);
        }
        const bag_descriptor *bag = find_bag(name);
        if (bag == nullptr || !encoder_.begin(*bag))
            return slow();
        value_open_ = true;
        return true;
    }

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

    /* The item as taken from its events, when nothing in it needs it read whole. */
    bool item_taken()
    {
        if (slow_ || !has(Key::path))
            return false;
        std::string ignored;
        if (!path_made_) {
            find_root_ahead(path_text_);
            if (!absolute_path(path_text_, root_, has_root_, &item_.path, &ignored))
                return false;
        }
        if (item_.path.back() == '/')
            return false;
        if (has(Key::type) || has(Key::hex)) {
            if (has(Key::value) || has(Key::bag) || !has(Key::type) || !has(Key::hex))
                return false;
            item_.type = type_;
            item_.bag = nullptr;
            return hex_bytes(hex_text_, &item_.raw, &ignored);
        }
        item_.bag = find_bag(has(Key::bag) ? std::string_view(bag_text_) : bag_name_in_path(item_.path));
        if (item_.bag == nullptr)
            return false;
        item_.type = ORVO_ITEM_TYPE_BAG;
        if (!has(Key::value))
            return bagjson::encode(*item_.bag, Json::object(), item_.raw, ignored);
        return encoder_.bag() == item_.bag && encoder_.closed() && encoder_.finish(item_.raw);
    }

    bool item_closed()
    {
        building_ = false;
        if (item_taken()) {
            reader_.release();
            return item_ready();
        }
        const Json spec = Json::parse(reader_.held_text());
        reader_.release();
        return item_done(spec);
    }

    bool item_done(const Json &spec)
    {
        std::string what;
        if (spec.is_object()) {
            const auto path = spec.find("path");
            if (path != spec.end() && path->is_string())
                find_root_ahead(path->get_ref<const std::string &>());
        }
        if (!read_item(spec, root_, has_root_, &item_, &what)) {
            error_ = file_ + ": items[" + std::to_string(index_) + "]";
            if (!item_.path.empty())
                error_ += " (" + item_.path + ")";
            error_ += ": " + what + where(start_);
            return false;
        }
        return item_ready();
    }

    bool item_ready()
    {
        if (store_ && !store_->put(item_, &error_))
            return false;
        if (sink_.item)
            sink_.item(item_);
        ++index_;
        report(++totals_.items);
        return true;
    }

    bool list(const Json &value)
    {
        std::string path, what;
        if (value.is_string())
            find_root_ahead(value.get_ref<const std::string &>());
        if (!absolute_path(value, root_, has_root_, &path, &what)) {
            error_ = file_ + ": lists[" + std::to_string(index_) + "]: " + what + where(start_);
            return false;
        }
        if (store_ && !store_->declare(path, &error_))
            return false;
        if (sink_.list)
            sink_.list(path);
        ++index_;
        report(++totals_.lists);
        return true;
    }

    /* At the first relative path of a document that has not given its
     * root yet, a regular file is read ahead for it. Control characters in
     * it are refused where the parse meets it. */
    void find_root_ahead(const std::string &path)
    {
        if (path.starts_with('/') || has_root_ || looked_ahead_ || !reader_.regular())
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
    Totals &totals_;
    std::string error_;

    int depth_ = 0;
    std::string member_;
    Section section_ = Section::none;
    std::uint64_t index_ = 0;
    std::string root_;
    bool has_root_ = false;
    bool looked_ahead_ = false;
    Place start_{0, 0};

    /* The item being read. */
    bool building_ = false;
    bool slow_ = false;
    bool value_open_ = false;
    /* item_.path is made from path_text_, which is given once. */
    bool path_made_ = false;
    unsigned given_ = 0;
    Key member_key_ = Key::none;
    std::string path_text_, bag_text_, hex_text_;
    std::uint32_t type_ = 0;
    ValueEncoder encoder_;
    std::string last_bag_name_;
    const bag_descriptor *last_bag_ = nullptr;
    Item item_;
};

bool read_all(const std::vector<std::string> &files, const Sink &sink, Store *store, Totals *totals, std::string *error)
{
    Totals counted;
    for (const std::string &file : files) {
        JsonReader reader;
        if (!reader.open(file, error))
            return false;
        Handler handler(file, reader, sink, store, counted);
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
