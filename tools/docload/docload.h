/*
 * docload.h - orvoctl documents, read as a stream: each item is checked and
 * encoded as soon as its text has been read, and written into one
 * transaction that is committed only when every document has been read
 * whole. Memory stays bounded by the largest single item, plus a
 * fingerprint of each item's path (some 30 bytes an item) that finds a
 * path given twice. Shared by `orvoctl load` and te_control, so that
 * both accept the same documents and say the same thing about a bad one.
 */
#ifndef DOCLOAD_H
#define DOCLOAD_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bag_descriptor.h"
#include "orvo.h"

namespace docload {

/* Deepest nesting of arrays and objects that a document may have: a
 * document with the deepest bag needs about a dozen levels. */
inline constexpr int kMaxDepth = 256;
/* The most elements that a path given as an array may have, the root's
 * included, and the longest element: a real path has a few dozen of a few
 * dozen bytes. */
inline constexpr std::size_t kMaxPathElements = 1024;
inline constexpr std::size_t kMaxElementBytes = 4096;

/*
 * A document gives a path as a text or as an array of its elements. A text
 * is a raw path: each "/" in it separates elements. An array is for keys
 * that hold "/" ("Ethernet0/0/0/1"): each element is one whole element,
 * non-empty, and the raw path is the elements joined by "/". An array whose
 * first element is empty is absolute, as a text that begins with "/" is
 * (the text split at "/" gives that array); any other is relative, and the
 * document's root is put before it as before a text: the root's elements,
 * the root's "/" each a separator, come first.
 */
struct Item {
    std::string path;                    /* the raw path, absolute */
    std::vector<std::string> elements;   /* every element of the path when given as an array, else empty */
    std::uint32_t type = 0;              /* item type: 7 for a bag */
    const bag_descriptor *bag = nullptr; /* null for an item given as type and hex */
    std::vector<unsigned char> raw;
};

/* How far a read has come: items and declared lists, and bytes of document text. */
struct Totals {
    std::uint64_t items = 0;
    std::uint64_t lists = 0;
    std::uint64_t bytes = 0;
};

struct Sink {
    /* Each item once it is encoded, in document order. The item is reused
     * for the next one: keep a copy of what is needed. */
    std::function<void(const Item &)> item;
    /* Each declared list path, absolute, with its elements as an item's, in document order. */
    std::function<void(const std::string &path, const std::vector<std::string> &elements)> list;
    /* Called now and then while reading, with what has been read so far. */
    std::function<void(const Totals &)> progress;
};

/* Writes the item into the transaction: by its elements when the document
 * gave them, else by its raw path. Returns the status of orvo_txn_put_elements
 * or orvo_txn_put; after ORVO_E_PATH_CONFLICT, orvo_txn_conflict names both
 * readings. */
std::uint32_t put(orvo_txn *txn, const Item &item);

/* Reads the documents in order ("-" is standard input) and hands every
 * item and list to the sink, without touching the store. On the first
 * fault, *error names the file, the item's index and path, what is wrong,
 * and where (line and column), and false is returned. A document nested
 * deeper than kMaxDepth, a path that holds a control character, a path
 * array beyond the bounds above, an item path given twice (in one document
 * or across them), a member given twice and a document member other than
 * root, items and lists are faults. */
bool read_documents(const std::vector<std::string> &files, const Sink &sink, Totals *totals, std::string *error);

/* Reads the documents as read_documents does and writes their items and
 * lists in one transaction, committed when all are read; on any fault the
 * transaction is rolled back and nothing is written. The store is opened
 * (and created) only once the first item or list is ready. sink.item and
 * sink.list see what is written; *error on failure also names the store
 * and its status, after the item or list that the store refused. The reading runs on a thread of its own while the
 * calling thread writes: the sink is called on that thread, and only
 * until this returns. */
bool load_documents(const std::vector<std::string> &files, const Sink &sink, Totals *totals, std::string *error);

} // namespace docload

#endif
