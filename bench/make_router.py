#!/usr/bin/env python3
"""Writes an orvoctl document of a large router for the timing runs: the
MPLS global state (the item of the one-item show), TUNNELS tunnels (the
first with PATHS primary paths) and SESSIONS RSVP sessions with
ROUTE_OBJECTS record-route objects each (default three), and when HOPS is
given, a named explicit path "bench-path" with HOPS hops: a
numeric list of that length.

usage: make_router.py TUNNELS PATHS SESSIONS [ROUTE_OBJECTS [HOPS]] > router.json
"""
import json
import sys

TE_ROOT = "/oper/overlays/gl/ocni_mpls_te/openconfig-network-instance/"
RSVP_ROOT = "/oper/overlays/gl/ocni_mpls_rsvp/openconfig-network-instance/"
NI = "network-instances/network-instance__list_S/default/mpls/"
TUNNEL = NI + "lsps/constrained-path/tunnels/tunnel__list_S/"
SESSION = NI + "signaling-protocols/rsvp-te/sessions/session__list_s/"
NAMED_PATH = NI + "lsps/constrained-path/named-explicit-paths/named-explicit-path__list_S/bench-path/"


def main():
    tunnels, paths, sessions = (int(a) for a in sys.argv[1:4])
    route_objects = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    hops = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    items = [{"path": TE_ROOT + NI + "global__bag_overlay_ocni_mpls_te_global",
              "value": {"State": {"NullLabel": "IMPLICIT_NULL"}}}]
    for t in range(tunnels):
        name = f"bench-tunnel-{t}"
        items.append({"path": TE_ROOT + TUNNEL + name + "/state__bag_overlay_ocni_mpls_te_tunnel_state",
                      "value": {"Name": name, "Type": "P2P", "AdminStatus": "UP", "OperStatus": "UP",
                                "Metric": 10, "SetupPriority": 7, "HoldPriority": 7,
                                "Counters": {"Bytes": 123456789 * (t + 1), "Packets": 98765 * (t + 1),
                                             "OnlineTime": 86400, "CurrentPathTime": 3600,
                                             "NextReoptimizationTime": 300}}})
    primary = (TE_ROOT + TUNNEL + "bench-tunnel-0/p2p-tunnel-attributes/p2p-primary-path/"
               "p2p-primary-path__list_S__bag_overlay_ocni_mpls_te_p2p_primary_path/")
    for p in range(paths):
        items.append({"path": primary + f"path-{p:06d}",
                      "value": {"State": {"Name": f"path-{p:06d}", "PathComputationMethod": "LOCALLY_COMPUTED",
                                          "UseCspf": True, "CspfTiebreaker": 1, "Preference": 100,
                                          "SetupPriority": 7, "HoldPriority": 7},
                                "AdminGroups": {"State": {"ExcludeGroup": ["red"], "IncludeAnyGroup": ["gold", "blue"]}}}})
    for s in range(sessions):
        key = f"{s + 1}/"
        items.append({"path": RSVP_ROOT + SESSION + key + "state__bag_overlay_ocni_mpls_rsvp_state",
                      "value": {"LocalIndex": s + 1, "SourceAddress": "192.0.2.1",
                                "DestinationAddress": f"198.51.100.{s % 250 + 1}", "TunnelId": s % 65536,
                                "LspId": 1, "SessionName": f"bench-session-{s}", "Status": 0}})
        for r in range(route_objects):
            items.append({"path": RSVP_ROOT + SESSION + key + "record-route-objects/record-route-object__list_u"
                          f"__bag_overlay_ocni_mpls_rsvp_record_route_object/{r}",
                          "value": {"State": {"Index": r, "Address": f"10.0.{r}.1", "ReportedLabel": "24001",
                                              "ReportedFlags": 0}}})
    if hops:
        items.append({"path": TE_ROOT + NAMED_PATH + "state__bag_overlay_ocni_mpls_te_named_explicit_path_state",
                      "value": {"Name": "bench-path"}})
    for h in range(hops):
        items.append({"path": TE_ROOT + NAMED_PATH + "explicit-route-objects/explicit-route-object__list_u"
                      f"__bag_overlay_ocni_mpls_te_explicit_route_object/{h}",
                      "value": {"State": {"Address": f"10.{h // 65536 % 256}.{h // 256 % 256}.{h % 256}",
                                          "HopType": 1, "Index": h % 256}}})
    json.dump({"items": items}, sys.stdout)


if __name__ == "__main__":
    main()
