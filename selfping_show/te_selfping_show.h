/*
 * te_selfping_show.h - te_selfping_show: its description.
 */
#ifndef TE_SELFPING_SHOW_H
#define TE_SELFPING_SHOW_H

#include "show_program.h"

/* The program: its root, its session texts and its one command. */
extern const show::program te_selfping_show_program;

#endif
