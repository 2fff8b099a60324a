/*
 * bag_secrets.h - which members of a bag are secrets, and what a dump shows
 * in their place; apart from bagjson.h so that the value encoder and the
 * document loader need no JSON library.
 */
#ifndef BAG_SECRETS_H
#define BAG_SECRETS_H

#include <string_view>

#include "bag_descriptor.h"

namespace bagjson {

/* What a masked secret shows instead of its value. */
inline constexpr const char *kMasked = BAG_MASKED_TEXT;

/* A member whose name ends in "Key" or holds "Password" or "Secret". */
bool is_secret_name(std::string_view name);

} // namespace bagjson

#endif
