/*
 * te_bags.h - the bags of ocni_te_show: decoded record layouts and their
 * descriptors. Each record struct is pinned to the layout derived from its
 * schema in te_bags.cpp.
 */
#ifndef TE_BAGS_H
#define TE_BAGS_H

#include <stddef.h>
#include <stdint.h>

#include "bag_descriptor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares C-compatible record layouts for MPLS traffic-engineering state, and pairs each with a
   constant descriptor of the same stem. Nested structs group related leaves. Scalars are held as
   pointers, texts as pointers to char pointers, and repeated values as array structs embedded in
   the record. A pointer leaf can be null, so a record can hold "no value" apart from zero or an
   empty text. Code that handles one bag names its record type and descriptor together, while
   generic code walks the descriptor table up to its count. */
typedef struct overlay_ocni_mpls_te_global_rec {
    struct {
        char **NullLabel;
    } State;
} overlay_ocni_mpls_te_global_rec;
/* In C++ a namespace-scope const object has internal linkage unless an extern declaration is
   visible, so the C++ source that defines a descriptor needs this declaration in sight or other
   units will not link to it. */
extern const bag_descriptor overlay_ocni_mpls_te_global;

/* The leaves sit directly in the record, with no State member between, so a reader writes
   rec->Name here but rec->State.NullLabel for the global record. */
typedef struct overlay_ocni_mpls_te_state_rec {
    char **Name;
    uint32_t *Value;
    uint32_t *Cost;
    int32_t *FloodingType;
} overlay_ocni_mpls_te_state_rec;
extern const bag_descriptor overlay_ocni_mpls_te_state;

typedef struct overlay_ocni_mpls_te_members_list_rec {
    struct {
        char **FromAddress;
        char **ToAddress;
    } State;
} overlay_ocni_mpls_te_members_list_rec;
extern const bag_descriptor overlay_ocni_mpls_te_members_list;

typedef struct overlay_ocni_mpls_te_admin_group_rec {
    struct {
        char **AdminGroupName;
        /* The type does not limit the position to 0..31. Shifting a 32-bit mask by 32 or more is
           undefined in C, so check the range before building a mask from it. */
        uint32_t *BitPosition;
    } State;
} overlay_ocni_mpls_te_admin_group_rec;
extern const bag_descriptor overlay_ocni_mpls_te_admin_group;

/* The size follows the pointers, not the 16-bit values: with 8-byte pointers the leaves lie at
   offsets 0, 8 and 16 and the record takes 24 bytes, not 6. */
typedef struct overlay_ocni_mpls_te_te_lsp_timers_rec {
    struct {
        uint16_t *InstallDelay;
        uint16_t *CleanupDelay;
        uint16_t *ReoptimizeTimer;
    } State;
} overlay_ocni_mpls_te_te_lsp_timers_rec;
extern const bag_descriptor overlay_ocni_mpls_te_te_lsp_timers;

typedef struct overlay_ocni_mpls_te_bandwidth_measurement_rec {
    struct {
        uint32_t *MeasureSrTraffic;
        uint32_t *CollectionInterval;
        uint32_t *AdjustmentInterval;
        /* This is text, unlike the numeric leaves around it, so it must be parsed before any
           arithmetic. */
        char **BandwidthMultiplier;
        uint32_t *EffectiveAdjustmentInterval;
    } State;
    struct {
        struct {
            /* The leaf shares its name with the enclosing struct, so its full path is
               UpdateTrigger.State.UpdateTrigger. */
            int32_t *UpdateTrigger;
            uint8_t *AdjustedMaxReservableBwPct;
            uint8_t *SrTrafficPct;
        } State;
    } UpdateTrigger;
} overlay_ocni_mpls_te_bandwidth_measurement_rec;
extern const bag_descriptor overlay_ocni_mpls_te_bandwidth_measurement;

typedef struct overlay_ocni_mpls_te_interface_rec {
    struct {
        char **InterfaceId;
        uint32_t *TeMetric;
        /* The array struct is embedded by value, so the member itself cannot be compared with
           null, and a change to the size of bag_str_array moves the members after it. */
        bag_str_array SrlgMembership;
        bag_str_array AdminGroup;
    } State;
    struct {
        struct {
            char **Interface;
            uint32_t *Subinterface;
        } State;
    } InterfaceRef;
    struct {
        struct {
            int32_t *ThresholdType;
            uint8_t *DeltaPercentage;
            int32_t *ThresholdSpecification;
            bag_u8_array UpThresholds;
            bag_u8_array DownThresholds;
        } State;
    } IgpFloodingBandwidth;
    struct {
        struct {
            uint64_t *LastSampleTime;
            uint64_t *LastSampleMeasuredRsvpUtil;
            uint64_t *LastSampleMeasuredSrUtil;
            uint64_t *LastCalculatedTime;
            uint64_t *LastCalculatedSrUtilisation;
            uint64_t *LastFloodedTime;
        } State;
    } BandwidthMeasurement;
} overlay_ocni_mpls_te_interface_rec;
extern const bag_descriptor overlay_ocni_mpls_te_interface;

typedef struct overlay_ocni_mpls_te_rsvp_te_global_rec {
    struct {
        struct {
            /* Testing this pointer asks only whether a value is there. A pointer to 0 still tests
               true, so follow it to learn the setting. */
            uint32_t *Enable;
            uint16_t *SoftPreemptionTimeout;
        } State;
    } SoftPreemption;
} overlay_ocni_mpls_te_rsvp_te_global_rec;
extern const bag_descriptor overlay_ocni_mpls_te_rsvp_te_global;

/* Has the same leaves as InterfaceRef in the interface record, but is a distinct type: a pointer
   to one cannot stand for a pointer to the other without a cast. */
typedef struct overlay_ocni_mpls_te_interface_ref_rec {
    struct {
        char **Interface;
        uint32_t *Subinterface;
    } State;
} overlay_ocni_mpls_te_interface_ref_rec;
extern const bag_descriptor overlay_ocni_mpls_te_interface_ref;

typedef struct overlay_ocni_mpls_te_bandwidth_reservation_rec {
    struct {
        /* Priority is text here, while the tunnel and path records hold setup and hold priorities
           as 8-bit numbers, so the two need a conversion before they are compared. */
        char **Priority;
        uint64_t *AvailableBandwidth;
        uint64_t *ReservedBandwidth;
        uint64_t *ActiveReservationsCount;
        uint64_t *HighwaterMark;
    } State;
} overlay_ocni_mpls_te_bandwidth_reservation_rec;
extern const bag_descriptor overlay_ocni_mpls_te_bandwidth_reservation;

typedef struct overlay_ocni_mpls_te_subscription_rec {
    struct {
        uint64_t *AdjustedAbsoluteSubscriptionBw;
    } State;
} overlay_ocni_mpls_te_subscription_rec;
extern const bag_descriptor overlay_ocni_mpls_te_subscription;

typedef struct overlay_ocni_mpls_te_protection_rec {
    struct {
        char **LinkProtectionStyleRequested;
    } State;
} overlay_ocni_mpls_te_protection_rec;
extern const bag_descriptor overlay_ocni_mpls_te_protection;

typedef struct overlay_ocni_mpls_te_named_explicit_path_state_rec {
    char **Name;
} overlay_ocni_mpls_te_named_explicit_path_state_rec;
extern const bag_descriptor overlay_ocni_mpls_te_named_explicit_path_state;

typedef struct overlay_ocni_mpls_te_explicit_route_object_rec {
    struct {
        char **Address;
        int32_t *HopType;
        /* An 8-bit index holds 0 to 255; a larger number stored through this pointer wraps, so 256
           becomes 0. */
        uint8_t *Index;
    } State;
} overlay_ocni_mpls_te_explicit_route_object_rec;
extern const bag_descriptor overlay_ocni_mpls_te_explicit_route_object;

typedef struct overlay_ocni_mpls_te_tunnel_state_rec {
    char **Name;
    char **Type;
    char **SignalingProtocol;
    char **Description;
    char **AdminStatus;
    char **MetricType;
    int32_t *Metric;
    uint32_t *ShortcutEligible;
    char **ProtectionStyleRequested;
    uint16_t *ReoptimizeTimer;
    char **Source;
    uint32_t *SoftPreemption;
    uint8_t *SetupPriority;
    uint8_t *HoldPriority;
    char **OperStatus;
    char **Role;
    uint32_t *AutoGenerated;
    /* Seventeen pointers come before the counters, so with 8-byte pointers this struct starts at
       offset 136 and its seven leaves end the record at 192. */
    struct {
        uint64_t *Bytes;
        uint64_t *Packets;
        uint64_t *PathChanges;
        uint64_t *StateChanges;
        uint64_t *OnlineTime;
        uint64_t *CurrentPathTime;
        uint64_t *NextReoptimizationTime;
    } Counters;
} overlay_ocni_mpls_te_tunnel_state_rec;
extern const bag_descriptor overlay_ocni_mpls_te_tunnel_state;

typedef struct overlay_ocni_mpls_te_bandwidth_rec {
    struct {
        int32_t *SpecificationType;
        uint64_t *SetBandwidth;
        uint64_t *SignaledBandwidth;
    } State;
    /* Enabled occurs three times below, each with its own storage. With 8-byte pointers, State
       fills offsets 0 to 23, and the Enabled leaves lie at 24 for AutoBandwidth, 72 for Overflow
       and 96 for Underflow, in a record of 120 bytes. A leaf added to an earlier struct shifts all
       the later ones. */
    struct {
        struct {
            uint32_t *Enabled;
            uint64_t *MinBw;
            uint64_t *MaxBw;
            uint32_t *AdjustInterval;
            uint8_t *AdjustThreshold;
            uint64_t *IntervalHighBw;
        } State;
        struct {
            struct {
                uint32_t *Enabled;
                uint8_t *OverflowThreshold;
                uint16_t *TriggerEventCount;
            } State;
        } Overflow;
        struct {
            struct {
                uint32_t *Enabled;
                uint8_t *UnderflowThreshold;
                uint16_t *TriggerEventCount;
            } State;
        } Underflow;
    } AutoBandwidth;
} overlay_ocni_mpls_te_bandwidth_rec;
extern const bag_descriptor overlay_ocni_mpls_te_bandwidth;

typedef struct overlay_ocni_mpls_te_p2p_tunnel_attributes_state_rec {
    char **Destination;
} overlay_ocni_mpls_te_p2p_tunnel_attributes_state_rec;
extern const bag_descriptor overlay_ocni_mpls_te_p2p_tunnel_attributes_state;

typedef struct overlay_ocni_mpls_te_p2p_primary_path_rec {
    struct {
        char **Name;
        char **PathComputationMethod;
        uint32_t *UseCspf;
        int32_t *CspfTiebreaker;
        char **ExplicitPathName;
        uint8_t *Preference;
        uint8_t *SetupPriority;
        uint8_t *HoldPriority;
        uint16_t *RetryTimer;
        uint64_t *CspfMetric;
    } State;
    /* Each of the three group lists is a separate embedded array, so one can be empty while the
       others hold names. */
    struct {
        struct {
            bag_str_array ExcludeGroup;
            bag_str_array IncludeAllGroup;
            bag_str_array IncludeAnyGroup;
        } State;
    } AdminGroups;
} overlay_ocni_mpls_te_p2p_primary_path_rec;
extern const bag_descriptor overlay_ocni_mpls_te_p2p_primary_path;

/* Every bag of this program, for the tools that handle any bag. */
extern const bag_descriptor *const te_bag_descriptors[];
/* The table above is declared without a length, so sizeof cannot be applied to it here and a loop
   over it has to take its bound from this count. */
extern const size_t te_bag_count;

#ifdef __cplusplus
}
#endif

#endif
