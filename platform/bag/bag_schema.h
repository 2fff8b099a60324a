/*
 * bag_schema.h - the bag schema language and the layout rules of decoded
 * records, usable both at compile time (descriptors are derived from their
 * named schema text) and at run time (the codec and the tools read a
 * descriptor's schema).
 *
 * A schema is a sequence of definitions "$N=body;". A body is "s" (the
 * string type) or a sequence of members: "p(X)" optional value, "a(X)"
 * array, "$N." (bare) or "{Name}$N" (named) inline record, or a value letter
 * alone, a direct value. In the named form every member carries "{Name}" and
 * an enumeration "[prefix]e".
 */
#ifndef BAG_SCHEMA_H
#define BAG_SCHEMA_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bag_values.h"

namespace bag_schema {

inline constexpr std::size_t kMaxDefinitions = 16;
inline constexpr std::size_t kMaxMembers = 32;
inline constexpr std::size_t kMaxSlots = 2 * kMaxMembers;
inline constexpr int kMaxNesting = 8;

enum class Kind : std::uint8_t { Optional, Array, Inline, Direct };

/* What one value of a member is: a letter of the value table, 's' for a
 * string (a reference to the string type). */
struct Member {
    Kind kind = Kind::Direct;
    char letter = 0;            /* a letter of bag_values.h: C I D d H h b e, or s */
    std::uint32_t type_ref = 0; /* inline record, or the string type's number */
    std::string_view name{};    /* empty in a bare schema */
    std::string_view enum_prefix{};
    std::uint64_t offset = 0; /* in the record of its definition */
};

struct Definition {
    std::uint32_t number = 0;
    bool is_string = false;
    std::uint32_t member_count = 0;
    Member members[kMaxMembers]{};
    std::uint64_t size = 0;
    std::uint64_t align = 1;
    std::uint32_t slot_count = 0;
    std::uint64_t slots[kMaxSlots]{};
};

struct Schema {
    const char *error = nullptr; /* null when the schema is usable */
    std::uint32_t definition_count = 0;
    Definition definitions[kMaxDefinitions]{};

    constexpr bool ok() const { return error == nullptr; }

    constexpr const Definition *find(std::uint32_t number) const
    {
        for (std::uint32_t i = 0; i < definition_count; ++i)
            if (definitions[i].number == number)
                return &definitions[i];
        return nullptr;
    }

    constexpr const Definition &top() const { return definitions[0]; }

    /* Offset in the top-level record of a member named by its dotted path,
     * or UINT64_MAX when there is no such member. */
    constexpr std::uint64_t offset_of(std::string_view dotted) const
    {
        if (!ok())
            return UINT64_MAX;
        const Definition *def = &top();
        std::uint64_t base = 0;
        for (int depth = 0; depth < kMaxNesting; ++depth) {
            const std::size_t dot = dotted.find('.');
            const std::string_view head = dotted.substr(0, dot);
            const Member *found = nullptr;
            for (std::uint32_t i = 0; i < def->member_count; ++i)
                if (def->members[i].name == head)
                    found = &def->members[i];
            if (found == nullptr)
                return UINT64_MAX;
            if (dot == std::string_view::npos)
                return base + found->offset;
            if (found->kind != Kind::Inline)
                return UINT64_MAX;
            base += found->offset;
            def = find(found->type_ref);
            dotted.remove_prefix(dot + 1);
        }
        return UINT64_MAX;
    }
};

/* Size and alignment in bytes of one value of a letter; 0 for an unknown letter. */
constexpr std::uint64_t value_size(char letter)
{
    const bag_values::row *r = bag_values::find(letter);
    return r == nullptr ? 0 : r->size;
}

/* The integers that a value of a letter holds. */
struct IntegerRange {
    std::int64_t min;
    std::uint64_t max;
};

constexpr IntegerRange integer_range(char letter)
{
    const bag_values::row *r = bag_values::find(letter);
    return r == nullptr ? IntegerRange{0, 0} : IntegerRange{r->min, r->max};
}

namespace detail {

struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    constexpr bool done() const { return at >= text.size(); }
    constexpr char peek() const { return done() ? '\0' : text[at]; }
    constexpr bool eat(char c)
    {
        if (peek() != c)
            return false;
        ++at;
        return true;
    }
    constexpr bool number(std::uint32_t &out)
    {
        const std::size_t start = at;
        std::uint64_t value = 0;
        while (!done() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
            if (value > 0xffffffffu)
                return false;
            ++at;
        }
        out = static_cast<std::uint32_t>(value);
        return at > start;
    }
    /* The text up to (not including) the closing character, which is eaten. */
    constexpr bool until(char close, std::string_view &out)
    {
        const std::size_t end = text.find(close, at);
        if (end == std::string_view::npos)
            return false;
        out = text.substr(at, end - at);
        at = end + 1;
        return true;
    }
};

constexpr bool is_value_letter(char c)
{
    return value_size(c) != 0 && c != 's';
}

/* The inner type of p(...) or a(...): a letter, "$N" (the string type) or "[prefix]e". */
constexpr const char *parse_inner(Cursor &cur, Member &m)
{
    if (cur.eat('[')) {
        if (!cur.until(']', m.enum_prefix))
            return "unterminated enumeration prefix";
        if (!cur.eat('e'))
            return "enumeration prefix without e";
        m.letter = 'e';
    } else if (cur.eat('$')) {
        if (!cur.number(m.type_ref))
            return "bad type number";
        m.letter = 's';
    } else if (is_value_letter(cur.peek())) {
        m.letter = cur.peek();
        ++cur.at;
    } else {
        return "bad inner type";
    }
    if (!cur.eat(')'))
        return "missing )";
    return nullptr;
}

constexpr const char *parse_member(Cursor &cur, Member &m)
{
    if (cur.eat('{')) {
        if (!cur.until('}', m.name) || m.name.empty())
            return "bad member name";
    }
    if (cur.eat('p')) {
        m.kind = Kind::Optional;
        if (!cur.eat('('))
            return "missing (";
        return parse_inner(cur, m);
    }
    if (cur.eat('a')) {
        m.kind = Kind::Array;
        if (!cur.eat('('))
            return "missing (";
        return parse_inner(cur, m);
    }
    if (cur.eat('$')) {
        m.kind = Kind::Inline;
        if (!cur.number(m.type_ref))
            return "bad type number";
        const bool dotted = cur.eat('.');
        if (dotted == !m.name.empty())
            return "inline record needs a name or a dot, not both";
        return nullptr;
    }
    if (is_value_letter(cur.peek())) {
        m.kind = Kind::Direct;
        m.letter = cur.peek();
        ++cur.at;
        return nullptr;
    }
    return "bad member";
}

constexpr std::uint64_t round_up(std::uint64_t value, std::uint64_t align)
{
    return (value + align - 1) / align * align;
}

/* Lays out one definition, laying out the records it inlines first. */
constexpr const char *lay_out(Schema &s, Definition &def, int depth)
{
    if (def.is_string) {
        def.size = 8;
        def.align = 8;
        return nullptr;
    }
    if (def.size != 0)
        return nullptr;
    if (depth > kMaxNesting)
        return "inline records nest too deep";
    std::uint64_t end = 0;
    std::uint64_t align = 1;
    def.slot_count = 0;
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        Member &m = def.members[i];
        std::uint64_t size = 0;
        std::uint64_t malign = 0;
        switch (m.kind) {
        case Kind::Optional:
            size = 8;
            malign = 8;
            break;
        case Kind::Array:
            size = 16;
            malign = 8;
            break;
        case Kind::Direct: size = malign = value_size(m.letter); break;
        case Kind::Inline: {
            Definition *inner = nullptr;
            for (std::uint32_t j = 0; j < s.definition_count; ++j)
                if (s.definitions[j].number == m.type_ref)
                    inner = &s.definitions[j];
            if (inner == nullptr || inner->is_string || inner == &def)
                return "bad inline record";
            if (const char *err = lay_out(s, *inner, depth + 1))
                return err;
            size = inner->size;
            malign = inner->align;
            break;
        }
        }
        if ((m.kind == Kind::Optional || m.kind == Kind::Array) && m.letter == 's') {
            const Definition *str = s.find(m.type_ref);
            if (str == nullptr || !str->is_string)
                return "reference to a type that is not a string";
        }
        m.offset = round_up(end, malign);
        end = m.offset + size;
        if (malign > align)
            align = malign;
        def.slots[def.slot_count++] = m.offset;
        if (m.kind == Kind::Array)
            def.slots[def.slot_count++] = m.offset + 8;
    }
    if (def.member_count == 0)
        return "empty record";
    def.align = align;
    def.size = round_up(end, align);
    return nullptr;
}

} // namespace detail

/* Parses a named or bare schema and lays out every definition. */
constexpr Schema parse(std::string_view text)
{
    Schema s{};
    detail::Cursor cur{text};
    while (!cur.done()) {
        if (s.definition_count == kMaxDefinitions) {
            s.error = "too many definitions";
            return s;
        }
        Definition &def = s.definitions[s.definition_count++];
        if (!cur.eat('$') || !cur.number(def.number) || !cur.eat('=')) {
            s.error = "bad definition head";
            return s;
        }
        if (s.definition_count > 1 && s.find(def.number) != &def) {
            s.error = "type number defined twice";
            return s;
        }
        if (cur.peek() == 's' && cur.at + 1 < text.size() && text[cur.at + 1] == ';') {
            def.is_string = true;
            cur.at += 2;
            continue;
        }
        while (!cur.eat(';')) {
            if (cur.done()) {
                s.error = "definition without ;";
                return s;
            }
            if (def.member_count == kMaxMembers) {
                s.error = "too many members";
                return s;
            }
            if (const char *err = detail::parse_member(cur, def.members[def.member_count++])) {
                s.error = err;
                return s;
            }
        }
    }
    if (s.definition_count == 0) {
        s.error = "empty schema";
        return s;
    }
    if (s.definitions[0].is_string) {
        s.error = "top-level record is the string type";
        return s;
    }
    for (std::uint32_t i = 0; i < s.definition_count; ++i)
        if (const char *err = detail::lay_out(s, s.definitions[i], 0)) {
            s.error = err;
            return s;
        }
    return s;
}

/* Writes the bare form of a named schema into out (room for text.size() + 1)
 * and returns its length: names dropped, "{N}$9" becomes "$9.", enumeration
 * prefixes dropped. */
constexpr std::size_t bare_of(std::string_view named, char *out)
{
    std::size_t n = 0;
    bool inline_pending = false;
    for (std::size_t i = 0; i < named.size(); ++i) {
        const char c = named[i];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            while (i < named.size() && named[i] != close)
                ++i;
            if (c == '{' && i + 1 < named.size() && named[i + 1] == '$')
                inline_pending = true;
            continue;
        }
        out[n++] = c;
        if (inline_pending && c >= '0' && c <= '9' &&
            !(i + 1 < named.size() && named[i + 1] >= '0' && named[i + 1] <= '9')) {
            out[n++] = '.';
            inline_pending = false;
        }
    }
    out[n] = '\0';
    return n;
}

} // namespace bag_schema

#endif
