/*
 * rsvp_show_main.cpp - process entry of ocni_rsvp_show.
 */
#include "rsvp_show.h"

int main(int argc, char **argv)
{
    return show::main(ocni_rsvp_show_program, argc, argv);
}
