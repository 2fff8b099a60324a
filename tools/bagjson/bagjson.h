/*
 * bagjson.h - bags as JSON for the tools: the "value" object of an orvoctl
 * document to a raw item and back, by the bag's named schema.
 *
 * A value names members by their schema names, an inline record as a nested
 * object. Absent or null: not set. Two states that the plain forms cannot
 * hold have object forms of their own: {"count": N} is an array without
 * value storage that still counts N values, and {"text": null} is a text
 * member that is set but holds no text.
 */
#ifndef BAGJSON_H
#define BAGJSON_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bag_descriptor.h"
#include "bag_secrets.h"

namespace bagjson {

using Json = nlohmann::ordered_json;

/* Whether any member of the bag, at any depth, is a secret. */
bool has_secrets(const bag_descriptor &bag);

/* Encodes a value object as a raw item of the bag, through the value
 * encoder (value_encoder.h). On failure, error names the member and what is
 * wrong with it. */
bool encode(const bag_descriptor &bag, const Json &value, std::vector<unsigned char> &raw, std::string &error);

/* Decodes a raw item of the bag into a value object that encode reads back
 * to the same bytes (with show_secrets; masked values do not round-trip).
 * Returns the codec's status, 0 on success. */
std::uint32_t decode(const bag_descriptor &bag, const void *raw, std::uint32_t length, bool show_secrets, Json &value);

} // namespace bagjson

#endif
