/*
 * show_programs.cpp - the list of the show programs' descriptions.
 */
#include "show_programs.h"

#include "mpls_te_show.h"
#include "rsvp_show.h"
#include "te_selfping_show.h"

namespace {

// Hands out static pointers to the three show programs, whole or by name.
const show::program *const kPrograms[] = {&ocni_te_show_program, &ocni_rsvp_show_program, &te_selfping_show_program};

} // namespace

std::span<const show::program *const> show_programs()
{
    // The span stays valid after the return because kPrograms has static storage.
    return kPrograms;
}

const show::program *find_show_program(std::string_view name)
{
    // The comparison is exact, case included.
    for (const show::program *prog : kPrograms)
        if (name == prog->name)
            return prog;
    return nullptr;
}
