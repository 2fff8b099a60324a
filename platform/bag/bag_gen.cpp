/*
 * bag_gen.cpp - writes a program's bag header and descriptor source from its
 * bag list, so that each bag's schema is the one place where its layout is
 * written: the record structs, type tables, offsets and bare schemas all
 * follow from it by the layout rules of bag_schema.h.
 *
 *   bag_gen LIST HEADER SOURCE
 *
 * LIST holds "#" comments, one "library NAME" line, one "set NAME" line (the
 * array of every descriptor is NAME_descriptors, its length NAME_count), and
 * one "bag NAME MINOR" line per bag followed by its named schema on indented
 * lines, which are joined without separators.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bag_schema.h"
#include "bag_values.h"

namespace {

struct bag_entry {
    std::string name;
    unsigned minor = 0;
    std::string named;
};

struct bag_list {
    std::string library;
    std::string set;
    std::vector<bag_entry> bags;
};

[[noreturn]] void fail(const std::string &message)
{
    std::cerr << "bag_gen: " << message << '\n';
    std::exit(1);
}

std::string trimmed(const std::string &line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

bag_list read_list(const char *file)
{
    std::ifstream in(file);
    if (!in)
        fail(std::string(file) + ": cannot read");
    bag_list list;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        const std::string where = std::string(file) + ":" + std::to_string(number) + ": ";
        if (line[0] == ' ' || line[0] == '\t') {
            if (list.bags.empty())
                fail(where + "schema text before any bag line");
            list.bags.back().named += text;
            continue;
        }
        std::istringstream words(text);
        std::string keyword;
        words >> keyword;
        if (keyword == "library") {
            words >> list.library;
        } else if (keyword == "set") {
            words >> list.set;
        } else if (keyword == "bag") {
            bag_entry bag;
            if (!(words >> bag.name >> bag.minor))
                fail(where + "expected: bag NAME MINOR");
            list.bags.push_back(bag);
        } else {
            fail(where + "unknown line: " + text);
        }
    }
    if (list.library.empty() || list.set.empty() || list.bags.empty())
        fail(std::string(file) + ": a library, a set and at least one bag are needed");
    return list;
}

/* The C type of a letter's values, as bag_values.h names it. */
std::string value_type(char letter)
{
    const bag_values::row *row = bag_values::find(letter);
    if (row == nullptr)
        fail("no value letter '" + std::string(1, letter) + "'");
    return row->c_type;
}

/* The C declaration of one member, without its name. */
std::string member_type(const bag_schema::Member &m)
{
    switch (m.kind) {
    case bag_schema::Kind::Optional: {
        const std::string value = value_type(m.letter);
        return value.back() == '*' ? value + "*" : value + " *";
    }
    case bag_schema::Kind::Array:
        if (m.letter == 's')
            return "bag_str_array ";
        if (m.letter == 'C')
            return "bag_u8_array ";
        fail("arrays of '" + std::string(1, m.letter) + "' have no record type");
    case bag_schema::Kind::Direct: return value_type(m.letter) + " ";
    case bag_schema::Kind::Inline: break;
    }
    return {};
}

/* The members of a definition, inline records as nested structs. */
void write_members(std::ostream &out, const bag_schema::Schema &schema, const bag_schema::Definition &def, int indent)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        const bag_schema::Member &m = def.members[i];
        if (m.kind == bag_schema::Kind::Inline) {
            out << pad << "struct {\n";
            write_members(out, schema, *schema.find(m.type_ref), indent + 4);
            out << pad << "} " << m.name << ";\n";
        } else {
            out << pad << member_type(m) << m.name << ";\n";
        }
    }
}

/* Static checks that the compiler places each member where the codec writes it. */
void write_member_checks(std::ostream &out, const bag_schema::Schema &schema, const bag_schema::Definition &def,
                         const std::string &record, const std::string &prefix, std::uint64_t base)
{
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        const bag_schema::Member &m = def.members[i];
        const std::string dotted = prefix + std::string(m.name);
        if (m.kind == bag_schema::Kind::Inline) {
            write_member_checks(out, schema, *schema.find(m.type_ref), record, dotted + ".", base + m.offset);
            continue;
        }
        out << "static_assert(offsetof(" << record << ", " << dotted << ") == " << base + m.offset << ");\n";
    }
}

std::string guard_of(const std::string &path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char &c : name)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : (c == '.' ? '_' : c);
    return name;
}

std::string file_name(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

void write_header(const bag_list &list, const std::vector<bag_schema::Schema> &schemas, const std::string &path,
                  const char *source_list)
{
    std::ofstream out(path);
    const std::string guard = guard_of(path);
    out << "/*\n * " << file_name(path) << " - decoded records and descriptors of the bags listed in\n * "
        << file_name(source_list) << ", written by bag_gen from their schemas: edit the list, not this file.\n */\n"
        << "#ifndef " << guard << "\n#define " << guard << "\n\n#include <stddef.h>\n#include <stdint.h>\n\n"
        << "#include \"bag_descriptor.h\"\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
    for (std::size_t b = 0; b < list.bags.size(); ++b) {
        const std::string &name = list.bags[b].name;
        out << "\ntypedef struct " << name << "_rec {\n";
        write_members(out, schemas[b], schemas[b].top(), 4);
        out << "} " << name << "_rec;\nextern const bag_descriptor " << name << ";\n";
    }
    out << "\n/* Every bag of the list, for the tools that handle any bag. */\n"
        << "extern const bag_descriptor *const " << list.set << "_descriptors[];\n"
        << "extern const size_t " << list.set << "_count;\n\n#ifdef __cplusplus\n}\n\n#include \"bag_of.h\"\n\n";
    for (const bag_entry &bag : list.bags)
        out << "template <> inline constexpr const bag_descriptor *bag_of<" << bag.name << "_rec> = &" << bag.name
            << ";\n";
    out << "#endif\n\n#endif\n";
}

void write_source(const bag_list &list, const std::vector<bag_schema::Schema> &schemas, const std::string &path,
                  const std::string &header)
{
    std::ofstream out(path);
    out << "/* " << file_name(path) << " - the descriptors of " << file_name(header)
        << ", written by bag_gen. */\n#include \"" << file_name(header) << "\"\n\n";
    out << "static const char kLibrary[] = \"" << list.library << "\";\n";
    for (std::size_t b = 0; b < list.bags.size(); ++b) {
        const bag_schema::Schema &schema = schemas[b];
        const bag_entry &bag = list.bags[b];
        std::string bare(bag.named.size() + 1, '\0');
        bare.resize(bag_schema::bare_of(bag.named, bare.data()));

        out << "\n/* " << bag.name << " */\n";
        for (std::uint32_t d = 0; d < schema.definition_count; ++d) {
            const bag_schema::Definition &def = schema.definitions[d];
            if (def.is_string)
                continue;
            out << "static const uint64_t " << bag.name << "_offsets_" << def.number << "[] = {";
            for (std::uint32_t s = 0; s < def.slot_count; ++s)
                out << (s == 0 ? "" : ", ") << def.slots[s];
            out << "};\n";
        }
        out << "static const bag_type_entry " << bag.name << "_types[] = {\n";
        for (std::uint32_t d = 0; d < schema.definition_count; ++d) {
            const bag_schema::Definition &def = schema.definitions[d];
            out << "    {{" << (d == 0 ? schema.definition_count - 1 : def.number) << "}, " << def.size << ", ";
            if (def.is_string)
                out << "NULL},\n";
            else
                out << bag.name << "_offsets_" << def.number << "},\n";
        }
        out << "};\nconst bag_descriptor " << bag.name << " = {\n    1, \"" << bag.name << "\", 1, " << bag.minor
            << ", kLibrary, " << bag.name << "_types,\n    \"" << bag.named << "\",\n    \"" << bare << "\"};\n";
        const std::string record = bag.name + "_rec";
        out << "static_assert(sizeof(" << record << ") == " << schema.top().size << ");\n";
        write_member_checks(out, schema, schema.top(), record, "", 0);
    }
    out << "\nconst bag_descriptor *const " << list.set << "_descriptors[] = {\n";
    for (const bag_entry &bag : list.bags)
        out << "    &" << bag.name << ",\n";
    out << "};\nconst size_t " << list.set << "_count = sizeof " << list.set << "_descriptors / sizeof " << list.set
        << "_descriptors[0];\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        fail("usage: bag_gen LIST HEADER SOURCE");
    const bag_list list = read_list(argv[1]);
    std::vector<bag_schema::Schema> schemas;
    for (const bag_entry &bag : list.bags) {
        schemas.push_back(bag_schema::parse(bag.named));
        if (!schemas.back().ok())
            fail(bag.name + ": " + schemas.back().error);
        if (schemas.back().top().is_string)
            fail(bag.name + ": the top-level record is the string type");
    }
    write_header(list, schemas, argv[2], argv[1]);
    write_source(list, schemas, argv[3], argv[2]);
    return 0;
}
