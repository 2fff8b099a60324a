/*
 * session.cpp - the session of the show toolkit: the only caller of the
 * datastore client among the show programs. It binds and unbinds, fetches
 * and decodes items into blocks it lends, walks key lists and data lists.
 * Every failure goes back to the program as a status or a failure kind,
 * for it to tell in its own words.
 */
#include "show.h"

#include <cstdlib>
#include <cstring>

#include "bag.h"
#include "mpls_util.h"
#include "orvo.h"
#include "orvo_session.h"
#include "velk.h"

namespace show {
namespace {

constexpr char kRecordTag[] = "decoded bag";

// A null list, a failing read and the end of the list all come back as a null key, so callers
// can't tell them apart from this value.
const char *next_key(struct orvo_list *list)
{
    const char *key = nullptr;
    std::uint32_t unused1 = 0;
    std::uint32_t unused2 = 0;
    if (list == nullptr || orvo_list_next(list, &key, &unused1, &unused2) != 0)
        return nullptr;
    return key;
}

} // namespace

/* ---- items ---- */

decoded::decoded(decoded &&other) noexcept
    : owner_(other.owner_), bag_(other.bag_), record_(std::exchange(other.record_, nullptr)), failure_(other.failure_),
      status_(other.status_), in_arena_(other.in_arena_)
{
}

// A moved-from item has no record, so it releases nothing. The session behind owner_ must outlive
// the item, because its lending flags are reset here.
decoded::~decoded()
{
    if (record_ == nullptr)
        return;
    // Arena values are not freed one by one: clearing the flag lets the next decode use the arena.
    // Heap values must go before the block, since the pointers to them lie inside it. After a
    // failure only the block goes back.
    if (in_arena_)
        owner_->arena_lent_ = false;
    else if (failure_ == failure::none)
        bag_free_indirections(record_, bag_.descriptor);
    owner_->give_back(record_);
}

// Taking the pointer out of other leaves one owner, so the list is freed once.
key_list::key_list(key_list &&other) noexcept
    : list_(std::exchange(other.list_, nullptr)), status_(other.status_), count_(other.count_)
{
}

key_list::~key_list()
{
    if (list_ != nullptr)
        orvo_list_free(list_);
}

std::uint32_t key_list::start()
{
    return orvo_list_start(list_);
}

const char *key_list::next()
{
    return next_key(list_);
}

void print_key_line(printer &p, struct orvo_list *list, std::uint32_t count, const char *empty, bool read_past_count)
{
    if (count == 0)
        p.put(empty);
    std::uint32_t printed = 0;
    for (; printed < count; ++printed) {
        const char *name = next_key(list);
        if (name == nullptr)
            break;
        p.put(name);
        // With a count of 3 the separator follows names 0 and 1 only. A count of 0 never gets
        // here, so the unsigned subtraction cannot wrap.
        if (printed < count - 1)
            p.put(", ");
    }
    // One more read is made only when all count names were read, or count was 0; a list that ended
    // early is not read again.
    if (read_past_count && printed == count)
        next_key(list);
    p.put("\n\n");
}

void key_list::print_line(printer &p, const char *empty, bool read_past_count)
{
    print_key_line(p, list_, count_, empty, read_past_count);
}

/* ---- the session ---- */

session::session(const char *root, const session_texts &texts, printer &p) : texts_(&texts), printer_(&p), root_(root)
{
    bind_status_ = orvo_bind(&handle_, root, 0);
    if (bind_status_ != 0)
        p.fail(texts.bind_failed_on_stderr ? stream::err : stream::out, bind_status_, "%s0x%x (%s)\n",
               texts.bind_failed, bind_status_, velk_strerror(bind_status_));
}

// Shares the handle of bound and starts closed, so it never unbinds; bound must stay open while
// this one is used. With bound at "/a" and root "/a/b", below_ becomes "/b" and full_path("/c")
// gives "/b/c".
session::session(session &bound, const char *root) : root_(root), closed_(true)
{
    const std::string_view below(root);
    if (bound.texts_ == nullptr || bound.handle_ == nullptr || below.substr(0, bound.root_.size()) != bound.root_) {
        bind_status_ = ORVO_E_INVALID;
        return;
    }
    handle_ = bound.handle_;
    below_ = below.substr(bound.root_.size());
}

// The result is either path itself or the buffer of full_, which the next call overwrites.
const char *session::full_path(const char *path)
{
    if (below_.empty() || path == nullptr)
        return path;
    full_.assign(below_).append(path);
    return full_.c_str();
}

// The status of an unbind made here is lost; a caller that needs it calls close() first, as run()
// does.
session::~session()
{
    if (!closed_)
        close();
    std::free(block_);
    bag_arena_release(&arena_);
}

std::uint32_t session::close()
{
    if (closed_ || handle_ == nullptr) {
        closed_ = true;
        return 0;
    }
    // Set before the unbind, so that the destructor does not unbind again, even after a refusal.
    closed_ = true;
    /* A session whose release was refused stays with the process. */
    const std::uint32_t status = orvo_unbind(handle_);
    // A refused unbind counts as success when the program has no text for it. Otherwise the status
    // returned replaces the command's result in run().
    if (status == 0 || texts_->unbind_failed == nullptr)
        return 0;
    printer_->fail(stream::err, status, "%s0x%x\n", texts_->unbind_failed, status);
    return status;
}

// The session keeps one block for reuse. After a 100-byte record, a 40-byte one reuses it with its
// first 40 bytes cleared, while a 200-byte one replaces it. While it is lent, further requests get
// their own allocation, so a lent block is never moved or cleared.
void *session::borrow(std::uint32_t size)
{
    if (block_lent_)
        return calloc_named(1, size, kRecordTag);
    if (size > block_size_) {
        void *bigger = calloc_named(1, size, kRecordTag);
        if (bigger == nullptr)
            return nullptr;
        std::free(block_);
        block_ = bigger;
        block_size_ = size;
    } else {
        std::memset(block_, 0, size);
    }
    block_lent_ = true;
    return block_;
}

// The address tells the session's own block, kept for reuse, from an extra one, which is freed.
void session::give_back(void *block)
{
    if (block == block_)
        block_lent_ = false;
    else
        std::free(block);
}

decoded session::refused(bag_ref bag, failure why, std::uint32_t status)
{
    decoded item(this, bag);
    item.failure_ = why;
    item.status_ = status;
    return item;
}

decoded session::fetch(const char *path, bag_ref bag, bool check_type)
{
    struct raw_item {
        void *data = nullptr;
        std::uint32_t length = 0;
        std::uint32_t type = ORVO_ITEM_TYPE_BAG;
        // Frees the raw data on every return from fetch, after any decoding.
        ~raw_item() { std::free(data); }
    } raw;
    const std::uint32_t status = orvo_item_get(handle_, full_path(path), &raw.type, &raw.data, &raw.length, 0);
    if (status != 0)
        return refused(bag, failure::get, status);
    if (bag.descriptor == nullptr)
        return refused(bag, failure::type);

    decoded item(this, bag);
    item.record_ = borrow(bag.size);
    if (item.record_ == nullptr) {
        item.failure_ = failure::memory;
        item.status_ = BAG_E_NO_MEMORY;
        return item;
    }
    // The early return hands the block back through the item's destructor; in_arena_ is not yet
    // set, so the arena flag stays untouched.
    if (check_type && raw.type != ORVO_ITEM_TYPE_BAG) {
        item.failure_ = failure::type;
        return item;
    }
    /* The arena serves one record at a time; a record fetched while another
     * holds it has its values on the heap. */
    item.in_arena_ = !arena_lent_;
    if (item.in_arena_) {
        arena_lent_ = true;
        item.status_ = bag_decode_into(raw.data, raw.length, item.record_, bag.descriptor, &arena_);
    } else {
        item.status_ = bag_decode(raw.data, raw.length, item.record_, bag.descriptor);
    }
    if (item.status_ != 0)
        item.failure_ = failure::decode;
    return item;
}

key_list session::keys(const char *path, listing how)
{
    key_list list;
    // Without a counted listing, count_ keeps its initial value.
    list.status_ =
        orvo_list(handle_, full_path(path), "", how == listing::counted ? &list.count_ : nullptr, &list.list_, 0);
    return list;
}

key_list session::open_keys(printer &p, const char *path, const char *failed, listing how)
{
    key_list list = keys(path, how);
    // The message names the path as the caller gave it, without the part full_path adds. The list
    // is returned even after a failure.
    if (list.status_ != 0)
        p.fail_on_path(failed, path, list.status_);
    return list;
}

// All entries are decoded into one block, so visit must not keep the record or its values after it
// returns.
walk_result session::walk_entries(const char *path, const char *filter, std::uint32_t chunk, bag_ref bag, void *fn,
                                  visitor visit)
{
    walk_result result;
    decoded entry(this, bag);
    entry.record_ = borrow(bag.size);
    if (entry.record_ == nullptr) {
        result.memory = false;
        return result;
    }
    entry.failure_ = failure::decode; /* nothing behind the block until an entry decodes */
    entry.in_arena_ = !arena_lent_;
    // If another record holds the arena, the flag was already true, and this entry's destructor
    // leaves it so.
    arena_lent_ = true;

    struct orvo_datalist *list = nullptr;
    // A chunked listing reports no count, so this limit lets the loop run until the list itself
    // ends.
    std::uint32_t count = 0xffffffffu;
    const char *full = full_path(path);
    result.open_status = chunk == 0 ? orvo_datalist(handle_, full, filter, &count, &list, 0)
                                    : orvo_chunk_datalist(handle_, full, filter, chunk, &list, 0);
    if (result.open_status == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const char *name = nullptr;
            std::uint32_t item_type = ORVO_ITEM_TYPE_BAG;
            const void *data = nullptr;
            std::uint32_t length = 0;
            std::uint32_t unused = 0;
            if (orvo_datalist_next(list, &name, &item_type, &data, &length, &unused) != 0 || name == nullptr ||
                data == nullptr)
                break;
            result.decode_status = entry.in_arena_
                                       ? bag_decode_into(data, length, entry.record_, bag.descriptor, &arena_)
                                       : bag_decode(data, length, entry.record_, bag.descriptor);
            // The first entry that fails to decode ends the walk. If it is the third, entries
            // stays at 2.
            if (result.decode_status != 0) {
                result.decode_name = name;
                break;
            }
            visit(fn, entry.record_, name);
            // Heap values are freed after each visit, as the next decode overwrites the pointers.
            // The destructor won't free them again, because failure_ stays at decode.
            if (!entry.in_arena_)
                bag_free_indirections(entry.record_, bag.descriptor);
            ++result.entries;
        }
    }
    if (list != nullptr)
        result.free_status = orvo_datalist_free(list);
    return result;
}

} // namespace show
