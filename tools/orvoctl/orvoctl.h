/*
 * orvoctl.h - what the orvoctl commands share: the commands themselves, the
 * bag of an item, the JSON form of a stored item and the status texts of
 * failures. Every command reports its own failures on standard error,
 * prefixed "orvoctl: ", and returns the process exit status: 0 done, 1 failed.
 *
 * Only the forward declarations of the JSON library are included here, so
 * that the command line (orvoctl_main.cpp) compiles without it.
 */
#ifndef ORVOCTL_H
#define ORVOCTL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bag_descriptor.h"
#include "status_text.h"
#include "tool_cli.h"

namespace orvoctl {

using Json = nlohmann::ordered_json;

/* How a command that prints data prints it. */
enum class Format { text, json };

int get(const std::string &path, bool show_secrets);
int ls(std::string path, Format format);

/* Writes the documents in one transaction and reports the count and the time on standard output. */
int load(const std::vector<std::string> &files);
int dump(const std::string &prefix, bool show_secrets);
int rm(const std::string &path);
/* Converts the store file to the current format; says whether it did. */
int upgrade(const std::string &file);
int strerror_command(const std::string &code, Format format);
int list_bags(Format format);

/* Whether this setup can answer show requests: the guard's client library
 * file, the store, the registry folder and te_control, one line each.
 * 0 when all four are in order, 1 otherwise. */
int check(Format format);

/* Shows the progress of a long load or dump: "VERB N items, R MB/s". */
void show_progress(tool_cli::Progress &progress, const char *verb, std::uint64_t items, std::uint64_t bytes);

/* The bag that a stored bag item holds: the one its path names (path_name,
 * empty when none), or else the one its own header names. name is the name
 * found, even when the bag is unknown; empty when neither names one. */
const bag_descriptor *bag_of_item(std::string_view path_name, const void *data, std::uint32_t length,
                                  std::string &name);

std::string to_hex(const void *data, std::uint32_t length);

/* Writes a JSON document on standard output; text that is not UTF-8 is shown replaced. */
void print_json(const Json &document);

/* Prints "orvoctl: MESSAGE" on standard error and returns exit status 1. */
int failure(const std::string &message);

} // namespace orvoctl

#endif
