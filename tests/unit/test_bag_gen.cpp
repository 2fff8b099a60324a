/*
 * test_bag_gen.cpp - bag_gen run as a program: the record struct it writes
 * for each kind of member, the one registry of several lists, and the lists
 * it refuses.
 */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory that holds everything for one case: the list files,
// the files bag_gen generates and its captured messages. A test calls run() first, which writes
// the lists and starts the program through the shell, and then read() to look for fragments in
// what was generated. TearDown removes the directory with all its contents, so no test sees the
// output of another.
class BagGen : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the path has to be a mutable string
        // and not a temporary.
        std::string pattern = (fs::temp_directory_path() / "bag-gen-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    /* Runs bag_gen on a list of this text, and on a second list when given;
     * its exit status and what it said. */
    int run(const std::string &list, std::string *said, const std::string &second = "")
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before bag_gen opens it. The stem matters too: probe.bags becomes probe.h and
        // probe.cpp, the names the tests read back.
        std::ofstream(dir_ / "probe.bags") << list;
        std::string lists = (dir_ / "probe.bags").string();
        if (!second.empty()) {
            std::ofstream(dir_ / "second.bags") << second;
            lists += " " + (dir_ / "second.bags").string();
        }
        // The output directory comes first, then the lists. The shell splits the line at spaces,
        // which makes two arguments of two lists. Standard error alone goes to the file "said".
        const std::string command =
            std::string(BAG_GEN) + " " + dir_.string() + " " + lists + " 2>" + (dir_ / "said").string();
        const int status = std::system(command.c_str());
        *said = read("said");
        // std::system gives a wait status, not an exit code. A run that ended by a signal becomes
        // -1, which matches neither the 0 nor the 1 that tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that does not exist reads as an empty text, so a missing output shows up as a
    // fragment not found.
    std::string read(const char *name)
    {
        std::ifstream in(dir_ / name);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

TEST_F(BagGen, WritesEachKindOfMember)
{
    std::string said;
    // The schema is spread over three lines with names and an enum prefix in brackets, so the run
    // also covers joining the lines and dropping both from the bare form.
    ASSERT_EQ(run("library libprobe.dll\n\nbag probe_bag 3\n"
                  "    $5={Name}p($1){Tags}a($1){Bytes}a(C){Inner}$4{Count}D{Stamp}h;\n"
                  "    $1=s;\n"
                  "    $4={Level}p([probe_level_]e);\n",
                  &said),
              0)
        << said;
    const std::string header = read("probe.h");
    EXPECT_NE(header.find("typedef struct probe_bag_rec {\n"
                          "    char **Name;\n"
                          "    bag_str_array Tags;\n"
                          "    bag_u8_array Bytes;\n"
                          "    struct {\n"
                          "        int32_t *Level;\n"
                          "    } Inner;\n"
                          "    uint32_t Count;\n"
                          "    int64_t Stamp;\n"
                          "} probe_bag_rec;\n"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("bag_of<probe_bag_rec> = &probe_bag;"), std::string::npos);
    EXPECT_NE(header.find("#define BAG_LEAF_probe_bag \"__bag_probe_bag\"\n"), std::string::npos) << header;
    const std::string source = read("probe.cpp");
    EXPECT_NE(source.find("\"$5=p($1)a($1)a(C)$4.Dh;$1=s;$4=p(e);\""), std::string::npos) << source;
    // Name takes bytes 0 to 7, Tags 8 to 23, Bytes 24 to 39 (an array is a count and a pointer,
    // two slots), Inner 40 to 47 and Count 48 to 51. Four bytes of padding then align Stamp at 56,
    // which ends at 64.
    EXPECT_NE(source.find("static_assert(sizeof(probe_bag_rec) == 64);"), std::string::npos) << source;
    // The 3 is the minor from the bag line. The list states neither of the 1s, so the generator
    // supplies them.
    EXPECT_NE(source.find("1, \"probe_bag\", 1, 3, probe_library"), std::string::npos) << source;
}

TEST_F(BagGen, RefusesABadList)
{
    const struct {
        const char *what;
        const char *list;
        // A fragment, not the whole message: the "x: " row pins the bag's name and leaves the
        // wording of the schema error open.
        const char *said;
    } rows[] = {
        {"unknown line", "library l\nbags x 0\n", "unknown line: bags x 0"},
        {"schema before a bag", "library l\n    $1=D;\n", "schema text before any bag line"},
        {"no minor", "library l\nbag x\n    $1=D;\n", "expected: bag NAME MINOR"},
        {"no library", "bag x 0\n    $1=D;\n", "a library and at least one bag are needed"},
        {"quote in the library", "library l\"\nbag x 0\n    $1=D;\n", "no quote or backslash"},
        {"bag name no identifier", "library l\nbag x-y 0\n    $1=D;\n", "a bag name is a C identifier"},
        {"bag name of a digit first", "library l\nbag 9x 0\n    $1=D;\n", "a bag name is a C identifier"},
        {"bad schema", "library l\nbag x 0\n    $1={A}q;\n", "x: "},
        {"array of an unsupported value", "library l\nbag x 0\n    $1={A}a(H);\n", "arrays of 'H'"},
    };
    // The rows share one directory. Each run truncates probe.bags and "said", so a message left by
    // an earlier row cannot satisfy a later one.
    for (const auto &row : rows) {
        std::string said;
        EXPECT_EQ(run(row.list, &said), 1) << row.what;
        EXPECT_NE(said.find(row.said), std::string::npos) << row.what << ": " << said;
    }
}

TEST_F(BagGen, OneRegistryHoldsTheBagsOfEveryList)
{
    std::string said;
    ASSERT_EQ(run("library l\nbag first 0\n    $1={A}D;\nbag second 0\n    $1={B}H;\n", &said,
                  "library m\nbag third 0\n    $1={C}C;\n"),
              0)
        << said;
    const std::string registry = read("bag_registry.cpp");
    EXPECT_NE(registry.find("#include \"probe.h\"\n#include \"second.h\"\n"), std::string::npos) << registry;
    // The fragment runs to the closing brace, so it proves the order across both lists and also
    // that nothing follows the third bag.
    EXPECT_NE(registry.find("        &first,\n        &second,\n        &third,\n    };"), std::string::npos)
        << registry;
    EXPECT_NE(read("second.h").find("typedef struct third_rec {"), std::string::npos);
    EXPECT_NE(read("second.cpp").find("const bag_descriptor third = {"), std::string::npos);
}

TEST_F(BagGen, RefusesABagListedTwice)
{
    std::string said;
    // Each list is valid alone, and they differ in library and member. The name is all they share,
    // so the refusal has to come from comparing bags across lists.
    EXPECT_EQ(run("library l\nbag twice 0\n    $1={A}D;\n", &said, "library m\nbag twice 0\n    $1={B}D;\n"), 1);
    EXPECT_NE(said.find("bag twice is listed twice"), std::string::npos) << said;
}

} // namespace
