/*
 * orvoctl.h - what the orvoctl commands share: the commands themselves, the
 * bag of an item, the JSON form of a stored item and the status texts of
 * failures. Every command reports its own failures on standard error,
 * prefixed "orvoctl: ", and returns the process exit status.
 */
#ifndef ORVOCTL_H
#define ORVOCTL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bagjson.h"
#include "status_text.h"

namespace orvoctl {

using bagjson::Json;

int dump(const std::string &prefix, bool show_secrets);

/* The bag that a stored bag item holds: the one its path names, or else the
 * one its own header names. name is the name found, even when the bag is unknown. */
const bag_descriptor *bag_of_item(std::string_view path, const void *data, std::uint32_t length, std::string &name);

std::string to_hex(const void *data, std::uint32_t length);

/* Writes a JSON document on standard output; text that is not UTF-8 is shown replaced. */
void print_json(const Json &document);

/* Prints "orvoctl: MESSAGE" on standard error and returns exit status 1. */
int failure(const std::string &message);

} // namespace orvoctl

#endif
