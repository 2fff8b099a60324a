/*
 * rsvp_bags.h - the bags of ocni_rsvp_show: decoded record layouts and their
 * descriptors. Each record struct is pinned to the layout derived from its
 * schema in rsvp_bags.cpp.
 */
#ifndef RSVP_BAGS_H
#define RSVP_BAGS_H

#include <stddef.h>
#include <stdint.h>

#include "bag_descriptor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C structs that hold RSVP items once they are decoded, and a descriptor that stands
   for each struct at run time. Code that fetches an item picks the bag, and the printing code
   receives the record as an untyped pointer together with its descriptor, whose address tells it
   which struct to cast to. The nested structs group the values by container. The leaves are
   pointers to values, not the values themselves, so copying a record copies only the pointers.
   Member order is part of the layout and cannot be changed here alone. */
typedef struct overlay_ocni_mpls_rsvp_record_route_object_rec {
    struct {
        uint8_t *Index;
        char **Address;
        char **ReportedLabel;
        uint8_t *ReportedFlags;
    } State;
} overlay_ocni_mpls_rsvp_record_route_object_rec;
extern const bag_descriptor overlay_ocni_mpls_rsvp_record_route_object;

/* Index is 64 bits wide here but 8 bits in the record route object, so the two route records
   cannot be read through each other's type although both begin with State.Index. */
typedef struct overlay_ocni_mpls_rsvp_explicit_route_object_rec {
    struct {
        uint64_t *Index;
        /* A flag held in 32 bits; the view prints it with the TRUE and FALSE texts, not as a
           number. */
        uint32_t *Loose;
        int32_t *Type;
        char **IpPrefix;
        uint32_t *Asn;
        char **Label;
        uint32_t *InterfaceId;
    } State;
} overlay_ocni_mpls_rsvp_explicit_route_object_rec;
extern const bag_descriptor overlay_ocni_mpls_rsvp_explicit_route_object;

/* The values sit directly in the record with no State struct around them, so a row's member path
   starts at the value itself, as in TunnelId or SenderTspec.Rate. */
typedef struct overlay_ocni_mpls_rsvp_state_rec {
    /* Printed in hex by the state rows. The local-index member of a session's JSON entry is taken
       from the list key instead, not from this value. */
    uint64_t *LocalIndex;
    char **SourceAddress;
    char **DestinationAddress;
    uint16_t *TunnelId;
    uint16_t *LspId;
    char **SessionName;
    int32_t *Status;
    char **Type;
    char **ProtectionRequested;
    char **LabelIn;
    char **LabelOut;
    struct {
        char **Rate;
        char **Size;
        char **PeakDataRate;
    } SenderTspec;
} overlay_ocni_mpls_rsvp_state_rec;
extern const bag_descriptor overlay_ocni_mpls_rsvp_state;

typedef struct overlay_ocni_mpls_rsvp_neighbor_rec {
    struct {
        char **Address;
        char **DetectedInterface;
        int32_t *NeighborStatus;
        uint32_t *RefreshReduction;
    } State;
} overlay_ocni_mpls_rsvp_neighbor_rec;
extern const bag_descriptor overlay_ocni_mpls_rsvp_neighbor;

typedef struct overlay_ocni_mpls_rsvp_global_rec {
    struct {
        struct {
            uint32_t *Enable;
            uint32_t *RestartTime;
            uint32_t *RecoveryTime;
        } State;
    } GracefulRestart;
    struct {
        struct {
            uint16_t *HelloInterval;
            uint32_t *RefreshReduction;
        } State;
    } Hellos;
    /* Three values precede InPathMessages here, so with 8-byte pointers it lies at offset 24 of
       Counters. In the interface record it comes first, at offset 0. */
    struct {
        struct {
            uint64_t *PathTimeouts;
            uint64_t *ReservationTimeouts;
            uint64_t *RateLimitedMessages;
            uint64_t *InPathMessages;
            uint64_t *InPathErrorMessages;
            uint64_t *InPathTearMessages;
            uint64_t *InReservationMessages;
            uint64_t *InReservationErrorMessages;
            uint64_t *InReservationTearMessages;
            uint64_t *InHelloMessages;
            uint64_t *InSrefreshMessages;
            uint64_t *InAckMessages;
            uint64_t *OutPathMessages;
            uint64_t *OutPathErrorMessages;
            uint64_t *OutPathTearMessages;
            uint64_t *OutReservationMessages;
            uint64_t *OutReservationErrorMessages;
            uint64_t *OutReservationTearMessages;
            uint64_t *OutHelloMessages;
            uint64_t *OutSrefreshMessages;
            uint64_t *OutAckMessages;
            struct {
                uint64_t *AuthenticationFail;
                uint64_t *BadChecksum;
                uint64_t *BadPacketFormat;
                uint64_t *BadPacketLength;
                uint64_t *OutOfOrder;
                uint64_t *ReceivedNack;
                uint64_t *TransmitFailure;
            } Errors;
        } Counters;
    } State;
} overlay_ocni_mpls_rsvp_global_rec;
extern const bag_descriptor overlay_ocni_mpls_rsvp_global;

typedef struct overlay_ocni_mpls_rsvp_interface_rec {
    struct {
        uint64_t *MaxLinkBandwidth;
        char **InterfaceId;
        /* Shares its member names with the global Counters but not their order, so neither struct
           may be cast to the other. Shared printing code has to be instantiated for each type. */
        struct {
            uint64_t *InPathMessages;
            uint64_t *InPathErrorMessages;
            uint64_t *InPathTearMessages;
            uint64_t *InReservationMessages;
            uint64_t *InReservationErrorMessages;
            uint64_t *InReservationTearMessages;
            uint64_t *InHelloMessages;
            uint64_t *InSrefreshMessages;
            uint64_t *InAckMessages;
            uint64_t *OutPathMessages;
            uint64_t *OutPathErrorMessages;
            uint64_t *OutPathTearMessages;
            uint64_t *OutReservationMessages;
            uint64_t *OutReservationErrorMessages;
            uint64_t *OutReservationTearMessages;
            uint64_t *OutHelloMessages;
            uint64_t *OutSrefreshMessages;
            uint64_t *OutAckMessages;
            uint64_t *RateLimitedMessages;
            struct {
                uint64_t *AuthenticationFail;
                uint64_t *BadChecksum;
                uint64_t *BadPacketFormat;
                uint64_t *BadPacketLength;
                uint64_t *OutOfOrder;
                uint64_t *ReceivedNack;
                uint64_t *TransmitFailure;
            } Errors;
        } Counters;
    } State;
    struct {
        struct {
            char **Interface;
            uint32_t *Subinterface;
        } State;
    } InterfaceRef;
    struct {
        struct {
            uint16_t *HelloInterval;
            uint32_t *RefreshReduction;
        } State;
    } Hellos;
    struct {
        struct {
            uint32_t *Enable;
            /* Key material: its row uses the masked form, and any new output of this member should
               do the same. */
            char **AuthenticationKey;
        } State;
    } Authentication;
    struct {
        struct {
            uint8_t *Subscription;
            uint64_t *CalculatedAbsoluteSubscriptionBw;
        } State;
    } Subscription;
} overlay_ocni_mpls_rsvp_interface_rec;
extern const bag_descriptor overlay_ocni_mpls_rsvp_interface;

/* Every bag of this program, for the tools that handle any bag. */
extern const bag_descriptor *const rsvp_bag_descriptors[];
/* Needed beside the array because the array is declared without a bound, so sizeof cannot give its
   length to code that sees only this header. */
extern const size_t rsvp_bag_count;

#ifdef __cplusplus
}
#endif

#endif
