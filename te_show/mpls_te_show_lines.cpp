/*
 * mpls_te_show_lines.cpp - the member-line writer of the ocni_te_show
 * printers and the conversions of record members to printed values.
 */
#include "mpls_te_show_lines.h"

#include <cinttypes>
#include <cstdio>

#include "mpls_te_show_util.h"
#include "mpls_util.h"

namespace {

// The defaults of te_value already describe a missing member: has_value is false and the text is
// "NOT_SET".
te_value no_value()
{
    return {};
}

// Just the pointer is stored, so the record or name table that owns the text must outlive the
// returned value.
te_value text_of(const char *text)
{
    te_value value;
    value.has_value = true;
    value.text = text;
    return value;
}

// The text has to be cleared, since str() prefers it to the digits and its default is "NOT_SET".
// The largest 64-bit number has 20 digits, which fits the 24 bytes with its terminator.
te_value unsigned_of(uint64_t number)
{
    te_value value;
    value.has_value = true;
    value.text = nullptr;
    snprintf(value.digits, sizeof value.digits, "%" PRIu64, number);
    return value;
}

te_value signed_of(int64_t number)
{
    te_value value;
    value.has_value = true;
    value.text = nullptr;
    snprintf(value.digits, sizeof value.digits, "%" PRId64, number);
    return value;
}


}  // namespace

// An empty string counts as a value here and prints as nothing after the label; te_text_nonempty
// treats it as missing.
te_value te_text(char *const *member)
{
    if (member == nullptr || *member == nullptr)
        return no_value();
    return text_of(*member);
}

te_value te_text_nonempty(char *const *member)
{
    if (member == nullptr || *member == nullptr || **member == '\0')
        return no_value();
    return text_of(*member);
}

te_value te_number(const uint8_t *member)
{
    return member != nullptr ? unsigned_of(*member) : no_value();
}

te_value te_number(const uint16_t *member)
{
    return member != nullptr ? unsigned_of(*member) : no_value();
}

te_value te_number(const uint32_t *member)
{
    return member != nullptr ? unsigned_of(*member) : no_value();
}

te_value te_number(const uint64_t *member)
{
    return member != nullptr ? unsigned_of(*member) : no_value();
}

// The cast keeps the 32 bits and drops the sign: -1 prints as 4294967295.
te_value te_number_unsigned(const int32_t *member)
{
    return member != nullptr ? unsigned_of(static_cast<uint32_t>(*member)) : no_value();
}

te_value te_number_signed(const int32_t *member)
{
    return member != nullptr ? signed_of(*member) : no_value();
}

te_value te_flag(const uint32_t *member, const char *true_text, const char *false_text)
{
    if (member == nullptr)
        return no_value();
    return text_of(*member != 0 ? true_text : false_text);
}

te_value te_platform_flag(const uint32_t *member)
{
    if (member == nullptr)
        return no_value();
    return text_of(mpls_te_bool2truefalse_str(*member));
}

// Unlike the other conversions, a null member yields a value here, so that the table's own unset
// text is shown. A unit passed along would thus follow it. With two names, 1 gives the second
// name, while 2 and -1 give the fallback.
te_value te_enum(const int32_t *member, const te_enum_names &names)
{
    if (member == nullptr)
        return text_of(names.unset);
    if (*member >= 0 && static_cast<size_t>(*member) < names.count)
        return text_of(names.names[*member]);
    return text_of(names.fallback);
}

// A heading gets no newline from here, so its label has to bring one if the line is to end. Both
// layouts with a value end the line themselves.
void te_show_member_line(int indent, const char *label, const te_value *value, te_layout layout,
                         const char *unit)
{
    if (value == nullptr) {
        te_show_line(indent, "%s", label);
        return;
    }
    const char *shown_unit = value->has_value ? unit : "";
    if (layout == te_layout::then) {
        te_show_line(indent, "%s", label);
        te_show_text("%s%s\n", value->str(), shown_unit);
        return;
    }
    te_show_line(indent, "%s%s%s\n", label, value->str(), shown_unit);
}

void te_show_text_array_values(int indent, const bag_str_array &array)
{
    if (array.values == nullptr)
        return;
    for (uint32_t i = 0; i < array.count; ++i)
        te_show_line(indent, "val[%d]: %s\n", static_cast<int>(i), te_text(&array.values[i]).str());
}
