/*
 * bag_gen.cpp - writes the bag catalogue from the bag lists, so that each
 * bag's schema is the one place where its layout is written: the record
 * structs, type tables, offsets and bare schemas all follow from it by the
 * layout rules of bag_schema.h, and its name is written nowhere else.
 *
 *   bag_gen OUT_DIR LIST...
 *
 * A LIST holds "#" comments, one "library NAME" line and one "bag NAME
 * MINOR" line per bag followed by its named schema on indented lines, which
 * are joined without separators. For each LIST, bag_gen writes OUT_DIR/BASE.h
 * (the records, bag_of, and BAG_LEAF_NAME: the path leaf "__bag_NAME" of each
 * bag) and OUT_DIR/BASE.cpp (the descriptors), BASE being the list's file
 * name without its extension; and OUT_DIR/bag_registry.cpp, every bag of
 * every list in list order, behind bag_catalogue.h. A bag name is given
 * once in all the lists.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bag_path.h"
#include "bag_schema.h"
#include "bag_values.h"

namespace {

struct bag_entry {
    std::string name;
    unsigned minor = 0;
    std::string named;
};

struct bag_list {
    std::string file;
    std::string base; /* the file name without its folder and extension */
    std::string library;
    std::vector<bag_entry> bags;
    std::vector<bag_schema::Schema> schemas; /* one per bag */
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

std::string file_name(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

/* A bag name goes into C identifiers, macro names and the item header. */
bool is_identifier(const std::string &name)
{
    if (name.empty() || name.size() > 255 || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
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
        } else if (keyword == "bag") {
            bag_entry bag;
            if (!(words >> bag.name >> bag.minor))
                fail(where + "expected: bag NAME MINOR");
            if (!is_identifier(bag.name))
                fail(where + "a bag name is a C identifier of 1 to 255 characters: " + bag.name);
            list.bags.push_back(bag);
        } else {
            fail(where + "unknown line: " + text);
        }
    }
    if (list.library.empty() || list.bags.empty())
        fail(std::string(file) + ": a library and at least one bag are needed");
    if (list.library.find_first_of("\"\\") != std::string::npos)
        fail(std::string(file) + ": a library name holds no quote or backslash");
    list.file = file;
    const std::string name = file_name(file);
    list.base = name.substr(0, name.find('.'));
    for (const bag_entry &bag : list.bags) {
        list.schemas.push_back(bag_schema::parse(bag.named));
        if (!list.schemas.back().ok())
            fail(bag.name + ": " + list.schemas.back().error);
    }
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

std::string guard_of(const std::string &name)
{
    std::string guard = name;
    for (char &c : guard)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : (c == '.' ? '_' : c);
    return guard;
}

std::ofstream open_output(const std::string &path)
{
    std::ofstream out(path);
    if (!out)
        fail(path + ": cannot write");
    return out;
}

void write_header(const bag_list &list, const std::string &dir)
{
    const std::string name = list.base + ".h";
    std::ofstream out = open_output(dir + "/" + name);
    const std::string guard = guard_of(name);
    out << "/*\n * " << name << " - decoded records, descriptors and path leaves of the bags listed in\n * "
        << file_name(list.file) << ", written by bag_gen from their schemas: edit the list, not this file.\n */\n"
        << "#ifndef " << guard << "\n#define " << guard << "\n\n#include <stddef.h>\n#include <stdint.h>\n\n"
        << "#include \"bag_descriptor.h\"\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
    for (std::size_t b = 0; b < list.bags.size(); ++b) {
        const std::string &bag = list.bags[b].name;
        out << "\ntypedef struct " << bag << "_rec {\n";
        write_members(out, list.schemas[b], list.schemas[b].top(), 4);
        out << "} " << bag << "_rec;\nextern const bag_descriptor " << bag << ";\n"
            << "#define BAG_LEAF_" << bag << " \"" << kBagMarker << bag << "\"\n";
    }
    out << "\n#ifdef __cplusplus\n}\n\n#include \"bag_of.h\"\n\n";
    for (const bag_entry &bag : list.bags)
        out << "template <> inline constexpr const bag_descriptor *bag_of<" << bag.name << "_rec> = &" << bag.name
            << ";\n";
    out << "#endif\n\n#endif\n";
}

void write_source(const bag_list &list, const std::string &dir)
{
    const std::string name = list.base + ".cpp";
    std::ofstream out = open_output(dir + "/" + name);
    out << "/* " << name << " - the descriptors of " << list.base << ".h, written by bag_gen. */\n#include \""
        << list.base << ".h\"\n\n";
    /* Named after the list: generated sources may be compiled as one. */
    std::string library = list.base + "_library";
    for (char &c : library)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    out << "static const char " << library << "[] = \"" << list.library << "\";\n";
    for (std::size_t b = 0; b < list.bags.size(); ++b) {
        const bag_schema::Schema &schema = list.schemas[b];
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
            << ", " << library << ", " << bag.name << "_types,\n    \"" << bag.named << "\",\n    \"" << bare
            << "\"};\n";
        const std::string record = bag.name + "_rec";
        out << "static_assert(sizeof(" << record << ") == " << schema.top().size << ");\n";
        write_member_checks(out, schema, schema.top(), record, "", 0);
    }
}

/* The one registry of every bag, in list order. */
void write_registry(const std::vector<bag_list> &lists, const std::string &dir)
{
    std::ofstream out = open_output(dir + "/bag_registry.cpp");
    out << "/* bag_registry.cpp - every bag of the lists, for bag_catalogue.h, written by bag_gen. */\n"
        << "#include \"bag_catalogue.h\"\n\n";
    for (const bag_list &list : lists)
        out << "#include \"" << list.base << ".h\"\n";
    out << "\nstd::span<const bag_descriptor *const> bag_catalogue::all()\n{\n"
        << "    static const bag_descriptor *const kAll[] = {\n";
    for (const bag_list &list : lists)
        for (const bag_entry &bag : list.bags)
            out << "        &" << bag.name << ",\n";
    out << "    };\n    return kAll;\n}\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        fail("usage: bag_gen OUT_DIR LIST...");
    const std::string dir = argv[1];
    std::vector<bag_list> lists;
    std::set<std::string> names;
    std::set<std::string> bases;
    for (int i = 2; i < argc; ++i) {
        lists.push_back(read_list(argv[i]));
        if (!bases.insert(lists.back().base).second)
            fail(std::string(argv[i]) + ": a second list named " + lists.back().base);
        for (const bag_entry &bag : lists.back().bags)
            if (!names.insert(bag.name).second)
                fail(std::string(argv[i]) + ": bag " + bag.name + " is listed twice");
    }
    for (const bag_list &list : lists) {
        write_header(list, dir);
        write_source(list, dir);
    }
    write_registry(lists, dir);
    return 0;
}
