/*
 * test_bagjson.cpp - bag values as orvoctl documents write them: every bag
 * of the three programs from JSON to a raw item and back, the forms that
 * only JSON objects can express, what a bad value is told, and secrets.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bag.h"
#include "bag_catalogue.h"
#include "bagjson.h"
#include "rsvp_bags.h"
#include "selfping_bag.h"
#include "te_bags.h"
#include "test_bag_values.h"

namespace {

using bagjson::Json;
using Bytes = std::vector<unsigned char>;

// Encodes a value that the test expects to be valid and returns the raw item. A refusal is
// reported with the encoder's message, but the test goes on, because gtest's fatal assertions need
// a function that returns void. Tests of refused values call bagjson::encode themselves.
Bytes encoded(const bag_descriptor &bag, const Json &value)
{
    Bytes raw;
    std::string error;
    EXPECT_TRUE(bagjson::encode(bag, value, raw, error)) << error;
    return raw;
}

// The other half of the round trip: expects status 0 and returns the value. Secrets are shown by
// default, since a masked value would not equal the one that was encoded.
Json decoded(const bag_descriptor &bag, const Bytes &raw, bool show_secrets = true)
{
    Json value;
    EXPECT_EQ(bagjson::decode(bag, raw.data(), static_cast<std::uint32_t>(raw.size()), show_secrets, value), 0u);
    return value;
}

TEST(BagJsonRoundTrip, EveryMemberOfEveryBagComesBack)
{
    for (const bag_descriptor *bag : bag_catalogue::all()) {
        SCOPED_TRACE(bag->bag_name);
        // The values are chosen to have one written form each. A boolean member gets true or 7,
        // for instance, and not 1, which would come back as true and break the comparison.
        const Json full = test_bag_values::full_value(*bag);
        const Bytes raw = encoded(*bag, full);
        const Json back = decoded(*bag, raw);
        EXPECT_EQ(back, full) << back.dump();
        // Encoding the decoded value again must give the same bytes, so the item itself is
        // reproducible and not just equal once read as JSON.
        EXPECT_EQ(encoded(*bag, back), raw);
    }
}

TEST(BagJsonRoundTrip, NothingSetComesBackEmpty)
{
    for (const bag_descriptor *bag : bag_catalogue::all()) {
        SCOPED_TRACE(bag->bag_name);
        const Json back = decoded(*bag, encoded(*bag, Json::object()));
        // Descriptors are compared by address, which works because the catalogue hands out
        // pointers to the same global objects that the headers declare.
        if (bag == &mpls_te_selfping_statistics) {
            /* Direct values are always present: absent is 0. */
            EXPECT_EQ(back.size(), 11u);
            EXPECT_EQ(back["ClearedSince"], 0);
        } else {
            // Inline records with nothing set are left out as well: the result is {} and not
            // {"State": {}}.
            EXPECT_EQ(back, Json::object());
        }
    }
}

TEST(BagJsonRoundTrip, NullIsNotSetAndAnEmptyArrayHasValueStorage)
{
    // Two ways to have no entries in an array, null and [], next to a null text. The JSON is
    // turned into a record below because the difference lies in a pointer.
    const Json value = Json::parse(R"({"State": {"InterfaceId": null, "SrlgMembership": null, "AdminGroup": []}})");
    const Bytes raw = encoded(overlay_ocni_mpls_te_interface, value);
    overlay_ocni_mpls_te_interface_rec rec;
    // Decoding straight into the record struct shows the pointers that JSON hides. The assertion
    // is fatal because rec is uninitialised until the decode succeeds.
    ASSERT_EQ(bag_decode(raw.data(), static_cast<std::uint32_t>(raw.size()), &rec, &overlay_ocni_mpls_te_interface),
              0u);
    EXPECT_EQ(rec.State.InterfaceId, nullptr);
    EXPECT_EQ(rec.State.SrlgMembership.count, 0u);
    EXPECT_EQ(rec.State.SrlgMembership.values, nullptr);
    EXPECT_EQ(rec.State.AdminGroup.count, 0u);
    // Both arrays have a count of 0, so the values pointer is the one thing that separates an
    // empty array from one that is not set.
    EXPECT_NE(rec.State.AdminGroup.values, nullptr);
    // Releases the storage that the decoder attached to the record. The record itself is on the
    // stack, and its pointers must not be read after this call.
    bag_free_indirections(&rec, &overlay_ocni_mpls_te_interface);
    // The nulls are gone, since a member that is not set is left out, while the empty array is
    // kept.
    EXPECT_EQ(decoded(overlay_ocni_mpls_te_interface, raw), Json::parse(R"({"State": {"AdminGroup": []}})"));
}

/* An array grows as its entries come, past any first storage: many
 * numbers, and texts with nulls among them, come back whole and in order. */
TEST(BagJsonRoundTrip, LongArraysComeBackWholeAndInOrder)
{
    Json thresholds = Json::array();
    Json groups = Json::array();
    for (int i = 0; i < 37; ++i) {
        // With i up to 36 the product reaches 252, so each entry fits the array's byte range and
        // all 37 differ. A lost or swapped entry therefore shows.
        thresholds.push_back(i * 7 % 256);
        // Entries 0, 5, 10 and so on to 35 are null: 8 nulls among 29 texts, starting with the
        // first entry.
        groups.push_back(i % 5 == 0 ? Json(nullptr) : Json("group-" + std::to_string(i)));
    }
    Json value = Json::object(); // its members in the record's order, as the decoder gives them
    value["State"]["SrlgMembership"] = groups;
    value["IgpFloodingBandwidth"]["State"]["UpThresholds"] = thresholds;
    EXPECT_EQ(decoded(overlay_ocni_mpls_te_interface, encoded(overlay_ocni_mpls_te_interface, value)), value);
}

TEST(BagJsonRoundTrip, ObjectFormsHoldCountsWithoutStorageAndMembersWithoutText)
{
    // These forms describe record states that plain JSON has no word for: a member that is present
    // but points to a null text, and an array with a count but no values.
    const Json value = Json::parse(
        R"({"State": {"InterfaceId": {"text": null}, "SrlgMembership": {"count": 4}},
            "IgpFloodingBandwidth": {"State": {"UpThresholds": {"count": 2}}}})");
    const Bytes raw = encoded(overlay_ocni_mpls_te_interface, value);
    overlay_ocni_mpls_te_interface_rec rec;
    ASSERT_EQ(bag_decode(raw.data(), static_cast<std::uint32_t>(raw.size()), &rec, &overlay_ocni_mpls_te_interface),
              0u);
    // Fatal, because the next line dereferences the pointer. The outer pointer is set and the
    // inner one is null, whereas a plain null in the JSON leaves the outer one null.
    ASSERT_NE(rec.State.InterfaceId, nullptr);
    EXPECT_EQ(*rec.State.InterfaceId, nullptr);
    EXPECT_EQ(rec.State.SrlgMembership.count, 4u);
    EXPECT_EQ(rec.State.SrlgMembership.values, nullptr);
    EXPECT_EQ(rec.IgpFloodingBandwidth.State.UpThresholds.count, 2u);
    EXPECT_EQ(rec.IgpFloodingBandwidth.State.UpThresholds.values, nullptr);
    bag_free_indirections(&rec, &overlay_ocni_mpls_te_interface);
    // The object forms come back as they were written, so these states are not folded into null or
    // an empty array on the way.
    EXPECT_EQ(decoded(overlay_ocni_mpls_te_interface, raw), value);
}

TEST(BagJsonRoundTrip, BooleansAreTheirThirtyTwoBitWord)
{
    // The word 1 is written back as true, so this is the one case here where the result differs
    // from the input.
    const Json value = Json::parse(R"({"SoftPreemption": {"State": {"Enable": 1}}})");
    EXPECT_EQ(decoded(overlay_ocni_mpls_te_rsvp_te_global, encoded(overlay_ocni_mpls_te_rsvp_te_global, value)),
              Json::parse(R"({"SoftPreemption": {"State": {"Enable": true}}})"));
    // A word other than 0 and 1 stays a number, so turning it into true would lose its value.
    const Json word = Json::parse(R"({"SoftPreemption": {"State": {"Enable": 4294967295}}})");
    EXPECT_EQ(decoded(overlay_ocni_mpls_te_rsvp_te_global, encoded(overlay_ocni_mpls_te_rsvp_te_global, word)), word);
    // A false is a stored 0 and not an absent member, so it has to come back as false.
    const Json no = Json::parse(R"({"SoftPreemption": {"State": {"Enable": false}}})");
    EXPECT_EQ(decoded(overlay_ocni_mpls_te_rsvp_te_global, encoded(overlay_ocni_mpls_te_rsvp_te_global, no)), no);
}

struct BadValue {
    const bag_descriptor *bag;
    // JSON text, parsed when the row runs. It must be well formed, because a parse exception would
    // end the test before the remaining rows.
    const char *value;
    // The whole message, compared for equality, so a change of wording in the encoder needs the
    // same change here.
    const char *error;
};

TEST(BagJsonErrors, EveryBadValueIsToldByMember)
{
    const BadValue cases[] = {
        {&overlay_ocni_mpls_te_global, R"([])", "value: expected an object, got an array"},
        {&overlay_ocni_mpls_te_global, R"({"Label": "x"})", "unknown member Label"},
        {&overlay_ocni_mpls_te_global, R"({"State": {"NullLabel": "x", "Extra": 1}})", "unknown member State.Extra"},
        {&overlay_ocni_mpls_te_global, R"({"State": "x"})", "State: expected an object, got a text"},
        {&overlay_ocni_mpls_te_global, R"({"State": {"NullLabel": 5}})",
         "State.NullLabel: expected a text, got an integer"},
        {&overlay_ocni_mpls_te_global, R"({"State": {"NullLabel": "a\u0000b"}})",
         "State.NullLabel: a text cannot hold a NUL character"},
        {&overlay_ocni_mpls_te_global, R"({"State": {"NullLabel": {"text": 3}}})",
         "State.NullLabel.text: expected a text or null, got an integer"},
        {&overlay_ocni_mpls_te_te_lsp_timers, R"({"State": {"InstallDelay": 65536}})",
         "State.InstallDelay: 65536 is out of range (0 to 65535)"},
        {&overlay_ocni_mpls_te_te_lsp_timers, R"({"State": {"InstallDelay": -1}})",
         "State.InstallDelay: -1 is out of range (0 to 65535)"},
        {&overlay_ocni_mpls_te_te_lsp_timers, R"({"State": {"InstallDelay": "10"}})",
         "State.InstallDelay: expected an integer from 0 to 65535, got a text"},
        {&overlay_ocni_mpls_te_te_lsp_timers, R"({"State": {"InstallDelay": 1.5}})",
         "State.InstallDelay: expected an integer from 0 to 65535, got a fraction"},
        {&overlay_ocni_mpls_te_te_lsp_timers, R"({"State": {"InstallDelay": true}})",
         "State.InstallDelay: expected an integer from 0 to 65535, got a boolean"},
        {&overlay_ocni_mpls_te_explicit_route_object, R"({"State": {"Index": 256}})",
         "State.Index: 256 is out of range (0 to 255)"},
        {&overlay_ocni_mpls_te_tunnel_state, R"({"Metric": 2147483648})",
         "Metric: 2147483648 is out of range (-2147483648 to 2147483647)"},
        {&overlay_ocni_mpls_te_state, R"({"FloodingType": -2147483649})",
         "FloodingType: -2147483649 is out of range (-2147483648 to 2147483647)"},
        {&overlay_ocni_mpls_te_bandwidth_reservation, R"({"State": {"AvailableBandwidth": 18446744073709551616}})",
         "State.AvailableBandwidth: 1.8446744073709552e+19 is out of range (0 to 18446744073709551615)"},
        {&mpls_te_selfping_statistics, R"({"ClearedSince": -9223372036854775809})",
         "ClearedSince: -9.223372036854776e+18 is out of range (-9223372036854775808 to 9223372036854775807)"},
        {&mpls_te_selfping_statistics, R"({"OperationsCount": 4294967296})",
         "OperationsCount: 4294967296 is out of range (0 to 4294967295)"},
        {&overlay_ocni_mpls_te_rsvp_te_global, R"({"SoftPreemption": {"State": {"Enable": "yes"}}})",
         "SoftPreemption.State.Enable: expected true, false or an integer from 0 to 4294967295, got a text"},
        {&overlay_ocni_mpls_te_interface, R"({"State": {"SrlgMembership": "a"}})",
         "State.SrlgMembership: expected an array of texts or nulls or {\"count\": N}, got a text"},
        {&overlay_ocni_mpls_te_interface, R"({"State": {"SrlgMembership": ["a", 1]}})",
         "State.SrlgMembership[1]: expected a text or null, got an integer"},
        {&overlay_ocni_mpls_te_interface, R"({"IgpFloodingBandwidth": {"State": {"UpThresholds": [1, 300]}}})",
         "IgpFloodingBandwidth.State.UpThresholds[1]: 300 is out of range (0 to 255)"},
        {&overlay_ocni_mpls_te_interface, R"({"IgpFloodingBandwidth": {"State": {"UpThresholds": [null]}}})",
         "IgpFloodingBandwidth.State.UpThresholds[0]: expected an integer from 0 to 255, got null"},
        {&overlay_ocni_mpls_te_interface, R"({"State": {"SrlgMembership": {"count": -1}}})",
         "State.SrlgMembership.count: -1 is out of range (0 to 4294967295)"},
    };
    for (const BadValue &c : cases) {
        SCOPED_TRACE(c.value);
        Bytes raw;
        std::string error;
        EXPECT_FALSE(bagjson::encode(*c.bag, Json::parse(c.value), raw, error));
        EXPECT_EQ(error, c.error);
        // A refused value leaves no partly built item behind, even when the members before the bad
        // one were good.
        EXPECT_TRUE(raw.empty());
    }
}

TEST(BagJsonSecrets, SecretNamesAreMaskedUnlessShown)
{
    for (const char *name : {"AuthenticationKey", "Key", "PasswordHash", "SharedSecret"})
        EXPECT_TRUE(bagjson::is_secret_name(name)) << name;
    // Containing "Key" is not enough: KeyChain and Keys are ordinary names. Case counts as well,
    // since "Key" is secret and "key" is not.
    for (const char *name : {"KeyChain", "InterfaceId", "key", "Keys"})
        EXPECT_FALSE(bagjson::is_secret_name(name)) << name;

    // This is asked of the descriptor alone, with no value at hand, so it tells whether a bag
    // could hold a secret.
    EXPECT_TRUE(bagjson::has_secrets(overlay_ocni_mpls_rsvp_interface));
    EXPECT_FALSE(bagjson::has_secrets(overlay_ocni_mpls_rsvp_global));

    const Json value =
        Json::parse(R"({"Authentication": {"State": {"Enable": true, "AuthenticationKey": "hunter2"}}})");
    const Bytes raw = encoded(overlay_ocni_mpls_rsvp_interface, value);
    EXPECT_EQ(decoded(overlay_ocni_mpls_rsvp_interface, raw, true), value);
    // The same bytes are decoded twice, so the mask is applied on reading and the stored item
    // still holds the real text.
    const Json masked = decoded(overlay_ocni_mpls_rsvp_interface, raw, false);
    EXPECT_EQ(masked["Authentication"]["State"]["AuthenticationKey"], bagjson::kMasked);
    EXPECT_EQ(masked["Authentication"]["State"]["Enable"], true);
    // Searching the whole dump also catches the secret turning up under some other member.
    EXPECT_EQ(masked.dump().find("hunter2"), std::string::npos);
}

/* A masked dump loaded again would store the mask as the secret: refused, naming the member. */
TEST(BagJsonSecrets, TheMaskIsRefusedAsASecretButNotAsOtherText)
{
    // The masked value comes from the decoder itself, so the test follows the path of a real dump
    // that is loaded again.
    const Json masked = decoded(overlay_ocni_mpls_rsvp_interface,
                                encoded(overlay_ocni_mpls_rsvp_interface,
                                        Json::parse(R"({"Authentication": {"State": {"AuthenticationKey": "k"}}})")),
                                false);
    Bytes raw;
    std::string error;
    EXPECT_FALSE(bagjson::encode(overlay_ocni_mpls_rsvp_interface, masked, raw, error));
    // rfind with position 0 can match at the start alone, which makes this a "starts with" test:
    // the message must open with the member's path.
    EXPECT_EQ(error.rfind("Authentication.State.AuthenticationKey: \"********\" is the mask", 0), 0u) << error;
    EXPECT_NE(error.find("dump with --show-secrets"), std::string::npos) << error;

    // The same eight asterisks in a member whose name is not secret are ordinary text. The result
    // is not needed, because encoded() itself reports a refusal.
    encoded(overlay_ocni_mpls_rsvp_interface, Json::parse(R"({"State": {"InterfaceId": "********"}})"));
}

TEST(BagJsonErrors, DamagedItemsGiveTheCodecStatus)
{
    Bytes raw = encoded(overlay_ocni_mpls_te_global, Json::parse(R"({"State": {"NullLabel": "x"}})"));
    Json value;
    // The item is intact but is read with another bag's descriptor, so the status comes from the
    // mismatch of bags and not from damage. The decoder is called directly because decoded()
    // expects status 0.
    EXPECT_EQ(
        bagjson::decode(overlay_ocni_mpls_te_state, raw.data(), static_cast<std::uint32_t>(raw.size()), true, value),
        BAG_E_WRONG_BAG);
    // One byte short, and read with the right descriptor this time, so the mismatch of bags cannot
    // hide the truncation. The byte goes after the first check, which needs the whole item.
    raw.pop_back();
    EXPECT_EQ(
        bagjson::decode(overlay_ocni_mpls_te_global, raw.data(), static_cast<std::uint32_t>(raw.size()), true, value),
        BAG_E_TRUNCATED);
}

} // namespace
