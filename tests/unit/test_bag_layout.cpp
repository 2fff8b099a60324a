/*
 * test_bag_layout.cpp - the layout rules of decoded records, at run time on
 * the schema texts that show each rule, and every descriptor of the bag
 * catalogue against the layout that its bare schema gives.
 */
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bag_catalogue.h"
#include "bag_path.h"
#include "bag_schema.h"
#include "bag_values.h"
#include "rsvp_bags.h"
#include "selfping_bag.h"
#include "te_bags.h"
#include "test_patterns.h"

namespace {

using bag_schema::parse;

struct LayoutRow {
    const char *what;
    const char *schema;
    std::uint64_t size;
    std::vector<std::uint64_t> slots; /* of the top-level record */
};

TEST(BagLayout, RulesOnSchemaExamples)
{
    const LayoutRow rows[] = {
        {"optional text in an inline record", "$11={State}$9;$1=s;$9={NullLabel}p($1);", 8, {0}},
        {"arrays take two slots",
         "$29={InterfaceId}p($1){TeMetric}p(D){SrlgMembership}a($1){AdminGroup}a($1);$1=s;",
         48,
         {0, 8, 16, 24, 32, 40}},
        {"padding before a 64-bit direct value", "$1=DDDDDHDDDDh;", 56, {0, 4, 8, 12, 16, 24, 32, 36, 40, 44, 48}},
        {"wrapper record",
         "$26={State}$24;$24={UpdateTrigger}p(e){AdjustedMaxReservableBwPct}p(C){SrTrafficPct}p(C);",
         24,
         {0}},
        {"record of inline records (bare)",
         "$43=$29.$33.$37.$41.;$1=s;$29=p($1)p(D)a($1)a($1);$31=p($1)p(D);$33=$31.;"
         "$35=p(e)p(C)p(e)a(C)a(C);$37=$35.;$39=p(H)p(H)p(H)p(H)p(H)p(H);$41=$39.;",
         168,
         {0, 48, 64, 120}},
        {"three string arrays", "$86=a($1)a($1)a($1);$1=s;", 48, {0, 8, 16, 24, 32, 40}},
        {"a byte then a 16-bit value", "$2=CI;", 4, {0, 2}},
        {"a byte then an inline record of 64-bit values", "$3=C{In}$2;$2=H;", 16, {0, 8}},
    };
    for (const LayoutRow &row : rows) {
        SCOPED_TRACE(row.what);
        const bag_schema::Schema s = parse(row.schema);
        ASSERT_TRUE(s.ok()) << s.error;
        const auto &top = s.top();
        EXPECT_EQ(top.size, row.size);
        EXPECT_EQ(std::vector<std::uint64_t>(top.slots, top.slots + top.slot_count), row.slots);
    }
}

TEST(BagLayout, DottedMemberOffsets)
{
    const bag_schema::Schema s =
        parse("$28={State}$22{UpdateTrigger}$26;$1=s;$22={MeasureSrTraffic}p(b){CollectionInterval}p(D)"
              "{AdjustmentInterval}p(D){BandwidthMultiplier}p($1){EffectiveAdjustmentInterval}p(D);"
              "$24={UpdateTrigger}p([openconfig_rsvp_sr_ext_update_trigger_]e){AdjustedMaxReservableBwPct}p(C)"
              "{SrTrafficPct}p(C);$26={State}$24;");
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.offset_of("State.MeasureSrTraffic"), 0u);
    EXPECT_EQ(s.offset_of("UpdateTrigger.State.UpdateTrigger"), 40u);
    EXPECT_EQ(s.offset_of("UpdateTrigger.State.SrTrafficPct"), 56u);
    EXPECT_EQ(s.offset_of("UpdateTrigger.State.Missing"), UINT64_MAX);
    EXPECT_EQ(s.offset_of("State.MeasureSrTraffic.Deeper"), UINT64_MAX);
}

TEST(BagLayout, BareFormOfNamedSchema)
{
    const char *named = "$90={State}$84{AdminGroups}$88;$1=s;$84={Name}p($1){UseCspf}p(b)"
                        "{CspfTiebreaker}p([openconfig_mpls_te_cspf_tie_breaking_]e);$86={ExcludeGroup}a($1);"
                        "$88={State}$86;";
    std::vector<char> out(std::strlen(named) + 1);
    bag_schema::bare_of(named, out.data());
    EXPECT_STREQ(out.data(), "$90=$84.$88.;$1=s;$84=p($1)p(b)p(e);$86=a($1);$88=$86.;");
}

TEST(BagLayout, MalformedSchemasAreRefused)
{
    const char *bad[] = {
        "",
        "$1=",
        "$1=p(D)",               /* no closing ; */
        "$1=p(Q);",              /* unknown letter */
        "$1=p($2);$2=D;",        /* reference to a type that is not a string */
        "$1=$2.;",               /* inline record never defined */
        "$1=$1.;",               /* a record inside itself */
        "$1=$2.;$2=$3.;$3=$2.;", /* a cycle */
        "$1=s;",                 /* top-level string */
        "$1={A}$2.;$2=D;",       /* named and dotted at once */
        "$1=D;$1=D;",            /* a number defined twice */
        "$99999999999=D;",       /* number out of range */
    };
    for (const char *schema : bad)
        EXPECT_FALSE(parse(schema).ok()) << '"' << schema << '"';
}

/* The wire format's table of value letters, "| LETTER | VALUE | BYTES |",
 * tells each integer letter of bag_values.h with its size, its width and,
 * where it says, its sign. */
TEST(BagLayout, TheFormatPageTellsEveryValueLetter)
{
    std::ifstream page(BAG_FORMAT_PAGE);
    ASSERT_TRUE(page) << BAG_FORMAT_PAGE;
    const std::string row = R"(^\| ([A-Za-z]) \| (.*) \| ([0-9]+) \|$)";
    std::set<char> told;
    std::string line;
    while (std::getline(page, line)) {
        const auto match = test_patterns::whole(line, row);
        if (!match)
            continue;
        const char letter = match->groups[1][0];
        SCOPED_TRACE(line);
        const bag_values::row *value = bag_values::find(letter);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::to_string(value->size), match->groups[3]);
        const std::string told_value = match->groups[2];
        EXPECT_NE(told_value.find(std::to_string(value->size * 8) + "-bit"), std::string::npos);
        if (told_value.find("signed") != std::string::npos) {
            EXPECT_EQ(told_value.find("unsigned") != std::string::npos, value->min == 0);
        }
        told.insert(letter);
    }
    for (const bag_values::row &value : bag_values::kRows)
        EXPECT_TRUE(value.letter == 's' || told.count(value.letter) == 1) << value.letter << " is not on the page";
}

/* The type table compiled into each descriptor agrees with the layout that
 * the codec derives from its bare schema at run time. */
TEST(BagLayout, DescriptorsAgreeWithTheirBareSchema)
{
    for (const bag_descriptor *d : bag_catalogue::all()) {
        SCOPED_TRACE(d->bag_name);
        const bag_schema::Schema s = parse(d->bare_schema);
        ASSERT_TRUE(s.ok()) << s.error;
        ASSERT_EQ(d->type_table[0].further_type_count + 1, s.definition_count);
        for (std::uint32_t i = 0; i < s.definition_count; ++i) {
            const bag_type_entry &e = d->type_table[i];
            const auto &def = s.definitions[i];
            if (i > 0) {
                EXPECT_EQ(e.type_number, def.number);
            }
            EXPECT_EQ(e.type_size, def.size);
            if (def.is_string) {
                EXPECT_EQ(e.member_offsets, nullptr);
                continue;
            }
            for (std::uint32_t k = 0; k < def.slot_count; ++k)
                EXPECT_EQ(e.member_offsets[k], def.slots[k]);
        }
        EXPECT_EQ(d->descriptor_format, 1u);
        EXPECT_EQ(d->revision_major, 1u);
    }
    EXPECT_EQ(overlay_ocni_mpls_te_tunnel_state.type_table[0].type_size, 192u);
    EXPECT_EQ(mpls_te_selfping_statistics.revision_minor, 2u);
    EXPECT_STREQ(overlay_ocni_mpls_rsvp_global.library_name, "liboverlay_ocni_mpls_rsvp_oper_bag_descr.dll");
}

/* The catalogue finds a bag by its whole name alone, and a path leaf names
 * its bag. */
TEST(BagCatalogue, FindsEveryBagByItsName)
{
    for (const bag_descriptor *d : bag_catalogue::all())
        EXPECT_EQ(bag_catalogue::find(d->bag_name), d) << d->bag_name;
    EXPECT_EQ(bag_catalogue::find("overlay_ocni_mpls_te_global"), &overlay_ocni_mpls_te_global);
    EXPECT_EQ(bag_catalogue::find("overlay_ocni_mpls_rsvp_interface"), &overlay_ocni_mpls_rsvp_interface);
    EXPECT_EQ(bag_catalogue::find("mpls_te_selfping_statistics"), &mpls_te_selfping_statistics);
    EXPECT_EQ(bag_catalogue::find("overlay_ocni_mpls_te"), nullptr);
    EXPECT_EQ(bag_catalogue::find("overlay_ocni_mpls_te_global_"), nullptr);
    EXPECT_EQ(bag_catalogue::find(""), nullptr);
}

/* A key may hold any text: the bag is named by the last element that is no key. */
TEST(BagPath, TheBagIsNamedByTheLastElementThatIsNoKey)
{
    const struct {
        std::string_view path;
        std::string_view bag;
    } cases[] = {
        {"/x/tunnel__list_S__bag_A/GOLD", "A"},
        {"/x/global__bag_B", "B"},
        {"/x/if__list_S__bag_A/ge__bag_x", "A"},
        {"/x/t__list_S/a__list_b/state__bag_C", "C"},
        {"/x/t__list_S/k__bag_z/state", ""},
        {"/x/t__list_S__bag_A/k/hops__list_u__bag_D/3", "D"},
        {"/x/plain/path", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bag_name_in_path(c.path), c.bag) << c.path;
    // A key that holds "/" is one element when the elements are given.
    const std::vector<std::string> elements = {"", "x", "if__list_S__bag_A", "Ethernet0/0/0/1__bag_z"};
    EXPECT_EQ(bag_name_in_elements(elements), "A");
}

} // namespace
