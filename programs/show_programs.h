/*
 * show_programs.h - the show programs, each by its description, in the
 * order te_capture runs them: what te_capture, the fuzz target and the
 * tests that cover every program iterate.
 */
#ifndef SHOW_PROGRAMS_H
#define SHOW_PROGRAMS_H

#include <span>
#include <string_view>

#include "show_program.h"

/* ocni_te_show, ocni_rsvp_show, te_selfping_show. */
std::span<const show::program *const> show_programs();

/* The program of that name, or null. */
const show::program *find_show_program(std::string_view name);

#endif
