/*
 * json_string.h - text as the body of a JSON string: the one escaper, for
 * the client's messages and the show toolkit's JSON (show.h takes these
 * names as its own). '"', '\\' and the control characters are escaped
 * (\n \t \r \b \f by name, the others as \u00XX); other bytes are kept.
 */
#ifndef JSON_STRING_H
#define JSON_STRING_H

#include <string>
#include <string_view>

namespace json_string {

/* The body of a JSON string, written as its text comes, in pieces that may
 * cut a character: ill-formed UTF-8 becomes U+FFFD, one for each maximal
 * subpart, as the Unicode standard recommends. */
class json_text {
public:
    void add(std::string &to, std::string_view text);
    /* Ends the text: a character cut at its end is ill-formed. */
    void finish(std::string &to);

private:
    std::string held_; /* the start of a character that the next piece ends */
};

/* A whole text as the body of a JSON string, UTF-8 repaired: the printer's
 * strings, and te_capture's. */
void append_json_string(std::string &to, std::string_view text);

/* A whole text as the body of a JSON string with its bytes from 0x80 kept
 * as they are: for the raw bytes of a stored path in a message, which a
 * repair would make look like another path. */
void append_json_bytes(std::string &to, std::string_view text);

/* One reference token of a JSON Pointer (RFC 6901) appended to pointer:
 * "/", then the token with "~" as "~0" and "/" as "~1". */
void append_pointer_token(std::string &pointer, std::string_view token);

} // namespace json_string

#endif
