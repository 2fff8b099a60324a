/*
 * docload.h - orvoctl documents: read, checked and encoded in full before
 * anything is written, then written in one transaction. Shared by
 * `orvoctl load` and te_control, so that both accept the same documents and
 * say the same thing about a bad one.
 */
#ifndef DOCLOAD_H
#define DOCLOAD_H

#include <cstdint>
#include <string>
#include <vector>

#include "bag_descriptor.h"

namespace docload {

struct Item {
    std::string path;              /* absolute */
    std::uint32_t type;            /* item type: 7 for a bag */
    const bag_descriptor *bag;     /* null for an item given as type and hex */
    std::vector<unsigned char> raw;
};

struct State {
    std::vector<Item> items;
    std::vector<std::string> lists; /* absolute, declared even without keys */
};

/* Reads the documents in order ("-" is standard input) and appends their
 * items and lists to *state. On the first fault, *error names the file, the
 * item's index and path and what is wrong, and false is returned. */
bool read_documents(const std::vector<std::string> &files, State *state, std::string *error);

/* Writes every item and list in one transaction; on failure nothing is
 * written and *error names the store and the status. */
bool write_state(const State &state, std::string *error);

} // namespace docload

#endif
