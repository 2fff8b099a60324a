/*
 * mpls_te_show_lines.h - member lines of the ocni_te_show printers. A printer
 * lists its regular lines as a table of (indent, label, member, form) and one
 * writer prints them; a member without a value prints NOT_SET.
 */
#ifndef MPLS_TE_SHOW_LINES_H
#define MPLS_TE_SHOW_LINES_H

#include <stddef.h>
#include <stdint.h>

#include "bag_descriptor.h"

/* One member's value as printed: a text of the record or of a name table,
 * or the digits of a number. */
struct te_value {
    bool has_value = false;
    const char *text = "NOT_SET";
    char digits[24] = {};

    const char *str() const { return text != nullptr ? text : digits; }
};

/* Names of an enumeration by value, one fallback for any other value and
 * the text for a member that is not set. */
struct te_enum_names {
    const char *const *names;
    size_t count;
    const char *fallback;
    const char *unset;
};

te_value te_text(char *const *member);           /* NOT_SET: not set, or no text */
te_value te_text_nonempty(char *const *member);  /* NOT_SET also for an empty text */
te_value te_number(const uint8_t *member);
te_value te_number(const uint16_t *member);
te_value te_number(const uint32_t *member);
te_value te_number(const uint64_t *member);
te_value te_number_unsigned(const int32_t *member); /* read as unsigned 32-bit */
te_value te_number_signed(const int32_t *member);
te_value te_flag(const uint32_t *member, const char *true_text, const char *false_text);
te_value te_platform_flag(const uint32_t *member);  /* the platform's truth text */
te_value te_enum(const int32_t *member, const te_enum_names &names);

enum class te_layout : uint8_t {
    line, /* "<label><value><unit>\n" in one line */
    then, /* "<label>", then the line goes on with "<value><unit>\n" */
};

/* One line; a null value prints the label alone, as a heading. The unit
 * follows a value only, never NOT_SET. */
void te_show_member_line(int indent, const char *label, const te_value *value,
                         te_layout layout = te_layout::line, const char *unit = "");

template <typename Rec>
struct te_member_line {
    int indent;
    const char *label;
    te_value (*value)(const Rec &); /* null: a heading line */
    te_layout layout = te_layout::line;
    const char *unit = "";
};

template <typename Rec, size_t N>
void te_show_member_lines(const Rec &record, const te_member_line<Rec> (&lines)[N])
{
    for (const te_member_line<Rec> &line : lines) {
        if (line.value == nullptr) {
            te_show_member_line(line.indent, line.label, nullptr);
            continue;
        }
        const te_value value = line.value(record);
        te_show_member_line(line.indent, line.label, &value, line.layout, line.unit);
    }
}

/* "val[i]: <text>\n" for each entry, NOT_SET for an entry without text. */
void te_show_text_array_values(int indent, const bag_str_array &array);

#endif
